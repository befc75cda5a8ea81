// mohawk replace: a new archive with the data of some resources replaced, everything else kept.

#include "cli/assemble.h"
#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/packing.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "io/positioned_file.h"
#include "tool/name_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cli {

const char kReplaceUsage[] = "Usage: mohawk replace [-vf] ARCHIVE -o NEW TAG ID FILE [TAG ID FILE]...\n"
                             "       mohawk replace [-vf] ARCHIVE -o NEW --from DIR\n"
                             "       mohawk replace [-vf] ARCHIVE -o NEW --scripts JSON\n"
                             "       mohawk replace [-vf] ARCHIVE -o NEW --text DIR|TEXT...\n"
                             "\n"
                             "Writes the archive NEW: ARCHIVE with the data of resource TAG ID replaced by\n"
                             "the bytes of FILE, or by each file of DIR (a folder in the form 'mohawk\n"
                             "extract -d' writes) for the tag and id of its row. Layout, directory order,\n"
                             "names, flags and the other resources are kept; with nothing to replace, NEW\n"
                             "is a copy of ARCHIVE. NEW is written under a temporary name, read back, and\n"
                             "renamed when complete; an existing file is replaced only with -f.\n"
                             "\n"
                             "  -o, --output NEW    the archive to write\n"
                             "      --from DIR      replace the resources of the files of DIR\n"
                             "      --scripts JSON  replace the CARD and HSPT resources by those that the\n"
                             "                      document JSON of 'mohawk scripts --json' holds\n"
                             "      --text          replace the CARD and HSPT resources by those that the\n"
                             "                      scripts text of each TEXT compiles to ('mohawk\n"
                             "                      compile'); DIR stands for its card-<ID>.txt files\n"
                             "  -f, --force         replace NEW if it exists\n"
                             "  -v, --verbose       show the archive's directory trace on standard error\n"
                             "  -h, --help          show this help and exit\n"
                             "\n"
                             "TAG is taken from its first four bytes, case included; \\xHH stands for any\n"
                             "byte and \\\\ for a backslash. ID is a number from 0 to 65535.\n";

