// Writes the archives the Python module's tests read, made by the test archive builders:
//   <folder>/mhwk.mhk, old-layout-0.mhk (Macintosh), old-layout-1.mhk (Windows),
//   old-layout-2.mhk (CSWorld Deluxe)   the script test archives of every layout
//   <folder>/damaged-names.mhk          NAME 3 holds more name bytes than its size allows
// Usage: make_python_test_archives FOLDER (the folder must exist).

#include "tests/support/script_archives.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

using testing_support::Bytes;

namespace {

bool write(const std::string &path, const Bytes &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "make_python_test_archives: cannot write '%s'\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    for (const auto &[label, bytes] : testing_support::scriptTestArchives()) {
        // "old layout 1" -> old-layout-1.mhk, "MHWK" -> mhwk.mhk
        std::string name = label;
        std::replace(name.begin(), name.end(), ' ', '-');
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        ok &= write(folder + "/" + name + ".mhk", bytes);
    }
    ok &= write(folder + "/damaged-names.mhk", testing_support::archiveWithDamagedNames());
    return ok ? 0 : 1;
}
