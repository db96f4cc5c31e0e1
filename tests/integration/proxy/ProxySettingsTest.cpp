// Settings of the environment as libproxy reads them. What it answers is followed through requests.
#include "tests/integration/proxy/ProxySettingsFixture.h"
#include "tests/support/process/ProgramRun.h"
#include "tests/support/server/UnreachablePorts.h"
#include "tests/support/server/WireText.h"

#include <gmock/gmock.h>

namespace {

using namespace integrationtest;
using namespace testsupport;
using vantik::Array;
using vantik::Object;

using Texts = std::vector<std::string>;
using Variables = std::map<std::string, std::string>;

struct Row {
    const char* Name;
    Variables Set;
    const char* Url;
    const char* Answer;
};

void PrintTo(const Row& row, std::ostream* stream) {
    *stream << row.Name;
}

const Row kRows[] = {
    {"NothingSet", {}, "http://a.corp/", kDirect},
    {"EmptySetting", {{"http_proxy", ""}}, "http://a.corp/", kDirect},
    {"Http", {{"http_proxy", "http://proxy.corp:3128"}}, "http://a.corp/x?y", "proxy.corp 3128"},
    {"UpperCase", {{"HTTP_PROXY", "http://proxy.corp:3128"}}, "http://a.corp/", "proxy.corp 3128"},
    {"Https", {{"https_proxy", "http://secure.corp:8443"}}, "https://a.corp/", "secure.corp 8443"},
    {"HttpsIsNotForHttp", {{"https_proxy", "http://secure.corp:8443"}}, "http://a.corp/", kDirect},
    {"HttpIsForHttpsToo", {{"http_proxy", "http://proxy.corp:3128"}}, "https://a.corp/", "proxy.corp 3128"},
    {"AllProxyIsNotRead", {{"all_proxy", "http://proxy.corp:3128"}}, "http://a.corp/", kDirect},
    {"Credentials",
     {{"http_proxy", "http://us%40er:p%3Aw@proxy.corp:1"}},
     "http://a.corp/",
     "proxy.corp 1 us@er / p:w"},
    {"CredentialsForHttps", {{"https_proxy", "http://me:pw@proxy.corp:1"}}, "https://a.corp/", "proxy.corp 1 me / pw"},
    {"NoScheme", {{"http_proxy", "proxy.corp:3128"}}, "http://a.corp/", "proxy.corp 3128"},
    {"Address", {{"http_proxy", "http://[::1]:3128"}}, "http://a.corp/", "[::1] 3128"},
    {"Socks", {{"http_proxy", "socks5://proxy.corp:1080"}}, "http://a.corp/", "socks5://proxy.corp 1080"},
    {"SocksThatLooksNamesUp", {{"http_proxy", "socks5h://proxy.corp"}}, "http://a.corp/", "socks5h://proxy.corp 1080"},
    {"OldSocks", {{"http_proxy", "socks4://proxy.corp:9"}}, "http://a.corp/", "socks4://proxy.corp 9"},
    {"Tls", {{"http_proxy", "https://me:pw@proxy.corp"}}, "http://a.corp/", "https://proxy.corp 443 me / pw"},
    {"Direct", {{"http_proxy", "direct://"}}, "http://a.corp/", kDirect},
    {"LoopbackIsNoException", {{"http_proxy", "http://proxy.corp:1"}}, "http://127.0.0.1/", "proxy.corp 1"},
    {"ExceptionByName",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "b.corp, a.corp"}},
     "http://a.corp/",
     kDirect},
    {"ExceptionOfOthers",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "b.corp"}},
     "http://a.corp/",
     "proxy.corp 1"},
    {"ExceptionByNameIsNotForThoseBelow",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "a.corp"}},
     "http://www.a.corp/",
     "proxy.corp 1"},
    {"ExceptionByDomainIsNotForItself",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", ".a.corp"}},
     "http://a.corp/",
     "proxy.corp 1"},
    {"ExceptionByEnding", {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "*a.corp"}}, "http://a.corp/", kDirect},
    {"ExceptionByEndingIsForThoseBelow",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "*a.corp"}},
     "http://www.a.corp/",
     kDirect},
    {"ExceptionInCapitalsIsNone",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "A.CORP"}},
     "http://A.CORP/",
     "proxy.corp 1"},
    {"ExceptionOfEverythingIsNone",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "*"}},
     "http://a.corp/",
     "proxy.corp 1"},
    {"ExceptionByDomain", {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", ".corp"}}, "http://a.corp/", kDirect},
    {"ExceptionByPattern", {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "*.corp"}}, "http://a.corp/", kDirect},
    {"ExceptionByPort",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "a.corp:8080"}},
     "http://a.corp:8080/",
     kDirect},
    {"ExceptionOfAnotherPort",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "a.corp:8080"}},
     "http://a.corp/",
     "proxy.corp 1"},
    {"ExceptionByNetwork",
     {{"http_proxy", "http://proxy.corp:1"}, {"no_proxy", "10.0.0.0/8"}},
     "http://10.1.2.3/",
     kDirect},
    {"ExceptionUpperCase", {{"http_proxy", "http://proxy.corp:1"}, {"NO_PROXY", "a.corp"}}, "http://a.corp/", kDirect},
};

