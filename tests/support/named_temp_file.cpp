/*
 * Creates uniquely named files and folders under the test's temporary directory and reports
 * failures to the running test.
 */
#include "tests/support/named_temp_file.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

NamedTempFile::NamedTempFile(const Bytes &bytes) {
    const std::string pattern = testing::TempDir() + "mohawk-file-XXXXXX";
    // mkstemp() writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0) << "cannot create " << pattern;
    // EXPECT_GE does not leave the constructor, so a failed descriptor must be kept from write()
    // and close().
    if (fd >= 0) {
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
    }
    _path = path.data();
}

NamedTempFile::~NamedTempFile() {
    unlink(_path.c_str());
}

std::string makeTempFolder(const std::string &prefix) {
    const std::string pattern = testing::TempDir() + prefix + "XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (!mkdtemp(path.data())) {
        ADD_FAILURE() << "cannot create " << pattern;
        return "";
    }
    return path.data();
}

} // namespace testing_support
