// Calls over scripted answers: what a call promises whatever its transport is.
#include "tests/client/ErrorOf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netrove/client.h>
#include <netrove/testing.h>

#include <chrono>
#include <limits>
#include <utility>

using namespace netrove;
using namespace std::chrono_literals;
using netrove::testing::Fault;
using netrove::testing::Script;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using clienttest::errorOf;

constexpr const char* kPage = "http://a.example/";

Body once() {
    return generator([left = true]() mutable -> std::span<const std::byte> {
        static constexpr std::string_view content = "content";
        return std::exchange(left, false) ? std::as_bytes(std::span(content)) : std::span<const std::byte>();
    });
}

TEST(Call, AnErrorCarriesTheContentThatCameBefore) {
    Script script{{.fields = {{"X-A", "1"}}, .content = "half", .fault = Fault::Short}};
    Client client({.retry = {.attempts = 1}}, script.transport());
    const Error error = errorOf([&] { client.get(kPage); });
    EXPECT_EQ(error.kind(), ErrorKind::Content);
    EXPECT_EQ(error.response().content, "half");
    EXPECT_EQ(error.response().fields["X-A"], "1");
}

TEST(Call, AnAnnouncedLengthTakesNoMemory) {
    Script script{{.fields = {{"Content-Length", "18446744073709551615"}}, .content = "x"}};
    Client client({.limits = {.memory = std::numeric_limits<std::uint64_t>::max()}}, script.transport());
    EXPECT_EQ(client.get(kPage).text(), "x");
}

