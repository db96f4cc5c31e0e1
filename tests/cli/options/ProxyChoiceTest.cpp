#include "cli/options/ProxyChoice.h"

#include "vantik/Failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace netrove::cli;

void expectProxy(const std::string& text, const std::string& host, unsigned port) {
    const ProxyChoice choice = parseProxy(text);
    EXPECT_EQ(choice.Host, host) << text;
    EXPECT_EQ(choice.Port, port) << text;
}

TEST(ProxyChoice, HostAndPortAreTakenApart) {
    expectProxy("proxy:3128", "proxy", 3128);
    expectProxy("proxy", "proxy", 80);
    expectProxy("http://proxy:3128/", "proxy", 3128);
    expectProxy("[::1]:3128", "[::1]", 3128);
    expectProxy("[::1]", "[::1]", 80);
    expectProxy("", "", 80);
}

TEST(ProxyChoice, OtherSchemesStayWithTheHost) {
    expectProxy("https://proxy", "https://proxy", 443);
    expectProxy("socks5h://proxy", "socks5h://proxy", 1080);
    expectProxy("socks5://proxy:9", "socks5://proxy", 9);
}

TEST(ProxyChoice, CredentialsAreTakenOut) {
    const ProxyChoice choice = parseProxy("http://me:p%40ss@proxy:3128");
    EXPECT_EQ(choice.Host, "proxy");
    EXPECT_EQ(choice.User, "me");
    EXPECT_EQ(choice.Password, "p@ss");
    expectProxy("https://me:p/w@proxy:3128", "https://proxy", 3128);
}

TEST(ProxyChoice, RefusesWhatIsNotAProxy) {
    for (const char* text : {"proxy:0", "proxy:65536", "proxy:abc", "proxy:1/x", "http://", ":3128", "a\r\nb:1",
                             "ftp://h:80", "socks://h:1080", "me:pw://h"}) {
        try {
            parseProxy(text);
            ADD_FAILURE() << text;
        } catch (const vantik::Failure& failure) {
            EXPECT_EQ(failure.identifier(), "NETROVE:cli:Usage") << text;
        }
    }
}

} // namespace
