/*
 * Checks JsonWriter by sending documents to a string, a stdio file and a callback sink and
 * comparing the exact bytes that arrive. Calls are made in document order; flush() hands over what
 * is buffered, finish() ends the document, and both report whether the output accepted it. Several
 * results are also read by nlohmann::json, so the text is checked as JSON as well as against a
 * literal. There bytesOf turns the parsed UTF-8 back into the single bytes that were written.
 */
#include "common/json.h"

#include "common/str.h"
#include "tests/support/json_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using testing_support::bytesOf;

namespace {

TEST(JsonWriterTest, PrettyPrintsNestedValuesWithAFixedLayout) {
    std::string out;
    JsonWriter json(&out);
    json.beginObject();
    json.key("count");
    // The casts pick the integer type handed to value(), so different widths and signs are covered
    // at their limits.
    json.value((uint16)65535);
    json.key("big");
    json.value((uint64)UINT64_MAX);
    json.key("negative");
    json.value((int64)INT64_MIN);
    json.key("flags");
    json.beginArray();
    json.value(true);
    json.value(false);
    json.null();
    json.endArray();
    json.key("words");
    // An inline array stays on one line with a comma and a space between items, whereas beginArray
    // puts every item on its own line.
    json.beginInlineArray();
    json.value((uint32)1);
    json.value("two");
    json.value((int32)-3);
    json.endArray();
    // Empty containers of each kind must close right after opening, with no line break or
    // indentation between the brackets.
    json.key("empty");
    json.beginObject();
    json.endObject();
    json.key("none");
    json.beginArray();
    json.endArray();
    json.key("noneInline");
    json.beginInlineArray();
    json.endArray();
    json.key("list");
    json.beginArray();
    json.beginObject();
    json.key("a");
    json.value(String("b"));
    json.endObject();
    json.beginArray();
    json.endArray();
    json.endArray();
    json.endObject();
    EXPECT_TRUE(json.finish());

    EXPECT_EQ(out, "{\n"
                   "  \"count\": 65535,\n"
                   "  \"big\": 18446744073709551615,\n"
                   "  \"negative\": -9223372036854775808,\n"
                   "  \"flags\": [\n"
                   "    true,\n"
                   "    false,\n"
                   "    null\n"
                   "  ],\n"
                   "  \"words\": [1, \"two\", -3],\n"
                   "  \"empty\": {},\n"
                   "  \"none\": [],\n"
                   "  \"noneInline\": [],\n"
                   "  \"list\": [\n"
                   "    {\n"
                   "      \"a\": \"b\"\n"
                   "    },\n"
                   "    []\n"
                   "  ]\n"
                   "}\n");
    nlohmann::json parsed = nlohmann::json::parse(out);
    // Read as 64-bit integers, since a double could not hold this value exactly.
    EXPECT_EQ(parsed["big"].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(parsed["negative"].get<int64_t>(), INT64_MIN);
    EXPECT_EQ(parsed["words"][1], "two");
    EXPECT_TRUE(parsed["flags"][2].is_null());
}

// Indentation deeper than the writer's run of spaces (32 levels) is written in full all the same.
TEST(JsonWriterTest, IndentsDeepNestingByTwoSpacesPerLevel) {
    // The innermost value is indented by 140 spaces, while 32 levels make 64, so the run is needed
    // more than twice (64 + 64 + 12).
    const size_t depth = 70;
    std::string out;
    JsonWriter json(&out);
    for (size_t i = 0; i < depth; i++)
        json.beginArray();
    json.value(true);
    for (size_t i = 0; i < depth; i++)
        json.endArray();
    json.finish();

    std::string expected;
    for (size_t i = 0; i < depth; i++)
        expected += std::string(2 * i, ' ') + "[\n";
    expected += std::string(2 * depth, ' ') + "true\n";
    // The decrement sits in the condition because size_t cannot go below zero: the body sees 69
    // down to 0 and then the loop stops.
    for (size_t i = depth; i-- > 0;)
        expected += std::string(2 * i, ' ') + "]\n";
    EXPECT_EQ(out, expected);
}

TEST(JsonWriterTest, ScalarDocument) {
    std::string out;
    JsonWriter json(&out);
    // A value needs no surrounding container; at the top level it gets no indentation, just the
    // final newline.
    json.value("x");
    EXPECT_TRUE(json.finish());
    EXPECT_EQ(out, "\"x\"\n");
    EXPECT_EQ(nlohmann::json::parse(out), "x");
}

TEST(JsonWriterTest, StringsAreBytesEachStandingForItsOwnCodePoint) {
    struct Case {
        std::string bytes;
        std::string written;
    };
    // Bytes below 0x20 and from 0x7f up become four-digit escapes in lower-case hex, newline and
    // tab included, so the output is plain ASCII. Quote and backslash get a backslash, and a slash
    // stays as it is. The explicit length 7 keeps the zero byte, at which a string built from the
    // literal alone would end.
    const Case cases[] = {
        {"plain text ~!", "\"plain text ~!\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash /", "\"back\\\\slash /\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"line\nfeed\ttab\r", "\"line\\u000afeed\\u0009tab\\u000d\""},
        {"\x1f\x7f", "\"\\u001f\\u007f\""},
        {"\x80\xe9\xff", "\"\\u0080\\u00e9\\u00ff\""},
        {"", "\"\""},
    };
    for (const Case &c : cases) {
        std::string out;
        JsonWriter json(&out);
        json.value(c.bytes.data(), c.bytes.size());
        json.finish();
        EXPECT_EQ(out, c.written + "\n");
        // The parser returns UTF-8, where byte 0xe9 has become the two bytes 0xc3 0xa9, so it has
        // to be folded back before comparing.
        EXPECT_EQ(bytesOf(nlohmann::json::parse(out).get<std::string>()), c.bytes) << c.written;
    }

    // Every byte value in one string (keys are the program's own names, written as they stand).
    std::string all;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and loop forever.
    for (int b = 0; b < 256; b++)
        all += (char)b;
    std::string out;
    JsonWriter json(&out);
    json.beginObject();
    json.key("key");
    // The length is passed explicitly because the first byte is zero and would end a C string at
    // once.
    json.value(String(all.data(), (uint32)all.size()));
    json.endObject();
    json.finish();
    nlohmann::json parsed = nlohmann::json::parse(out);
    EXPECT_EQ(bytesOf(parsed.at("key").get<std::string>()), all);
}

TEST(JsonWriterTest, WritesToAFileAndReportsAFailedWrite) {
    FILE *file = tmpfile();
    ASSERT_TRUE(file);
    {
        JsonWriter json(file);
        json.beginInlineArray();
        json.value((uint16)7);
        json.endArray();
        EXPECT_TRUE(json.finish());
        EXPECT_TRUE(json.ok());
    }
    // A stream must be repositioned between writing and reading; this also pushes out what stdio
    // still buffers.
    rewind(file);
    // One byte less than the buffer is read, so the zero fill always terminates the text. Extra
    // output would raise the count above 4.
    char text[16] = {};
    EXPECT_EQ(fread(text, 1, sizeof(text) - 1, file), 4u);
    EXPECT_STREQ(text, "[7]\n");
    fclose(file);

    // A device that takes no bytes: the buffered bytes fail when they are flushed.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_TRUE(full);
    JsonWriter json(full);
    json.beginArray();
    // About 37 bytes per line make some 370,000 bytes.
    for (int i = 0; i < 10000; i++)
        json.value("some bytes that fill the buffer");
    json.endArray();
    EXPECT_FALSE(json.finish());
    EXPECT_FALSE(json.ok());
    fclose(full);

    // A handle open for reading only: the first block handed over already fails.
    FILE *readOnly = fopen("/dev/null", "r");
    ASSERT_TRUE(readOnly);
    JsonWriter refused(readOnly);
    refused.value(true);
    EXPECT_FALSE(refused.flush());
    EXPECT_FALSE(refused.ok());
    // The failure sticks: once a block has been refused, finishing cannot report success.
    EXPECT_FALSE(refused.finish());
    fclose(readOnly);
}

// The sink gets the document in blocks of kBlockSize bytes, the rest at flush(); joined, they are
// exactly the document the string form gives, whatever piece the end of a block cuts (keys, numbers
// of each width, line starts).
TEST(JsonWriterTest, HandsTheDocumentToASinkInBlocks) {
    // One function writes both documents, so a difference can come only from the kind of output.
    // The value i * 7 passes 65535 and wraps in uint16, equally in both.
    auto writeDocument = [](JsonWriter &json, int values) {
        json.beginArray();
        for (int i = 0; i < values; i++) {
            json.value((uint32)i);
            json.beginObject();
            json.key("word");
            json.value((uint16)(i * 7));
            json.key("words");
            json.beginInlineArray();
            json.value((uint16)i);
            json.value((uint16)(65535 - i));
            json.endArray();
            json.endObject();
        }
        json.endArray();
        json.finish();
    };
    std::string expected;
    JsonWriter inMemory(&expected);
    writeDocument(inMemory, 20000);

    std::vector<size_t> blocks;
    std::string joined;
    // The sink records into blocks and joined by reference. The second writer below shares them,
    // which is why they are cleared in between.
    JsonWriter json([&](const char *data, size_t length) {
        blocks.push_back(length);
        joined.append(data, length);
        return true;
    });
    json.beginArray();
    json.value("first");
    EXPECT_TRUE(blocks.empty()) << "nothing is handed over before a block is full";
    EXPECT_TRUE(json.flush());
    ASSERT_EQ(blocks.size(), 1u);
    // flush() works in the middle of a document and adds nothing of its own: the array stays open
    // and no newline follows.
    EXPECT_EQ(joined, "[\n  \"first\"");
    EXPECT_TRUE(json.flush());
    EXPECT_EQ(blocks.size(), 1u) << "an empty block is not handed over";

    blocks.clear();
    joined.clear();
    JsonWriter whole([&](const char *data, size_t length) {
        blocks.push_back(length);
        joined.append(data, length);
        return true;
    });
    writeDocument(whole, 20000);
    EXPECT_EQ(joined, expected);
    // With three or more blocks, at least two full ones are compared below. The last is left out
    // because it holds whatever remained.
    ASSERT_GE(blocks.size(), 3u);
    for (size_t i = 0; i + 1 < blocks.size(); i++)
        EXPECT_EQ(blocks[i], JsonWriter::kBlockSize);
}

// A sink that answers false ends the writing: ok() turns false and nothing more reaches the sink.
TEST(JsonWriterTest, ASinkThatFailsStopsTheWriting) {
    size_t calls = 0;
    JsonWriter json([&](const char *, size_t) {
        calls++;
        return false;
    });
    json.beginArray();
    for (int i = 0; i < 100000; i++)
        json.value("a string long enough to fill several blocks");
    // The strings come to several megabytes, yet the sink is called once: the first full block is
    // refused and later ones are not offered.
    EXPECT_EQ(calls, 1u);
    EXPECT_FALSE(json.ok());
    // Writing calls remain allowed after a failure, so a caller may finish its document and test
    // the result once at the end.
    json.endArray();
    EXPECT_FALSE(json.finish());
    EXPECT_EQ(calls, 1u);
}

} // namespace
