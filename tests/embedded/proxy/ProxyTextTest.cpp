#include "embedded/proxy/ProxyText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using vantik::detail::beginsLikeUrl;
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
    EXPECT_EQ(parsed("http://proxy.corp:3128"), "proxy.corp 3128");
    EXPECT_EQ(parsed("HTTP://proxy.corp:3128/"), "proxy.corp 3128");
    EXPECT_EQ(parsed("proxy.corp:3128"), "proxy.corp 3128");
    EXPECT_EQ(parsed("proxy.corp"), "proxy.corp 80");
    EXPECT_EQ(parsed("http://proxy.corp:"), "proxy.corp 80");
    EXPECT_EQ(parsed("http://[::1]:99"), "[::1] 99");
    EXPECT_EQ(parsed("[fe80::1]"), "[fe80::1] 80");
    EXPECT_EQ(parsed("http://h:65535/path?query"), "h 65535");
}

// libcurl takes the host with the scheme of the proxy, and would take it for http without.
TEST(ProxyTexts, SchemeOtherThanHttpStaysWithTheHost) {
    EXPECT_EQ(parsed("https://proxy.corp"), "https://proxy.corp 443");
    EXPECT_EQ(parsed("HTTPS://u:p@proxy.corp:8443/"), "https://proxy.corp 8443 u / p");
    EXPECT_EQ(parsed("https://[::1]:99"), "https://[::1] 99");
    EXPECT_EQ(parsed("socks://h"), "socks://h 1080");
    EXPECT_EQ(parsed("socks4://h"), "socks4://h 1080");
    EXPECT_EQ(parsed("socks4a://h:9"), "socks4a://h 9");
    EXPECT_EQ(parsed("SOCKS5://u:p@h"), "socks5://h 1080 u / p");
    EXPECT_EQ(parsed("socks5h://h:9"), "socks5h://h 9");
}

TEST(ProxyTexts, CredentialsAreDecoded) {
    EXPECT_EQ(parsed("http://user:pass@h:1"), "h 1 user / pass");
    EXPECT_EQ(parsed("http://us%40er:p%3aw%25@h:1"), "h 1 us@er / p:w%");
    EXPECT_EQ(parsed("http://user:p@ss:w/rd@h:1"), "h 1 user / p@ss:w/rd");
    EXPECT_EQ(parsed("http://user@h:1"), "h 1 user / ");
    EXPECT_EQ(parsed("http://user:100%@h:1"), "h 1 user / 100%");
    EXPECT_EQ(parsed("http://u:%zz%4@h"), "h 80 u / %zz%4");
    EXPECT_EQ(parsed("http://@h:1"), "h 1");
    EXPECT_EQ(parsed("http://:secret@h:1"), "h 1  / secret");
}

TEST(ProxyTexts, WhatStandsBehindThePortIsKept) {
    EXPECT_EQ(readProxy("http://h:1").Path, "");
    EXPECT_EQ(readProxy("http://h:1/").Path, "/");
    EXPECT_EQ(readProxy("h:1/x?y#z").Path, "/x?y#z");
    EXPECT_EQ(readProxy("h?y").Path, "?y");
}

TEST(ProxyTexts, UnusableOnesAreRefusedWithoutTheirPassword) {
    const std::string host = "it names no host";
    const std::string port = "its port is not a number from 1 to 65535";
    const std::string scheme = "its scheme is not one of http, https, socks4, socks4a, socks5 and socks5h";
    EXPECT_EQ(parsed("http://user:secret@:3128"), host);
    EXPECT_EQ(parsed("http://"), host);
    EXPECT_EQ(parsed(""), host);
    EXPECT_EQ(parsed("junk junk"), host);
    EXPECT_EQ(parsed("http://[::1:80"), host);
    EXPECT_EQ(parsed("http://u:secret@h:0"), port);
    EXPECT_EQ(parsed("http://u:secret@h:65536"), port);
    EXPECT_EQ(parsed("http://h:80x"), port);
    EXPECT_EQ(parsed("http://h:-1"), port);
    EXPECT_EQ(parsed("http:h:1"), port);
    EXPECT_EQ(parsed("http://h\n:80"), "it holds a control character");
    EXPECT_EQ(parsed("ftp://u:secret@h"), scheme);
    EXPECT_EQ(parsed("socks6://h"), scheme);
    EXPECT_EQ(parsed("://h"), scheme);
}

TEST(ProxyTexts, BeginLikeAUrlWithANameAndAColon) {
    for (const char* text : {"http://h:1", "HTTP:", "proxy.corp:3128", "proxy-1:3128", "p+q:1", "u:p@h", "h:abc"}) {
        EXPECT_TRUE(beginsLikeUrl(text)) << text;
    }
    for (const char* text : {"", ":1", "h", "127.0.0.1:1", "[::1]:1", "proxy_1:1", "a b:1", "p/q:1", " http://h"}) {
        EXPECT_FALSE(beginsLikeUrl(text)) << text;
    }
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
