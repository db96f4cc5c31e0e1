#include "cli/options/ProxyChoice.h"

#include "tests/support/host/HostFixture.h"

#include <string>

namespace {

using namespace netrove::cli;

TEST(ProxyChoice, TakesHostsPortsAndCredentials) {
    for (const char* text : {"proxy:3128", "proxy", "http://proxy:3128/", "[::1]:3128", "", "https://proxy",
                             "socks5h://proxy", "socks5://proxy:9", "http://me:p%40ss@proxy:3128"}) {
        EXPECT_NO_THROW(checkProxy(text)) << text;
    }
}

TEST(ProxyChoice, RefusesWhatIsNotAProxy) {
    for (const char* text : {"proxy:0", "proxy:65536", "proxy:abc", "proxy:1/x", "http://", ":3128", "a\r\nb:1",
                             "ftp://h:80", "socks://h:1080", "me:pw://h"}) {
        EXPECT_EQ(testsupport::failureOf([&] { checkProxy(text); }).identifier(), "NETROVE:cli:Usage") << text;
    }
}

} // namespace
