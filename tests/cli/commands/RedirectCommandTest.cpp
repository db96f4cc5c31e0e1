// Whole runs that follow redirects or not.

#include "tests/cli/ProgramFixture.h"

namespace {

using namespace clitest;

std::string redirect(const std::string& location, const std::string& more = "",
                     const std::string& status = "302 Found") {
    return "HTTP/1.1 " + status + "\r\nLocation: " + location + "\r\n" + more + "Content-Length: 0\r\n\r\n";
}

Script redirecting(const std::string& first) {
    return {step::expectHead(), step::send(first), step::expectHead(), step::send(response("there")),
            step::awaitPeerEnd()};
}

const Words kLogin = {"-u", "me:secret", "--auth", "basic"};
constexpr const char* kBasicOfMe = "Basic bWU6c2VjcmV0";

using RedirectCommand = ProgramFixture;

TEST_F(RedirectCommand, SendsNoCredentialsToAnotherPort) {
    const std::pair<Words, const char*> rows[] = {{kLogin, kBasicOfMe},
                                                  {{"--simple", "-H", "Authorization: Bearer t0ken"}, "Bearer t0ken"}};
    for (const auto& [login, authorization] : rows) {
        const ScriptedServer target(answering(response("there")));
        const Exchanged got = runAgainst(answering(redirect(target.url("/b"), "", "307 Go")),
                                         Words{"get", "URL/a", "-H", "Cookie: a=1", "-H", "X-Mine: 1"} + login);
        EXPECT_THAT(got, ended(0, "there"));
        EXPECT_EQ(got.field("Authorization"), authorization);
        EXPECT_THAT(got.field("Cookie").value_or(""), StartsWith("a=1"));
        const std::string second = target.waitUntilDone().Heads.at(0);
        EXPECT_EQ(startLine(second), "GET /b HTTP/1.1");
        EXPECT_EQ(fieldValue(second, "Authorization"), std::nullopt);
        EXPECT_EQ(fieldValue(second, "Cookie"), std::nullopt);
        EXPECT_EQ(fieldValue(second, "X-Mine"), "1");
    }
}

TEST_F(RedirectCommand, SendsCookieAndCredentialsToTheSameOrigin) {
    const Exchanged got = runAgainst(redirecting(redirect("../b?x=1", "Set-Cookie: seen=1; Path=/one\r\n")),
                                     Words{"get", "URL/one/two/a"} + kLogin);
    EXPECT_THAT(got, ended(0, "there"));
    EXPECT_EQ(got.requestLine(1), "GET /one/b?x=1 HTTP/1.1");
    EXPECT_EQ(got.field("Cookie", 1), "seen=1");
    EXPECT_EQ(got.field("Authorization", 1), kBasicOfMe);
}

TEST_F(RedirectCommand, SendsABodyAgainOnlyWhereTheStatusKeepsTheMethod) {
    const auto sendTo = [](const char* status, const Script& second, const Words& more) {
        const Exchanged sent =
            runAgainst({closingAfterBody(3, redirect("/b", "Connection: close\r\n", status)), second},
                       Words{"send", "-L", "URL/a", "-d", "a=1"} + more);
        EXPECT_THAT(sent, ended(0, "there"));
        return sent;
    };
    for (const Words& option : {Words{}, {"--simple"}}) {
        const Exchanged sent = sendTo("302 Found", answering(response("there")), option);
        EXPECT_EQ(sent.requestLine(), "GET /b HTTP/1.1");
        for (const char* name : {"Content-Length", "Content-Type", "Transfer-Encoding"}) {
            EXPECT_EQ(sent.field(name), std::nullopt) << name;
        }
    }
    const Exchanged again = sendTo("308 Moved", takingBody(3, response("there")), {});
    EXPECT_EQ(again.requestLine(), "POST /b HTTP/1.1");
    EXPECT_EQ(again.Seen.Bodies, Words{"a=1"});
}

TEST_F(RedirectCommand, ShowsTheResponseWhereNoneIsFollowed) {
    const std::pair<Words, std::string> rows[] = {{{"send", "URL"}, "Location: /b\r\n"}, // follows only when told
                                                  {{"get", "--no-follow", "URL"}, "Location: /b\r\n"},
                                                  {{"get", "--no-follow", "URL"}, "Location: http://[::1/\r\n"},
                                                  {{"get", "URL"}, ""}};
    for (const auto& [words, location] : rows) {
        const Exchanged got =
            runAgainst(answering("HTTP/1.1 302 Found\r\n" + location + "Content-Length: 4\r\n\r\nhere"), words);
        EXPECT_THAT(got, ended(0, "here"));
        EXPECT_EQ(got.Seen.Heads.size(), 1u);
    }
}

TEST_F(RedirectCommand, EndsInALoop) {
    Script loop;
    Script circle;
    for (int i = 0; i < 4; ++i) {
        loop.insert(loop.end(), {step::expectHead(), step::send(redirect("/" + std::to_string(i)))});
        circle.insert(circle.end(), {step::expectHead(), step::send(redirect("/again"))});
    }
    const Exchanged got = runAgainst(loop, {"get", "--follow", "3", "URL/a"});
    EXPECT_EQ(got.Status, 47);
    EXPECT_EQ(got.complaint(), "netrove: NETROVE:cli:TooManyRedirects: more than 3 redirects, the next to URL/3\n");
    EXPECT_EQ(got.Seen.Heads.size(), 4u);
    const Exchanged circled = runAgainst(circle, {"get", "URL/a"});
    EXPECT_EQ(circled.Status, 47);
    EXPECT_EQ(circled.complaint(),
              "netrove: NETROVE:cli:TooManyRedirects: the server redirects in a circle, to URL/again\n");
}

struct BadTarget {
    std::string Location;
    const char* Shown; // in the text
    std::string Identifier = "NETROVE:cli:RedirectRefused";
};

// Each fails before anything is received or asked of another server.
const BadTarget kBadTargets[] = {
    {"", "its Location is empty"},
    {"http://[::1/", "not a valid URL: http://[::1/"},
    {"http://a b/", "not a valid URL: http://a b/"},
    {"http://127.0.0.1:99999/", "http://127.0.0.1:99999/"},
    {"http://me:secret@127.0.0.1:x/", "http://***@127.0.0.1:x/"},
    {"http:///path", "http:///path", "VANTIK:webservices:FileNotFound"},
    {"mailto:somebody@example.org", "neither http nor https: mailto:"},
    {"javascript:alert(1)", "neither http nor https: javascript:"},
    {"data:text/plain,x", "neither http nor https: data:"},
    {"file:///etc/passwd", "neither http nor https: file:"},
    {"ftp://127.0.0.1/", "neither http nor https: ftp:"},
    {"http://h\\evil/", "not a valid URL: http://h\\evil/"},
    {"http://h/\x1b[2J", "not a valid URL: http://h/\\x1B[2J"},
};

TEST_F(RedirectCommand, FailsWhereItsTargetCannotBeUsed) {
    writeFile(file("old"), "old");
    for (const BadTarget& bad : kBadTargets) {
        SCOPED_TRACE(bad.Location);
        EXPECT_THAT(runAgainst(answering("HTTP/1.1 302 Found\r\nLocation: " + bad.Location +
                                         "\r\nContent-Length: 4\r\n\r\npage"),
                               {"save", "--force", "URL/a", file("old")}),
                    ended(3, "",
                          AllOf(StartsWith("netrove: " + bad.Identifier + ": "), HasSubstr(bad.Shown),
                                Not(HasSubstr("secret")))));
        EXPECT_EQ(readFile(file("old")), "old");
    }
}

TEST_F(RedirectCommand, NamesAFileAfterTheUrlThatWasGiven) {
    EXPECT_EQ(runAgainst(redirecting(redirect("/evil.sh")), {"save", "URL/asked"}, here()).Status, 0);
    EXPECT_EQ(readFile(file("asked")), "there");
    EXPECT_EQ(names(), Words{"asked"});
}

} // namespace