struct Collected : Collector {
    void begin(std::uint64_t expected) override { *this = {}, Expected = expected; }
    void add(std::span<const std::byte> piece) override {
        Content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    std::string Content = {};
    std::uint64_t Expected = 0;
};

TEST(Call, ContentIsCollectedWhereTheProgramWantsItAnewForEachAttempt) {
    Script script{{.content = "half", .fault = Fault::Short}, {.content = "whole"}, {.content = "large"}};
    Client client({.retry = {.wait = 1ms}}, script.transport());
    Collected collected;
    const Response response = client.request({.url = kPage}, collected);
    EXPECT_EQ(collected.Content, "whole");
    EXPECT_EQ(collected.Expected, 5u);
    EXPECT_EQ(response.content, "");
    EXPECT_EQ(response.received, 5u);
    EXPECT_THAT(errorOf([&] { client.request({.url = kPage, .limits = {.memory = 4}}, collected); }).what(),
                HasSubstr("the limit `memory`"));
    EXPECT_EQ(collected.Content, "");
}

TEST(Call, ALimitMayBeLongerThanTheClockCounts) {
    Script script{{.content = "x"}};
    Client client({.limits = {.total = kUnlimited - 1ms}}, script.transport());
    EXPECT_EQ(client.get(kPage).text(), "x");
}

// A wait beyond all clocks is a wait all the same.
TEST(Call, AStopEndsAnEndlessWaitAndTheErrorSaysWhatHadCome) {
    Script script{{.status = 503, .fields = {{"Retry-After", "99999999999999"}}}};
    std::stop_source stop;
    Client client({.retry = {.longestWait = kUnlimited}}, script.transport());
    const Error error = errorOf([&] {
        client.get(kPage, {.trace = [&](const TraceLine&) { stop.request_stop(); }, .stop = stop.get_token()});
    });
    EXPECT_EQ(error.kind(), ErrorKind::Interrupted);
    EXPECT_EQ(error.response().status, 503);
    EXPECT_EQ(error.response().hops.size(), 1u);
}

// Answers 503 and takes its time, so that Retry-After fits into the limit at first and not at the end.
class SlowTransport : public Transport {
public:
    void exchange(const Request& request, bool, const HeadHandler& onHead) override {
        const Taker taker =
            onHead({.url = request.url, .version = "HTTP/1.1", .status = 503, .fields = {{"Retry-After", "1"}}});
        taker(std::as_bytes(std::span(std::string_view("page"))));
        while (std::chrono::steady_clock::now() < Begin + 300ms) {
        }
    }
    void endAt(std::optional<std::chrono::steady_clock::time_point>) override {}
    void interrupt() noexcept override {}
    void clearInterrupt() noexcept override {}

private:
    std::chrono::steady_clock::time_point Begin = std::chrono::steady_clock::now();
};

TEST(Call, WhatBecomesOfAResponseIsSettledWithItsHead) {
    Client client({.limits = {.total = 1200ms}, .checkStatus = false}, std::make_unique<SlowTransport>());
    std::string content;
    try {
        client.stream(kPage, [&](std::span<const std::byte> piece) {
            content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
        EXPECT_EQ(content, "page") << "a response whose content went nowhere";
    } catch (const Error& error) {
        EXPECT_EQ(error.identifier(), "NETROVE:client:RetryTooLate");
        EXPECT_EQ(error.response().content, "page");
    }
}

class SilentTransport : public Transport {
public:
    void exchange(const Request&, bool, const HeadHandler&) override {}
    void endAt(std::optional<std::chrono::steady_clock::time_point>) override {}
    void interrupt() noexcept override {}
    void clearInterrupt() noexcept override {}
};

TEST(Call, ATransportWithoutAResponseIsAnError) {
    Client client({}, std::make_unique<SilentTransport>());
    EXPECT_THAT(errorOf([&] { client.save(kPage, "/tmp/"); }).what(), HasSubstr("without a response"));
}

TEST(Call, WhatIsMissingIsSaidAtOnce) {
    EXPECT_EQ(errorOf([] { Client({}, nullptr); }).kind(), ErrorKind::Usage);
    Script script{{.content = "x"}};
    Client client({}, script.transport());
    EXPECT_EQ(errorOf([&] { client.stream(kPage, Taker()); }).kind(), ErrorKind::Usage);
    EXPECT_EQ(errorOf([&] { client.stream({.url = kPage}, nullptr); }).kind(), ErrorKind::Usage);
    Client next(std::move(client));
    EXPECT_THAT(errorOf([&] { client.get(kPage); }).what(), HasSubstr("moved from"));
    client.interrupt();
    EXPECT_EQ(next.get(kPage).text(), "x");
}

// Content that is gone cannot go where the redirect leads.
TEST(Call, ContentThatCannotBeRepeatedMakesTheRedirectTheResponse) {
    for (const int status : {301, 302, 307, 308}) {
        Script script{{.status = status, .fields = {{"Location", "/there"}}}};
        Client client({}, script.transport());
        EXPECT_EQ(client.put(kPage, once()).status, status);
        EXPECT_EQ(script.requests().at(0).content, "content");
    }
}

// A callable of the program may use another client. Its failure is none of this call.
TEST(Call, FailuresOfOtherCallsPassUnchangedAndAreNotTriedAgain) {
    Script script{{.content = "x"}, {.content = "x"}};
    Script inner{{.fault = Fault::Refused}, {.fault = Fault::Refused}};
    Client client({}, script.transport());
    Client other({.retry = {.attempts = 1}}, inner.transport());
    const auto fails = [&] { other.get("http://other.example/"); };
    const Error first = errorOf([&] { client.stream(kPage, [&](std::span<const std::byte>) { fails(); }); });
    const Error second = errorOf([&] {
        client.put(kPage, generators([&]() -> Generator {
                       return [&]() -> std::span<const std::byte> {
                           fails();
                           return {};
                       };
                   }));
    });
    for (const Error& error : {first, second}) {
        EXPECT_EQ(error.kind(), ErrorKind::Connect);
        EXPECT_EQ(error.response().url, "http://other.example/");
        EXPECT_EQ(error.response().attempts, 1);
        EXPECT_FALSE(error.sent());
    }
    EXPECT_EQ(inner.left(), 0u);
    EXPECT_EQ(script.requests().size(), 1u) << "the upload fails before it is a request";
}

// Logins in URLs

TEST(Call, ALoginInTheUrlOfACallGoesBeforeThatOfTheClient) {
    Login seen;
    class Looking : public SilentTransport {
    public:
        explicit Looking(Login& seen) : Seen(seen) {}
        void exchange(const Request& request, bool, const HeadHandler& onHead) override {
            Seen = request.login;
            onHead({.url = request.url, .status = 200});
        }

    private:
        Login& Seen;
    };
    Client client({.login = {.user = "client", .password = "c"}}, std::make_unique<Looking>(seen));
    client.get("http://call:secret@a.example/");
    EXPECT_EQ(seen.user, "call");
    EXPECT_EQ(seen.password, "secret");
    client.get("http://call:secret@a.example/", {.login = {.user = "said", .password = "s"}});
    EXPECT_EQ(seen.user, "said");
    client.get(kPage);
    EXPECT_EQ(seen.user, "client");
}

TEST(Call, ALoginInAUrlIsCheckedLikeAnyOther) {
    Script script{};
    Client client({}, script.transport());
    for (const char* info : {"a%0D%0AX-Injected:secret", "a:secret%0A", "a%3Ab:secret", ":secret"}) {
        const Error error = errorOf([&] { client.get("http://" + std::string(info) + "@a.example/"); });
        EXPECT_EQ(error.kind(), ErrorKind::Usage) << info;
        EXPECT_THAT(error.what(), Not(HasSubstr("secret")));
        const Error ofProxy =
            errorOf([&] { client.get(kPage, {.proxy = {.url = "http://a:secret%0D%0A@p.example:3128"}}); });
        EXPECT_EQ(ofProxy.kind(), ErrorKind::Usage);
        EXPECT_THAT(ofProxy.what(), Not(HasSubstr("secret")));
    }
    EXPECT_TRUE(script.requests().empty());
}

TEST(Call, WhatContradictsTheClientIsRefused) {
    Script script{};
    Client trusting({.tls = {.verify = false}}, script.transport());
    EXPECT_EQ(errorOf([&] { trusting.get("https://a/", {.tls = {.file = "ca.pem"}}); }).kind(), ErrorKind::Usage);
    EXPECT_EQ(errorOf([&] { trusting.get("https://a/", {.retry = {.statuses = std::vector{200}}}); }).kind(),
              ErrorKind::Usage);
    EXPECT_EQ(errorOf([&] { Client({.url = "relative"}, script.transport()); }).kind(), ErrorKind::Usage);
    const Error error =
        errorOf([&] { Client({.url = "http://a.example/"}, script.transport()).get("//me:secret@[bad/"); });
    EXPECT_THAT(error.what(), Not(HasSubstr("secret")));
}

TEST(Error, IsAlwaysOneLineOfText) {
    EXPECT_STREQ(Error(ErrorKind::Tls, "", {}, "").what(), "tls");
    EXPECT_STREQ(Error(ErrorKind::Tls, "X", {}, "text").with(ErrorKind::Url, "").what(), "text");
    const Error error = errorOf([] { file("/nonexistent/a\nb\x1B[31m\xFF"); });
    EXPECT_THAT(error.what(), Not(::testing::AnyOf(HasSubstr("\n"), HasSubstr("\x1B"), HasSubstr("\xFF"))));
}

TEST(Call, WhatThePollThrowsEndsTheWaitForTheNextAttempt) {
    Script script{{.status = 503, .fields = {{"Retry-After", "3600"}}}};
    Client client({.retry = {.longestWait = 2h}}, script.transport());
    int left = 2;
    const auto poll = [&] {
        if (--left == 0) {
            throw std::domain_error("of the program");
        }
    };
    EXPECT_THROW(client.get(kPage, {.poll = poll}), std::domain_error);
    EXPECT_EQ(left, 0);
}

// For programs that do something else meanwhile.
TEST(Call, AProgramMayWaitAndTryAgainItself) {
    Script script{{.status = 503, .fields = {{"Retry-After", "7"}}}, {.fault = Fault::Reset}, {.content = "x"}};
    Client client({}, script.transport());
    std::vector<Limit> waits;
    Request request{.retry = {.attempts = 3}, .onWait = [&](const Error&, Limit wait) {
                        waits.push_back(wait);
                        return false;
                    }};
    EXPECT_EQ(errorOf([&] { client.get(kPage, request); }).response().status, 503);
    request.retry.made = 1;
    EXPECT_EQ(errorOf([&] { client.get(kPage, request); }).response().attempts, 2);
    request.retry.made = 2;
    EXPECT_EQ(client.get(kPage, request).attempts, 3);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0], 7s);
    EXPECT_LE(waits[1], 500ms) << "doubled once";
}

} // namespace
