// mohawk-resources: lists the resources of an archive of any known layout, or writes the bytes of
// one of them to standard output or to a new file.
//
// Exit status: 0 on success, 1 when the archive or the resource cannot be had (or the output cannot
// be written), 2 for wrong usage. Messages go to standard error, prefixed with the command name.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tool/tag_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kCommandName[] = "mohawk-resources";

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Resources are copied through a buffer of this size, whatever their length.
const uint32 kCopyChunkSize = 64 * 1024;

void printUsage(FILE *out) {
    fprintf(out,
            "Usage: %1$s list [-v] ARCHIVE\n"
            "       %1$s extract [-v] ARCHIVE TAG ID [-o FILE]\n"
            "       %1$s --help | --version\n"
            "\n"
            "Lists the resources of a Mohawk archive (MHWK, Old Mohawk or CSWorld Deluxe layout),\n"
            "or writes the bytes of one resource to standard output or to FILE.\n"
            "\n"
            "  -v         show the archive's directory trace on standard error\n"
            "  -o FILE    write the resource to FILE, which must not exist yet\n"
            "  --help     show this help and exit\n"
            "  --version  show the version and exit\n"
            "\n"
            "TAG is taken from the first four characters of its argument, case included.\n"
            "ID is a number from 0 to 65535.\n",
            kCommandName);
}

int usageError(const char *problem, const char *what = nullptr) {
    if (what)
        fprintf(stderr, "%s: %s '%s'\n", kCommandName, problem, what);
    else
        fprintf(stderr, "%s: %s\n", kCommandName, problem);
    fprintf(stderr, "Try '%s --help'.\n", kCommandName);
    return kExitUsage;
}

int failure(const std::string &message) {
    fprintf(stderr, "%s: %s\n", kCommandName, message.c_str());
    return kExitFailure;
}

bool parseId(const char *text, uint16 &id) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFF)
        return false;
    id = (uint16)value;
    return true;
}

// The archive file and the reader over it. The reader owns the Common::File; the FILE handle is
// closed here once the reader is gone.
class OpenArchive {
public:
    ~OpenArchive() {
        _archive.reset();
        if (_handle)
            fclose(_handle);
    }

    // Returns 0, or the exit status after a message.
    int open(const char *path) {
        _handle = fopen(path, "rb");
        if (!_handle)
            return failure(std::string("cannot open '") + path + "': " + strerror(errno));
        // A folder opens for reading here, but reads from it fail: say so rather than "no layout".
        struct stat info;
        if (fstat(fileno(_handle), &info) == 0 && S_ISDIR(info.st_mode))
            return failure(std::string("cannot open '") + path + "': " + strerror(EISDIR));

        std::unique_ptr<Common::File> file(new Common::File(_handle));
        _archive.reset(createArchive(file.get()));
        if (!_archive)
            return failure(std::string("'") + path + "' is not a Mohawk archive of any known layout");
        (void)file.release(); // now the archive's
        return 0;
    }

    MohawkArchive &archive() { return *_archive; }

private:
    FILE *_handle = nullptr;
    std::unique_ptr<MohawkArchive> _archive;
};

int listResources(const char *path) {
    OpenArchive open;
    if (int status = open.open(path))
        return status;

    printf("Layout: %s\n", layoutName(open.archive().layout()));
    printf("%-4s  %5s  %10s  %-5s  %s\n", "TAG", "ID", "SIZE", "FLAGS", "NAME");
    uint64 count = 0;
    uint64 totalSize = 0;
    for (;;) {
        ResourceHolder resource(open.archive().getNextResource());
        const ResourceEntry &entry = resource.entry();
        if (!entry.stream)
            break;
        uint32 size = (uint32)entry.stream->size();
        printf("%-4s  %5u  %10u  %02x", tagToString(entry.tag).c_str(), entry.id, size, entry.flags);
        if (!entry.name.isEmpty())
            printf("     %s", entry.name.c_str());
        printf("\n");
        count++;
        totalSize += size;
    }
    printf("%llu %s, %llu %s\n", (unsigned long long)count, count == 1 ? "resource" : "resources",
           (unsigned long long)totalSize, totalSize == 1 ? "byte" : "bytes");
    // A listing that did not reach standard output (a full disk, a closed pipe) is a failure, as
    // it is for an extracted resource.
    if (fflush(stdout) != 0 || ferror(stdout))
        return failure(std::string("cannot write 'standard output': ") + strerror(errno));
    return kExitSuccess;
}

