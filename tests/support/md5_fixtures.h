#ifndef TESTS_SUPPORT_MD5_FIXTURES_H
#define TESTS_SUPPORT_MD5_FIXTURES_H

// A message of several MiB for the digest tests, the same bytes in every test, with its digest as
// md5sum printed it for these bytes.

#include "tests/support/bytes.h"

#include <cstddef>

namespace testing_support {

// 5 MiB and 37 bytes: not a whole number of 64-byte blocks, nor of 1000-byte chunks.
const size_t kLargeMessageSize = 5 * 1024 * 1024 + 37;
const char *const kLargeMessageMd5 = "a0b1f26c1df42f05be4ff1becc5fa7ca";

// Byte i is the low byte of i ^ (i >> 8) ^ (i >> 16), so no two nearby blocks are alike.
Bytes largeMessage();

} // namespace testing_support

#endif
