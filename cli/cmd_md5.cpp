// mohawk md5: the MD5 digest of each file, or of its first bytes, in the format of md5sum.

#include "cli/command.h"

#include "common/md5.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cli {

const char kMd5Usage[] = "Usage: mohawk md5 [-n BYTES] FILE...\n"
                         "\n"
                         "Prints the MD5 digest of each FILE in the format of md5sum. FILE '-' is\n"
                         "standard input.\n"
                         "\n"
                         "  -n, --bytes BYTES  digest only the first BYTES bytes of each file (as head -c\n"
                         "                     takes them: 1k, 1KiB, 1kB, 2b, 1M, ...)\n"
                         "  -h, --help         show this help and exit\n";

namespace {

const AcceptedOption kBytesOption = {'n', true, "bytes", "BYTES"};

// A count as head -c takes it: decimal digits, then optionally a multiplier: b (512); K or k, M or m,
// G, T, P, E as powers of 1024, the same followed by "iB"; the same followed by "B" (KB, kB, MB, ...)
// as powers of 1000. False for anything else, or a count past 2^64 - 1.
bool parseByteCount(const char *text, uint64 &count) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0)
        return false;
    const std::string suffix = end;
    uint64 multiplier = 1;
    if (suffix == "b") {
        multiplier = 512;
    } else if (!suffix.empty()) {
        static const char kPowers[] = "KMGTPE";
        const char letter = suffix[0] == 'k' ? 'K' : suffix[0] == 'm' ? 'M' : suffix[0];
        const char *power = strchr(kPowers, letter);
        const std::string rest = suffix.substr(1);
        if (!power || letter == '\0' || (!rest.empty() && rest != "iB" && rest != "B"))
            return false;
        const uint64 base = rest == "B" ? 1000 : 1024;
        for (const char *p = kPowers; p <= power; p++)
            multiplier *= base;
    }
    if (value > ~uint64(0) / multiplier)
        return false;
    count = value * multiplier;
    return true;
}

// The digest of the file's first `count` bytes (all of them when `all`). Returns false after
// "mohawk: <name>: <reason>" when the file cannot be opened or read.
bool digestFile(const char *name, bool all, uint64 count, Md5Digest &digest) {
    const bool standardInput = strcmp(name, "-") == 0;
    const std::string shownName = standardInput ? "standard input" : name;
    FILE *file = standardInput ? stdin : fopen(name, "rb");
    if (!file) {
        fileFailure(shownName, strerror(errno));
        return false;
    }
    const size_t kChunk = size_t(64) * 1024;
    std::vector<byte> buffer(kChunk);
    Md5Context context;
    md5_init(context);
    uint64 left = count;
    bool read = true;
    int readErrno = 0;
    while (all || left > 0) {
        size_t want = all || left > kChunk ? kChunk : (size_t)left;
        size_t got = fread(buffer.data(), 1, want, file);
        md5_update(context, buffer.data(), got);
        left -= all ? 0 : got;
        if (got < want) {
            if (ferror(file)) {
                read = false;
                readErrno = errno;
            }
            break;
        }
    }
    if (!standardInput)
        fclose(file);
    if (!read) {
        fileFailure(shownName, std::string("cannot read: ") + strerror(readErrno));
        return false;
    }
    digest = md5_final(context);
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

extern const Subcommand kMd5Command = {"md5", cmd_md5, kMd5Usage, "print the MD5 digests of files"};

} // namespace cli
