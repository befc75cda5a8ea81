#include "tool/tag_text.h"

#include "engines/mohawk/archive.h"

#include <gtest/gtest.h>

namespace {

TEST(TagFromTextTest, TakesTheFirstFourBytesAndPadsShortTextWithZeros) {
    const struct {
        const char *text;
        uint32 tag;
    } cases[] = {
        {"CARD", kTagCARD},
        {"CARDS", kTagCARD},
        {"card", makeTag('c', 'a', 'r', 'd')},
        {"tMOV", kTagtMOV},
        {"AB", makeTag('A', 'B', '\0', '\0')},
        {"", 0},
        {"\xff\x80zz", makeTag('\xff', '\x80', 'z', 'z')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tagFromText(c.text), c.tag) << '"' << c.text << '"';
}

TEST(TagFromTextTest, ReadsNoBytePastTheEndOfTheText) {
    // The byte after the terminating zero is not the text's; AddressSanitizer and valgrind see a read.
    char *text = new char[2]{'A', '\0'};
    EXPECT_EQ(tagFromText(text), makeTag('A', '\0', '\0', '\0'));
    delete[] text;
}

} // namespace
