// Decoding a card's and a hotspot resource's scripts into the model, and the model's JSON form.

#include "scripts/script_model.h"

#include "common/json.h"
#include "common/str.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "scripts/script_json.h"
#include "tests/support/bytes.h"
#include "tests/support/script_data.h"
#include "tests/support/script_rebuilder.h"
#include "tests/support/streams.h"
#include "tool/script_dumper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <initializer_list>
#include <string>

using namespace testing_support;

namespace {

// As a case value this marks the default case: the JSON test expects it as "value": 65535 together
// with "default": true.
const uint16 kDefault = 0xFFFF;

// The bytes as a forward-only stream.
class BytesStream : public Common::ReadStream {
public:
    // Only a reference to the bytes is kept, so they must outlive the stream. In decodeCard() and
    // decodeHotspots() they do, as the caller's argument.
    explicit BytesStream(const Bytes &bytes) : _bytes(bytes), _pos(0), _atEnd(false) {}
    // Turns true only once a read has asked for more than was left. Reading exactly up to the last
    // byte leaves it false, so a reader learns of the end from a short read.
    bool atEnd() const override { return _atEnd; }
    // Hands out what is left when more is asked for, and notes the end. With 5 bytes, a first read
    // of 4 returns 4 and atEnd() stays false; a second read of 4 returns 1 and atEnd() becomes
    // true.
    uint32 read(void *dataPtr, uint32 dataSize) override {
        // _pos grows by at most what is left, so it stays within the size and this unsigned
        // subtraction cannot wrap.
        size_t left = _bytes.size() - _pos;
        size_t n = dataSize < left ? dataSize : left;
        // An empty vector may give a null data(), which memcpy must not be handed even for a
        // length of zero.
        if (n > 0)
            memcpy(dataPtr, _bytes.data() + _pos, n);
        _pos += n;
        // Strictly less: a request that the remaining bytes satisfy exactly does not count as
        // meeting the end.
        if (n < dataSize)
            _atEnd = true;
        return (uint32)n;
    }

private:
    const Bytes &_bytes;
    // Offset of the next byte to hand out, from 0 to the size of _bytes inclusive.
    size_t _pos;
    // Set by the first short read and not cleared again, as the stream cannot go back.
    bool _atEnd;
};

// A name's place in the list is the number by which the scripts refer to it: with {"alpha",
// "beta"}, variable 1 is "beta" and variable 6 has no name.
NameList makeNames(std::initializer_list<const char *> names) {
    NameList list;
    for (const char *name : names)
        list.push_back(String(name));
    return list;
}

// Decodes from a stream that offers nothing but forward reads, so the decoder gets no size from
// it. The stream is gone on return, and the tests go on using the model without it.
CardScripts decodeCard(const Bytes &bytes) {
    BytesStream stream(bytes);
    return decodeCardScripts(&stream);
}

// The counterpart of decodeCard() for a hotspot resource, with the same forward-only stream.
HotspotScripts decodeHotspots(const Bytes &bytes) {
    BytesStream stream(bytes);
    return decodeHotspotScripts(&stream);
}

// The indented JSON object of one card from decoded models. A null card or hotspots pointer is
// written as a JSON null, not left out.
std::string cardJson(uint16 id, const String &name, const CardScripts *card, const HotspotScripts *hotspots,
                     const NameList &variables, const NameList &externalCommands) {
    std::string out;
    JsonWriter json(&out);
    writeCardJson(json, id, name, card, hotspots, variables, externalCommands);
    // A writer that reports failure is recorded against the running test, but the text is still
    // returned so that the caller's comparison shows what was written.
    EXPECT_TRUE(json.finish());
    return out;
}

// The command list of the dump's worked example: an assignment, a call, a branch with an external
// command in its first case and an empty default case, and an increment.
Bytes exampleCommands() {
    // Read in order: 4 commands; 7 with ignored word 2, variable 1, value 5; 1 with one argument,
    // 3; 8 with marker 2, variable 0 and 2 cases. Case 1 has a body of one command, 17 with
    // ignored word 0, external command 0 and the two arguments 7 and 8; the default case has a
    // body of 0 commands. Last comes 24 with ignored word 2, variable 1, value 1.
    return wordsBE({4, 7, 2, 1, 5, 1, 1, 3, 8, 2, 0, 2, 1, 1, 17, 0, 0, 2, 7, 8, kDefault, 0, 24, 2, 1, 1});
}

TEST(ScriptModelTest, DecodesEveryWordOfTheWorkedExample) {
    // Before the command list stand the two leading words, the script count 1 and the script type
    // 2.
    CardScripts card = decodeCard(concat({wordsBE({0xCAFE, 0xF00D, 1, 2}), exampleCommands()}));
    EXPECT_EQ(card.leadingWords, (std::vector<uint16>{0xCAFE, 0xF00D}));
    EXPECT_FALSE(card.truncated);
    EXPECT_TRUE(card.trailing.empty());
    ASSERT_TRUE(card.scripts);
    ASSERT_EQ(card.scripts->count, 1);
    // A list keeps the count word and the items apart, since data that ends early leaves fewer
    // items than the count. Both are checked, and the size has to be asserted before an item is
    // touched.
    ASSERT_EQ(card.scripts->items.size(), 1u);
    const Script &script = card.scripts->items[0];
    EXPECT_EQ(script.type, 2);
    ASSERT_TRUE(script.commands);
    ASSERT_EQ(script.commands->items.size(), 4u);
    EXPECT_FALSE(script.commands->truncated);

    const ScriptCommand &assign = script.commands->items[0];
    EXPECT_EQ(assign.opcode, 7);
    EXPECT_EQ(assign.ignored, 2);
    EXPECT_EQ(assign.variable, 1);
    EXPECT_EQ(assign.value, 5);
    // Each command form fills only the fields it has words for; the others stay unset, so the JSON
    // has no key for them.
    EXPECT_FALSE(assign.arguments || assign.cases || assign.marker || assign.externalCommand);

    const ScriptCommand &call = script.commands->items[1];
    EXPECT_EQ(call.opcode, 1);
    ASSERT_TRUE(call.arguments);
    EXPECT_EQ(call.arguments->items, (std::vector<uint16>{3}));
    EXPECT_FALSE(call.ignored || call.variable || call.value || call.cases);

    const ScriptCommand &branch = script.commands->items[2];
    EXPECT_EQ(branch.opcode, 8);
    // The marker is the word between the opcode and the variable. It is kept because the rebuilt
    // resource needs it.
    EXPECT_EQ(branch.marker, 2);
    EXPECT_EQ(branch.variable, 0);
    EXPECT_FALSE(branch.arguments || branch.ignored || branch.value);
    ASSERT_TRUE(branch.cases);
    ASSERT_EQ(branch.cases->items.size(), 2u);
    EXPECT_EQ(branch.cases->items[0].value, 1);
    ASSERT_TRUE(branch.cases->items[0].body);
    ASSERT_EQ(branch.cases->items[0].body->items.size(), 1u);
    // The body of a case is a command list like a script's own, so the same checks apply one level
    // down.
    const ScriptCommand &external = branch.cases->items[0].body->items[0];
    EXPECT_EQ(external.opcode, 17);
    EXPECT_EQ(external.ignored, 0);
    EXPECT_EQ(external.externalCommand, 0);
    ASSERT_TRUE(external.arguments);
    EXPECT_EQ(external.arguments->count, 2);
    EXPECT_EQ(external.arguments->items, (std::vector<uint16>{7, 8}));
    EXPECT_EQ(branch.cases->items[1].value, kDefault);
    ASSERT_TRUE(branch.cases->items[1].body);
    // A body without commands is still a list, with count 0: its count word is in the data and
    // must come back out.
    EXPECT_EQ(branch.cases->items[1].body->count, 0);

    // Opcode 24 has the same three words after it as the assignment: ignored, variable, value.
    const ScriptCommand &increment = script.commands->items[3];
    EXPECT_EQ(increment.opcode, 24);
    EXPECT_EQ(increment.ignored, 2);
    EXPECT_EQ(increment.variable, 1);
    EXPECT_EQ(increment.value, 1);
}

// The example of the documentation: every command form, names with bytes that JSON must escape,
// numbers without a name, an opcode without a table name and bytes after the structure.
TEST(ScriptModelTest, CardJsonHasEveryWordAndName) {
    // Two names only, so variable 1 is named "beta" while variable 6 of the branch below gets
    // "variable_name": null.
    const NameList variables = makeNames({"alpha", "beta"});
    const NameList externalCommands = makeNames({"ring\"Bell\""});
    // Leading words 0 and 7, then 1 script of type 1 with 3 commands: 7 (0, 1, 5), 17 (0, 0, one
    // argument 9) and 8 (marker 2, variable 6, one default case). That case's body is the single
    // command 50 without arguments, an opcode without a name. The structure ends there, so 0xAB00
    // becomes the trailing "ab00".
    CardScripts card = decodeCard(
        wordsBE({0, 7, 1, 1, 3, 7, 0, 1, 5, 17, 0, 0, 1, 9, 8, 2, 6, 1, kDefault, 1, 50, 0, 0xAB00}));
    // One record: its count, the eleven words 1 to 11 and a script count of 0.
    HotspotScripts hotspots = decodeHotspots(concat({wordsBE({1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0})}));
    const std::string json = cardJson(1, String("hall \xe9"), &card, &hotspots, variables, externalCommands);
    // Compared as text, not as a parsed document, so the order of the keys, the indentation and
    // the lists of numbers on one line are fixed as well.
    EXPECT_EQ(json, R"({
  "id": 1,
  "name": "hall \u00e9",
  "card": {
    "leading_words": [0, 7],
    "scripts": {
      "count": 1,
      "items": [
        {
          "type": 1,
          "commands": {
            "count": 3,
            "items": [
              {
                "opcode": 7,
                "opcode_name": "setVariable",
                "ignored": 0,
                "variable": 1,
                "variable_name": "beta",
                "value": 5
              },
              {
                "opcode": 17,
                "opcode_name": "runExternalCommand",
                "ignored": 0,
                "external_command": 0,
                "external_command_name": "ring\"Bell\"",
                "arguments": {
                  "count": 1,
                  "items": [9]
                }
              },
              {
                "opcode": 8,
                "opcode_name": "mohawkSwitch",
                "marker": 2,
                "variable": 6,
                "variable_name": null,
                "cases": {
                  "count": 1,
                  "items": [
                    {
                      "value": 65535,
                      "default": true,
                      "body": {
                        "count": 1,
                        "items": [
                          {
                            "opcode": 50,
                            "opcode_name": null,
                            "arguments": {
                              "count": 0,
                              "items": []
                            }
                          }
                        ]
                      }
                    }
                  ]
                }
              }
            ]
          }
        }
      ]
    },
    "truncated": false,
    "trailing": "ab00"
  },
  "hotspots": {
    "records": {
      "count": 1,
      "items": [
        {
          "words": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
          "scripts": {
            "count": 0,
            "items": []
          }
        }
      ]
    },
    "truncated": false,
    "trailing": ""
  }
}
)");
    // The escaped quotes must also read back, through an independent parser, as the name that went
    // in.
    nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed.at("card")
                  .at("scripts")
                  .at("items")
                  .at(0)
                  .at("commands")
                  .at("items")
                  .at(1)
                  .at("external_command_name"),
              "ring\"Bell\"");

    // A card without hotspots, or hotspots without a card.
    EXPECT_EQ(cardJson(2, String(), nullptr, nullptr, variables, externalCommands),
              "{\n  \"id\": 2,\n  \"name\": \"\",\n  \"card\": null,\n  \"hotspots\": null\n}\n");

    // Many cards through a sink, in blocks that cut the objects anywhere, are the bytes of the string
    // form, in either layout.
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "indented");
        // Both writers run through this one function, so their texts can differ only by how the
        // output is delivered.
        auto writeCards = [&](JsonWriter &json) {
            // The layout is chosen before anything is written, so it holds for the whole array.
            if (compact)
                json.compact();
            json.beginArray();
            // One card writer serves all 2000 cards, which also shows that nothing of one card
            // leaks into the next.
            CardJsonWriter writer(json, variables, externalCommands);
            // Every third card (3, 6, 9 and so on) gets a null for its hotspots, so objects of two
            // lengths alternate and the block ends fall at varying places.
            for (uint16 id = 1; id <= 2000; id++)
                writer.write(id, String("hall \xe9"), &card, id % 3 ? &hotspots : nullptr);
            json.endArray();
            json.finish();
        };
        std::string expected, joined;
        JsonWriter inMemory(&expected);
        writeCards(inMemory);
        JsonWriter blocks([&joined](const char *data, size_t length) {
            joined.append(data, length);
            return true;
        });
        writeCards(blocks);
        // With less than a block of output there would be no cut to test; more than three blocks
        // are required.
        ASSERT_GT(expected.size(), 3 * JsonWriter::kBlockSize);
        EXPECT_EQ(joined, expected);
    }
}

