#ifndef TESTS_SUPPORT_JSON_BYTES_H
#define TESTS_SUPPORT_JSON_BYTES_H

// Reading back the byte strings of the JSON writer (common/json.h) from a parsed document.

#include <string>

namespace testing_support {

// The bytes a parsed string stands for: each code point, all of them below 256, as one byte. A code
// point above 0xFF fails the calling test.
std::string bytesOf(const std::string &utf8);

} // namespace testing_support

#endif
