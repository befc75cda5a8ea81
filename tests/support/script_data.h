#ifndef TESTS_SUPPORT_SCRIPT_DATA_H
#define TESTS_SUPPORT_SCRIPT_DATA_H

// The resources the dump tool reads, built in test code: name lists, cards, hotspot records and
// deeply nested branches. All numbers are big-endian words, as the archives store them.

#include "tests/support/bytes.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

Bytes concat(std::initializer_list<Bytes> parts);

// A NAME resource holding the names in order, each stored after the one before.
Bytes nameResource(const std::vector<std::string> &names);

// A card resource: four bytes the dump skips, then the script list.
Bytes card(const Bytes &scriptList);

// A hotspot record: 22 bytes the dump skips, then the script list.
Bytes hotspotRecord(const Bytes &scriptList);

// A command list of `depth` branches on variable 0 nested in one another, each with one case of
// value 1; the innermost case body is `innermost` (a command list).
Bytes nestedSwitches(int depth, const Bytes &innermost);

// The "switch (alpha) {" and "case 1:" lines of nestedSwitches, from `indent` tabs on, variable 0
// being named alpha.
std::string nestedOpening(int depth, int indent);

} // namespace testing_support

#endif
