// Settings of the environment. What they say is followed through requests.
#include "tests/integration/proxy/ProxySettingsFixture.h"
#include "tests/support/server/UnreachablePorts.h"
#include "tests/support/server/WireText.h"

namespace {

using namespace integrationtest;

struct Row {
    const char* Name;
    std::map<std::string, std::string> Set;
    const char* Url;
    const char* Answer;
};

const char* const kProxy = "http://proxy.corp:1";

// clang-format off
const Row kRows[] = {
    {"NothingSet", {}, "http://a.corp/", kDirect},
    {"EmptySetting", {{"http_proxy", ""}}, "http://a.corp/", kDirect},
    {"Http", {{"http_proxy", "http://proxy.corp:3128"}}, "http://a.corp/x?y", "proxy.corp 3128"},
    {"UpperCaseIsRefused", {{"HTTP_PROXY", "http://proxy.corp:3128"}}, "http://a.corp/", kDirect},
    {"Https", {{"https_proxy", "http://secure.corp:8443"}}, "https://a.corp/", "secure.corp 8443"},
    {"HttpsIsNotForHttp", {{"https_proxy", "http://secure.corp:8443"}}, "http://a.corp/", kDirect},
    {"HttpIsForHttpsToo", {{"http_proxy", "http://proxy.corp:3128"}}, "https://a.corp/", "proxy.corp 3128"},
    {"All", {{"all_proxy", "http://proxy.corp:3128"}}, "http://a.corp/", "proxy.corp 3128"},
    {"Credentials", {{"http_proxy", "http://us%40er:p%3Aw@proxy.corp:1"}}, "http://a.corp/", "proxy.corp 1 us@er / p:w"},
    {"CredentialsForHttps", {{"https_proxy", "http://me:pw@proxy.corp:1"}}, "https://a.corp/", "proxy.corp 1 me / pw"},
    {"NoScheme", {{"http_proxy", "proxy.corp:3128"}}, "http://a.corp/", "proxy.corp 3128"},
    {"Address", {{"http_proxy", "http://[::1]:3128"}}, "http://a.corp/", "[::1] 3128"},
    {"Socks", {{"http_proxy", "socks5://proxy.corp:1080"}}, "http://a.corp/", "socks5://proxy.corp 1080"},
    {"SocksThatLooksNamesUp", {{"http_proxy", "socks5h://proxy.corp"}}, "http://a.corp/", "socks5h://proxy.corp 1080"},
    {"OldSocks", {{"http_proxy", "socks4://proxy.corp:9"}}, "http://a.corp/", "socks4://proxy.corp 9"},
    {"Tls", {{"http_proxy", "https://me:pw@proxy.corp"}}, "http://a.corp/", "https://proxy.corp 443 me / pw"},
    {"Direct", {{"http_proxy", "direct://"}}, "http://a.corp/", kDirect},
    {"LoopbackIsNotAnException", {{"http_proxy", kProxy}}, "http://127.0.0.1/", "proxy.corp 1"},
    {"ExceptionByName", {{"http_proxy", kProxy}, {"no_proxy", "b.corp, a.corp"}}, "http://a.corp/", kDirect},
    {"ExceptionOfOthers", {{"http_proxy", kProxy}, {"no_proxy", "b.corp"}}, "http://a.corp/", "proxy.corp 1"},
    {"ExceptionByNameIsForThoseBelow", {{"http_proxy", kProxy}, {"no_proxy", "a.corp"}}, "http://www.a.corp/", kDirect},
    {"ExceptionByDomainIsNotForItself", {{"http_proxy", kProxy}, {"no_proxy", ".a.corp"}}, "http://a.corp/", "proxy.corp 1"},
    {"ExceptionByEnding", {{"http_proxy", kProxy}, {"no_proxy", "*a.corp"}}, "http://a.corp/", kDirect},
    {"ExceptionByEndingIsForThoseBelow", {{"http_proxy", kProxy}, {"no_proxy", "*a.corp"}}, "http://www.a.corp/", kDirect},
    {"ExceptionInCapitals", {{"http_proxy", kProxy}, {"no_proxy", "A.CORP"}}, "http://a.corp/", kDirect},
    {"ExceptionOfEverything", {{"http_proxy", kProxy}, {"no_proxy", "*"}}, "http://a.corp/", kDirect},
    {"ExceptionByDomain", {{"http_proxy", kProxy}, {"no_proxy", ".corp"}}, "http://a.corp/", kDirect},
    {"ExceptionByPattern", {{"http_proxy", kProxy}, {"no_proxy", "*.corp"}}, "http://a.corp/", kDirect},
    {"ExceptionByPort", {{"http_proxy", kProxy}, {"no_proxy", "a.corp:8080"}}, "http://a.corp:8080/", kDirect},
    {"ExceptionOfAnotherPort", {{"http_proxy", kProxy}, {"no_proxy", "a.corp:8080"}}, "http://a.corp/", "proxy.corp 1"},
    {"ExceptionByNetwork", {{"http_proxy", kProxy}, {"no_proxy", "10.0.0.0/8"}}, "http://10.1.2.3/", kDirect},
    {"ExceptionUpperCase", {{"http_proxy", kProxy}, {"NO_PROXY", "a.corp"}}, "http://a.corp/", kDirect},
};
// clang-format on

class ProxySettingRow : public ProxySettings, public testing::WithParamInterface<Row> {};

TEST_P(ProxySettingRow, IsAnswered) {
    const Row& row = GetParam();
    for (const auto& [name, value] : row.Set) {
        Settings.set(name, value);
    }
    EXPECT_EQ(lookUp(row.Url), row.Answer);
    expectScopeUsable();
}

INSTANTIATE_TEST_SUITE_P(Rows, ProxySettingRow, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ProxySettings, UnusableOnesAreNamedWithoutTheirPassword) {
    for (const auto& [setting, reason] :
         {std::pair{"http://u:secret@proxy.corp:99999", "its port is not a number from 1 to 65535"},
          std::pair{"http://u:secret@:80", "it names no host"},
          std::pair{"ftp://u:secret@proxy.corp",
                    "its scheme is not one of http, https, socks4, socks4a, socks5 and socks5h"}}) {
        SCOPED_TRACE(setting);
        Settings.set("http_proxy", setting);
        const std::string text = std::string("A proxy setting of this system cannot be used: ") + reason;
        EXPECT_EQ(describe(failureOf([&] { lookUp("http://a.corp/"); })), "VANTIK:host:Failure(" + text + ")");
        expectFailed(runUnder(setting, {"get", "-x", "auto", "http://a.corp/"}), 1,
                     "netrove: VANTIK:host:Failure: " + text +
                         ". Hint: --proxy HOST:PORT sets a proxy, --proxy none connects directly.\n");
    }
    expectScopeUsable();
}

TEST_F(ProxySettings, UnusableHttpsSettingHidesTheOneOfHttp) {
    Settings.set("http_proxy", "http://proxy.corp:1");
    Settings.set("https_proxy", "127.0.0.1:99999");
    EXPECT_EQ(lookUp("http://a.corp/"), "proxy.corp 1");
    EXPECT_EQ(describe(failureOf([&] { lookUp("https://a.corp/"); })),
              "VANTIK:host:Failure(A proxy setting of this system cannot be used: its port is not a number from 1 to "
              "65535)");
    expectScopeUsable();
}

TEST_F(ProxySettings, ProxyThatRefusesConnectionsIsDistinguishedFromTheServer) {
    const RefusingPort refusing;
    Settings.set("http_proxy", refusing.url());
    const Object connection = openByLookUp("http://origin.test/");
    EXPECT_THAT(describe(failureOf([&] { receiveBytes(connection); })),
                testing::AllOf(testing::StartsWith("VANTIK:webservices:ConnectionRefused(http://origin.test/, "),
                               testing::HasSubstr("127.0.0.1 port " + std::to_string(refusing.port()))));
    expectScopeUsable(connection);
}

} // namespace
