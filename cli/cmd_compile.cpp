// mohawk compile: the dump's C-like text of cards (as mohawk-scripts and `mohawk scripts` print it, as
// `mohawk scripts -o DIR` writes it) compiled back into the bytes of their CARD and HSPT resources,
// written as `assemble` writes them, so that `mohawk replace ARCHIVE --from DIR` puts them back.

#include "cli/assemble.h"
#include "cli/command.h"
#include "cli/scripts.h"
#include "scripts/script_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <utility>

namespace cli {

const char kCompileUsage[] = "Usage: mohawk compile [-vf] [-o DIR] --archive ARCHIVE TEXT...\n"
                             "\n"
                             "Compiles the scripts text of cards (what 'mohawk scripts' and mohawk-scripts\n"
                             "print, edited or not) back into the bytes of their CARD and HSPT resources,\n"
                             "written as DIR/CARD/<ID> and DIR/HSPT/<ID> with DIR/index.tsv, the files\n"
                             "'extract -d' writes. The names and what the text does not show come from\n"
                             "ARCHIVE, the archive the text was dumped from. TEXT '-' is standard input;\n"
                             "a folder stands for its card-<ID>.txt files ('mohawk scripts -o DIR').\n"
                             "Nothing is written when a text has an error.\n"
                             "\n"
                             "  -a, --archive ARCHIVE  the archive the text belongs to\n"
                             "  -o, --output DIR       write the files under DIR (default: the current\n"
                             "                         folder)\n"
                             "  -f, --force            replace files that exist\n"
                             "  -v, --verbose          show the archive's directory trace on standard error\n"
                             "  -h, --help             show this help and exit\n"
                             "\n"
                             "A plain number, var_<N>, xcmd_<N> or opcode_<N> may stand for a name.\n";

namespace {

const AcceptedOption kArchiveOption = {'a', true, "archive", "ARCHIVE"};
const AcceptedOption kFolderOption = {'o', true, "output", "DIR"};

const char kCardFilePrefix[] = "card-";
const char kCardFileSuffix[] = ".txt";

// The id of a file name card-<ID>.txt, or false.
bool cardFileId(const char *name, uint16 &id) {
    const size_t length = strlen(name), prefix = strlen(kCardFilePrefix), suffix = strlen(kCardFileSuffix);
    if (length <= prefix + suffix || strncmp(name, kCardFilePrefix, prefix) != 0 ||
        strcmp(name + length - suffix, kCardFileSuffix) != 0)
        return false;
    return parseId(std::string(name + prefix, length - prefix - suffix).c_str(), id);
}

// The texts to read: each file as given, each folder as its card-<ID>.txt files by id.
int listTexts(const std::vector<const char *> &given, std::vector<std::string> &paths) {
    for (const char *text : given) {
        struct stat info;
        if (strcmp(text, "-") == 0 || stat(text, &info) != 0 || !S_ISDIR(info.st_mode)) {
            paths.emplace_back(text);
            continue;
        }
        DIR *dir = opendir(text);
        if (!dir)
            return fileFailure(text, strerror(errno));
        std::vector<std::pair<uint16, std::string>> files;
        while (struct dirent *entry = readdir(dir)) {
            uint16 id;
            if (cardFileId(entry->d_name, id))
                files.emplace_back(id, entry->d_name);
        }
        closedir(dir);
        if (files.empty())
            return fileFailure(text, "holds no card-<ID>.txt file");
        std::sort(files.begin(), files.end());
        std::string folder = text;
        if (folder.back() != '/')
            folder += '/';
        for (const auto &file : files)
            paths.push_back(folder + file.second);
    }
    return kExitSuccess;
}

int readText(const std::string &path, const std::string &name, ByteBlock &text) {
    const bool isStandardInput = path == "-";
    FILE *in = isStandardInput ? stdin : fopen(path.c_str(), "rb");
    if (!in)
        return fileFailure(name, strerror(errno));
    struct stat info;
    int status;
    if (fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode))
        status = fileFailure(name, strerror(EISDIR));
    else
        status = readWhole(in, messageName(name).c_str(), kMaxArchiveInMemory, text);
    if (!isStandardInput)
        fclose(in);
    return status;
}

// The bytes the window holds.
std::vector<byte> readResource(Common::SeekableSubReadStream &window) {
    std::vector<byte> bytes;
    byte block[65536];
    uint32 got;
    while ((got = window.read(block, sizeof(block))) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return bytes;
}

std::vector<std::string> namesOf(const NameList &list) {
    std::vector<std::string> names;
    names.reserve(list.size());
    for (const String &name : list)
        names.emplace_back(name.c_str(), name.size());
    return names;
}

std::string at(uint32 line) {
    return "line " + std::to_string(line) + ", column 1: ";
}

} // namespace

int compileScriptTexts(MohawkArchive &archive, const std::vector<const char *> &texts,
                       std::vector<AssembledResource> &resources) {
    std::vector<std::string> paths;
    if (int listed = listTexts(texts, paths))
        return listed;
    ScriptNames loaded;
    if (!loadScriptNames(archive, loaded))
        return archiveFailure("nothing compiled: the scripts of every card refer to the name lists");
    const ScriptTextNames names = {namesOf(loaded.variables), namesOf(loaded.externalCommands)};
    const ScriptTextNameIndex index(names);

    // Where each resource's text stands, for the message of one given twice.
    std::map<std::pair<uint32, uint16>, std::string> seen;
    for (const std::string &path : paths) {
        const std::string name = path == "-" ? "standard input" : path;
        ByteBlock text;
        if (int read = readText(path, name, text))
            return read;
        try {
            ScriptTextReader reader((const char *)text.data(), text.size(), index);
            ScriptTextPart part;
            while (reader.next(part)) {
                const uint32 tag = part.hotspots ? kTagHSPT : kTagCARD;
                const std::string label = resourceLabel(tag, part.id);
                auto placed = seen.emplace(std::make_pair(tag, part.id),
                                           messageName(name) + " line " + std::to_string(part.line));
                if (!placed.second)
                    return fileFailure(name, at(part.line) + "the scripts of " + label +
                                                 " stand twice (first in " + placed.first->second + ")");
                ResourceHolder resource(archive.getResource(tag, part.id));
                if (!resource)
                    return fileFailure(name, at(part.line) + "the archive has no " + label +
                                                 "; new resources go through pack");
                const std::vector<byte> stored = readResource(*resource.stream());
                resources.push_back({tag, part.id, compileScriptText(part, &stored)});
            }
        } catch (const ScriptTextError &e) {
            return fileFailure(name, e.what());
        }
    }
    return kExitSuccess;
}

int cmd_compile(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kArchiveOption, kFolderOption, kForceOption},
                              kCompileUsage, options);
    if (status != kGoOn)
        return status;
    const char *archivePath = options.value('a');
    if (!archivePath)
        return usageError(argv[0], "compile needs --archive ARCHIVE, the archive the text belongs to");
    if (options.operands.empty())
        return usageError(argv[0], "compile takes one TEXT or more");
    const char *directory = options.value('o');
    if (!directory)
        directory = ".";
    if (*directory == '\0')
        return usageError(argv[0], "DIR must not be empty");

    showTrace(options.isSet('v'));
    OpenArchive open;
    if (int opened = open.open(archivePath))
        return opened;
    // Nothing is written until every text has compiled, so that an error leaves nothing.
    std::vector<AssembledResource> resources;
    if (int compiled = compileScriptTexts(open.archive(), options.operands, resources))
        return compiled;
    status = writeAssembledResources(resources, directory, options.isSet('f'));
    return status == kExitSuccess && open.damaged() ? kExitFailure : status;
}

extern const Subcommand kCompileCommand = {
    "compile", cmd_compile, kCompileUsage,
    "compile the scripts text of cards back into CARD and HSPT resources"};

} // namespace cli