namespace {

const AcceptedOption kOutputOption = {'o', true, "output", "NEW"};
const AcceptedOption kFromOption = {'R', false, "from", "DIR"};
const AcceptedOption kScriptsOption = {'S', false, "scripts", "JSON"};
const AcceptedOption kTextOption = {'T', false, "text", nullptr};

// The bytes of a copy that are not copied file to file are read and written, and all of them read
// back, in blocks of this size.
const size_t kCopyBlock = (size_t)1024 * 1024;

// With nothing to replace, the new archive is the input's bytes: copied file to file where the
// system can (read and written in blocks where it cannot, and from memory for standard input), read
// back and compared with the input, then renamed into place.
int copyArchive(OpenArchive &open, const std::string &outputPath, bool replace) {
    const ByteBlock *memory = open.bytesInMemory();
    const PositionedFile *file = memory ? nullptr : dynamic_cast<const PositionedFile *>(open.stream());
    if (!memory && !file)
        return fileFailure(open.name(), "cannot read: " + std::string(strerror(EIO)));
    const uint64 total = memory ? memory->size() : file->byteSize();
    // Throws a ReadFailure where the file no longer holds the bytes it held at open.
    const auto readInput = [&](uint64 at, byte *buffer, size_t size) {
        if (memory)
            memcpy(buffer, memory->data() + at, size);
        else
            file->readAt(at, buffer, size);
    };

    reportFileSizeLimit();
    OutputFile out;
    if (int status = openArchiveOutput(out, outputPath, replace))
        return status;
    const int fd = fileno(out.file());
    std::vector<byte> block((size_t)std::min<uint64>(kCopyBlock, total)), again(block.size());
    uint64 at = memory ? 0 : copyFileBytes(open.descriptor(), 0, fd, total);
    for (; at < total;) {
        const size_t n = (size_t)std::min<uint64>(kCopyBlock, total - at);
        readInput(at, block.data(), n);
        if (fwrite(block.data(), 1, n, out.file()) != n)
            return out.fail(errno);
        at += n;
    }
    if (fflush(out.file()) != 0)
        return out.fail(errno);

    struct stat info;
    if (fstat(fd, &info) != 0)
        return out.fail(errno);
    bool same = (uint64)info.st_size == total;
    const PositionedFile written(fd, total, out.name());
    for (at = 0; same && at < total;) {
        const size_t n = (size_t)std::min<uint64>(kCopyBlock, total - at);
        readInput(at, block.data(), n);
        written.readAt(at, again.data(), n);
        same = memcmp(block.data(), again.data(), n) == 0;
        at += n;
    }
    if (!same) {
        out.discard();
        return fileFailure(out.name(), "cannot write: the copy does not read back as the archive");
    }
    return out.commit();
}

struct Replacement {
    std::string path;
    uint32 size;
    std::string given;                        // where it was asked for, for messages
    const std::vector<byte> *bytes = nullptr; // assembled from --scripts, in place of the file
    const IndexRow *row = nullptr;            // the index row of --from that names it
};

// The name lists of a --scripts document must be the archive's: the new archive keeps its NAME
// resources, so a name added or renamed in the document would be lost without a word (a command
// that names a new variable would print as var_4). Returns 0, or kExitFailure after a message.
int refuseEditedNames(const char *document, const AssembledNames &names, MohawkArchive &archive) {
    for (const AssembledNames::List &list : names.given()) {
        const std::vector<std::string> &given = *list.names;
        NameList held;
        {
            const MessagesSilenced quiet; // loading them for the scripts said what is wrong with them
            held = loadNameList(&archive, list.id);
        }
        std::string difference;
        size_t i = 0;
        // The document gives each byte of a name as the character of that number.
        std::string bytes;
        while (i < given.size() && i < held.size() && nameBytes(given[i], bytes) &&
               bytes == std::string(held[i].c_str(), held[i].size()))
            i++;
        if (i < given.size() && i < held.size())
            difference = "[" + std::to_string(i) + "]: '" + escapeBytes(given[i].data(), given[i].size()) +
                         "', and the archive's 'NAME' " + std::to_string(list.id) + " has '" +
                         escapeBytes(held[i].c_str(), held[i].size()) + "' there";
        else if (given.size() != held.size())
            difference = ": " + std::to_string(given.size()) + " names, and the archive's 'NAME' " +
                         std::to_string(list.id) + " has " + std::to_string(held.size());
        if (!difference.empty())
            return fileFailure(document, std::string("archive.") + list.member + difference +
                                             "; replace keeps the archive's name lists");
    }
    return 0;
}

std::string hexByte(uint8 value) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[value >> 4], kDigits[value & 15]};
}

// A row of --from that states a name or flags other than the archive's resource has is refused:
// replace keeps the archive's, and an edit of the index must not be lost without a word. In MHWK
// the low three bits of the flags are size bits, which the writer sets from the size.
int refuseEditedRow(const std::string &indexPath, const IndexRow &row, const ResourceEntry &entry,
                    ArchiveLayout layout) {
    const uint8 sizeBits = layout == ArchiveLayout::kMohawk ? 0x07 : 0x00;
    std::string edited;
    if (row.name != std::string(entry.name.c_str(), entry.name.size()))
        edited = "the name '" + escapeBytes(row.name.data(), row.name.size()) + "', and the archive's is '" +
                 escapeBytes(entry.name.c_str(), entry.name.size()) + "'";
    else if ((row.flags & ~sizeBits) != (entry.flags & ~sizeBits))
        edited = "the flags " + hexByte(row.flags) + ", and the archive's are " + hexByte(entry.flags);
    if (edited.empty())
        return 0;
    return fileFailure(
        indexPath, "line " + std::to_string(row.line) + ": " + resourceLabel(row.tag, row.id) + " has " +
                       edited + "; replace keeps the archive's names and flags (pack writes the folder's)");
}

