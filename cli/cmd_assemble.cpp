// mohawk assemble: the bytes of the CARD and HSPT resources that a JSON document of `mohawk scripts
// --json` holds, written as DIR/CARD/<id> and DIR/HSPT/<id> (the names `extract -d` gives them), and
// its name lists as DIR/NAME/3 and DIR/NAME/4, with DIR/index.tsv, so that `mohawk replace ARCHIVE --from
// DIR` puts them back.

#include "cli/assemble.h"
#include "cli/command.h"

#include "cli/packing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#ifdef MOHAWK_HAVE_ASSEMBLE
#include "engines/mohawk/archive.h"
#include "scripts/script_document.h"
#include "scripts/script_encoder.h"
#endif

namespace cli {

const char kAssembleUsage[] = "Usage: mohawk assemble [-f] [-o DIR] JSON\n"
                              "\n"
                              "Writes the bytes of the CARD and HSPT resources that JSON (a document of\n"
                              "'mohawk scripts --json', edited or not) holds as DIR/CARD/<ID> and\n"
                              "DIR/HSPT/<ID>, the files 'extract -d' writes, and its name lists as\n"
                              "DIR/NAME/3 and DIR/NAME/4. JSON '-' is standard input.\n"
                              "Nothing is written when the document has an error.\n"
                              "\n"
                              "  -o, --output DIR  write the files under DIR (default: the current folder)\n"
                              "  -f, --force       replace files that exist\n"
                              "  -h, --help        show this help and exit\n"
                              "\n"
                              "A list's count may be left out, and variable_name, external_command_name\n"
                              "and opcode_name may stand without their number.\n";

namespace {

// The rows of DIR/index.tsv after the run. Into a folder that has an index (from `extract -d`, or an
// earlier assemble), its rows stay as they are, each file assembled taking the row of its tag and id
// (its name and flags kept) and the others added after them; into one without, the rows state no
// names and flags, so that `replace --from` keeps the archive's. Returns 0, or kExitFailure after a
// message about the index that stands there.
int indexRows(const std::string &folder, const std::vector<AssembledResource> &resources,
              std::vector<AssembledRow> &rows) {
    auto relativeOf = [](uint32 tag, uint16 id) { return tagFileName(tag) + "/" + std::to_string(id); };
    bool stated = false;
    std::map<std::pair<uint32, uint16>, size_t> rowOf;
    if (pathExists(folder + kIndexName)) {
        std::vector<IndexRow> existing;
        std::string indexPath;
        if (int read = readFolderIndex(folder, existing, indexPath))
            return read;
        for (const IndexRow &row : existing) {
            stated = row.stated;
            rowOf[{row.tag, row.id}] = rows.size();
            rows.push_back(
                {row.tag, row.id, row.stated, row.flags, row.name, row.path.substr(folder.size())});
        }
    }
    for (const AssembledResource &resource : resources) {
        auto found = rowOf.find({resource.tag, resource.id});
        if (found != rowOf.end())
            rows[found->second].path = relativeOf(resource.tag, resource.id);
        else
            rows.push_back(
                {resource.tag, resource.id, stated, 0, std::string(), relativeOf(resource.tag, resource.id)});
    }
    return 0;
}

} // namespace

bool encodeNameList(const std::vector<std::string> &names, std::vector<byte> &bytes) {
    std::vector<byte> out;
    const auto word = [&out](size_t value) {
        out.push_back((byte)(value >> 8));
        out.push_back((byte)value);
    };
    word(names.size());
    size_t offset = 0;
    for (const std::string &name : names) {
        if (offset > 0xFFFF)
            return false;
        word(offset);
        offset += name.size() + 1;
    }
    for (size_t i = 0; i < names.size(); i++)
        word(i + 1);
    for (const std::string &name : names) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    bytes = std::move(out);
    return true;
}

std::vector<std::string> decodeNameList(const std::vector<byte> &bytes) {
    const auto word = [&bytes](size_t at) -> size_t {
        return at + 1 < bytes.size() ? (size_t)(bytes[at] << 8 | bytes[at + 1]) : 0;
    };
    const size_t count = word(0);
    const size_t strings = 2 + 4 * count;
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; i++) {
        std::string name;
        for (size_t at = strings + word(2 + 2 * i); at < bytes.size() && bytes[at] != 0; at++)
            name += (char)bytes[at];
        names.push_back(std::move(name));
    }
    return names;
}

bool nameBytes(const std::string &text, std::string &bytes) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const auto c = (unsigned char)text[i];
        if (c < 0x80) {
            out += (char)c;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            out += (char)((c & 0x1F) << 6 | ((unsigned char)text[++i] & 0x3F));
        } else {
            return false;
        }
    }
    bytes = std::move(out);
    return true;
}

