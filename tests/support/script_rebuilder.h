#ifndef TESTS_SUPPORT_SCRIPT_REBUILDER_H
#define TESTS_SUPPORT_SCRIPT_REBUILDER_H

// The bytes of CARD and HSPT resources written back from the JSON form of a card's scripts (the
// object that writeCardJson writes), read with an independent JSON parser. Every stored word is taken
// from the JSON alone, in the order the resource holds them, then the "trailing" bytes; a member that
// is absent stands for words that the data ended before. A member of the wrong type or a missing one
// that the layout needs throws nlohmann::json's exception, which fails the calling test.

#include "tests/support/bytes.h"

#include <nlohmann/json.hpp>

namespace testing_support {

// From the "card" member of a card object.
Bytes rebuildCardResource(const nlohmann::json &card);
// From the "hotspots" member of a card object.
Bytes rebuildHotspotResource(const nlohmann::json &hotspots);

} // namespace testing_support

#endif
