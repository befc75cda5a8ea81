#ifndef TESTS_SUPPORT_NAMED_TEMP_FILE_H
#define TESTS_SUPPORT_NAMED_TEMP_FILE_H

// A file with a name, for code that opens files by path: created in the test's temporary directory
// with the given bytes, removed when this object goes.

#include "tests/support/bytes.h"

#include <string>

namespace testing_support {

class NamedTempFile {
public:
    explicit NamedTempFile(const Bytes &bytes);
    ~NamedTempFile();
    NamedTempFile(const NamedTempFile &) = delete;
    NamedTempFile &operator=(const NamedTempFile &) = delete;

    const std::string &path() const { return _path; }

private:
    std::string _path;
};

// A new, empty folder in the test's temporary directory, its name beginning with `prefix`; the caller
// removes it. A folder that cannot be created fails the calling test and gives an empty path.
std::string makeTempFolder(const std::string &prefix);

} // namespace testing_support

#endif
