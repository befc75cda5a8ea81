// mohawk pack: a new archive of the resources a folder in the form `extract -d` writes holds.

#include "cli/command.h"
#include "cli/packing.h"

#include <cstring>

namespace cli {

// Turns a folder's index into a new archive. The command line is checked in full first, so a usage
// error ends the run before the folder is touched. The index rows are then read and turned one for
// one into resources, whose data are streams taken from a shared set of file sources. The archive
// writer gets these together with the layout and the drop options, and its result is the exit
// status. Rows and resources share their indexes, which lets a failure in the writer be reported
// by line of the index.
const char kPackUsage[] = "Usage: mohawk pack [-f] DIR -o NEW [--layout LAYOUT]\n"
                          "\n"
                          "Writes the archive NEW of the resources in DIR, a folder in the form\n"
                          "'mohawk extract -d' writes: DIR/index.tsv and the files its rows name, in the\n"
                          "order of the rows, each with its name and flags. A row that does not parse, a\n"
                          "file that is missing and a file of DIR that no row names are errors. NEW is\n"
                          "written under a temporary name, read back, and renamed when complete; an\n"
                          "existing file is replaced only with -f. Nothing is written on an error.\n"
                          "\n"
                          "  -o, --output NEW     the archive to write\n"
                          "      --layout LAYOUT  mhwk (the default), old-mac, old-win or csworld\n"
                          "      --drop-names     leave names out where the layout has none\n"
                          "      --drop-flags     leave flags out where the layout has none\n"
                          "  -f, --force          replace NEW if it exists\n"
                          "  -h, --help           show this help and exit\n";

namespace {

const AcceptedOption kOutputOption = {'o', true, "output", "NEW"};
// The letters L, N and F serve as keys for value() and isSet() below; the usage text offers these
// three options by long name only.
const AcceptedOption kLayoutOption = {'L', false, "layout", "LAYOUT"};
const AcceptedOption kDropNamesOption = {'N', false, "drop-names", nullptr};
const AcceptedOption kDropFlagsOption = {'F', false, "drop-flags", nullptr};

// "mhwk, old-mac, old-win or csworld": the option name of every layout.
std::string layoutOptions() {
    std::string list;
    // The separator goes before each name: none at i = 0, " or " before the last, ", " otherwise.
    // With four rows, i = 1 and 2 get a comma and i = 3 gets " or ".
    for (size_t i = 0; i < kLayoutCount; i++)
        list += (i == 0 ? "" : i + 1 == kLayoutCount ? " or " : ", ") + std::string(kLayoutRows[i].option);
    return list;
}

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
    // Stays in force when --layout is not given.
    ArchiveLayout layout = ArchiveLayout::kMohawk;
    if (const char *name = options.value('L')) {
        const LayoutRow *found = findLayoutOption(name);
        if (!found)
            return usageError(argv[0], "LAYOUT must be " + layoutOptions() + ", not", name);
        layout = found->layout;
    }

    std::vector<IndexRow> rows;
    std::string indexPath;
    if (int read = readFolderIndex(options.operands[0], rows, indexPath))
        return read;
    // Declared outside the loop so that it still exists when writeArchiveFile uses the streams it
    // handed out.
    FileSources sources;
    std::vector<ResourceToWrite> resources(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        ResourceToWrite &r = resources[i];
        r.tag = rows[i].tag;
        r.id = rows[i].id;
        // An empty name in the index means that the resource has no name.
        r.hasName = !rows[i].name.empty();
        r.name = rows[i].name;
        r.flags = rows[i].flags;
        r.data.stream = sources.add(rows[i].path, rows[i].size);
        r.data.size = rows[i].size;
    }
    WriteOptions writeOptions;
    writeOptions.dropNames = options.isSet('N');
    writeOptions.dropFlags = options.isSet('F');
    // The row passed to the callback is an index into resources, so resources must keep the order
    // and length of rows: a failure at 3 is reported with the line held in rows[3].
    return writeArchiveFile(
        layout, resources, writeOptions, output, options.isSet('f'), [&](int row, const std::string &what) {
            const IndexRow &r = rows[(size_t)row];
            return fileFailure(indexPath, "line " + std::to_string(r.line) + ": resource '" +
                                              escapeTag(r.tag) + "' " + std::to_string(r.id) + " " + what +
                                              "; nothing written");
        });
}

// A const at namespace scope is local to its source file by default; extern makes it visible to
// others.
extern const Subcommand kPackCommand = {"pack", cmd_pack, kPackUsage,
                                        "write an archive of the resources of a folder"};

} // namespace cli
