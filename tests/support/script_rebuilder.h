#ifndef TESTS_SUPPORT_SCRIPT_REBUILDER_H
#define TESTS_SUPPORT_SCRIPT_REBUILDER_H

// The bytes of CARD and HSPT resources written back from the JSON form of a card's scripts (the
// object that writeCardJson writes) by the reader and the encoder of `mohawk assemble`. The names
// beside the numbers are left out first, as the tests that call this have no name lists at hand:
// every stored word is taken from the numbers alone. A document the reader refuses throws its
// DocumentError, which fails the calling test.

#include "tests/support/bytes.h"

#include <nlohmann/json.hpp>

namespace testing_support {

// From the "card" member of a card object.
Bytes rebuildCardResource(const nlohmann::json &card);
// From the "hotspots" member of a card object.
Bytes rebuildHotspotResource(const nlohmann::json &hotspots);

} // namespace testing_support

#endif
