#ifndef TESTS_SUPPORT_SCRIPT_DATA_H
#define TESTS_SUPPORT_SCRIPT_DATA_H

// The resources the dump tool reads, built in test code: name lists, cards, hotspot records and
// deeply nested branches. All numbers are big-endian words, as the archives store them.

#include "tests/support/bytes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

Bytes concat(std::initializer_list<Bytes> parts);

// A NAME resource holding the names in order, each stored after the one before.
Bytes nameResource(const std::vector<std::string> &names);

// A card resource: four bytes the dump skips, then the script list.
Bytes card(const Bytes &scriptList);

// A hotspot record: 22 bytes the dump skips, then the script list.
Bytes hotspotRecord(const Bytes &scriptList);

// Commands, each the words of one command as stored: assignment (7) and increment (24) of a
// variable, a call of an opcode with arguments, an external command (17), and a branch (8) on a
// variable whose cases are (value, commands) pairs. The ignored word of 7, 17 and 24 is 2, 0 and 2.
Bytes assign(uint16_t variable, uint16_t value);
Bytes increment(uint16_t variable, uint16_t value);
Bytes call(uint16_t opcode, const std::vector<uint16_t> &arguments);
Bytes external(uint16_t command, const std::vector<uint16_t> &arguments);
Bytes branch(uint16_t variable, const std::vector<std::pair<uint16_t, std::vector<Bytes>>> &cases);

// A command list of the commands, and a script list of (type, commands) pairs.
Bytes commands(const std::vector<Bytes> &list);
Bytes scripts(const std::vector<std::pair<uint16_t, std::vector<Bytes>>> &list);

// An HSPT resource with one hotspot record per script list.
Bytes hotspots(const std::vector<Bytes> &scriptLists);

// A command list of `depth` branches on variable 0 nested in one another, each with one case of
// value 1; the innermost case body is `innermost` (a command list).
Bytes nestedSwitches(int depth, const Bytes &innermost);

// The "switch (alpha) {" and "case 1:" lines of nestedSwitches, from `indent` tabs on, variable 0
// being named alpha.
std::string nestedOpening(int depth, int indent);

} // namespace testing_support

#endif
