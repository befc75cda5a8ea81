#include "common/json.h"

#include "common/str.h"
#include "tests/support/json_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

using testing_support::bytesOf;

namespace {

TEST(JsonWriterTest, PrettyPrintsNestedValuesWithAFixedLayout) {
    std::string out;
    JsonWriter json(&out);
    json.beginObject();
    json.key("count");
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
    json.beginInlineArray();
    json.value((uint32)1);
    json.value("two");
    json.value((int32)-3);
    json.endArray();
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
    EXPECT_EQ(parsed["big"].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(parsed["negative"].get<int64_t>(), INT64_MIN);
    EXPECT_EQ(parsed["words"][1], "two");
    EXPECT_TRUE(parsed["flags"][2].is_null());
}

TEST(JsonWriterTest, ScalarDocument) {
    std::string out;
    JsonWriter json(&out);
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
        EXPECT_EQ(bytesOf(nlohmann::json::parse(out).get<std::string>()), c.bytes) << c.written;
    }

    // Every byte value, and keys go through the same escaping.
    std::string all;
    for (int b = 0; b < 256; b++)
        all += (char)b;
    std::string out;
    JsonWriter json(&out);
    json.beginObject();
    json.key("k\"ey");
    json.value(String(all.data(), (uint32)all.size()));
    json.endObject();
    json.finish();
    nlohmann::json parsed = nlohmann::json::parse(out);
    EXPECT_EQ(bytesOf(parsed.at("k\"ey").get<std::string>()), all);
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
    rewind(file);
    char text[16] = {};
    EXPECT_EQ(fread(text, 1, sizeof(text) - 1, file), 4u);
    EXPECT_STREQ(text, "[7]\n");
    fclose(file);

    // A device that takes no bytes: the buffered bytes fail when they are flushed.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_TRUE(full);
    JsonWriter json(full);
    json.beginArray();
    for (int i = 0; i < 10000; i++)
        json.value("some bytes that fill the buffer");
    json.endArray();
    EXPECT_FALSE(json.finish());
    EXPECT_FALSE(json.ok());
    fclose(full);

    // A handle open for reading only: the first write already fails.
    FILE *readOnly = fopen("/dev/null", "r");
    ASSERT_TRUE(readOnly);
    JsonWriter refused(readOnly);
    refused.value(true);
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.finish());
    fclose(readOnly);
}

} // namespace
