// mohawk list: the layout and every resource of each archive, in directory order.

#include "cli/command.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace cli {

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Appends value in decimal, right-aligned in `width` characters (as "%<width>u").
void appendNumber(std::string &text, uint32 value, size_t width) {
    char digits[10];
    size_t count = 0;
    do {
        digits[sizeof digits - ++count] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (count < width)
        text.append(width - count, ' ');
    text.append(digits + sizeof digits - count, count);
}

// Lists one archive, under a heading "<path>:" when `heading` is set (a blank line before it after
// the first listing); returns 0, or the exit status after a message and with nothing listed.
int listArchive(const char *path, bool heading, bool &listedOne) {
    OpenArchive open;
    if (int status = open.open(path))
        return status;

    if (heading) {
        if (listedOne)
            printf("\n");
        printf("%s:\n", messageName(path).c_str());
    }
    listedOne = true;
    printf("Layout: %s\n", layoutName(open.archive().layout()));
    printf("%-4s  %5s  %10s  %-5s  %s\n", "TAG", "ID", "SIZE", "FLAGS", "NAME");
    uint64 count = 0;
    uint64 totalSize = 0;
    std::string row;
    for (;;) {
        ResourceHolder resource(open.archive().getNextResource());
        const ResourceEntry &entry = resource.entry();
        if (!entry.stream)
            break;
        uint32 size = entry.stream->length();
        // The row as printf("%-4s  %5u  %10u  %02x") would write it, formatted by hand: a listing
        // has a row per resource.
        row.assign(escapeTag(entry.tag));
        if (row.size() < 4)
            row.append(4 - row.size(), ' ');
        row += "  ";
        appendNumber(row, entry.id, 5);
        row += "  ";
        appendNumber(row, size, 10);
        row += "  ";
        row += kHexDigits[entry.flags >> 4];
        row += kHexDigits[entry.flags & 0xF];
        if (!entry.name.isEmpty()) {
            row += "     ";
            row += escapeBytes(entry.name.c_str(), entry.name.size());
        }
        row += '\n';
        fwrite(row.data(), 1, row.size(), stdout);
        count++;
        totalSize += size;
    }
    printf("%llu %s, %llu %s\n", (unsigned long long)count, count == 1 ? "resource" : "resources",
           (unsigned long long)totalSize, totalSize == 1 ? "byte" : "bytes");
    return 0;
}

} // namespace

int cmd_list(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption}, kListUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return usageError(argv[0], "list takes at least one ARCHIVE");
    showTrace(options.isSet('v'));

    // Several archives: each listing under its name, a blank line between them. One that cannot be
    // listed is reported on standard error only, and the others are still listed.
    const bool several = options.operands.size() > 1;
    bool listedOne = false;
    status = kExitSuccess;
    for (const char *path : options.operands)
        if (listArchive(path, several, listedOne) != 0)
            status = kExitFailure;
    // A listing that did not reach standard output (a full disk, a closed pipe) is a failure, as it
    // is for an extracted resource.
    if (closeOutput(stdout, nullptr) != 0)
        status = kExitFailure;
    return status;
}

} // namespace cli
