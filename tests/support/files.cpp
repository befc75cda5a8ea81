/*
 * Moves whole files between disk and memory through binary streams, and lists folders with the
 * POSIX directory calls. Both writeFile overloads go through writeBytes, which reports a failure
 * to the running test, while the reading functions and entryNames report none and just return what
 * they got.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>

namespace testing_support {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void writeBytes(const std::string &path, const char *data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(data, (std::streamsize)size);
    // Closing flushes what the stream still buffers, so a write that fails only then shows in the
    // test below.
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

} // namespace

void writeFile(const std::string &path, const std::string &bytes) {
    writeBytes(path, bytes.data(), bytes.size());
}

void writeFile(const std::string &path, const Bytes &bytes) {
    writeBytes(path, reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

std::vector<std::string> entryNames(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

} // namespace testing_support
