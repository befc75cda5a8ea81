/*
 * Fills a fixed-size message from byte positions alone: index 0x1234 gives 0x26.
 */
#include "tests/support/md5_fixtures.h"

namespace testing_support {

Bytes largeMessage() {
    Bytes bytes(kLargeMessageSize);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16));
    return bytes;
}

} // namespace testing_support
