#include "scripts/html.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct EscapeCase {
    std::string bytes;
    const char *text;      // as text content
    const char *attribute; // inside a double-quoted attribute value
};

TEST(HtmlTest, ArchiveBytesAreEscapedForWhereTheyStand) {
    const EscapeCase cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
         "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a \"b\" & 'c'", "a \"b\" &amp; 'c'", "a &quot;b&quot; &amp; &#39;c&#39;"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        // Tab and line feed stay; every other control byte, carriage return and NUL included, shows
        // as its control picture.
        {std::string("a\tb\nc\rd\0e\x1F\x7F", 11),
         "a\tb\nc\xE2\x90\x8D"
         "d\xE2\x90\x80"
         "e\xE2\x90\x9F\xE2\x90\xA1",
         "a\tb\nc\xE2\x90\x8D"
         "d\xE2\x90\x80"
         "e\xE2\x90\x9F\xE2\x90\xA1"},
        // Latin-1 in, UTF-8 out: é (0xE9), ÿ (0xFF), the first high byte (0x80).
        {"caf\xE9 \xFF\x80", "caf\xC3\xA9 \xC3\xBF\xC2\x80", "caf\xC3\xA9 \xC3\xBF\xC2\x80"},
        {"", "", ""},
    };
    for (const EscapeCase &c : cases) {
        Html text, attribute;
        text.text(c.bytes.data(), c.bytes.size());
        attribute.attribute(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text.page(), c.text) << c.bytes;
        EXPECT_EQ(attribute.page(), c.attribute) << c.bytes;
    }
}

// The names of search.js: inside a double-quoted script string, where a quote or a backslash would
// end or bend it and markup is only text.
TEST(HtmlTest, ArchiveBytesInAScriptString) {
    const struct {
        std::string bytes;
        const char *expected;
    } cases[] = {
        {"a \"b\" \\n 'c'", "a \\\"b\\\" \\\\n 'c'"},
        {"</script><b>&amp;", "</script><b>&amp;"},
        {std::string("t\tn\nr\r\0\x7F\xE9", 9), "t\\tn\\nr\xE2\x90\x8D\xE2\x90\x80\xE2\x90\xA1\xC3\xA9"},
    };
    for (const auto &c : cases) {
        Html html;
        html.scriptString(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(html.page(), c.expected) << c.bytes;
    }
}

TEST(HtmlTest, PathsKeepValidUtf8AndReadOtherBytesAsLatin1) {
    const struct {
        std::string bytes;
        const char *expected;
    } cases[] = {
        {"/data/caf\xC3\xA9 & <co>.mhk", "/data/caf\xC3\xA9 &amp; &lt;co&gt;.mhk"},
        {"/data/caf\xE9.mhk", "/data/caf\xC3\xA9.mhk"}, // a lone Latin-1 byte
        {"\xC3\xA9\xC3", "\xC3\x83\xC2\xA9\xC3\x83"},   // a sequence cut short: all Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},               // an overlong '/'
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},   // a surrogate
        {"\xF0\x9F\x99\x82 ok", "\xF0\x9F\x99\x82 ok"}, // four bytes
    };
    for (const auto &c : cases) {
        Html html;
        html.path(c.bytes);
        EXPECT_EQ(html.page(), c.expected) << c.bytes;
    }
}

TEST(HtmlTest, NumbersAsDecimalDigits) {
    const struct {
        uint64_t value;
        const char *digits;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {10, "10"},
                 {99, "99"},
                 {100, "100"},
                 {909, "909"},
                 {1000, "1000"},
                 {65535, "65535"},
                 {100000, "100000"},
                 {4294967296, "4294967296"},
                 {UINT64_MAX, "18446744073709551615"}};
    for (const auto &c : cases) {
        Html html;
        html.raw('[').number(c.value).raw(']');
        EXPECT_EQ(html.page(), std::string("[") + c.digits + "]") << c.digits;
    }
}

// A card's lines are made into a page held in memory and then appended to the card's page: up to
// its limit it holds every byte, past it nothing of what came, and clear() makes it new.
TEST(HtmlTest, HeldPageUpToItsLimit) {
    Html held;
    held.holdAtMost(8);
    held.raw("abc").number(12345);
    EXPECT_FALSE(held.overflowed());
    EXPECT_EQ(held.page(), "abc12345");
    held.raw('!');
    EXPECT_TRUE(held.overflowed());
    EXPECT_LE(held.page().size(), 8u);
    held.clear();
    EXPECT_FALSE(held.overflowed());
    EXPECT_EQ(held.page(), "");

    // Appended to a page in memory and to one written to a file, after what they hold, short and
    // longer than a quarter of the file's block (which is then written straight through).
    for (size_t size : {(size_t)5, (size_t)Html::kBlock / 4, (size_t)Html::kBlock + 3}) {
        SCOPED_TRACE(size);
        std::string lines;
        for (size_t i = 0; i < size; i++)
            lines += (char)('a' + i % 26);
        Html part;
        part.raw(lines);
        Html inMemory;
        inMemory.raw("<h1>").raw(part).raw("</h1>");
        EXPECT_EQ(inMemory.page(), "<h1>" + lines + "</h1>");
        FILE *file = tmpfile();
        ASSERT_NE(file, nullptr);
        {
            Html written(file);
            written.raw("<h1>").raw(part).raw("</h1>");
            EXPECT_EQ(written.finish(), 0);
        }
        std::string back((size_t)ftell(file), '\0');
        rewind(file);
        EXPECT_EQ(fread(&back[0], 1, back.size(), file), back.size());
        fclose(file);
        EXPECT_EQ(back, "<h1>" + lines + "</h1>");
    }
}

} // namespace