class ProxySettingRow : public ProxySettings, public testing::WithParamInterface<Row> {};

TEST_P(ProxySettingRow, IsAnsweredInTheProgramAndOnTheCommandLine) {
    const Row& row = GetParam();
    for (const auto& [name, value] : row.Set) {
        Settings.set(name, value);
    }
    EXPECT_EQ(described(lookUp(row.Url)), row.Answer);
    const Outcome outcome = run({"proxy", "--show-password", row.Url}, {.Environment = row.Set});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    if (std::string(row.Answer) == kDirect) {
        EXPECT_EQ(outcome.Out, "No proxy: a direct connection.\n");
    } else {
        const std::string answer = row.Answer;
        EXPECT_EQ(outcome.Out.find("Host      " + answer.substr(0, answer.find(' ')) + "\nPort      "), 0U)
            << outcome.Out;
    }
    expectScopeUsable();
}

INSTANTIATE_TEST_SUITE_P(kRows, ProxySettingRow, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ProxySettings, UnusableOnesAreToldWithoutTheirPassword) {
    for (const auto& [setting, reason] :
         {std::pair{"http://u:secret@proxy.corp:99999", "its port is not a number from 1 to 65535"},
          std::pair{"http://u:secret@:80", "it names no host"},
          std::pair{"ftp://u:secret@proxy.corp",
                    "its scheme is not one of http, https, socks4, socks4a, socks5 and socks5h"},
          std::pair{"127.0.0.1:3128", "http_proxy is not written http://HOST:PORT"},
          std::pair{"[::1]:3128", "http_proxy is not written http://HOST:PORT"},
          std::pair{"3proxy.corp:3128", "http_proxy is not written http://HOST:PORT"},
          std::pair{"proxy.corp", "http_proxy is not written http://HOST:PORT"}}) {
        SCOPED_TRACE(setting);
        Settings.set("http_proxy", setting);
        const std::string text = std::string("A proxy setting of this system cannot be used: ") + reason;
        EXPECT_EQ(describe(failureOf([&] { lookUp("http://a.corp/"); })), "VANTIK:host:Failure(" + text + ")");
        for (const Texts& command : {Texts{"proxy", "http://a.corp/"}, Texts{"get", "-x", "auto", "http://a.corp/"}}) {
            const Outcome outcome = run(command, {.Environment = {{"http_proxy", setting}}});
            EXPECT_EQ(outcome.Status, 1);
            EXPECT_EQ(outcome.Err, "netrove: VANTIK:host:Failure: " + text +
                                       ". Hint: --proxy HOST:PORT sets a proxy, --proxy none connects directly.\n");
        }
    }
    expectScopeUsable();
}

TEST_F(ProxySettings, UnusableHttpsSettingHidesTheOneOfHttp) {
    Settings.set("http_proxy", "http://proxy.corp:1");
    Settings.set("https_proxy", "127.0.0.1:3128");
    EXPECT_EQ(described(lookUp("http://a.corp/")), "proxy.corp 1");
    EXPECT_EQ(describe(failureOf([&] { lookUp("https://a.corp/"); })),
              "VANTIK:host:Failure(A proxy setting of this system cannot be used: https_proxy is not written "
              "http://HOST:PORT)");
    expectScopeUsable();
}

