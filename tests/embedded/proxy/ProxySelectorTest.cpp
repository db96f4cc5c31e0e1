#include "host/ProxySelector.h"

#include "embedded/proxy/LibproxyPlugIns.h"
#include "embedded/services/Services.h"
#include "tests/support/process/TemporaryFolder.h"
#include "vantik/ProxySettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

using foundation::httpproxy::Proxy;
using foundation::httpproxy::ProxyList;
using vantik::detail::makeProxySelector;

namespace {

const std::string kUnusable = "A proxy setting of this system cannot be used: ";

struct SomeCredentials final : foundation::httpproxy::ProxyCredentials {
    std::string getUsername() const override { return "u"; }
    std::string getPassword() const override { return "p"; }
};

// Host, port and credentials in one line, for short expectations.
std::string described(const Proxy& proxy) {
    std::string text = proxy.getHost() + " " + std::to_string(proxy.getPort());
    if (proxy.hasCredentials()) {
        text += " " + proxy.getCredentials().getUsername() + " / " + proxy.getCredentials().getPassword();
    }
    return text;
}

} // namespace

TEST(Proxies, CopyKeepsCredentialsAndNoProxyHasNone) {
    EXPECT_EQ(Proxy::NO_PROXY.getHost(), "");
    EXPECT_FALSE(Proxy::NO_PROXY.hasCredentials());
    EXPECT_THROW(Proxy::NO_PROXY.getCredentials(), std::logic_error);
    std::optional<Proxy> original(std::in_place, "h", std::uint16_t{1}, std::make_shared<SomeCredentials>());
    const Proxy copy(*original);
    original.reset();
    EXPECT_EQ(described(copy), "h 1 u / p");
}

TEST(Proxies, EmptyListHasNoFront) {
    ProxyList list;
    EXPECT_TRUE(list.empty());
    EXPECT_THROW(list.front(), std::logic_error);
    list = ProxyList({Proxy("a", 1), Proxy("b", 2)});
    EXPECT_EQ(described(list.front()), "a 1");
    const ProxyList moved = std::move(list);
    EXPECT_EQ(described(moved.front()), "a 1");
}

// The files of code that this process has loaded.
std::set<std::string> mappedFiles() {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos) {
            files.insert(line.substr(path));
        }
    }
    return files;
}

// The system's settings are those of the environment; whatever the caller has set comes back afterwards.
class SystemProxies : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY",
                                 "all_proxy", "ALL_PROXY", "ftp_proxy", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
            const char* value = std::getenv(name);
            Before[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : Before) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }
    std::string proxyFor(const std::string& url) {
        const ProxyList list = Selector->getProxies(url);
        return list.empty() ? "direct" : described(list.front());
    }
    std::string refusalFor(const std::string& url) {
        try {
            return proxyFor(url);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
    }
    std::shared_ptr<foundation::httpproxy::ProxySelector> Selector = makeProxySelector();
    std::map<std::string, std::optional<std::string>> Before;
};

TEST_F(SystemProxies, EnvironmentNamesThemByScheme) {
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
    EXPECT_EQ(proxyFor("https://example.org/"), "direct");
    setenv("http_proxy", "http://us%40er:p%3Aw@plain.corp:3128", 1);
    setenv("https_proxy", "secure.corp:8443", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "plain.corp 3128 us@er / p:w");
    EXPECT_EQ(proxyFor("https://user:pw@example.org/x#y"), "secure.corp 8443");
    EXPECT_EQ(proxyFor("http://"), "plain.corp 3128 us@er / p:w") << "a scheme alone is answered";
    EXPECT_EQ(proxyFor("https://"), "secure.corp 8443");
    EXPECT_THROW(Selector->getProxies("nonsense"), std::invalid_argument);
}

TEST_F(SystemProxies, AreAQuestionOnceAVariableNamesOneOrTheSystemHasOtherSettings) {
    EXPECT_EQ(vantik::proxySettingsExist(), vantik::detail::libproxyReadsMoreThanEnvironment());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        setenv(name, "proxy.corp:1", 1);
        EXPECT_TRUE(vantik::proxySettingsExist()) << name;
        EXPECT_TRUE(proxyFor("http://example.org/") != "direct" || proxyFor("https://example.org/") != "direct");
        unsetenv(name);
    }
}

