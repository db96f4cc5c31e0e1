#include "cli/options/ProxyChoice.h"

#include "tests/support/host/HostFixture.h"

#include <string>

namespace {

using namespace netrove::cli;

struct ProxyRow {
    std::string Text;
    std::string Host;
    unsigned Port;
    std::string User = "";
    std::string Password = "";
};

TEST(ProxyChoice, HostPortAndCredentialsAreTakenApart) {
    const ProxyRow rows[] = {
        {"proxy:3128", "proxy", 3128},
        {"proxy", "proxy", 80},
        {"http://proxy:3128/", "proxy", 3128},
        {"[::1]:3128", "[::1]", 3128},
        {"[::1]", "[::1]", 80},
        {"", "", 80},
        // Other schemes stay with the host.
        {"https://proxy", "https://proxy", 443},
        {"socks5h://proxy", "socks5h://proxy", 1080},
        {"socks5://proxy:9", "socks5://proxy", 9},
        {"http://me:p%40ss@proxy:3128", "proxy", 3128, "me", "p@ss"},
        {"https://me:p/w@proxy:3128", "https://proxy", 3128, "me", "p/w"},
    };
    for (const ProxyRow& row : rows) {
        SCOPED_TRACE(row.Text);
        const ProxyChoice choice = parseProxy(row.Text);
        EXPECT_EQ(choice.Host, row.Host);
        EXPECT_EQ(choice.Port, row.Port);
        EXPECT_EQ(choice.User, row.User);
        EXPECT_EQ(choice.Password, row.Password);
    }
}

TEST(ProxyChoice, RefusesWhatIsNotAProxy) {
    for (const char* text : {"proxy:0", "proxy:65536", "proxy:abc", "proxy:1/x", "http://", ":3128", "a\r\nb:1",
                             "ftp://h:80", "socks://h:1080", "me:pw://h"}) {
        EXPECT_EQ(testsupport::failureOf([&] { parseProxy(text); }).identifier(), "NETROVE:cli:Usage") << text;
    }
}

} // namespace