TEST_F(ProxySettings, RequestGoesThroughTheAnswerWithItsCredentials) {
    ScriptedServer& proxy = serve({step::expectHead(), step::send(response("by proxy"))});
    Settings.set("http_proxy", "http://me:pw@" + proxy.authority());
    const Object connection = openByLookUp("http://origin.test/p?q");
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "GET http://origin.test/p?q HTTP/1.1");
    EXPECT_EQ(fieldValue(proxy.record().Heads.at(0), "Proxy-Authorization"), "Basic bWU6cHc=");
    expectScopeUsable(connection);
}

TEST_F(ProxySettings, TunnelIsAskedForWithTheCredentials) {
    const std::string refusal = response("no", {"Connection: close"}, "403 Forbidden");
    ScriptedServer& proxy = serve({step::expectHead(), step::send(refusal), step::close()});
    Settings.set("https_proxy", "http://me:pw@" + proxy.authority());
    const Object connection = openByLookUp("https://origin.test/secret");
    receiveBytes(connection);
    EXPECT_EQ(connection.get("ResponseCode").number(), 403.0);
    EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "CONNECT origin.test:443 HTTP/1.1");
    EXPECT_EQ(fieldValue(proxy.record().Heads.at(0), "Proxy-Authorization"), "Basic bWU6cHc=");
    expectScopeUsable(connection);
}

// The class itself never reads the environment.
TEST_F(ProxySettings, OpenWithoutAProxyIsDirectWhateverTheEnvironmentSays) {
    ScriptedServer& server = serve({step::expectHead(), step::send(response("direct"))});
    const RefusingPort refusing;
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        Settings.set(name, refusing.url());
    }
    const Object connection = open(server.url());
    EXPECT_EQ(receiveBytes(connection), "direct");
    EXPECT_EQ(startLine(server.record().Heads.at(0)), "GET / HTTP/1.1");
    expectScopeUsable(connection);
}

TEST_F(ProxySettings, CommandLineFollowsTheAnswer) {
    ScriptedServer& proxy =
        serve(std::vector<Script>(2, {step::expectHead(), step::send(response("by proxy")), step::awaitPeerEnd()}));
    ScriptedServer& server = serve({step::expectHead(), step::send(response("direct")), step::awaitPeerEnd()});
    Variables environment = {{"http_proxy", "http://me:pw@" + proxy.authority()}};
    for (const Texts& command :
         {Texts{"get", "http://origin.test/"}, Texts{"get", "-x", "auto", "http://origin.test/"}}) {
        const Outcome outcome = run(command, {.Environment = environment});
        EXPECT_EQ(outcome.Status, 0) << outcome.Err;
        EXPECT_EQ(outcome.Out, "by proxy");
    }
    environment["no_proxy"] = "127.0.0.1";
    const Outcome outcome = run({"get", server.url()}, {.Environment = environment});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "direct");
}

TEST_F(ProxySettings, ProxyThatRefusesConnectionsIsToldFromTheServer) {
    const RefusingPort refusing;
    Settings.set("http_proxy", refusing.url());
    const Object connection = openByLookUp("http://origin.test/");
    const vantik::Message failure = failureOf([&] { receiveBytes(connection); });
    EXPECT_EQ(failure.identifier(), "VANTIK:webservices:ConnectionRefused");
    EXPECT_EQ(std::get<std::string>(failure.Arguments.at(0)), "http://origin.test/");
    EXPECT_THAT(std::get<std::string>(failure.Arguments.at(1)),
                testing::HasSubstr("127.0.0.1 port " + std::to_string(refusing.port())));
    expectScopeUsable(connection);
}

TEST_F(ProxySettings, ProxyWhoseNameIsUnknownIsNamed) {
    Settings.set("http_proxy", "http://no-such-proxy.invalid:3128");
    const Object connection = openByLookUp("http://127.0.0.1/");
    EXPECT_EQ(describe(failureOf([&] { receiveBytes(connection); })),
              "VANTIK:webservices:UnknownHost(no-such-proxy.invalid)");
    expectScopeUsable(connection);
}

} // namespace
