// PositionedFile answers every read and seek as Common::File does on a file of the same bytes, and
// stops where the file no longer holds what it held at open.

#include "io/positioned_file.h"

#include "engines/mohawk/utils/stream.h"
#include "tests/support/named_temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

std::vector<uint8_t> numbered(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8_t)(i * 7 + i / 251);
    return bytes;
}

TEST(PositionedFileTest, ReadsAndSeeksAsTheFileDoes) {
    const std::vector<uint8_t> bytes = numbered(10000);
    testing_support::NamedTempFile file(bytes);
    FILE *handle = fopen(file.path().c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    Common::File stdio(handle);
    PositionedFile positioned(fileno(handle), bytes.size(), "f");
    EXPECT_EQ(positioned.size(), stdio.size());
    EXPECT_EQ(positioned.byteSize(), stdio.byteSize());

    // A read of `count` bytes (a seek of `offset` from `whence` when count is negative).
    const struct {
        int count;
        int32 offset;
        int whence;
    } steps[] = {{1, 0, 0},
                 {3, 0, 0},
                 {-1, 9000, SEEK_SET},
                 {5000, 0, 0},
                 {2, 0, 0},
                 {-1, -1, SEEK_SET},
                 {4, 0, 0},
                 {-1, -5, SEEK_END},
                 {8, 0, 0},
                 {1, 0, 0},
                 {-1, 20, SEEK_END},
                 {3, 0, 0},
                 {-1, -30000, SEEK_CUR},
                 {6000, 0, 0},
                 {-1, 100, SEEK_SET},
                 {-1, 4000, SEEK_CUR},
                 {4096, 0, 0},
                 {-1, 5, 7},
                 {0, 0, 0},
                 {100, 0, 0}};
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        if (steps[i].count < 0) {
            stdio.seek(steps[i].offset, steps[i].whence);
            positioned.seek(steps[i].offset, steps[i].whence);
        } else {
            std::vector<uint8_t> a(steps[i].count + 1), b(steps[i].count + 1);
            EXPECT_EQ(positioned.read(b.data(), steps[i].count), stdio.read(a.data(), steps[i].count));
            EXPECT_EQ(b, a);
        }
        EXPECT_EQ(positioned.pos(), stdio.pos());
        EXPECT_EQ(positioned.atEnd(), stdio.atEnd());
        EXPECT_EQ(positioned.hasError(), stdio.hasError());
    }
    fclose(handle);
}

TEST(PositionedFileTest, AFileCutAfterOpenIsAReadFailure) {
    const std::vector<uint8_t> bytes = numbered(10000);
    testing_support::NamedTempFile file(bytes);
    FILE *handle = fopen(file.path().c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    PositionedFile positioned(fileno(handle), bytes.size(), "f");
    std::vector<uint8_t> read(6000);
    // A small read takes a block ahead: what it holds is served after the cut.
    ASSERT_EQ(positioned.read(read.data(), 10), 10u);
    std::filesystem::resize_file(file.path(), 5000);
    EXPECT_EQ(positioned.read(read.data(), 100), 100u);
    positioned.seek(0);
    try {
        positioned.read(read.data(), 6000);
        ADD_FAILURE() << "read past the cut";
    } catch (const ReadFailure &failure) {
        EXPECT_EQ(failure.name, "f");
        EXPECT_EQ(failure.reason(), "the file changed while it was read");
    }
    // Past the end it had at open, nothing is asked of the file.
    positioned.seek(20000);
    EXPECT_EQ(positioned.read(read.data(), 10), 0u);
    EXPECT_TRUE(positioned.atEnd());
    fclose(handle);
}

} // namespace
