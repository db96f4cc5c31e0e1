// Identifiers: their parts, what is kept, encoded and refused. Hosts: IriHostTest; the same over generated text:
// IriTestGenerated.cpp.
#include "host/Iri.h"

#include "IriHelpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <utility>
#include <vector>

using foundation::network::IRI;
using foundation::network::IRIArgs;

namespace {

std::string percentEncoded(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += {'%', "0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 15]};
    }
    return text;
}

bool isUnreserved(int c) {
    return c < 0x80 && (std::isalnum(c) != 0 || std::string_view("-._~").find(char(c)) != std::string_view::npos);
}

} // namespace

TEST(Iri, EmptyTextMakesTheEmptyIri) {
    for (const IRI& empty : {IRI(), IRI(u""), IRI(IRIArgs(IRI())), IRI(IRIArgs(IRI()).clearFragment())}) {
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_FALSE(empty.hasScheme());
        EXPECT_FALSE(empty.hasHost());
        EXPECT_FALSE(empty.hasQuery());
        EXPECT_FALSE(empty.hasFragment());
        EXPECT_EQ(empty.getScheme() + empty.getHost(IRI::Encoding::Ascii) + empty.getPath() + empty.getQuery() +
                      empty.toAsciiString(false) + empty.toAsciiString(true),
                  u"");
    }
}

TEST(Iri, HasAllItsParts) {
    const IRI value = iri("HTTPS://user:pw@Example.COM:8443/a/b;c?x=1&y=2#top");
    EXPECT_FALSE(value.isEmpty());
    EXPECT_EQ(value.getScheme(), u"https");
    EXPECT_TRUE(value.hasHost());
    EXPECT_EQ(value.getHost(IRI::Encoding::Ascii), u"example.com");
    EXPECT_EQ(value.getPath(), u"/a/b;c");
    EXPECT_EQ(value.getQuery(), u"x=1&y=2");
    EXPECT_EQ(ascii(value), "https://user:pw@example.com:8443/a/b;c?x=1&y=2#top");
}

TEST(Iri, PartsMayBeMissingOrEmptyAndAreKept) {
    struct Row {
        std::vector<std::string> Texts;
        bool HasScheme;
        bool HasHost;
    };
    for (const Row& row :
         {Row{{"example.com/x", "/x", "?q", "#f", "x", "./a:b", "a/b:c", "..", "//"}, false, false},
          {{"//host/x", "//host"}, false, true},
          {{"http:", "http:/x", "http:///x", "http://", "http://:80/", "http://user@/x", "mailto:a@b"}, true, false},
          {{"http://host", "http://host?", "http://host/#", "http://host:/", "http://@host/", "http://h:65535/",
            "http://h:0/", "http://h:00080/", "http://h:" + std::string(5000, '0') + "7/"},
           true,
           true}}) {
        for (const std::string& text : row.Texts) {
            const IRI value = iri(text);
            EXPECT_EQ(ascii(value), text);
            EXPECT_FALSE(value.isEmpty()) << text;
            EXPECT_EQ(value.hasScheme(), row.HasScheme) << text;
            EXPECT_EQ(value.getScheme().empty(), !row.HasScheme) << text;
            EXPECT_EQ(value.hasHost(), row.HasHost) << text;
            EXPECT_EQ(value.getHost(IRI::Encoding::Ascii).empty(), !row.HasHost) << text;
        }
    }
    EXPECT_EQ(iri("//host/x").getHost(IRI::Encoding::Ascii), u"host");
    EXPECT_EQ(iri("http://host").getPath(), u"");
    EXPECT_TRUE(iri("http://host?").hasQuery());
    EXPECT_TRUE(iri("http://host/#").hasFragment());
}

TEST(Iri, NameAndPortWithoutASchemeReadAsAScheme) {
    const IRI value = iri("localhost:8080/x");
    EXPECT_EQ(value.getScheme(), u"localhost");
    EXPECT_EQ(value.getPath(), u"8080/x");
    EXPECT_FALSE(value.hasHost());
    EXPECT_EQ(iri("A+b-C.9:x").getScheme(), u"a+b-c.9");
}