// Writes the whole window to out; returns the number of bytes it held, or -1 when a write failed.
int64 copyResource(Common::SeekableSubReadStream &stream, FILE *out) {
    std::vector<byte> buffer(kCopyChunkSize);
    int64 copied = 0;
    for (;;) {
        uint32 n = stream.read(buffer.data(), kCopyChunkSize);
        if (n == 0)
            break;
        if (fwrite(buffer.data(), 1, n, out) != n)
            return -1;
        copied += n;
    }
    return copied;
}

int extractResource(const char *path, const char *tagText, const char *idText, const char *outputPath) {
    uint16 id = 0;
    if (!parseId(idText, id))
        return usageError("ID must be a number from 0 to 65535, not", idText);
    uint32 tag = tagFromText(tagText);

    OpenArchive open;
    if (int status = open.open(path))
        return status;
    ResourceHolder resource(open.archive().getResource(tag, id));
    if (!resource)
        return failure(std::string("no '") + tagToString(tag).c_str() + "' resource with id " +
                       std::to_string(id) + " in '" + path + "'");

    FILE *out = stdout;
    if (outputPath) {
        // "x": created here or not at all, so an existing file is never overwritten.
        out = fopen(outputPath, "wbx");
        if (!out) {
            if (errno == EEXIST)
                return failure(std::string("'") + outputPath + "' already exists; not overwriting it");
            return failure(std::string("cannot create '") + outputPath + "': " + strerror(errno));
        }
    }

    int64 expected = resource.stream()->size();
    int64 copied = copyResource(*resource.stream(), out);
    int writeErrno = errno;
    bool closed = outputPath ? fclose(out) == 0 : fflush(out) == 0;
    if (copied < 0 || !closed) {
        if (outputPath)
            remove(outputPath);
        return failure(std::string("cannot write '") + (outputPath ? outputPath : "standard output") +
                       "': " + strerror(copied < 0 ? writeErrno : errno));
    }
    if (copied != expected) {
        if (outputPath)
            remove(outputPath);
        return failure(std::string("resource '") + tagToString(tag).c_str() + "' " + std::to_string(id) +
                       " ends early: the archive holds " + std::to_string(copied) + " of its " +
                       std::to_string(expected) + " bytes");
    }
    return kExitSuccess;
}

} // namespace

int main(int argc, char **argv) {
    setDiagnosticPrefix("mohawk-resources: ");
    if (argc < 2)
        return usageError("no command given");

    std::string command = argv[1];
    if (command == "--help") {
        printUsage(stdout);
        return kExitSuccess;
    }
    if (command == "--version") {
        printf("%s %s\n", kCommandName, MOHAWK_VERSION);
        return kExitSuccess;
    }
    if (command != "list" && command != "extract")
        return usageError("unknown command", argv[1]);

    bool verbose = false;
    const char *outputPath = nullptr;
    std::vector<const char *> operands;
    bool optionsEnded = false;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            operands.push_back(arg);
        } else if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (strcmp(arg, "-v") == 0) {
            verbose = true;
        } else if (strcmp(arg, "-o") == 0 && command == "extract") {
            if (i + 1 >= argc)
                return usageError("option -o needs a FILE");
            if (outputPath)
                return usageError("option -o given twice");
            outputPath = argv[++i];
        } else if (strcmp(arg, "--help") == 0) {
            printUsage(stdout);
            return kExitSuccess;
        } else {
            return usageError("unknown option", arg);
        }
    }
    if (!verbose)
        setDebugOutput(nullptr);

    if (command == "list") {
        if (operands.size() != 1)
            return usageError("list takes one ARCHIVE");
        return listResources(operands[0]);
    }
    if (operands.size() != 3)
        return usageError("extract takes ARCHIVE TAG ID");
    return extractResource(operands[0], operands[1], operands[2], outputPath);
}
