#include "embedded/proxy/ProxyText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

using vantik::detail::proxyQuestion;
using vantik::detail::ProxyText;
using vantik::detail::readProxy;

namespace {

// Host, port and credentials in one line, or why there are none.
std::string parsed(const std::string& text) {
    try {
        const ProxyText proxy = readProxy(text);
        return proxy.Host + " " + std::to_string(proxy.Port) +
               (proxy.HasCredentials ? " " + proxy.Username + " / " + proxy.Password : "");
    } catch (const std::invalid_argument& refusal) {
        return refusal.what();
    }
}

} // namespace

TEST(ProxyTexts, AreParsed) {
    const std::pair<const char*, const char*> rows[] = {
        {"http://proxy.corp:3128", "proxy.corp 3128"},
        {"HTTP://proxy.corp:3128/", "proxy.corp 3128"},
        {"proxy.corp:3128", "proxy.corp 3128"},
        {"proxy.corp", "proxy.corp 80"},
        {"http://proxy.corp:", "proxy.corp 80"},
        {"http://[::1]:99", "[::1] 99"},
        {"[fe80::1]", "[fe80::1] 80"},
        {"http://h:65535/path?query", "h 65535"},
        // libcurl takes the host with the scheme of the proxy, and would take it for http without.
        {"https://proxy.corp", "https://proxy.corp 443"},
        {"HTTPS://u:p@proxy.corp:8443/", "https://proxy.corp 8443 u / p"},
        {"https://[::1]:99", "https://[::1] 99"},
        {"socks://h", "socks://h 1080"},
        {"socks4://h", "socks4://h 1080"},
        {"socks4a://h:9", "socks4a://h 9"},
        {"SOCKS5://u:p@h", "socks5://h 1080 u / p"},
        {"socks5h://h:9", "socks5h://h 9"},
        // Credentials are decoded.
        {"http://user:pass@h:1", "h 1 user / pass"},
        {"http://us%40er:p%3aw%25@h:1", "h 1 us@er / p:w%"},
        {"http://user:p@ss:w/rd@h:1", "h 1 user / p@ss:w/rd"},
        {"http://user@h:1", "h 1 user / "},
        {"http://user:100%@h:1", "h 1 user / 100%"},
        {"http://u:%zz%4@h", "h 80 u / %zz%4"},
        {"http://@h:1", "h 1"},
        {"http://:secret@h:1", "h 1  / secret"},
    };
    for (const auto& [text, proxy] : rows) {
        EXPECT_EQ(parsed(text), proxy);
    }
}

TEST(ProxyTexts, PathAfterThePortIsKept) {
    EXPECT_EQ(readProxy("http://h:1").Path, "");
    EXPECT_EQ(readProxy("http://h:1/").Path, "/");
    EXPECT_EQ(readProxy("h:1/x?y#z").Path, "/x?y#z");
    EXPECT_EQ(readProxy("h?y").Path, "?y");
}

TEST(ProxyTexts, UnusableOnesAreRefusedWithoutTheirPassword) {
    const std::string host = "it names no host";
    const std::string port = "its port is not a number from 1 to 65535";
    const std::string scheme = "its scheme is not one of http, https, socks4, socks4a, socks5 and socks5h";
    for (const auto& [text, reason] : {std::pair{"http://user:secret@:3128", host},
                                       {"http://", host},
                                       {"", host},
                                       {"junk junk", host},
                                       {"http://[::1:80", host},
                                       {"http://u:secret@h:0", port},
                                       {"http://u:secret@h:65536", port},
                                       {"http://h:80x", port},
                                       {"http://h:-1", port},
                                       {"http:h:1", port},
                                       {"http://h\n:80", std::string("it holds a control character")},
                                       {"ftp://u:secret@h", scheme},
                                       {"socks6://h", scheme},
                                       {"://h", scheme}}) {
        EXPECT_EQ(parsed(text), reason) << text;
    }
}

TEST(ProxyQuestions, AreAboutAServerAndNeedAScheme) {
    EXPECT_EQ(proxyQuestion("http://user:secret@example.org:8080/a?b=c#d"), "http://example.org:8080/");
    EXPECT_EQ(proxyQuestion("http://u:s@t@example.org"), "http://example.org/");
    EXPECT_EQ(proxyQuestion("http://example.org/mail@home?x=@#@"), "http://example.org/");
    EXPECT_EQ(proxyQuestion("https://example.org#f"), "https://example.org/");
    EXPECT_EQ(proxyQuestion("http://"), "http://");
    EXPECT_EQ(proxyQuestion("https://"), "https://");
    for (const std::string& text : {std::string(), std::string("example.org"), std::string("://example.org"),
                                    std::string("http://a\r\nb/"), std::string("http://a\0b/", 11)}) {
        EXPECT_THROW(proxyQuestion(text), std::invalid_argument) << text;
    }
}