namespace {

// Whether DIR/NAME/<id> stands as a regular file (reached through no symbolic link) whose names are
// those of `bytes`: it is then left as it is, so that assembling a document whose name lists were not
// edited into the folder of `extract -d` keeps the archive's own bytes, and pack gives the archive
// again. Anything else (no such file, a link, a file too large for a name list) is written over.
bool holdsSameNames(const std::string &folder, const AssembledResource &resource) {
    struct stat info;
    const std::string sub = folder + tagFileName(resource.tag);
    if (lstat(sub.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::vector<byte> bytes;
    return readNameListFile(sub + "/" + std::to_string(resource.id), bytes) &&
           decodeNameList(bytes) == decodeNameList(resource.bytes);
}

} // namespace

namespace {

std::string relativeOf(const AssembledResource &resource) {
    return tagFileName(resource.tag) + "/" + std::to_string(resource.id);
}

std::string folderOf(const char *directory) {
    std::string folder = directory;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// The file of one resource in the tree, and the folder of its tag the first time that tag comes.
int writeResourceFile(OutputTree &tree, const std::string &folder, std::set<uint32> &madeFolders,
                      const AssembledResource &resource, bool replace) {
    if (madeFolders.insert(resource.tag).second)
        if (int made = tree.makeDirectory(folder + tagFileName(resource.tag)))
            return made;
    OutputFile out;
    if (int opened = out.open(folder + relativeOf(resource), replace, &tree))
        return opened;
    // The bytes go in one write, and the stream asks the file for no buffer's size.
    setvbuf(out.file(), nullptr, _IONBF, 0);
    if (!resource.bytes.empty() &&
        fwrite(resource.bytes.data(), 1, resource.bytes.size(), out.file()) != resource.bytes.size())
        return out.fail(errno);
    return out.commit();
}

// The index last, when every file it names is there; then the tree is complete.
int writeIndex(OutputTree &tree, const std::string &folder, const std::vector<AssembledRow> &rows,
               bool replace) {
    OutputFile index;
    if (int opened = index.open(folder + kIndexName, replace, &tree))
        return opened;
    const bool stated = !rows.empty() && rows.front().stated;
    if (int failed = index.write(stated ? kIndexHeader : kKeepingIndexHeader))
        return failed;
    for (const AssembledRow &row : rows)
        if (int failed = index.write(indexLine(row.tag, row.id, stated, row.flags, row.name, row.path)))
            return failed;
    if (int committed = index.commit())
        return committed;
    tree.keep();
    return kExitSuccess;
}

} // namespace

// The files, and DIR/index.tsv listing them (see indexRows), so that `replace --from DIR` takes the
// folder as it is.
int writeAssembledResources(const std::vector<AssembledResource> &resources, const char *directory,
                            bool replace) {
    const std::string folder = folderOf(directory);
    std::vector<std::string> targets = {kIndexName};
    for (const AssembledResource &resource : resources)
        targets.push_back(relativeOf(resource));
    if (int refused = OutputTree::refuseTargets(folder, targets, replace))
        return refused;
    std::vector<AssembledRow> rows;
    if (int read = indexRows(folder, resources, rows))
        return read;

    OutputTree tree;
    if (int made = tree.makeDirectory(directory))
        return made;
    std::set<uint32> madeFolders; // each tag's folder once, however the tags alternate
    for (const AssembledResource &resource : resources) {
        if (resource.tag == kTagNAME && holdsSameNames(folder, resource))
            continue;
        if (int written = writeResourceFile(tree, folder, madeFolders, resource, replace))
            return written;
    }
    return writeIndex(tree, folder, rows, replace);
}

StreamedFolder::StreamedFolder(const char *directory) : _directory(directory), _folder(folderOf(directory)) {}

int StreamedFolder::write(const AssembledResource &resource) {
    if (int made = begin())
        return made;
    if (int written = writeResourceFile(_tree, _folder, _madeFolders, resource, false))
        return written;
    _rows.push_back({resource.tag, resource.id, false, 0, std::string(), relativeOf(resource)});
    return 0;
}

int StreamedFolder::finish() {
    if (int made = begin())
        return made;
    return writeIndex(_tree, _folder, _rows, false);
}

int StreamedFolder::begin() {
    if (_begun)
        return 0;
    _begun = true;
    return _tree.makeDirectory(_directory);
}

#ifdef MOHAWK_HAVE_ASSEMBLE

namespace {

const AcceptedOption kFolderOption = {'o', true, "output", "DIR"};

// What a caller of readAssembled throws out of `take` or `namesRead` to end the reading with an
// exit status (after its message).
struct AssemblyStopped {
    int status;
};

// Every resource of the document, handed to `take` in the document's order as each card is read;
// `namesRead`, when given, gets the name lists before the first resource (or at the end, in a
// document without cards), and `names`, when given, at the end.
void assembleDocument(FILE *in, const std::function<void(AssembledResource &&)> &take,
                      const std::function<void(const AssembledNames &)> &namesRead, AssembledNames *names) {
    std::map<uint16, size_t> seen; // card id -> its place in "cards"
    DocumentNames documentNames;
    const bool wantNames = names || namesRead;
    AssembledNames assembledNames;
    bool namesHanded = false;
    const auto handNames = [&] {
        assembledNames.hasVariables = documentNames.variables.given;
        assembledNames.variables = documentNames.variables.names;
        assembledNames.hasExternalCommands = documentNames.externalCommands.given;
        assembledNames.externalCommands = documentNames.externalCommands.names;
        if (namesRead && !namesHanded)
            namesRead(assembledNames);
        namesHanded = true;
    };
    size_t index = 0;
    readScriptDocument(
        in,
        [&](DocumentCard &card) {
            auto placed = seen.emplace(card.id, index);
            if (!placed.second)
                throw DocumentError("card " + std::to_string(card.id) + ": cards[" + std::to_string(index) +
                                    "].id: the card stands twice (first as cards[" +
                                    std::to_string(placed.first->second) + "])");
            index++;
            if (!namesHanded && wantNames)
                handNames();
            if (card.card)
                take({kTagCARD, card.id, encodeCardScripts(*card.card)});
            if (card.hotspots)
                take({kTagHSPT, card.id, encodeHotspotScripts(*card.hotspots)});
        },
        wantNames ? &documentNames : nullptr);
    if (wantNames)
        handNames();
    if (names)
        *names = std::move(assembledNames);
}

// Reads the document at `path` ("-": standard input) as assembleDocument does. Returns 0, or the exit
// status after a message.
int readAssembled(const char *path, const std::function<void(AssembledResource &&)> &take,
                  const std::function<void(const AssembledNames &)> &namesRead, AssembledNames *names) {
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
    int status = kExitSuccess;
    try {
        assembleDocument(in, take, namesRead, names);
    } catch (const DocumentError &e) {
        status = fileFailure(name, e.what());
    } catch (const AssemblyStopped &stopped) {
        status = stopped.status;
    }
    if (!isStandardInput)
        fclose(in);
    return status;
}

// The name lists the document holds as NAME 3 and 4. Returns 0, or kExitFailure after a message
// naming `document`.
int nameResources(const std::string &document, const AssembledNames &names,
                  std::vector<AssembledResource> &resources) {
    for (const AssembledNames::List &list : names.given()) {
        const std::vector<std::string> &given = *list.names;
        std::vector<std::string> bytes(given.size());
        for (size_t i = 0; i < given.size(); i++)
            if (!nameBytes(given[i], bytes[i]))
                return fileFailure(document,
                                   std::string("archive.") + list.member + "[" + std::to_string(i) +
                                       "]: a character past U+00FF, which stands for no byte of a name");
        AssembledResource resource{kTagNAME, list.id, {}};
        if (!encodeNameList(bytes, resource.bytes))
            return fileFailure(
                document, std::string("archive.") + list.member +
                              ": the names take more than the 65535 bytes a 'NAME' resource's offsets reach");
        resources.push_back(std::move(resource));
    }
    return 0;
}

} // namespace

int assembleScripts(const char *path, std::vector<AssembledResource> &resources, AssembledNames *names) {
    return readAssembled(
        path, [&resources](AssembledResource &&resource) { resources.push_back(std::move(resource)); },
        nullptr, names);
}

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
    const std::string document = strcmp(path, "-") == 0 ? "standard input" : path;
    // The name lists the document holds become NAME 3 and 4, ahead of the cards as in the archive, so
    // that a name added or renamed in the document reaches the archive through replace --from or
    // pack instead of being lost (a command naming a new variable would print as var_<n>).
    if (!pathExists(directory)) {
        // A new folder gets each card's files as soon as the card is read.
        StreamedFolder folder(directory);
        const auto written = [](int status) {
            if (status != 0)
                throw AssemblyStopped{status};
        };
        if (int read = readAssembled(
                path, [&](AssembledResource &&resource) { written(folder.write(resource)); },
                [&](const AssembledNames &names) {
                    std::vector<AssembledResource> lists;
                    written(nameResources(document, names, lists));
                    for (const AssembledResource &list : lists)
                        written(folder.write(list));
                },
                nullptr))
            return read;
        return folder.finish();
    }
    // Into a folder that stands, nothing is written until the whole document has been read, so that an
    // error leaves what stands there as it was.
    std::vector<AssembledResource> resources;
    AssembledNames names;
    if (int assembled = assembleScripts(path, resources, &names))
        return assembled;
    std::vector<AssembledResource> lists;
    if (int refused = nameResources(document, names, lists))
        return refused;
    resources.insert(resources.begin(), std::make_move_iterator(lists.begin()),
                     std::make_move_iterator(lists.end()));
    return writeAssembledResources(resources, directory, options.isSet('f'));
}

#else

// Built without nlohmann-json, which reads the document: assemble and replace --scripts say what they
// need.
int assembleScripts(const char * /*path*/, std::vector<AssembledResource> & /*resources*/,
                    AssembledNames * /*names*/) {
    return failure("assemble is not built into this mohawk: it needs nlohmann-json (Debian's "
                   "nlohmann-json3-dev) when the build is configured");
}

int cmd_assemble(int /*argc*/, char ** /*argv*/) {
    std::vector<AssembledResource> resources;
    return assembleScripts("-", resources);
}

#endif

extern const Subcommand kAssembleCommand = {"assemble", cmd_assemble, kAssembleUsage,
                                            "write the CARD and HSPT resources of a scripts JSON document"};

} // namespace cli
