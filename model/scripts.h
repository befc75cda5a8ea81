#ifndef MODEL_SCRIPTS_H
#define MODEL_SCRIPTS_H

// The scripts of a CARD or HSPT resource decoded into values, every word kept, so that the resource's
// bytes can be written back from them exactly (the script dump prints only some of the words). The
// one shape of the decoded scripts: the decoder, the JSON writer and reader, the encoder back to
// bytes and the front header (mohawk/mohawk.h, which hands them out as they are) all use these types.
// Standard-library types only, in the namespace `mohawk`, so that the front header can include it.
//
// Words are 16-bit.
//   CARD:         2 leading words, script list
//   HSPT:         hotspot count, each hotspot 11 record words followed by a script list
//   script list:  count, then each script's type and command list
//   command list: count, then each command's opcode and, by opcode:
//                   7 (assignment), 24 (increment): ignored word, variable, value
//                   17 (external command):          ignored word, external command, argument list
//                   8 (branch):                     marker word (normally 2), variable, case list
//                   any other:                      argument list
//   case list:    count, then each case's value (0xFFFF: the default case) and command list
//
// Data that ends early. The decoder stops where the data ends: nothing is made up for the words still
// owed (the text dump reads them as zeros; a small resource can owe gigabytes of such lines). What was
// read stays; a field or list that the data ended before is absent (an empty optional). The list in
// which the data ran out, the innermost one, has `truncated` set: its count was read, but an item of
// its own or a word of that item was not. A word cut in half by the end leaves its one byte in
// `trailing`. When the data ends within the leading words of a CARD or before the hotspot count of an
// HSPT, no list is marked; the resource's `truncated` says that data ended.
//
// Nesting too deep. A line that would stand deeper than 255 tabs (the text dump's limit), among those
// the data holds, stops the decoding before it: `error` holds the message ("Script nesting too
// deep"), everything before the line stays, and `trailing` holds the bytes from the line's first word
// to the end of the resource. No list is marked truncated then. Cases and commands owed at the end of
// the data are not lines of the data, so they never stop it.
//
// Data that goes on after the structure is kept as `trailing`, so that the decoded words followed by
// `trailing` are the resource's bytes.
//
// Size: a list holds only the items actually read. The decoder makes room for a list's stored count at
// once only as far as the resource's words could hold the items (each takes a word at least, and the
// room made for all lists together holds no more items than the resource has words), so the model
// stays in proportion to the data, and the nesting limit bounds the decoder's recursion.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mohawk {

// A list as stored: its count, then the items. `items` holds fewer than `count` entries only when the
// data ended (then this list, or one nested in its last item, is the one marked `truncated`) or the
// decoding stopped.
template <typename Item> struct StoredList {
    uint16_t count = 0; // as stored
    std::vector<Item> items;
    bool truncated = false; // the data ran out in this list's own words
};

struct Command;
using ArgumentList = StoredList<uint16_t>;
using CommandList = StoredList<Command>;

struct Case {
    static constexpr uint16_t kDefault = 0xFFFF; // the value that marks the default case
    uint16_t value = 0;
    std::optional<CommandList> body;
};
using CaseList = StoredList<Case>;

// One command. Which fields an opcode has is listed at the top; the others stay empty, and so do the
// fields that the data ended before.
struct Command {
    uint16_t opcode = 0;
    std::optional<uint16_t> ignored;         // 7, 17, 24: the word that the dump skips
    std::optional<uint16_t> marker;          // 8: the word that should be 2
    std::optional<uint16_t> variable;        // 7, 8, 24
    std::optional<uint16_t> value;           // 7, 24
    std::optional<uint16_t> externalCommand; // 17
    std::optional<ArgumentList> arguments;   // 17 and every opcode without a form of its own
    std::optional<CaseList> cases;           // 8
};

struct Script {
    uint16_t type = 0;
    std::optional<CommandList> commands;
};
using ScriptList = StoredList<Script>;

struct Hotspot {
    std::vector<uint16_t> words; // the record's 11 words, fewer when the data ended
    std::optional<ScriptList> scripts;
};
using HotspotList = StoredList<Hotspot>;

struct CardScripts {
    std::vector<uint16_t> leadingWords; // 2, fewer when the data ended
    std::optional<ScriptList> scripts;
    bool truncated = false;        // the data ended before the structure did
    std::vector<uint8_t> trailing; // the bytes after the structure (see the top)
    std::string error;             // what stopped the decoding, empty when nothing did
};

struct HotspotScripts {
    std::optional<HotspotList> hotspots;
    bool truncated = false;
    std::vector<uint8_t> trailing;
    std::string error;
};

} // namespace mohawk

#endif