// Lists of the JSON document marked "truncated", as JSON pointers.
void collectTruncatedLists(const nlohmann::json &value, const std::string &path,
                           std::vector<std::string> &out) {
    if (value.is_object()) {
        // The "items" key tells a list from the card or hotspots object, which has a "truncated"
        // flag of its own that must not be collected. A list without the flag counts as complete.
        if (value.contains("items") && value.value("truncated", false))
            out.push_back(path);
        // The search goes on below a marked list too, so a mark set on both an outer and an inner
        // list would show up as two paths.
        for (auto it = value.begin(); it != value.end(); ++it)
            collectTruncatedLists(it.value(), path + "/" + it.key(), out);
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); i++)
            collectTruncatedLists(value[i], path + "/" + std::to_string(i), out);
    }
}

TEST(ScriptModelTest, DataThatEndsEarlyIsMarkedWhereItRanOutAndNothingIsMadeUp) {
    // Half of a big-endian word. It cannot be decoded as a word, so it has to turn up as the
    // trailing "12".
    const Bytes cutByte{0x12};
    struct Case {
        const char *what;
        bool hotspots;
        Bytes data;
        // Only the innermost list being read when the data ended is marked. In "within the
        // arguments" the command list also has fewer than its 2 commands, yet the mark stands on
        // the arguments alone.
        const char *markedList; // JSON pointer of the one list marked "truncated", "" for none
        const char *trailing;
    };
    // Every layout place where the data can run out. "A huge command count" promises 65535
    // commands and holds none, so the list has no items but is marked; "before a script's
    // commands" has a script type without a command count, so the mark falls on the script list.
    const Case cases[] = {
        {"no data at all", false, {}, "", ""},
        {"within the leading words", false, concat({wordsBE({1}), cutByte}), "", "12"},
        {"before the script count", false, wordsBE({1, 2}), "", ""},
        {"a huge command count", false, wordsBE({0, 0, 1, 5, 0xFFFF}), "/card/scripts/items/0/commands", ""},
        {"between two commands", false, wordsBE({0, 0, 1, 5, 3, 1, 0}), "/card/scripts/items/0/commands", ""},
        {"within the arguments", false, concat({wordsBE({0, 0, 1, 5, 2, 1, 9, 1, 2}), cutByte}),
         "/card/scripts/items/0/commands/items/0/arguments", "12"},
        {"after an assignment's ignored word", false, wordsBE({0, 0, 1, 5, 1, 7, 3}),
         "/card/scripts/items/0/commands", ""},
        {"before a branch's case count", false, wordsBE({0, 0, 1, 5, 1, 8, 2, 4}),
         "/card/scripts/items/0/commands", ""},
        {"before a case's body", false, wordsBE({0, 0, 1, 5, 1, 8, 2, 4, 3, 1}),
         "/card/scripts/items/0/commands/items/0/cases", ""},
        {"before a script's commands", false, wordsBE({0, 0, 2, 5}), "/card/scripts", ""},
        {"before the hotspot count", true, cutByte, "", "12"},
        {"within a hotspot record", true, wordsBE({40000, 1, 2, 3}), "/hotspots/records", ""},
        {"before a record's scripts", true, wordsBE({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
         "/hotspots/records", ""},
        {"within a record's script list", true, wordsBE({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 9}),
         "/hotspots/records/items/0/scripts", ""},
    };
    const NameList none;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CardScripts card;
        HotspotScripts hotspots;
        if (c.hotspots)
            hotspots = decodeHotspots(c.data);
        else
            card = decodeCard(c.data);
        // The resource is marked in every case, also where the data ended before the first list
        // and there is no list to mark.
        EXPECT_TRUE(c.hotspots ? hotspots.truncated : card.truncated);
        nlohmann::json parsed = nlohmann::json::parse(cardJson(1, String(), c.hotspots ? nullptr : &card,
                                                               c.hotspots ? &hotspots : nullptr, none, none));
        const nlohmann::json &resource = parsed.at(c.hotspots ? "hotspots" : "card");
        std::vector<std::string> marked;
        collectTruncatedLists(parsed, "", marked);
        // Comparing the whole vector proves that the expected list is marked and that no other is.
        if (*c.markedList)
            EXPECT_EQ(marked, std::vector<std::string>{c.markedList});
        else
            EXPECT_TRUE(marked.empty());
        EXPECT_EQ(resource.at("trailing"), c.trailing);
        // Rebuilding from the document gives back the data, so the words of a half-read command
        // are in it and no filler word was added.
        EXPECT_EQ(c.hotspots ? rebuildHotspotResource(resource) : rebuildCardResource(resource), c.data);
    }

    // The model holds what was read, not what a count promised.
    CardScripts huge = decodeCard(wordsBE({0, 0, 0xFFFF, 1, 0xFFFF}));
    // The data is a script count of 65535, one script type and a command count of 65535.
    ASSERT_TRUE(huge.scripts);
    EXPECT_EQ(huge.scripts->count, 0xFFFF);
    ASSERT_EQ(huge.scripts->items.size(), 1u);
    EXPECT_EQ(huge.scripts->items[0].commands->count, 0xFFFF);
    EXPECT_TRUE(huge.scripts->items[0].commands->items.empty());
    EXPECT_TRUE(huge.scripts->items[0].commands->truncated);
    // Although only 1 of 65535 scripts was read, the mark is on that script's command list, where
    // the data ran out.
    EXPECT_FALSE(huge.scripts->truncated);
    // From a stream that knows its size, room is made at once for the counts, but for no more items
    // than the resource has words.
    const Bytes hugeBytes = wordsBE({0, 0, 0xFFFF, 1, 0xFFFF});
    // Unlike BytesStream, this stream can tell its size, which lets the decoder reserve room
    // before reading.
    Common::MemoryReadStream sized(hugeBytes.data(), (uint32)hugeBytes.size());
    CardScripts roomy = decodeCardScripts(&sized);
    // The chain is checked from left to right, so the later parts and the lines below do not touch
    // an item that is not there.
    ASSERT_TRUE(roomy.scripts && roomy.scripts->items.size() == 1 && roomy.scripts->items[0].commands);
    EXPECT_GE(roomy.scripts->items.capacity(), 1u);
    // The resource has 10 bytes, that is 5 words, so the two lists together may reserve room for
    // at most 5 items although each count says 65535.
    EXPECT_LE(roomy.scripts->items.capacity() + roomy.scripts->items[0].commands->items.capacity(),
              hugeBytes.size() / 2);
}

TEST(ScriptModelTest, BytesAfterTheStructureAreKept) {
    // Two leading words and a script count of 0 end the structure at once. The 5001 bytes after it
    // are an odd number, so they cannot be kept as words.
    CardScripts card = decodeCard(concat({wordsBE({0, 0, 0}), Bytes(5000, 0x5A), Bytes{0x01}}));
    EXPECT_FALSE(card.truncated);
    Bytes expected(5000, 0x5A);
    expected.push_back(0x01);
    EXPECT_EQ(Bytes(card.trailing.begin(), card.trailing.end()), expected);

    // No records, then one word that must be kept as its two bytes in big-endian order.
    HotspotScripts hotspots = decodeHotspots(wordsBE({0, 0xBEEF}));
    EXPECT_FALSE(hotspots.truncated);
    ASSERT_TRUE(hotspots.hotspots);
    EXPECT_EQ(hotspots.trailing, (std::vector<byte>{0xBE, 0xEF}));
}

// Whether the text dump of the bytes stops through error(), and its message.
std::string dumpFailure(const Bytes &data, bool asHotspots) {
    // Runs the dump over a window of a real file and returns the message it stopped with, or an
    // empty string when it reached the end.
    TempFile file(data);
    Common::File stream(file.handle());
    Common::SeekableSubReadStream window(&stream, 0, (uint32)data.size());
    const NameList names = makeNames({"alpha"});
    // The trap has to be in place while the dump runs: the stop is expected as a FatalError, which
    // the catch below turns into the result.
    ErrorTrap trap;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string failure;
    try {
        if (asHotspots)
            dumpHotspotScripts(&window, names, names);
        else
            dumpCardScripts(&window, names, names);
    } catch (const FatalError &e) {
        failure = e.message;
    }
    // Both captures end after the catch, on either way out, because googletest allows only one
    // capture of each stream at a time. The dump's text itself is dropped.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return failure;
}

// The card object of one resource written from its bytes as they are read (as mohawk scripts --json
// writes it), and the message of a decoding that stopped.
std::string streamedJson(const Bytes &data, bool asHotspots, std::string &stop,
                         const NameList &variables = NameList(),
                         const NameList &externalCommands = NameList()) {
    std::string text;
    JsonWriter json(&text);
    Common::MemoryReadStream stream(data.data(), (uint32)data.size());
    // Takes the error of the resource that is not given; it is expected to stay empty.
    std::string other;
    // The streams go straight to the writer, without a model in between. The card's stream and
    // error come before the hotspots', so `stop` is passed in the place that belongs to the
    // resource under test.
    CardJsonWriter(json, variables, externalCommands)
        .write(1, String(), asHotspots ? nullptr : &stream, asHotspots ? &stream : nullptr, nullptr, nullptr,
               asHotspots ? other : stop, asHotspots ? stop : other);
    EXPECT_TRUE(json.finish());
    EXPECT_EQ(other, "");
    return text;
}

// The decoder's error, and whether the decoded words followed by `trailing` are the data. The object
// written as the data is read is the decoded model's.
std::string decodeError(const Bytes &data, bool asHotspots, bool &keepsEveryByte) {
    // Goes through the model first, then through streamedJson() with the same bytes, and compares
    // both the texts and the errors. No name lists are given, so names play no part here.
    std::string text;
    JsonWriter json(&text);
    std::string error;
    if (asHotspots) {
        HotspotScripts hotspots = decodeHotspots(data);
        writeCardJson(json, 1, String(), nullptr, &hotspots, NameList(), NameList());
        error = hotspots.error;
    } else {
        CardScripts card = decodeCard(data);
        writeCardJson(json, 1, String(), &card, nullptr, NameList(), NameList());
        error = card.error;
    }
    EXPECT_TRUE(json.finish());
    std::string stop;
    EXPECT_EQ(streamedJson(data, asHotspots, stop), text);
    EXPECT_EQ(stop, error);
    nlohmann::json parsed = nlohmann::json::parse(text);
    Bytes rebuilt =
        asHotspots ? rebuildHotspotResource(parsed.at("hotspots")) : rebuildCardResource(parsed.at("card"));
    // The rebuilder sees only the parsed JSON, so equality means that the document holds the
    // decoded words and all the bytes left over after a stop.
    keepsEveryByte = rebuilt == data;
    return error;
}

// Written as they are read, the resources give the decoded model's object, names included, whichever
// byte the data ends at and whatever follows it.
TEST(ScriptModelTest, TheObjectWrittenAsTheDataIsReadIsTheModels) {
    const NameList variables = makeNames({"alpha", "beta"});
    const NameList externalCommands = makeNames({"ring\"Bell\""});
    // 65 bytes: leading words, two scripts, the first with the example's commands. The second has
    // type 0 and a command count of 0x1234 (4660) followed by a single byte, so even the whole
    // data ends early, with an odd byte left over.
    const Bytes cardData =
        concat({wordsBE({0, 7, 2, 1}), exampleCommands(), wordsBE({0, 0x1234}), Bytes{0x56}});
    // 104 bytes that form a complete resource: two records, the first with one script of type 4,
    // the second with none.
    const Bytes hotspotData = concat({wordsBE({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 4}),
                                      exampleCommands(), wordsBE({11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0})});
    for (bool asHotspots : {false, true}) {
        const Bytes &whole = asHotspots ? hotspotData : cardData;
        // Both ends are included: size 0 is the empty resource and the last one is the whole data.
        // Odd sizes cut a word in half.
        for (size_t size = 0; size <= whole.size(); size++) {
            SCOPED_TRACE(std::string(asHotspots ? "HSPT" : "CARD") + " of " + std::to_string(size) +
                         " bytes");
            const Bytes data(whole.begin(), whole.begin() + (std::ptrdiff_t)size);
            CardScripts card;
            HotspotScripts hotspots;
            if (asHotspots)
                hotspots = decodeHotspots(data);
            else
                card = decodeCard(data);
            std::string stop;
            EXPECT_EQ(streamedJson(data, asHotspots, stop, variables, externalCommands),
                      cardJson(1, String(), asHotspots ? nullptr : &card, asHotspots ? &hotspots : nullptr,
                               variables, externalCommands));
            // Data that merely ends early is no error: the stop message is kept for nesting that
            // is too deep.
            EXPECT_EQ(stop, "");
        }
    }
}

TEST(ScriptModelTest, StopsBeforeALineTooDeepAndKeepsTheRestOfTheBytes) {
    // A card's commands stand at level 1, so the body of the 127th nested branch stands at 255 tabs;
    // a hotspot's stand one level deeper. The text dump refuses every line deeper than that, also the
    // ones it makes up for data that ended; the decoder only the lines the data holds.
    const Bytes emptyList = wordsBE({0});
    // One branch (opcode 8, marker 2, variable 0) with a case count of 0. It needs no line deeper
    // than its own, so it still fits at the last level.
    const Bytes branchWithoutCases = wordsBE({1, 8, 2, 0, 0});
    // The same branch with one case, of value 1 and with an empty body. The case needs deeper
    // lines, which is what goes past the limit.
    const Bytes branchWithACase = wordsBE({1, 8, 2, 0, 1, 1, 0});
    struct Case {
        const char *what;
        bool hotspots;
        // Number of nested branches around `innermost`. Each adds two levels, one for the case and
        // one for its body: 1 + 2 * 127 = 255 for a card and 2 + 2 * 126 = 254 for a hotspot,
        // where one more body would stand at 256.
        int depth;
        Bytes innermost;
        // Kept apart from decoderStops because the two differ when the data ends inside the last
        // branch, for instance after a full case count of 1 with no case behind it: the dump fails
        // on the line it makes up, while the decoder just finds the end.
        bool dumpRefuses;
        bool decoderStops;
    };
    // The far too deep entry, with 20000 branches, also checks that nesting well past the limit
    // ends in the same message and not in unbounded recursion.
    const Case cases[] = {
        {"card, deepest case body", false, 127, emptyList, false, false},
        {"card, a branch without cases at the last level", false, 127, branchWithoutCases, false, false},
        {"card, a case one level too deep", false, 127, branchWithACase, true, true},
        {"card, a case one level too deep, then more data", false, 127,
         concat({branchWithACase, wordsBE({7, 7, 7})}), true, true},
        {"card, case count cut to a nonzero byte", false, 127, concat({wordsBE({1, 8, 2, 0}), Bytes{1}}),
         true, false},
        {"card, a case owed at the end of the data", false, 127, wordsBE({1, 8, 2, 0, 1}), true, false},
        {"card, case count cut to a zero byte", false, 127, concat({wordsBE({1, 8, 2, 0}), Bytes{0}}), false,
         false},
        {"card, far too deep", false, 20000, emptyList, true, true},
        {"hotspot, deepest case body", true, 126, emptyList, false, false},
        {"hotspot, a case one level too deep", true, 126, branchWithACase, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One script of type 1 whose commands are the nested branches; the hotspot variant puts it
        // into a single record.
        Bytes scripts = concat({wordsBE({1, 1}), nestedSwitches(c.depth, c.innermost)});
        Bytes data = c.hotspots ? concat({wordsBE({1}), hotspotRecord(scripts)}) : card(scripts);
        if (c.depth < 1000) { // the text dump of the far too deep data would be large
            EXPECT_EQ(dumpFailure(data, c.hotspots), c.dumpRefuses ? "Script nesting too deep" : "");
        }
        bool keepsEveryByte = false;
        // An empty message is expected both for data that fits and for data that only ends early.
        EXPECT_EQ(decodeError(data, c.hotspots, keepsEveryByte),
                  c.decoderStops ? "Script nesting too deep" : "");
        // This holds for a stopped decoding too: what was not decoded, such as the 7, 7, 7 after
        // the deep case, must be in the document as bytes.
        EXPECT_TRUE(keepsEveryByte);
    }
}

} // namespace
