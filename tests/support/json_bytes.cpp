/*
 * Folds UTF-8 text back into single bytes, one per code point.
 */
#include "tests/support/json_bytes.h"

#include <gtest/gtest.h>

namespace testing_support {

std::string bytesOf(const std::string &utf8) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); i++) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            bytes += (char)c;
        } else {
            EXPECT_TRUE(c == 0xC2 || c == 0xC3) << "code point above 0xFF";
            // Consumes the second byte too: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            bytes += (char)(((c & 0x03) << 6) | ((unsigned char)utf8[++i] & 0x3F));
        }
    }
    return bytes;
}

} // namespace testing_support
