#include "host/ProxySelector.h"
#include "embedded/ProxyText.h"
#include "embedded/Services.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using foundation::httpproxy::Proxy;
using foundation::httpproxy::ProxyList;
using vantik::detail::makeProxySelector;
using vantik::detail::parseProxy;
using vantik::detail::proxyQuestion;

namespace {

// Host, port and credentials in one line, for short expectations.
std::string described(const Proxy& proxy) {
    std::string text = proxy.getHost() + " " + std::to_string(proxy.getPort());
    if (proxy.hasCredentials()) {
        text += " " + proxy.getCredentials().getUsername() + " / " + proxy.getCredentials().getPassword();
    }
    return text;
}

std::string parsed(const std::string& setting) {
    const std::optional<Proxy> proxy = parseProxy(setting);
    return proxy ? described(*proxy) : "none";
}

std::string refusal(const std::string& setting) {
    try {
        return parsed(setting);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
}

} // namespace

TEST(Proxies, NoProxyHasNoHostAndNoCredentials) {
    EXPECT_EQ(Proxy::NO_PROXY.getHost(), "");
    EXPECT_FALSE(Proxy::NO_PROXY.hasCredentials());
    EXPECT_THROW(Proxy::NO_PROXY.getCredentials(), std::logic_error);
}

TEST(Proxies, CopyKeepsCredentials) {
    const Proxy copy = Proxy(*parseProxy("http://u:p@h:1"));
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

TEST(ProxySettings, AreParsed) {
    EXPECT_EQ(parsed("http://proxy.corp:3128"), "proxy.corp 3128");
    EXPECT_EQ(parsed("HTTP://proxy.corp:3128/"), "proxy.corp 3128");
    EXPECT_EQ(parsed("proxy.corp:3128"), "proxy.corp 3128");
    EXPECT_EQ(parsed("proxy.corp"), "proxy.corp 80");
    EXPECT_EQ(parsed("http://proxy.corp:"), "proxy.corp 80");
    EXPECT_EQ(parsed("https://proxy.corp"), "proxy.corp 443");
    EXPECT_EQ(parsed("http://[::1]:99"), "[::1] 99");
    EXPECT_EQ(parsed("[fe80::1]"), "[fe80::1] 80");
    EXPECT_EQ(parsed("http://h:65535/path?query"), "h 65535");
}

TEST(ProxySettings, CredentialsAreDecoded) {
    EXPECT_EQ(parsed("http://user:pass@h:1"), "h 1 user / pass");
    EXPECT_EQ(parsed("http://us%40er:p%3aw%25@h:1"), "h 1 us@er / p:w%");
    EXPECT_EQ(parsed("http://user:p@ss:w/rd@h:1"), "h 1 user / p@ss:w/rd");
    EXPECT_EQ(parsed("http://user@h:1"), "h 1 user / ");
    EXPECT_EQ(parsed("http://user:100%@h:1"), "h 1 user / 100%");
    EXPECT_EQ(parsed("http://u:%zz%4@h"), "h 80 u / %zz%4");
    EXPECT_EQ(parsed("http://@h:1"), "h 1");
    EXPECT_EQ(parsed("http://:secret@h:1"), "h 1  / secret");
}

TEST(ProxySettings, OtherProtocolsAreNoHttpProxies) {
    EXPECT_EQ(parsed("socks://h:1080"), "none");
    EXPECT_EQ(parsed("socks5://u:p@h:1080"), "none");
    EXPECT_EQ(parsed("ftp://h"), "none");
}

TEST(ProxySettings, UnusableOnesAreRefusedWithoutTheirPassword) {
    const std::string prefix = "A proxy setting of this system cannot be used: ";
    EXPECT_EQ(refusal("http://user:secret@:3128"), prefix + "it names no host");
    EXPECT_EQ(refusal("http://"), prefix + "it names no host");
    EXPECT_EQ(refusal(""), prefix + "it names no host");
    EXPECT_EQ(refusal("junk junk"), prefix + "it names no host");
    EXPECT_EQ(refusal("http://[::1:80"), prefix + "it names no host");
    EXPECT_EQ(refusal("http://u:secret@h:0"), prefix + "its port is no number from 1 to 65535");
    EXPECT_EQ(refusal("http://u:secret@h:65536"), prefix + "its port is no number from 1 to 65535");
    EXPECT_EQ(refusal("http://h:80x"), prefix + "its port is no number from 1 to 65535");
    EXPECT_EQ(refusal("http://h:-1"), prefix + "its port is no number from 1 to 65535");
    EXPECT_EQ(refusal("http://h\n:80"), prefix + "it holds a control character");
}

TEST(ProxyQuestions, HideCredentialsAndFragments) {
    EXPECT_EQ(proxyQuestion("http://user:secret@example.org/a?b=c#d"), "http://example.org/a?b=c");
    EXPECT_EQ(proxyQuestion("http://u:s@t@example.org"), "http://example.org");
    EXPECT_EQ(proxyQuestion("http://example.org/mail@home?x=@#@"), "http://example.org/mail@home?x=@");
    EXPECT_EQ(proxyQuestion("https://example.org#f"), "https://example.org");
    EXPECT_EQ(proxyQuestion("http://"), "http://");
    EXPECT_EQ(proxyQuestion("https://"), "https://");
}

TEST(ProxyQuestions, NeedASchemeAndNoControlCharacters) {
    EXPECT_THROW(proxyQuestion(""), std::invalid_argument);
    EXPECT_THROW(proxyQuestion("example.org"), std::invalid_argument);
    EXPECT_THROW(proxyQuestion("://example.org"), std::invalid_argument);
    EXPECT_THROW(proxyQuestion("http://a\r\nb/"), std::invalid_argument);
    EXPECT_THROW(proxyQuestion(std::string("http://a\0b/", 11)), std::invalid_argument);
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
                                 "all_proxy", "ftp_proxy", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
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
    std::shared_ptr<foundation::httpproxy::ProxySelector> Selector = makeProxySelector();
    std::map<std::string, std::optional<std::string>> Before;
};

TEST_F(SystemProxies, NothingSetMeansDirect) {
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
    EXPECT_EQ(proxyFor("https://example.org/"), "direct");
}

TEST_F(SystemProxies, EnvironmentNamesThemByScheme) {
    setenv("http_proxy", "http://us%40er:p%3Aw@plain.corp:3128", 1);
    setenv("https_proxy", "secure.corp:8443", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "plain.corp 3128 us@er / p:w");
    EXPECT_EQ(proxyFor("https://user:pw@example.org/x#y"), "secure.corp 8443");
}

TEST_F(SystemProxies, SchemeAloneIsAnswered) {
    setenv("http_proxy", "http://plain.corp:3128", 1);
    setenv("https_proxy", "http://secure.corp:8443", 1);
    EXPECT_EQ(proxyFor("http://"), "plain.corp 3128");
    EXPECT_EQ(proxyFor("https://"), "secure.corp 8443");
}

TEST_F(SystemProxies, ExceptionsAreHonoured) {
    setenv("http_proxy", "http://plain.corp:3128", 1);
    setenv("no_proxy", "inside.corp,10.0.0.1", 1);
    EXPECT_EQ(proxyFor("http://inside.corp/"), "direct");
    EXPECT_EQ(proxyFor("http://10.0.0.1/"), "direct");
    EXPECT_EQ(proxyFor("http://outside.corp/"), "plain.corp 3128");
}

TEST_F(SystemProxies, ChangedSettingIsSeenByTheSameSelector) {
    setenv("http_proxy", "http://first.corp:1", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "first.corp 1");
    setenv("http_proxy", "http://second.corp:2", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "second.corp 2");
    unsetenv("http_proxy");
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
}

TEST_F(SystemProxies, SocksIsNotOffered) {
    setenv("http_proxy", "socks5://socks.corp:1080", 1);
    EXPECT_EQ(proxyFor("http://example.org/"), "direct");
}

TEST_F(SystemProxies, UnusableSettingIsAFailure) {
    setenv("http_proxy", "http://user:secret@host:99999", 1);
    EXPECT_THROW(Selector->getProxies("http://example.org/"), std::runtime_error);
}

TEST_F(SystemProxies, TextThatIsNoUrlIsRefused) {
    EXPECT_THROW(Selector->getProxies("nonsense"), std::invalid_argument);
}

// The engine that runs proxy scripts has threads of its own, which must not find their code gone.
TEST_F(SystemProxies, PlugInsStayLoadedBehindTheSelector) {
    const testsupport::TemporaryFolder folder;
    testsupport::writeFile(folder.file("proxy.pac"), "function FindProxyForURL(url, host) { return 'PROXY h:1'; }");
    setenv("http_proxy", ("pac+file://" + folder.file("proxy.pac")).c_str(), 1);
    Selector->getProxies("http://example.org/");
    const std::set<std::string> during = mappedFiles();
    Selector.reset();
    const std::set<std::string> after = mappedFiles();
    EXPECT_TRUE(std::includes(after.begin(), after.end(), during.begin(), during.end()));
}
