// mohawk extract: the bytes of one resource to standard output or a new file, or every resource (of
// one tag) into a folder, with an index of what it holds.

#include "cli/command.h"
#include "cli/packing.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cli {

const char kExtractUsage[] = "Usage: mohawk extract [-vf] ARCHIVE TAG ID [TAG ID...] [-o FILE]\n"
                             "       mohawk extract [-vf] ARCHIVE -d DIR [TAG]\n"
                             "\n"
                             "Writes the bytes of the resources named by each TAG ID pair, one after the\n"
                             "other, to standard output or to FILE, or every resource (of TAG) into DIR as\n"
                             "DIR/<TAG>/<ID>, with DIR/index.tsv listing them. ARCHIVE '-' is standard\n"
                             "input. A file is written under a temporary name and renamed when complete;\n"
                             "an existing file is replaced only with -f.\n"
                             "\n"
                             "  -o, --output FILE    write the resources to FILE ('-': standard output)\n"
                             "  -d, --directory DIR  write every resource into DIR\n"
                             "  -f, --force          replace files that exist\n"
                             "  -v, --verbose        show the archive's directory trace on standard error\n"
                             "  -h, --help           show this help and exit\n"
                             "\n"
                             "TAG is taken from its first four bytes, case included; \\xHH stands for any\n"
                             "byte and \\\\ for a backslash. ID is a number from 0 to 65535.\n";

namespace {

const AcceptedOption kOutputOption = {'o', true, "output", "FILE"};
const AcceptedOption kDirectoryOption = {'d', true, "directory", "DIR"};

// The resources of the TAG ID pairs, one after the other, to standard output or one file. Nothing is
// written when one of them is missing; a file is only made when every resource was copied in full.
int extractPairs(const char *command, const char *path, const std::vector<const char *> &pairs,
                 const char *outputPath, bool replace) {
    std::vector<std::pair<uint32, uint16>> wanted;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        uint32 tag = 0;
        if (!parseTag(pairs[i], tag))
            return badTag(command, pairs[i]);
        uint16 id = 0;
        if (!parseId(pairs[i + 1], id))
            return usageError(command, "ID must be a number from 0 to 65535, not", pairs[i + 1]);
        wanted.emplace_back(tag, id);
    }

    OpenArchive open;
    if (int status = open.open(path))
        return status;
    std::vector<ResourceHolder> resources;
    int status = kExitSuccess;
    for (const auto &[tag, id] : wanted) {
        resources.emplace_back(open.archive().getResource(tag, id));
        if (!resources.back())
            status = archiveFailure("no '" + escapeTag(tag) + "' resource with id " + std::to_string(id));
    }
    if (status != kExitSuccess)
        return status;

    OutputFile out;
    if (int opened = out.open(outputPath ? outputPath : "-", replace))
        return opened;
    for (size_t i = 0; i < resources.size(); i++) {
        bool endedEarly = false;
        // Windows read through the archive's one stream: each one moves it back to its own start.
        resources[i].stream()->seek(0, SEEK_SET);
        if (int copied = copyPart(*resources[i].stream(), resourceLabel(wanted[i].first, wanted[i].second),
                                  out, endedEarly))
            return copied;
    }
    if (int committed = out.commit())
        return committed;
    return open.damaged() ? kExitFailure : kExitSuccess;
}

// One resource to write: its window (read from its start), its row of the index and its file.
struct Planned {
    ResourceHolder resource;
    std::string relativePath; // "<TAG>/<ID>" under the folder
};

