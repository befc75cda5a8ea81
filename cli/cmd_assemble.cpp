// mohawk assemble: the bytes of the CARD and HSPT resources that a JSON document of `mohawk scripts
// --json` holds, written as DIR/CARD/<id> and DIR/HSPT/<id>, the names `extract -d` gives them, so
// that the resources can be put back into an archive.

#include "cli/command.h"

#ifdef MOHAWK_HAVE_ASSEMBLE
#include "cli/script_document.h"
#include "scripts/script_encoder.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <utility>
#endif

namespace cli {

#ifdef MOHAWK_HAVE_ASSEMBLE

namespace {

const OptionSpec kFolderOption = {'o', true, "output", "DIR"};

// One resource to write, under the folder.
struct Assembled {
    const char *tag; // the folder: "CARD" or "HSPT"
    uint16 id;
    std::vector<byte> bytes;
};

// Every resource of the document, in the document's order. Nothing is written until the whole
// document has been read, so that an error leaves nothing behind.
int assembleDocument(FILE *in, const std::string &name, std::vector<Assembled> &resources) {
    std::map<uint16, size_t> seen; // card id -> its place in "cards"
    size_t index = 0;
    try {
        readScriptDocument(in, [&](DocumentCard &card) {
            auto placed = seen.emplace(card.id, index);
            if (!placed.second)
                throw DocumentError("card " + std::to_string(card.id) + ": cards[" + std::to_string(index) +
                                    "].id: the card stands twice (first as cards[" +
                                    std::to_string(placed.first->second) + "])");
            index++;
            if (card.card)
                resources.push_back({"CARD", card.id, encodeCardScripts(*card.card)});
            if (card.hotspots)
                resources.push_back({"HSPT", card.id, encodeHotspotScripts(*card.hotspots)});
        });
    } catch (const DocumentError &e) {
        return fileFailure(name, e.what());
    }
    return kExitSuccess;
}

int writeResources(const std::vector<Assembled> &resources, const char *directory, bool replace) {
    std::string folder = directory;
    if (folder.back() != '/')
        folder += '/';
    auto pathOf = [&folder](const Assembled &resource) {
        return folder + resource.tag + "/" + std::to_string(resource.id);
    };
    if (!replace)
        for (const Assembled &resource : resources)
            if (pathExists(pathOf(resource)))
                return fileFailure(pathOf(resource), "already exists; use -f to replace it");

    OutputTree tree;
    if (int made = tree.makeDirectory(directory))
        return made;
    for (const Assembled &resource : resources) {
        if (int made = tree.makeDirectory(folder + resource.tag))
            return made;
        OutputFile out;
        if (int opened = out.open(pathOf(resource), replace, &tree))
            return opened;
        if (!resource.bytes.empty() &&
            fwrite(resource.bytes.data(), 1, resource.bytes.size(), out.file()) != resource.bytes.size())
            return out.fail(errno);
        if (int committed = out.commit())
            return committed;
    }
    tree.keep();
    return kExitSuccess;
}

} // namespace

int cmd_assemble(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kFolderOption, kForceOption}, kAssembleUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.size() != 1)
        return usageError(argv[0], "assemble takes one JSON document");
    const char *directory = options.value('o');
    if (!directory)
        directory = ".";
    if (*directory == '\0')
        return usageError(argv[0], "DIR must not be empty");

    const char *path = options.operands[0];
    const bool isStandardInput = strcmp(path, "-") == 0;
    const std::string name = isStandardInput ? "standard input" : path;
    FILE *in = isStandardInput ? stdin : fopen(path, "rb");
    if (!in)
        return fileFailure(name, strerror(errno));
    struct stat info;
    if (fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(in);
        return fileFailure(name, strerror(EISDIR));
    }
    std::vector<Assembled> resources;
    status = assembleDocument(in, name, resources);
    if (!isStandardInput)
        fclose(in);
    if (status != kExitSuccess)
        return status;
    return writeResources(resources, directory, options.isSet('f'));
}

#else

// Built without nlohmann-json, which reads the document: the command says what it needs.
int cmd_assemble(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return failure("assemble is not built into this mohawk: it needs nlohmann-json (Debian's "
                   "nlohmann-json3-dev) when the build is configured");
}

#endif

} // namespace cli