// Whether the file of a --from row for NAME 3 or 4 holds the names the archive's resource holds:
// the archive's resource then stays as it is, byte for byte, so that assembling a document whose name
// lists were not edited changes nothing however the archive stored its names (shared offsets, its own
// second table). The file is opened as readNameListFile opens it, never through a link nor waiting on
// a FIFO; one that cannot be read so is read again, and reported, as the other sources are, and one
// larger than any name list assemble writes is taken as it is.
bool holdsArchiveNames(const Replacement &replacement, MohawkArchive &archive, const ResourceEntry &entry) {
    if (entry.tag != kTagNAME || (entry.id != kExternalCommandNamesId && entry.id != kVariableNamesId))
        return false;
    std::vector<byte> bytes;
    if (!readNameListFile(replacement.path, bytes) || bytes.size() != replacement.size)
        return false;
    NameList held;
    {
        const MessagesSilenced quiet; // the scripts' loading says what is wrong with the lists
        held = loadNameList(&archive, (uint16)entry.id);
    }
    const std::vector<std::string> names = decodeNameList(bytes);
    if (names.size() != held.size())
        return false;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] != std::string(held[i].c_str(), held[i].size()))
            return false;
    return true;
}

} // namespace

int cmd_replace(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(
        argc, argv, {kVerboseOption, kOutputOption, kFromOption, kScriptsOption, kTextOption, kForceOption},
        kReplaceUsage, options);
    if (status != kGoOn)
        return status;
    // With --text, the operands after ARCHIVE are the texts.
    const bool text = options.isSet('T');
    if (text && options.operands.size() < 2)
        return usageError(argv[0], "replace --text takes ARCHIVE, then one TEXT or more");
    if (options.operands.empty() || (!text && (options.operands.size() - 1) % 3 != 0))
        return usageError(argv[0], "replace takes ARCHIVE, then TAG ID FILE for each resource");
    const char *output = options.value('o');
    if (!output)
        return usageError(argv[0], "replace needs -o NEW");
    if (*output == '\0' || strcmp(output, "-") == 0)
        return usageError(argv[0], "NEW must name a file (the archive is read back before it is kept), not",
                          output);

    // What replaces what, checked before the archive is opened.
    std::map<std::pair<uint32, uint16>, Replacement> replacements;
    for (size_t i = 1; !text && i < options.operands.size(); i += 3) {
        uint32 tag = 0;
        if (!parseTag(options.operands[i], tag))
            return badTag(argv[0], options.operands[i]);
        uint16 id = 0;
        if (!parseId(options.operands[i + 1], id))
            return usageError(argv[0], "ID must be a number from 0 to 65535, not", options.operands[i + 1]);
        const std::string path = options.operands[i + 2];
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return fileFailure(path, strerror(errno));
        if (!S_ISREG(info.st_mode) || (uint64)info.st_size > 0x7FFFFFFF)
            return fileFailure(path, "not a regular file of at most 2147483647 bytes");
        if (!replacements
                 .emplace(std::make_pair(tag, id), Replacement{path, (uint32)info.st_size, messageName(path)})
                 .second)
            return usageError(argv[0], resourceLabel(tag, id) + " is given more than once");
    }
    std::vector<IndexRow> rows;
    std::string indexPath;
    if (const char *folder = options.value('R')) {
        if (int read = readFolderIndex(folder, rows, indexPath))
            return read;
        for (const IndexRow &row : rows) {
            const std::string line = "line " + std::to_string(row.line);
            Replacement replacement{row.path, row.size, messageName(indexPath) + " " + line};
            replacement.row = &row;
            if (!replacements.emplace(std::make_pair(row.tag, row.id), replacement).second)
                return fileFailure(indexPath,
                                   line + ": " + resourceLabel(row.tag, row.id) + " is given more than once");
        }
    }

    // The scripts of a JSON document, assembled in memory as `assemble` would write them.
    std::vector<AssembledResource> assembled;
    AssembledNames documentNames;
    if (const char *document = options.value('S')) {
        if (int read = assembleScripts(document, assembled, &documentNames))
            return read;
        for (const AssembledResource &resource : assembled) {
            const std::string given = messageName(document) + " card " + std::to_string(resource.id);
            if (!replacements
                     .emplace(std::make_pair(resource.tag, resource.id),
                              Replacement{"", (uint32)resource.bytes.size(), given, &resource.bytes})
                     .second)
                return fileFailure(document, "card " + std::to_string(resource.id) + ": " +
                                                 resourceLabel(resource.tag, resource.id) +
                                                 " is given more than once");
        }
    }

    showTrace(options.isSet('v'));
    OpenArchive open;
    if (int opened = open.open(options.operands[0]))
        return opened;
    // A cut archive was reported when it was opened: the new one is written from what its bytes give,
    // as any command's output is, and the exit status says it.
    const auto written = [&open](int status) {
        return status == kExitSuccess && open.damaged() ? kExitFailure : status;
    };
    if (const char *document = options.value('S'))
        if (int refused = refuseEditedNames(document, documentNames, open.archive()))
            return refused;
    // The scripts text, compiled in memory as `compile` would write it.
    std::vector<AssembledResource> compiled;
    if (text) {
        const std::vector<const char *> texts(options.operands.begin() + 1, options.operands.end());
        if (int read = compileScriptTexts(open.archive(), texts, compiled))
            return read;
        for (const AssembledResource &resource : compiled) {
            const std::string given = "the text of card " + std::to_string(resource.id);
            if (!replacements
                     .emplace(std::make_pair(resource.tag, resource.id),
                              Replacement{"", (uint32)resource.bytes.size(), given, &resource.bytes})
                     .second)
                return failure(resourceLabel(resource.tag, resource.id) +
                               " is given more than once (also by " + given + ")");
        }
    }
    if (replacements.empty())
        return written(copyArchive(open, output, options.isSet('f')));

    std::vector<ResourceHolder> holders;
    std::map<std::pair<uint32, uint16>, size_t> rowOf;
    for (;;) {
        ResourceHolder resource(open.archive().getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        if (!rowOf.emplace(std::make_pair(entry.tag, (uint16)entry.id), holders.size()).second)
            return archiveFailure("holds " + resourceLabel(entry.tag, entry.id) +
                                  " more than once; a new archive holds each tag and id once");
        holders.push_back(std::move(resource));
    }
    for (const auto &r : replacements) {
        auto held = rowOf.find(r.first);
        if (held == rowOf.end())
            return archiveFailure("no '" + escapeTag(r.first.first) + "' resource with id " +
                                  std::to_string(r.first.second) + " (for " + r.second.given +
                                  "); new resources go through pack");
        if (r.second.row && r.second.row->stated)
            if (int refused = refuseEditedRow(indexPath, *r.second.row, holders[held->second].entry(),
                                              open.archive().layout()))
                return refused;
    }

    FileSources sources;
    CopiedWindows windows;
    windows.fd = open.descriptor();
    std::vector<ResourceToWrite> resources(holders.size());
    for (size_t i = 0; i < holders.size(); i++) {
        const ResourceEntry &entry = holders[i].entry();
        ResourceToWrite &r = resources[i];
        r.tag = entry.tag;
        r.id = (uint16)entry.id;
        r.hasName = !entry.name.isEmpty();
        r.name.assign(entry.name.c_str(), entry.name.size());
        r.flags = entry.flags;
        auto replacement = replacements.find({r.tag, r.id});
        if (replacement != replacements.end() && replacement->second.bytes) {
            r.data.bytes = *replacement->second.bytes;
        } else if (replacement != replacements.end() &&
                   !(replacement->second.row &&
                     holdsArchiveNames(replacement->second, open.archive(), entry))) {
            r.data.stream = sources.add(replacement->second.path, replacement->second.size);
            r.data.size = replacement->second.size;
        } else {
            r.data.stream = entry.stream;
            r.data.size = entry.stream->length();
            if (windows.fd >= 0)
                windows.starts.emplace(entry.stream, entry.stream->begin());
        }
    }
    return written(writeArchiveFile(
        open.archive().layout(), resources, WriteOptions(), output, options.isSet('f'),
        [&](int row, const std::string &what) {
            return archiveFailure(resourceLabel(resources[(size_t)row].tag, resources[(size_t)row].id) + " " +
                                  what + "; nothing written");
        },
        &windows));
}

extern const Subcommand kReplaceCommand = {"replace", cmd_replace, kReplaceUsage,
                                           "write an archive with some resources replaced"};

} // namespace cli