TEST(Iri, MovesAsAValueAndItsFragmentCanBeCleared) {
    IRI first = iri("http://host/x?q#frag");
    IRI second = std::move(first);
    EXPECT_EQ(ascii(second), "http://host/x?q#frag");
    first = std::move(second);
    EXPECT_EQ(ascii(first), "http://host/x?q#frag");
    first = IRI(IRIArgs(std::move(first)).clearFragment());
    EXPECT_FALSE(first.hasFragment());
    EXPECT_EQ(ascii(first), "http://host/x?q");
    EXPECT_TRUE(IRI(IRIArgs(iri("#only")).clearFragment()).isEmpty());
}

TEST(Iri, WhatDoesNotBelongIsPercentEncoded) {
    const std::pair<const char*, const char*> rows[] = {
        {"http://host/caf\u00E9/\u65E5\u672C?q=\u00FC#\U0001F600",
         "http://host/caf%C3%A9/%E6%97%A5%E6%9C%AC?q=%C3%BC#%F0%9F%98%80"},
        {"http://us\u00E9r:p\u00E4ss@host/", "http://us%C3%A9r:p%C3%A4ss@host/"},
        {"http://host/a b?c d#e f", "http://host/a%20b?c%20d#e%20f"},
        {"http://host/ ", "http://host/%20"},
        {"http://host/\"<>^`{|}[]?\"<>^`{|}[]#\"<>^`{|}[]#", "http://host/%22%3C%3E%5E%60%7B%7C%7D%5B%5D?%22%3C%3E%5E%"
                                                             "60%7B%7C%7D%5B%5D#%22%3C%3E%5E%60%7B%7C%7D%5B%5D%23"},
        {"http://host/a'b(c)*!$&+,;=:@-._~", "http://host/a'b(c)*!$&+,;=:@-._~"},
        {"http://host/?a/b?c#d/e?f", "http://host/?a/b?c#d/e?f"},
        {"http://host/%2f%2F%00%ff?%41#%7e", "http://host/%2f%2F%00%ff?%41#%7e"}, // encoded already
    };
    for (const auto& [text, form] : rows) {
        EXPECT_EQ(ascii(iri(text)), form);
    }
    EXPECT_EQ(iri("http://host/\u00E9").getPath(), u"/%C3%A9");
    EXPECT_EQ(iri("http://host/?\u00E9").getQuery(), u"%C3%A9");
}

