#ifndef TESTS_SUPPORT_FILES_H
#define TESTS_SUPPORT_FILES_H

// Whole files read and written by path, for the tests that look at what a program wrote or give it
// files to read.

#include "tests/support/bytes.h"

#include <string>
#include <vector>

namespace testing_support {

// Every byte of the file, or "" when it cannot be opened.
std::string readFile(const std::string &path);
// Every byte of the file as Bytes, or none when it cannot be opened.
Bytes readFileBytes(const std::string &path);

// Makes or replaces the file with these bytes; a file that cannot be written fails the calling test.
void writeFile(const std::string &path, const std::string &bytes);
void writeFile(const std::string &path, const Bytes &bytes);

// The names in a folder, "." and ".." and other names that begin with a dot left out, in the order
// the folder lists them; none when it cannot be read.
std::vector<std::string> entryNames(const std::string &folder);

} // namespace testing_support

#endif
