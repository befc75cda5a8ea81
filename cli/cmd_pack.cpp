// mohawk pack: a new archive of the resources a folder in the form `extract -d` writes holds.

#include "cli/command.h"
#include "cli/packing.h"

#include <cstring>

namespace cli {

namespace {

const AcceptedOption kOutputOption = {'o', true, "output", "NEW"};
const AcceptedOption kLayoutOption = {'L', false, "layout", "LAYOUT"};
const AcceptedOption kDropNamesOption = {'N', false, "drop-names", nullptr};
const AcceptedOption kDropFlagsOption = {'F', false, "drop-flags", nullptr};

struct LayoutName {
    const char *name;
    ArchiveLayout layout;
};
const LayoutName kLayoutNames[] = {
    {"mhwk", ArchiveLayout::kMohawk},
    {"old-mac", ArchiveLayout::kOldMohawkMacintosh},
    {"old-win", ArchiveLayout::kOldMohawkWindows},
    {"csworld", ArchiveLayout::kCSWorldDeluxe},
};

} // namespace

int cmd_pack(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(
        argc, argv, {kOutputOption, kLayoutOption, kDropNamesOption, kDropFlagsOption, kForceOption},
        kPackUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.size() != 1)
        return usageError(argv[0], "pack takes one DIR");
    const char *output = options.value('o');
    if (!output)
        return usageError(argv[0], "pack needs -o NEW");
    if (*output == '\0' || strcmp(output, "-") == 0)
        return usageError(argv[0], "NEW must name a file (the archive is read back before it is kept), not",
                          output);
    ArchiveLayout layout = ArchiveLayout::kMohawk;
    if (const char *name = options.value('L')) {
        const LayoutName *found = nullptr;
        for (const LayoutName &l : kLayoutNames)
            if (strcmp(l.name, name) == 0)
                found = &l;
        if (!found)
            return usageError(argv[0], "LAYOUT must be mhwk, old-mac, old-win or csworld, not", name);
        layout = found->layout;
    }

    std::vector<IndexRow> rows;
    std::string indexPath;
    if (int read = readFolderIndex(options.operands[0], rows, indexPath))
        return read;
    FileSources sources;
    std::vector<ResourceToWrite> resources(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        ResourceToWrite &r = resources[i];
        r.tag = rows[i].tag;
        r.id = rows[i].id;
        r.hasName = !rows[i].name.empty();
        r.name = rows[i].name;
        r.flags = rows[i].flags;
        r.data.stream = sources.add(rows[i].path, rows[i].size);
        r.data.size = rows[i].size;
    }
    WriteOptions writeOptions;
    writeOptions.dropNames = options.isSet('N');
    writeOptions.dropFlags = options.isSet('F');
    return writeArchiveFile(
        layout, resources, writeOptions, output, options.isSet('f'), [&](int row, const std::string &what) {
            const IndexRow &r = rows[(size_t)row];
            return fileFailure(indexPath, "line " + std::to_string(r.line) + ": resource '" +
                                              escapeTag(r.tag) + "' " + std::to_string(r.id) + " " + what +
                                              "; nothing written");
        });
}

} // namespace cli
