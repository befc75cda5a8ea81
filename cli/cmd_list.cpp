// mohawk list: the layout and every resource of each archive, in directory order.

#include "cli/command.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

// Lists one archive, under a heading "<path>:" when `heading` is set (a blank line before it after
// the first listing); returns 0, or the exit status after a message and with nothing listed.
int listArchive(const char *path, bool heading, bool &listedOne) {
    OpenArchive open;
    if (int status = open.open(path))
        return status;

    if (heading) {
        if (listedOne)
            printf("\n");
        printf("%s:\n", path);
    }
    listedOne = true;
    printf("Layout: %s\n", layoutName(open.archive().layout()));
    printf("%-4s  %5s  %10s  %-5s  %s\n", "TAG", "ID", "SIZE", "FLAGS", "NAME");
    uint64 count = 0;
    uint64 totalSize = 0;
    for (;;) {
        ResourceHolder resource(open.archive().getNextResource());
        const ResourceEntry &entry = resource.entry();
        if (!entry.stream)
            break;
        uint32 size = entry.stream->length();
        printf("%-4s  %5u  %10u  %02x", escapeTag(entry.tag).c_str(), entry.id, size, entry.flags);
        if (!entry.name.isEmpty())
            printf("     %s", escapeBytes(entry.name.c_str(), entry.name.size()).c_str());
        printf("\n");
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
