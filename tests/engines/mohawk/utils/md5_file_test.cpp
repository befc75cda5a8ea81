#include "engines/mohawk/utils/md5_file.h"

#include "tests/support/md5_fixtures.h"
#include "tests/support/named_temp_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using testing::StrEq;
using testing_support::Bytes;
using testing_support::NamedTempFile;

namespace {

const int kFailed = 3; // exit status of a death-test child whose md5_file call failed

std::string hexOf(const Md5Digest &digest) {
    return md5_to_hex(digest).c_str();
}

std::string hexOfBytes(const Bytes &bytes, size_t from, size_t size) {
    return hexOf(md5_digest(bytes.data() + from, size));
}

// A digest no file gives, to show that a failed call leaves the caller's digest alone.
Md5Digest untouched() {
    Md5Digest digest;
    memset(digest.bytes, 0x5a, sizeof(digest.bytes));
    return digest;
}

// Runs md5_file on `name` in a death-test child, which exits with kFailed when the call failed and
// left the digest alone, 0 when it succeeded, and 1 otherwise.
void exitWithResultOf(const char *name) {
    Md5Digest digest = untouched();
    const bool digested = md5_file(name, digest);
    fflush(stderr);
    exit(digested ? 0 : hexOf(digest) == hexOf(untouched()) ? kFailed : 1);
}

TEST(Md5FileTest, DigestsTheWholeFileOrItsFirstBytes) {
    const NamedTempFile file(testing_support::largeMessage());
    const uint64 size = testing_support::kLargeMessageSize;
    // Expected digests as md5sum and `head -c LENGTH | md5sum` printed them for the same bytes.
    const struct {
        uint64 length;
        const char *md5;
    } cases[] = {
        {0, testing_support::kLargeMessageMd5},
        {1, "93b885adfe0da089cdf634904fd59f71"},
        {999, "aa1bf7236e319d749fcdb72cadf6ae57"},
        {1000, "7b1fb425fa3bab716fab0991de6b8a95"},
        {1001, "a4e4289023346a8877d095bcc82ba863"},
        {2500, "68477fd0e7a87f1e7a847561847c922e"},
        {size - 1, "97860cd61a2f92036d735ecccf9ddb73"},
        {size, testing_support::kLargeMessageMd5},
        // Past the end: the digest of what the file holds.
        {size + 1, testing_support::kLargeMessageMd5},
        {UINT64_MAX, testing_support::kLargeMessageMd5},
    };
    for (const auto &c : cases) {
        Md5Digest digest = untouched();
        EXPECT_TRUE(md5_file(file.path().c_str(), digest, c.length)) << c.length;
        EXPECT_EQ(hexOf(digest), c.md5) << c.length;
    }
}

TEST(Md5FileTest, EmptyFileGivesTheDigestOfNothing) {
    const NamedTempFile file(Bytes{});
    for (uint64 length : {0, 5}) {
        Md5Digest digest = untouched();
        EXPECT_TRUE(md5_file(file.path().c_str(), digest, length)) << length;
        EXPECT_EQ(hexOf(digest), "d41d8cd98f00b204e9800998ecf8427e") << length;
    }
}

TEST(Md5FileTest, FileThatCannotBeOpenedIsWarnedAboutAndFails) {
    const std::string missing = testing::TempDir() + "no-such-directory/file.bin";
    EXPECT_EXIT(exitWithResultOf(missing.c_str()), ExitedWithCode(kFailed),
                StrEq("WARNING: md5_file couldn't open '" + missing + "'!\n"));
}

TEST(Md5FileTest, ReadErrorIsWarnedAboutAndFails) {
    // A directory opens for reading, but every read of it fails.
    const std::string directory = testing::TempDir();
    EXPECT_EXIT(exitWithResultOf(directory.c_str()), ExitedWithCode(kFailed),
                StrEq("WARNING: md5_file couldn't read '" + directory + "'!\n"));
}

TEST(Md5FileTest, OpenHandleIsReadFromWhereItStandsAndNoFurther) {
    const Bytes message = testing_support::largeMessage();
    const NamedTempFile file(message);
    FILE *handle = fopen(file.path().c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(fseek(handle, 1000, SEEK_SET), 0);

    Md5Digest digest = untouched();
    EXPECT_TRUE(md5_file(handle, "-", digest, 2001));
    EXPECT_EQ(hexOf(digest), hexOfBytes(message, 1000, 2001));
    EXPECT_EQ(ftell(handle), 3001);

    EXPECT_TRUE(md5_file(handle, "-", digest));
    EXPECT_EQ(hexOf(digest), hexOfBytes(message, 3001, message.size() - 3001));
    fclose(handle);
}

TEST(Md5FileTest, HandleThatCannotBeReadIsWarnedAboutByTheGivenName) {
    const NamedTempFile file(Bytes(10, 'x'));
    EXPECT_EXIT(
        {
            FILE *writeOnly = fopen(file.path().c_str(), "wb");
            Md5Digest digest = untouched();
            const bool digested = writeOnly && md5_file(writeOnly, "-", digest);
            fflush(stderr);
            exit(digested ? 0 : kFailed);
        },
        ExitedWithCode(kFailed), StrEq("WARNING: md5_file couldn't read '-'!\n"));
}

#if defined(__GLIBC__)
// A handle over bytes in memory whose reads fail once `failAfter` bytes have been delivered: a read
// error part way through, which no file on disk can be relied on to give.
class FailingSource {
public:
    FailingSource(const Bytes &bytes, size_t failAfter) : _bytes(bytes), _failAfter(failAfter) {
        cookie_io_functions_t functions = {};
        functions.read = readBytes;
        _handle = fopencookie(this, "rb", functions);
        EXPECT_NE(_handle, nullptr);
    }
    ~FailingSource() { fclose(_handle); }
    FailingSource(const FailingSource &) = delete;
    FailingSource &operator=(const FailingSource &) = delete;

    FILE *handle() const { return _handle; }
    size_t delivered() const { return _pos; }

private:
    static ssize_t readBytes(void *cookie, char *buffer, size_t size) {
        FailingSource *source = static_cast<FailingSource *>(cookie);
        size_t count = std::min(source->_bytes.size(), source->_failAfter) - source->_pos;
        if (count == 0 && source->_pos == source->_failAfter)
            return -1;
        count = std::min(count, size);
        memcpy(buffer, source->_bytes.data() + source->_pos, count);
        source->_pos += count;
        return ssize_t(count);
    }

    const Bytes &_bytes;
    size_t _failAfter;
    FILE *_handle;
    size_t _pos = 0;
};

TEST(Md5FileTest, ReadErrorPartWayIsAFailure) {
    const Bytes message(25000, 'm');
    EXPECT_EXIT(
        {
            FailingSource source(message, 3000);
            Md5Digest digest = untouched();
            const bool digested = md5_file(source.handle(), "input", digest);
            fflush(stderr);
            exit(digested ? 0 : source.delivered() == 3000 ? kFailed : 1);
        },
        ExitedWithCode(kFailed), StrEq("WARNING: md5_file couldn't read 'input'!\n"));
}
#endif

} // namespace
