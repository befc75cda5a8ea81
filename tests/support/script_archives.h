#ifndef TESTS_SUPPORT_SCRIPT_ARCHIVES_H
#define TESTS_SUPPORT_SCRIPT_ARCHIVES_H

// Archives of every layout whose cards hold every command form, nested branches, default cases,
// names that JSON must escape, numbers and opcodes without a name, bytes after the structure, data
// that ends early, a hotspot resource without a card, the deepest nesting the dump accepts and one
// level more. Shared by the tests that compare the dump, its JSON form and the mohawk command.
//
//   "MHWK":          NAME 3 and 4; CARD 1 (named "hall"), 2, 3, 5, 6 (too deep), 7 (empty); HSPT 1,
//                    3 and 4 (no card of its own)
//   "old layout N":  CARD 1 and 2, HSPT 1, no NAME resources; N is 0 (Macintosh), 1 (Windows) or
//                    2 (CSWorld Deluxe), as OldLayout numbers them

#include "tests/support/bytes.h"

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

std::vector<std::pair<std::string, Bytes>> scriptTestArchives();

// NAME 3 with three names at offsets 0, 1 and 2 of one run of 40000 bytes without a zero: 119997
// bytes of names from a 40014-byte resource, more than its size + 65536. CARD 1 has no scripts.
Bytes archiveWithDamagedNames();

// NAME 3 and 4, and CARD 1 with one branch whose marker word is 3 instead of 2, which the dump warns
// of.
Bytes archiveWithOddBranch();

} // namespace testing_support

#endif
