#include "tests/support/named_temp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

NamedTempFile::NamedTempFile(const Bytes &bytes) {
    const std::string pattern = testing::TempDir() + "mohawk-file-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0) << "cannot create " << pattern;
    if (fd >= 0) {
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
    }
    _path = path.data();
}

NamedTempFile::~NamedTempFile() {
    unlink(_path.c_str());
}

} // namespace testing_support