TEST_F(SystemProxies, ExceptionsAreHonouredAndChangesSeenByTheSameSelector) {
    setenv("http_proxy", "http://first.corp:1", 1);
    setenv("no_proxy", "inside.corp,10.0.0.1", 1);
    EXPECT_EQ(proxyFor("http://inside.corp/"), "direct");
    EXPECT_EQ(proxyFor("http://10.0.0.1/"), "direct");
    EXPECT_EQ(proxyFor("http://outside.corp/"), "first.corp 1");
    setenv("http_proxy", "http://second.corp:2", 1);
    EXPECT_EQ(proxyFor("http://outside.corp/"), "second.corp 2");
    unsetenv("http_proxy");
    EXPECT_EQ(proxyFor("http://outside.corp/"), "direct");
}

TEST_F(SystemProxies, SchemeOtherThanHttpStaysWithTheHostAndUnknownOneIsAFailureWithoutThePassword) {
    for (const std::string scheme : {"https", "socks", "socks4", "socks4a", "socks5", "socks5h"}) {
        setenv("http_proxy", (scheme + "://u:p@proxy.corp:1080").c_str(), 1);
        EXPECT_EQ(proxyFor("http://example.org/"), scheme + "://proxy.corp 1080 u / p");
    }
    setenv("http_proxy", "ftp://user:secret@proxy.corp:21", 1);
    EXPECT_EQ(refusalFor("http://example.org/"),
              kUnusable + "its scheme is not one of http, https, socks4, socks4a, socks5 and socks5h");
    setenv("http_proxy", "http://user:secret@host:99999", 1);
    EXPECT_EQ(refusalFor("http://example.org/"), kUnusable + "its port is not a number from 1 to 65535");
}

TEST_F(SystemProxies, SettingNeedsNoScheme) {
    for (const auto& [text, proxy] : {std::pair{"127.0.0.1:3128", "127.0.0.1 3128"},
                                      {"[::1]:3128", "[::1] 3128"},
                                      {"proxy.corp", "proxy.corp 80"},
                                      {"u_s:secret@h:1", "h 1 u_s / secret"}}) {
        setenv("http_proxy", text, 1);
        EXPECT_EQ(proxyFor("http://example.org/"), proxy);
    }
    setenv("http_proxy", "some garbage", 1);
    EXPECT_EQ(refusalFor("http://example.org/"), kUnusable + "it names no host");
}

TEST_F(SystemProxies, OneForAllSchemesYieldsToThatOfAScheme) {
    setenv("all_proxy", "socks5h://all.corp:1080", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "socks5h://all.corp 1080");
    EXPECT_EQ(proxyFor("https://example.org/"), "socks5h://all.corp 1080");
    setenv("http_proxy", "plain.corp:3128", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "plain.corp 3128");
    EXPECT_EQ(proxyFor("https://example.org/"), "socks5h://all.corp 1080");
    unsetenv("all_proxy");
    EXPECT_EQ(proxyFor("https://example.org/"), "plain.corp 3128");
}

// Whoever calls a CGI program sets HTTP_PROXY by a field of the request.
TEST_F(SystemProxies, NameInCapitalsIsRefusedForHttpOnly) {
    setenv("HTTP_PROXY", "http://evil.corp:1", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
    EXPECT_EQ(proxyFor("https://example.org/"), "direct");
    setenv("HTTPS_PROXY", "http://secure.corp:2", 1);
    EXPECT_EQ(proxyFor("https://example.org/"), "secure.corp 2");
    setenv("ALL_PROXY", "http://all.corp:3", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "all.corp 3");
    setenv("NO_PROXY", "*", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
}

TEST_F(SystemProxies, WithoutSettingsNothingIsLoaded) {
    const std::set<std::string> before = mappedFiles();
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
    EXPECT_TRUE(vantik::detail::libproxyReadsMoreThanEnvironment() || mappedFiles() == before);
}

TEST_F(SystemProxies, EmptySettingAndOneThatSaysSoMeanDirect) {
    setenv("all_proxy", "http://plain.corp:3128", 1);
    for (const char* text : {"", "direct://"}) {
        setenv("http_proxy", text, 1);
        EXPECT_EQ(proxyFor("http://example.org/"), "direct") << text;
    }
}

// The engine that runs proxy scripts has threads of its own, which must not find their code gone.
TEST_F(SystemProxies, PlugInsStayLoadedAfterTheSelectorHasGone) {
    const testsupport::TemporaryFolder folder;
    testsupport::writeFile(folder.file("proxy.pac"), "function FindProxyForURL(url, host) { return 'PROXY h:1'; }");
    setenv("http_proxy", ("pac+file://" + folder.file("proxy.pac")).c_str(), 1);
    Selector->getProxies("http://example.org/");
    const std::set<std::string> during = mappedFiles();
    Selector.reset();
    const std::set<std::string> after = mappedFiles();
    EXPECT_TRUE(std::includes(after.begin(), after.end(), during.begin(), during.end()));
}
