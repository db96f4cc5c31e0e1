#include "host/Iri.h"

#include "IriHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using foundation::core::except::IInternalException;
using foundation::network::IRI;
using foundation::network::IRIArgs;

TEST(Iri, EmptyTextGivesTheEmptyIri) {
    for (const IRI& empty : {IRI(), IRI(u""), IRI(IRIArgs(IRI()))}) {
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_FALSE(empty.hasScheme());
        EXPECT_FALSE(empty.hasHost());
        EXPECT_FALSE(empty.hasQuery());
        EXPECT_FALSE(empty.hasFragment());
        EXPECT_EQ(empty.getScheme(), u"");
        EXPECT_EQ(empty.getHost(IRI::Encoding::Ascii), u"");
        EXPECT_EQ(empty.getPath(), u"");
        EXPECT_EQ(empty.getQuery(), u"");
        EXPECT_EQ(empty.toAsciiString(false), u"");
        EXPECT_EQ(empty.toAsciiString(true), u"");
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

TEST(Iri, TextWithoutASchemeIsAReference) {
    for (const char* text : {"example.com/x", "//host/x", "/x", "?q", "#f", "x", "./a:b", "..", "//host", "//"}) {
        const IRI value = iri(text);
        EXPECT_FALSE(value.hasScheme()) << text;
        EXPECT_EQ(value.getScheme(), u"") << text;
        EXPECT_EQ(ascii(value), text);
        EXPECT_FALSE(value.isEmpty()) << text;
    }
    EXPECT_EQ(iri("//host/x").getHost(IRI::Encoding::Ascii), u"host");
    EXPECT_FALSE(iri("example.com/x").hasHost());
}

TEST(Iri, NameAndPortWithoutASchemeReadAsAScheme) {
    const IRI value = iri("localhost:8080/x");
    EXPECT_EQ(value.getScheme(), u"localhost");
    EXPECT_EQ(value.getPath(), u"8080/x");
    EXPECT_FALSE(value.hasHost());
}

TEST(Iri, HostMayBeMissing) {
    for (const char* text :
         {"http:", "http:/x", "http:///x", "http://", "http://:80/", "http://user@/x", "mailto:a@b"}) {
        EXPECT_FALSE(iri(text).hasHost()) << text;
        EXPECT_EQ(iri(text).getHost(IRI::Encoding::Ascii), u"") << text;
        EXPECT_EQ(ascii(iri(text)), text);
    }
}

TEST(Iri, EmptyPartsAreKept) {
    EXPECT_EQ(ascii(iri("http://host")), "http://host");
    EXPECT_EQ(iri("http://host").getPath(), u"");
    EXPECT_EQ(ascii(iri("http://host?")), "http://host?");
    EXPECT_TRUE(iri("http://host?").hasQuery());
    EXPECT_EQ(ascii(iri("http://host/#")), "http://host/#");
    EXPECT_TRUE(iri("http://host/#").hasFragment());
    EXPECT_EQ(ascii(iri("http://host:/")), "http://host:/");
    EXPECT_EQ(ascii(iri("http://@host/")), "http://@host/");
}

TEST(Iri, PortsGoUpTo65535) {
    for (const std::string& port :
         {std::string("65535"), std::string("0"), std::string("00080"), std::string(5000, '0') + "7"}) {
        EXPECT_EQ(ascii(iri("http://h:" + port + "/")), "http://h:" + port + "/");
    }
    EXPECT_EQ(refusal("http://h:65536/"), "port above 65535 at position 9");
    EXPECT_EQ(refusal("http://h:99999999999999999999/"), "port above 65535 at position 9");
    EXPECT_EQ(refusal("http://h:8x/"), "character that is not a digit in the port at position 10");
    EXPECT_EQ(refusal("http://h:-1/"), "character that is not a digit in the port at position 9");
    EXPECT_EQ(refusal("http://h:80:80/"), "character that is not a digit in the port at position 11");
    EXPECT_EQ(refusal("http://a:b@c:d/"), "character that is not a digit in the port at position 13");
}

TEST(Iri, FragmentCanBeCleared) {
    IRIArgs args(iri("http://host/x?q#frag"));
    const IRI cleared(args.clearFragment());
    EXPECT_FALSE(cleared.hasFragment());
    EXPECT_EQ(ascii(cleared), "http://host/x?q");
    EXPECT_TRUE(IRI(IRIArgs(iri("#only")).clearFragment()).isEmpty());
    EXPECT_TRUE(IRI(IRIArgs(IRI()).clearFragment()).isEmpty());
}

TEST(Iri, MovesAsAValue) {
    IRI first = iri("http://host/x");
    IRI second = std::move(first);
    EXPECT_EQ(ascii(second), "http://host/x");
    first = std::move(second);
    EXPECT_EQ(ascii(first), "http://host/x");
    first = IRI();
    EXPECT_TRUE(first.isEmpty());
}

TEST(Iri, CharactersOutsideAsciiArePercentEncoded) {
    EXPECT_EQ(ascii(iri("http://host/caf\u00E9/\u65E5\u672C?q=\u00FC#\U0001F600")),
              "http://host/caf%C3%A9/%E6%97%A5%E6%9C%AC?q=%C3%BC#%F0%9F%98%80");
    EXPECT_EQ(ascii(iri("http://us\u00E9r:p\u00E4ss@host/")), "http://us%C3%A9r:p%C3%A4ss@host/");
    EXPECT_EQ(iri("http://host/\u00E9").getPath(), u"/%C3%A9");
    EXPECT_EQ(iri("http://host/?\u00E9").getQuery(), u"%C3%A9");
}

TEST(Iri, BlanksAndDelimitersThatDoNotBelongAreEncoded) {
    EXPECT_EQ(ascii(iri("http://host/a b?c d#e f")), "http://host/a%20b?c%20d#e%20f");
    EXPECT_EQ(ascii(iri("http://host/ ")), "http://host/%20");
    EXPECT_EQ(
        ascii(iri("http://host/\"<>^`{|}[]?\"<>^`{|}[]#\"<>^`{|}[]#")),
        "http://host/%22%3C%3E%5E%60%7B%7C%7D%5B%5D?%22%3C%3E%5E%60%7B%7C%7D%5B%5D#%22%3C%3E%5E%60%7B%7C%7D%5B%5D%23");
    EXPECT_EQ(ascii(iri("http://host/a'b(c)*!$&+,;=:@-._~")), "http://host/a'b(c)*!$&+,;=:@-._~");
    EXPECT_EQ(ascii(iri("http://host/?a/b?c#d/e?f")), "http://host/?a/b?c#d/e?f");
}

TEST(Iri, PercentEncodingsAreKeptAndChecked) {
    EXPECT_EQ(ascii(iri("http://host/%2f%2F%00%ff?%41#%7e")), "http://host/%2f%2F%00%ff?%41#%7e");
    for (const char* text :
         {"http://host/%", "http://host/%4", "http://host/%4g", "http://host/%%41", "http://host/?a%",
          "http://host/#%zz", "%", "http://host/100% sure", "http://us%er@host/", "http://ho%st/"}) {
        const std::string expected =
            "\"%\" without two hexadecimal digits at position " + std::to_string(std::string(text).find('%'));
        EXPECT_EQ(refusal(std::string(text)), expected) << text;
    }
}

TEST(Iri, UnreservedCharactersAreDecodedOnRequest) {
    const IRI value = iri("http://%75ser@host/%41%2f%7e%2E%2d%5f%20?%61%26#%39%C3%A9");
    EXPECT_EQ(narrow(value.toAsciiString(true)), "http://user@host/A%2f~.-_%20?a%26#9%C3%A9");
    EXPECT_EQ(ascii(value), "http://%75ser@host/%41%2f%7e%2E%2d%5f%20?%61%26#%39%C3%A9");
}

TEST(Iri, ControlCharactersAreRefusedEverywhere) {
    for (int c = 0; c <= 0x9F; ++c) {
        if (c >= 0x20 && c < 0x7F) {
            continue;
        }
        const std::u16string control(1, static_cast<char16_t>(c));
        EXPECT_EQ(refusal(u"http://host/a" + control + u"b"), "control character at position 13") << c;
        EXPECT_EQ(refusal(u"http://ho" + control + u"st/"), "control character at position 9") << c;
        EXPECT_EQ(refusal(control + u"http://host/"), "control character at position 0") << c;
        EXPECT_EQ(refusal(u"http://host/?" + control), "control character at position 13") << c;
        EXPECT_EQ(refusal(u"http://host/#" + control), "control character at position 13") << c;
        EXPECT_EQ(refusal(u"http://u" + control + u"@host/"), "control character at position 8") << c;
    }
}

TEST(Iri, BackslashesAreRefusedEverywhere) {
    EXPECT_EQ(refusal("http://host\\@evil/"), "backslash at position 11");
    EXPECT_EQ(refusal("http:\\\\host/"), "backslash at position 5");
    EXPECT_EQ(refusal("http://host/a\\b"), "backslash at position 13");
    EXPECT_EQ(refusal("http://host/?a\\b"), "backslash at position 14");
}

TEST(Iri, AuthorityHoldsNoBlanksAndOneAtSign) {
    EXPECT_EQ(refusal("http://ho st/"), "blank in the host at position 9");
    EXPECT_EQ(refusal("http://host "), "blank in the host at position 11");
    EXPECT_EQ(refusal("http:// host/"), "blank in the host at position 7");
    EXPECT_NE(refusal("http://host:80 /"), "");
    EXPECT_EQ(refusal("http://us er@host/"), "character \" \" in the user information at position 9");
    EXPECT_EQ(refusal("http://us[er@host/"), "character \"[\" in the user information at position 9");
    EXPECT_EQ(refusal("http://a@b@c/"), "second \"@\" in the authority at position 10");
    EXPECT_EQ(refusal(" http://host/"), "character that a scheme must not hold before the first \":\" at position 0");
}

TEST(Iri, SchemesAreChecked) {
    EXPECT_EQ(iri("A+b-C.9:x").getScheme(), u"a+b-c.9");
    EXPECT_EQ(refusal(":x"), "\":\" without a scheme at position 0");
    EXPECT_NE(refusal("1http://host"), "");
    EXPECT_NE(refusal("ht_tp://host"), "");
    EXPECT_NE(refusal("ht\u00E9tp://host"), "");
    EXPECT_NE(refusal("%41:x"), "");
    EXPECT_EQ(ascii(iri("a/b:c")), "a/b:c"); // behind a slash a colon is a character
}

TEST(Iri, SurrogatesMustComeInPairs) {
    EXPECT_EQ(refusal(std::u16string(u"http://host/") + char16_t(0xD800)), "unpaired surrogate at position 12");
    EXPECT_EQ(refusal(std::u16string(u"http://") + char16_t(0xDC00) + u"/"), "unpaired surrogate at position 7");
    EXPECT_EQ(refusal(std::u16string(u"x") + char16_t(0xD800) + u"y"), "unpaired surrogate at position 1");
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

// What is valid in ASCII comes out as it went in.
TEST(Iri, ValidAsciiIsKept) {
    std::mt19937 random(7);
    const auto pick = [&random](const std::string& from, std::size_t longest) {
        std::string text;
        for (std::size_t length = random() % (longest + 1); length > 0; --length) {
            if (random() % 12 == 0) {
                text += "%";
                text += "0123456789abcdefABCDEF"[random() % 22];
                text += "0123456789abcdefABCDEF"[random() % 22];
            } else {
                text += from[random() % from.size()];
            }
        }
        return text;
    };
    const std::string unreserved = "abcxyzABCXYZ0189-._~";
    const std::string subDelimiters = "!$&'()*+,;=";
    for (int round = 0; round < 10'000; ++round) {
        std::string text = random() % 2 ? "http:" : "ws+x-1.y:";
        const bool authority = random() % 4 != 0;
        if (authority) {
            text += "//";
            if (random() % 4 == 0) {
                text += pick(unreserved + subDelimiters + ":", 8) + "@";
            }
            text += std::vector<std::string>{"host", "a.example", "10.0.0.1", "[::1]", "x_y-z", ""}[random() % 6];
            if (random() % 3 == 0) {
                text += ":" + std::to_string(random() % 65536);
            }
        }
        if (random() % 5 != 0) {
            text += "/" + (authority ? "" : std::string("s")) + pick(unreserved + subDelimiters + ":@/", 20);
        }
        if (random() % 2 == 0) {
            text += "?" + pick(unreserved + subDelimiters + ":@/?", 20);
        }
        if (random() % 3 == 0) {
            text += "#" + pick(unreserved + subDelimiters + ":@/?", 20);
        }
        ASSERT_EQ(ascii(iri(text)), text);
    }
}

// No text of any kind gets further than an exception, and what is accepted is ASCII without blanks that reads back.
TEST(Iri, AnyTextIsEitherRefusedOrReadBack) {
    std::mt19937 random(11);
    const std::u16string alphabet = std::u16string(u"abcXYZ019:/?#[]@!$&'()*+,;=-._~%41%C3%A9 \"<>^`{|}\\") +
                                    u"\u00E9\u4F8B\u00DF\u200D\u0301\uFF0F\u3002\u00AD" + char16_t(0xD83D) +
                                    char16_t(0xDE00) + char16_t(0x7F) + char16_t(0) + u"::///@@..";
    int accepted = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::u16string text = random() % 2 ? u"http://" : u"";
        for (std::size_t length = random() % 14; length > 0; --length) {
            text += alphabet[random() % alphabet.size()];
        }
        try {
            const IRI value(text);
            ++accepted;
            const std::u16string form = value.toAsciiString(false);
            for (const char16_t c : form) {
                ASSERT_TRUE(c > 0x20 && c < 0x7F) << narrow(form);
            }
            ASSERT_EQ(narrow(IRI(form).toAsciiString(false)), narrow(form));
            ASSERT_EQ(IRI(form).getHost(IRI::Encoding::Ascii), value.getHost(IRI::Encoding::Ascii));
            const IRI resolved = value.resolveAgainst(IRI(u"http://a/b/c/d;p?q"));
            const std::u16string absolute = resolved.toAsciiString(false);
            ASSERT_EQ(IRI(absolute).getHost(IRI::Encoding::Ascii), resolved.getHost(IRI::Encoding::Ascii))
                << narrow(absolute);
        } catch (const IInternalException&) {
        }
    }
    EXPECT_GT(accepted, 1000);
}

} // namespace