TEST(Iri, EachCharacterIsKeptOrPercentEncodedAsUtf8) {
    for (int c = 0x20; c < 0x10000; c += c < 0x800 ? 1 : 97) {
        if ((c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == '%' || c == '\\') {
            continue;
        }
        const std::u16string wide(1, static_cast<char16_t>(c));
        const bool kept =
            isUnreserved(c) || (c < 0x80 && std::string_view("!$&'()*+,;=:@/").find(char(c)) != std::string_view::npos);
        const std::string form = kept ? narrow(wide) : percentEncoded(narrow(wide));
        const std::string keptAfterPath = c == '?' ? "?" : form;
        if (c != '?' && c != '#') {
            EXPECT_EQ(narrow(IRI(u"http://h/" + wide).getPath()), "/" + form) << c;
        }
        if (c != '#') {
            EXPECT_EQ(narrow(IRI(u"http://h/?" + wide).getQuery()), keptAfterPath) << c;
        }
        EXPECT_EQ(fragmentOf(IRI(u"http://h/#" + wide)), keptAfterPath) << c;
    }
}

TEST(Iri, EachUnreservedCharacterIsDecodedOnRequestAndNothingElse) {
    for (int c = 0; c < 0x100; ++c) {
        const std::string encoded = percentEncoded(std::string(1, static_cast<char>(c)));
        const IRI value = iri("http://h/" + encoded);
        EXPECT_EQ(ascii(value), "http://h/" + encoded);
        EXPECT_EQ(narrow(value.toAsciiString(true)),
                  "http://h/" + (isUnreserved(c) ? std::string(1, char(c)) : encoded));
    }
    const IRI value = iri("http://%75ser@host/%41%2f?%61%26#%39%C3%A9");
    EXPECT_EQ(narrow(value.toAsciiString(true)), "http://user@host/A%2f?a%26#9%C3%A9");
}

TEST(Iri, RefusalsNameReasonAndPlace) {
    const std::pair<std::u16string, std::string> rows[] = {
        {u"http://h:65536/", "port above 65535 at position 9"},
        {u"http://h:99999999999999999999/", "port above 65535 at position 9"},
        {u"http://h:8x/", "character that is not a digit in the port at position 10"},
        {u"http://h:-1/", "character that is not a digit in the port at position 9"},
        {u"http://h:80:80/", "character that is not a digit in the port at position 11"},
        {u"http://a:b@c:d/", "character that is not a digit in the port at position 13"},
        {u"http://host:80 /", "character that is not a digit in the port at position 14"},
        {u"http://host\\@evil/", "backslash at position 11"},
        {u"http:\\\\host/", "backslash at position 5"},
        {u"http://host/a\\b", "backslash at position 13"},
        {u"http://host/?a\\b", "backslash at position 14"},
        {u"http://ho st/", "blank in the host at position 9"},
        {u"http://host ", "blank in the host at position 11"},
        {u"http:// host/", "blank in the host at position 7"},
        {u"http://us er@host/", "character \" \" in the user information at position 9"},
        {u"http://us[er@host/", "character \"[\" in the user information at position 9"},
        {u"http://a@b@c/", "second \"@\" in the authority at position 10"},
        {u" http://host/", "character that a scheme must not hold before the first \":\" at position 0"},
        {u"1http://host", "character that a scheme must not hold before the first \":\" at position 0"},
        {u"ht_tp://host", "character that a scheme must not hold before the first \":\" at position 2"},
        {u"ht\u00E9tp://host", "character that a scheme must not hold before the first \":\" at position 2"},
        {u"%41:x", "character that a scheme must not hold before the first \":\" at position 0"},
        {u":x", "\":\" without a scheme at position 0"},
        {u"http://host/" + std::u16string(1, 0xD800), "unpaired surrogate at position 12"},
        {u"http://" + std::u16string(1, 0xDC00) + u"/", "unpaired surrogate at position 7"},
        {u"x" + std::u16string(1, 0xD800) + u"y", "unpaired surrogate at position 1"},
    };
    for (const auto& [text, reason] : rows) {
        EXPECT_EQ(refusal(text), reason);
    }
    for (const std::string text :
         {"http://host/%", "http://host/%4", "http://host/%4g", "http://host/%%41", "http://host/?a%",
          "http://host/#%zz", "%", "http://host/100% sure", "http://us%er@host/", "http://ho%st/"}) {
        EXPECT_EQ(refusal(text), "\"%\" without two hexadecimal digits at position " + std::to_string(text.find('%')))
            << text;
    }
}

TEST(Iri, ControlCharactersAreRefusedEverywhere) {
    for (const std::u16string before :
         {u"http://host/a", u"http://ho", u"", u"http://host/?", u"http://host/#", u"http://u"}) {
        for (int c = 0; c <= 0x9F; c = c == 0x1F ? 0x7F : c + 1) {
            EXPECT_EQ(refusal(before + static_cast<char16_t>(c) + u"@b"),
                      "control character at position " + std::to_string(before.size()))
                << c;
        }
    }
}

TEST(Iri, LongTextsAreFine) {
    const std::string path(2'000'000, 'p');
    EXPECT_EQ(ascii(iri("http://host/" + path)), "http://host/" + path);
    std::string dots = "http://host";
    for (int i = 0; i < 200'000; ++i) {
        dots += "/..";
    }
    EXPECT_EQ(ascii(iri(dots).resolveAgainst(iri("http://host/"))), "http://host/");
    const IRI encoded(u"http://host/" + std::u16string(100'000, u'\u00E9'));
    EXPECT_EQ(encoded.getPath().size(), 600'001u);
}
