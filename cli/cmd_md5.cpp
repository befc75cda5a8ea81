// mohawk md5: the MD5 digest of each file, or of its first bytes, in the format of md5sum.

#include "cli/command.h"

#include "common/md5.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/md5_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

const OptionSpec kBytesOption = {'n', true, "bytes", "BYTES"};

bool parseByteCount(const char *text, uint64 &count) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    count = value;
    return true;
}

// The digest of the file's first `count` bytes (all of them when `all`). md5_file reads a whole file
// for a length of 0, so the digest of no bytes is made here, after the file was opened all the same:
// a file that is not there is reported whatever the count.
bool digestFile(const char *name, bool all, uint64 count, Md5Digest &digest) {
    const bool standardInput = strcmp(name, "-") == 0;
    if (all || count > 0) {
        if (standardInput)
            return md5_file(stdin, name, digest, all ? 0 : count);
        return md5_file(name, digest, all ? 0 : count);
    }
    if (!standardInput) {
        FILE *file = fopen(name, "rb");
        if (!file) {
            // The library's own wording, as md5_file gives it.
            warning("md5_file couldn't open '%s'", name);
            return false;
        }
        fclose(file);
    }
    digest = md5_digest(nullptr, 0);
    return true;
}

// A name as md5sum prints it: one holding a backslash or a line break is escaped and its line
// starts with a backslash, so that `md5sum -c` reads the name back.
std::string listedName(const char *name, bool &escaped) {
    std::string text;
    escaped = false;
    for (const char *p = name; *p; p++) {
        if (*p == '\\') {
            text += "\\\\";
            escaped = true;
        } else if (*p == '\n') {
            text += "\\n";
            escaped = true;
        } else if (*p == '\r') {
            text += "\\r";
            escaped = true;
        } else {
            text += *p;
        }
    }
    return text;
}

} // namespace

int cmd_md5(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kBytesOption}, kMd5Usage, options);
    if (status != kGoOn)
        return status;
    uint64 count = 0;
    const char *countText = options.value('n');
    if (countText && !parseByteCount(countText, count))
        return usageError(argv[0], "BYTES must be a number of bytes, not", countText);
    if (options.operands.empty())
        return usageError(argv[0], "md5 takes at least one FILE");

    // md5_file's warnings are printed as the library words them, without the command's prefix.
    setDiagnosticPrefix("");
    status = kExitSuccess;
    for (const char *name : options.operands) {
        Md5Digest digest;
        if (!digestFile(name, countText == nullptr, count, digest)) {
            status = kExitFailure;
            continue;
        }
        bool escaped = false;
        std::string listed = listedName(name, escaped);
        printf("%s%s  %s\n", escaped ? "\\" : "", md5_to_hex(digest).c_str(), listed.c_str());
    }
    if (closeOutput(stdout, nullptr) != 0)
        status = kExitFailure;
    return status;
}

} // namespace cli