int extractAll(const char *command, const char *path, const char *directory, const char *tagText,
               bool replace) {
    uint32 onlyTag = 0;
    if (tagText && !parseTag(tagText, onlyTag))
        return badTag(command, tagText);

    OpenArchive open;
    if (int status = open.open(path))
        return status;

    std::string folder = directory;
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    // Every resource to write, each (tag, id) once: a second directory row of the same tag and id
    // would need the same file name.
    int status = open.damaged() ? kExitFailure : kExitSuccess;
    std::vector<Planned> planned;
    std::set<std::pair<uint32, uint32>> seen;
    for (;;) {
        ResourceHolder resource(open.archive().getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        if (tagText && entry.tag != onlyTag)
            continue;
        if (!seen.insert({entry.tag, entry.id}).second) {
            status = archiveFailure(resourceLabel(entry.tag, entry.id) +
                                    " stands more than once in the directory; only the first is written");
            continue;
        }
        std::string relative = tagFileName(entry.tag) + "/" + std::to_string(entry.id);
        planned.push_back({std::move(resource), relative});
    }
    if (tagText && planned.empty())
        return archiveFailure("no '" + escapeTag(onlyTag) + "' resources");

    // Nothing is written when anything to be written is there already (unless it may be replaced),
    // or when a link, a FIFO or a file stands where the run would write.
    std::vector<std::string> targets = {kIndexName};
    for (const Planned &p : planned)
        targets.push_back(p.relativePath);
    if (int refused = OutputTree::refuseTargets(folder, targets, replace))
        return refused;

    // The index is renamed into place last, when every row is in it. A write that fails ends the
    // run and takes what it wrote with it, so that the next run finds nothing in its way; a
    // resource that ends early is left out and the others are still written.
    OutputTree tree;
    if (int made = tree.makeDirectory(directory))
        return made;
    OutputFile index;
    if (int opened = index.open(folder + kIndexName, replace, &tree))
        return opened;
    if (int failed = index.write(kIndexHeader))
        return failed;

    for (Planned &p : planned) {
        const ResourceEntry &entry = p.resource.entry();
        if (int made = tree.makeDirectory(folder + tagFileName(entry.tag)))
            return made;
        OutputFile out;
        if (out.open(folder + p.relativePath, replace, &tree) != 0)
            return kExitFailure;
        // Windows read through the archive's one stream: this one moves it back to its own start.
        p.resource.stream()->seek(0, SEEK_SET);
        bool endedEarly = false;
        if (writeWindow(*p.resource.stream(), resourceLabel(entry.tag, entry.id), out, endedEarly) != 0) {
            if (!endedEarly)
                return kExitFailure;
            status = kExitFailure;
            continue;
        }
        if (int failed =
                index.write(indexLine(entry.tag, entry.id, true, entry.flags,
                                      std::string(entry.name.c_str(), entry.name.size()), p.relativePath)))
            return failed;
    }
    if (index.commit() != 0)
        return kExitFailure;
    tree.keep();
    return status;
}

} // namespace

int cmd_extract(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kOutputOption, kDirectoryOption, kForceOption},
                              kExtractUsage, options);
    if (status != kGoOn)
        return status;
    if (const char *directory = options.value('d')) {
        if (options.isSet('o'))
            return usageError(argv[0], "extract takes -o FILE or -d DIR, not both");
        if (*directory == '\0')
            return usageError(argv[0], "DIR must not be empty");
        if (options.operands.empty() || options.operands.size() > 2)
            return usageError(argv[0], "extract -d DIR takes ARCHIVE [TAG]");
        showTrace(options.isSet('v'));
        return extractAll(argv[0], options.operands[0], directory,
                          options.operands.size() == 2 ? options.operands[1] : nullptr, options.isSet('f'));
    }
    if (options.operands.size() < 3 || options.operands.size() % 2 == 0)
        return usageError(argv[0], "extract takes ARCHIVE TAG ID [TAG ID...]");
    // Raw bytes would garble a terminal, as compressors judge: only an explicit -o - sends them there.
    if (!options.value('o') && isatty(STDOUT_FILENO))
        return failure(
            "not writing a resource's bytes to a terminal; give -o FILE, or -o - to write them there");
    showTrace(options.isSet('v'));
    const std::vector<const char *> pairs(options.operands.begin() + 1, options.operands.end());
    return extractPairs(argv[0], options.operands[0], pairs, options.value('o'), options.isSet('f'));
}

extern const Subcommand kExtractCommand = {"extract", cmd_extract, kExtractUsage,
                                           "write resources to a file, standard output or a folder"};

} // namespace cli
