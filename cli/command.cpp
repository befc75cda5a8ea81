/*
 * Provides what the subcommands share: reading the command line, reporting problems, opening an
 * archive and finishing output. A command parses its options first, then opens its archive through
 * OpenArchive, which reads a regular file in place and holds other input in memory, and closes its
 * output last so that late write errors still count. The functions that print a message flush
 * standard output first and return the exit status, so a caller can report and return in one
 * statement. Steps that return an int give 0 to go on, except parseOptions, which gives kGoOn.
 */
#include "cli/command.h"

#include "cli/card_errors.h"
#include "common/json.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace cli {

// --- errors ---

int usageError(const char *command, const std::string &problem, const char *what) {
    fflush(stdout);
    // With `what` the text ends in the quoted argument, as in: unknown option '--foo'. A null
    // `what` leaves the quotes out.
    if (what)
        fprintf(stderr, "%s: %s '%s'\n", kCommandName, problem.c_str(), what);
    else
        fprintf(stderr, "%s: %s\n", kCommandName, problem.c_str());
    // A null command means that no subcommand is known, so the hint points at the general help.
    if (command)
        fprintf(stderr, "Try '%s %s --help'.\n", kCommandName, command);
    else
        fprintf(stderr, "Try '%s --help'.\n", kCommandName);
    return kExitUsage;
}

int failure(const std::string &message) {
    // Standard output first, as for the library's warnings and errors.
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", kCommandName, message.c_str());
    return kExitFailure;
}

// The name goes through messageName, so a line break in a file name cannot split the message in
// two.
int fileFailure(const std::string &name, const std::string &message) {
    return failure(messageName(name) + ": " + message);
}

// The prefix brings its own separator, which is why the format puts nothing between it and the
// message.
int archiveFailure(const std::string &message) {
    fflush(stdout);
    fprintf(stderr, "%s%s\n", archivePrefix().c_str(), message.c_str());
    return kExitFailure;
}

// Takes the error number as an argument because later calls can change errno: the caller saves it
// right after the call that failed.
int writeFailure(const std::string &name, int errorNumber) {
    return fileFailure(name, std::string("cannot write: ") + strerror(errorNumber));
}

// Makes a path printable on one line. A line feed becomes \x0A, and a backslash is doubled so that
// it cannot be mistaken for the start of an escape. Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 names readable.
std::string messageName(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (char c : path) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for less
        // than 0x20; as an unsigned byte it does not.
        byte b = (byte)c;
        if (b == '\\') {
            text += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            text += "\\x";
            text += kHex[b >> 4];
            text += kHex[b & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

// --- options ---

bool ParsedOptions::isSet(char key) const {
    for (const Given &given : _given)
        if (given.key == key)
            return true;
    return false;
}

// Null means that the option was not given. An option that takes no value is stored with an empty
// string, so the two cases stay apart.
const char *ParsedOptions::value(char key) const {
    // The last one given wins, as getopt's callers make it.
    for (auto given = _given.rbegin(); given != _given.rend(); ++given)
        if (given->key == key)
            return given->value;
    return nullptr;
}

// Every value given for a repeatable option, in command-line order; empty when the option is
// absent.
std::vector<const char *> ParsedOptions::values(char key) const {
    std::vector<const char *> values;
    for (const Given &given : _given)
        if (given.key == key)
            values.push_back(given.value);
    return values;
}

namespace {

// Help that does not reach standard output is a failure like any other output.
int printUsage(const char *usage) {
    fputs(usage, stdout);
    return closeOutput(stdout, nullptr) == 0 ? kExitSuccess : kExitFailure;
}

// The key also identifies options that have no short form, so a match on the letter alone is not
// enough: an option with key 'M' and only a long name must not be reachable as -M.
const AcceptedOption *findShort(const std::vector<AcceptedOption> &accepted, char letter) {
    for (const AcceptedOption &option : accepted)
        if (option.hasShortForm && option.key == letter)
            return &option;
    return nullptr;
}

// The whole name must match; abbreviations are not accepted.
const AcceptedOption *findLong(const std::vector<AcceptedOption> &accepted, const std::string &name) {
    for (const AcceptedOption &option : accepted)
        if (option.longName && name == option.longName)
            return &option;
    return nullptr;
}

} // namespace

// Sorts the arguments into options and operands, which may be mixed in any order. Returns kGoOn,
// or the status to exit with after help or a usage error, when `parsed` may be only partly filled.
// The stored values and operands point into argv or at literals, so argv must outlive `parsed`.
int parseOptions(int argc, char **argv, const std::vector<AcceptedOption> &accepted, const char *usage,
                 ParsedOptions &parsed) {
    const char *command = argv[0];
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" is an operand, as it stands for standard input. After "--" everything is an
        // operand, even if it begins with a dash.
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }

        if (arg[1] == '-') {
            // --name, or --name=value for an option that takes one.
            const char *equals = strchr(arg, '=');
            // The split is at the first '=': "--output=a=b" gives the name "output" and the value
            // "a=b".
            const std::string name = equals ? std::string(arg + 2, equals) : std::string(arg + 2);
            const std::string spelling = "--" + name;
            if (name == "help") {
                if (equals)
                    return usageError(command, "option --help takes no value");
                return printUsage(usage);
            }
            const AcceptedOption *found = findLong(accepted, name);
            if (!found)
                return usageError(command, "unknown option", spelling.c_str());
            const char *value = "";
            if (found->valueName) {
                if (equals) {
                    // "--output=" gives an empty value rather than taking the next argument;
                    // refusing an empty one is up to the command.
                    value = equals + 1;
                } else if (i + 1 < argc) {
                    // The next argument is taken as the value even if it begins with a dash, and
                    // stepping i keeps it from being read again as an option or operand.
                    value = argv[++i];
                } else {
                    return usageError(command, "option " + spelling + " needs a " + found->valueName);
                }
            } else if (equals) {
                return usageError(command, "option " + spelling + " takes no value");
            }
            parsed._given.push_back({found->key, value});
            continue;
        }

        // One letter or several grouped (-vf); a letter that takes a value takes the rest of the
        // argument (-Tsvg, -ofile) or else the next one (-vo DIR).
        for (const char *letter = arg + 1; *letter; letter++) {
            // Help ends the run at once: arguments after it are not checked, while an error before
            // it has already returned.
            if (*letter == 'h') {
                return printUsage(usage);
            }
            const AcceptedOption *found = findShort(accepted, *letter);
            if (!found)
                return usageError(command, "unknown option", (std::string("-") + *letter).c_str());
            if (!found->valueName) {
                parsed._given.push_back({found->key, ""});
                continue;
            }
            const char *value = letter + 1;
            if (*value == '\0') {
                if (i + 1 >= argc)
                    return usageError(command,
                                      std::string("option -") + *letter + " needs a " + found->valueName);
                value = argv[++i];
            }
            parsed._given.push_back({found->key, value});
            // The value used up the rest of this argument, so its characters must not be read as
            // further option letters.
            break;
        }
    }
    return kGoOn;
}

// A null output turns the trace off.
void showTrace(bool verbose) {
    setDebugOutput(verbose ? stderr : nullptr);
}

// --- tags and names ---

bool unescapeBytes(const char *text, std::string &bytes) {
    bytes.clear();
    for (const char *p = text; *p; p++) {
        if (*p != '\\') {
            bytes += *p;
        } else if (p[1] == '\\') {
            bytes += '\\';
            p++;
        } else if (p[1] == 'x' && hexDigit(p[2]) >= 0 && hexDigit(p[3]) >= 0) {
            // For \x2F this gives 2 * 16 + 15 = 47, the character '/'. Skipping three here and one
            // in the loop header passes all four characters of the escape.
            bytes += (char)(hexDigit(p[2]) * 16 + hexDigit(p[3]));
            p += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Packs the bytes with the first one highest and fills a short tag with zero bytes: "AB" gives
// 0x41420000. A bad escape returns false and leaves `tag` untouched.
bool parseTag(const char *text, uint32 &tag) {
    std::string bytes;
    if (!unescapeBytes(text, bytes))
        return false;
    tag = 0;
    for (size_t i = 0; i < 4; i++)
        tag = (tag << 8) | (i < bytes.size() ? (byte)bytes[i] : 0);
    return true;
}

int badTag(const char *command, const char *text) {
    return usageError(command,
                      std::string("TAG '") + text + "' has a backslash that is neither \\\\ nor \\xHH");
}

// A slash would split the name into a folder and a file, so it is written as an escape that
// unescapeBytes can read back.
std::string tagFileName(uint32 tag) {
    std::string escaped = escapeTag(tag);
    std::string name;
    for (char c : escaped) {
        if (c == '/')
            name += "\\x2F";
        else
            name += c;
    }
    return name;
}

// Accepts plain decimal digits from 0 to 65535 and sets `id` only on success. The first character
// is checked here because strtoul would also take leading blanks and a sign.
bool parseId(const char *text, uint16 &id) {
    if (*text < '0' || *text > '9')
        return false;
    // strtoul reports overflow through errno and does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    // "12a" fails because parsing stops before the end of the text, and 65536 fails because it
    // does not fit a uint16.
    if (errno != 0 || *end != '\0' || value > 0xFFFF)
        return false;
    id = (uint16)value;
    return true;
}

// --- archives ---

void ByteBlock::clear() {
    // The block grows through realloc, so it is released with free, which accepts null. Resetting
    // the fields lets the block be filled again.
    free(_data);
    _data = nullptr;
    _size = 0;
    _capacity = 0;
}

// Compares identity, size and modification time down to the nanosecond, so a replaced file is
// noticed as well as a rewritten one.
bool sameFileState(const struct stat &before, const struct stat &after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Reads from the handle's current position to its end and returns 0, or kExitFailure after a
// message. What `data` held before is dropped.
int readWhole(FILE *handle, const char *name, uint32 limit, ByteBlock &data) {
    const size_t kChunk = size_t(64) * 1024;
    // One byte more than the limit tells a file of exactly `limit` bytes from a longer one.
    const size_t most = (size_t)limit + 1;
    data.clear();
    struct stat info;
    size_t first = kChunk;
    const bool regular = fstat(fileno(handle), &info) == 0 && S_ISREG(info.st_mode);
    // The extra byte lets the first read fall short and so show the end of the file without
    // growing the block: a file of 1000 bytes gets room for 1001, and fread returns 1000.
    if (regular && info.st_size > 0)
        first = (uint64)info.st_size < most ? (size_t)info.st_size + 1 : most;
    for (;;) {
        if (data._size == data._capacity) {
            // Growth is a sixteenth of the block but at least 64 KiB, so a block of 16 MiB grows
            // by 1 MiB. The cap below holds the capacity to one byte over the limit.
            size_t grow = data._capacity == 0 ? first : std::max(data._capacity / 16, kChunk);
            size_t capacity = std::min(data._capacity + grow, most);
            // Kept in a separate pointer because a failed realloc leaves the old block allocated,
            // and clear() still has to free it.
            byte *grown = (byte *)realloc(data._data, capacity);
            if (!grown) {
                data.clear();
                return fileFailure(name, "not enough memory to read it");
            }
            data._data = grown;
            data._capacity = capacity;
        }
        const size_t want = data._capacity - data._size;
        const size_t got = fread(data._data + data._size, 1, want, handle);
        data._size += got;
        // This test also keeps the loop moving: a block filled to its greatest capacity holds more
        // than the limit and returns here, so the next pass can always grow a full block.
        if (data._size > limit) {
            data.clear();
            return fileFailure(name, "holds more than " + std::to_string(limit) +
                                         " bytes, the most an archive read into memory may have");
        }
        // fread falls short both at the end of the file and on an error; only ferror tells them
        // apart.
        if (got < want) {
            if (ferror(handle))
                return fileFailure(name, std::string("cannot read: ") + strerror(errno));
            // A file that another program cuts or rewrites meanwhile would be taken whole as it
            // was at no one time.
            struct stat now;
            if (regular && (fstat(fileno(handle), &now) != 0 || !sameFileState(info, now))) {
                data.clear();
                return fileFailure(name, "the file changed while it was read");
            }
            return 0;
        }
    }
}

OpenArchive::~OpenArchive() {
    // The archive goes first because its stream may read through the descriptor that the handle
    // owns. Standard input is read without setting _handle, so it is not closed here.
    _archive.reset();
    if (_handle)
        fclose(_handle);
    setMessageArchive("");
}

// Returns 0 with the archive ready, or kExitFailure after a message. The archive's name is set
// before any reading, so that messages raised on the way can name it.
int OpenArchive::open(const char *path, CutReport cutReport) {
    Common::SeekableReadStream *stream = nullptr;
    if (strcmp(path, "-") == 0) {
        _name = "standard input";
        setMessageArchive(_name);
        // A regular file redirected to standard input, read from its start, is read in place as a
        // named file is, rather than held whole in memory; a pipe, a FIFO or a device cannot be.
        struct stat info;
        // Input whose position has already moved, for instance because an earlier program read
        // part of it, is read from there into memory instead.
        if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
            lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
            _fd = STDIN_FILENO;
            stream = new PositionedFile(_fd, (uint64)info.st_size, _name);
        } else {
            if (int status = readWhole(stdin, _name.c_str(), kMaxArchiveInMemory, _data))
                return status;
            // The cast loses nothing, as readWhole refuses input above its uint32 limit.
            stream = new Common::MemoryReadStream(_data.data(), (uint32)_data.size());
            _inMemory = true;
        }
    } else {
        _name = path;
        setMessageArchive(messageName(_name));
        _handle = fopen(path, "rb");
        if (!_handle)
            return fileFailure(_name, strerror(errno));
        // A folder opens for reading here, but reads from it fail: say so rather than "no layout".
        struct stat info;
        // Asks the open handle rather than the path, so the answer is about the very file that
        // will be read even if the path is replaced meanwhile.
        if (fstat(fileno(_handle), &info) != 0)
            return fileFailure(_name, strerror(errno));
        if (S_ISDIR(info.st_mode))
            return fileFailure(_name, strerror(EISDIR));
        if (!S_ISREG(info.st_mode)) {
            // A FIFO or a device cannot seek: read it whole, as standard input is.
            if (int status = readWhole(_handle, path, kMaxArchiveInMemory, _data))
                return status;
            stream = new Common::MemoryReadStream(_data.data(), (uint32)_data.size());
            _inMemory = true;
        } else {
            // Read with pread at the stream's own position; the handle only holds the descriptor.
            _fd = fileno(_handle);
            stream = new PositionedFile(_fd, (uint64)info.st_size, _name);
        }
    }

    // A damaged archive among several stops only itself: error() writes its line and unwinds, and
    // the reader, which owned the stream from the moment it began, has deleted it.
    if (!runCatchingErrors([&] { _archive.reset(createArchive(stream)); }))
        return kExitFailure;
    // No archive and no error means that no reader took the stream over, so it still has to be
    // deleted here.
    if (!_archive) {
        delete stream;
        return fileFailure(_name, "not a Mohawk archive of any known layout");
    }
    _stream = stream;
    // Must be set before reportMissingBytes, which measures the resources against it.
    _fileSize = _archive->extent().streamSize;
    if (cutReport == CutReport::kOnce)
        reportMissingBytes();
    // A cut archive still opens with 0, as its remaining resources can be read; the finding is
    // kept in _damaged for the command's exit status.
    return 0;
}

// How many bytes of the window the file really holds. In a file of 1000 bytes, a window at 900
// with length 300 holds 100. A window that begins at or past the end gives 0 before the unsigned
// subtraction could wrap.
uint64 OpenArchive::bytesHeld(const Common::SeekableSubReadStream &window) const {
    const uint64 begin = window.begin();
    return begin >= _fileSize ? 0 : std::min<uint64>(window.length(), _fileSize - begin);
}

// The leading :: calls the free function; without it the name would mean this method.
std::string OpenArchive::statedLengthShortfall() const {
    return ::statedLengthShortfall(_archive->extent());
}

std::string OpenArchive::directoryShortfall() const {
    return ::directoryShortfall(_archive->extent());
}

// Reports at most one problem, trying the stated length, the directory, resources past the end of
// the file and then resources past the reachable range. Only when none applies does it return
// before marking the archive as damaged.
void OpenArchive::reportMissingBytes() {
    std::string problem = statedLengthShortfall();
    if (problem.empty())
        problem = directoryShortfall();
    if (!problem.empty())
        fileFailure(_name, problem);
    else if (uint32 pastEnd = _archive->countResourcesPastEnd(_fileSize))
        fileFailure(_name, resourcesPastEnd(pastEnd));
    else if (uint32 unreachable = _fileSize > kReachable ? _archive->countResourcesPastEnd(kReachable) : 0)
        fileFailure(_name, std::to_string(unreachable) +
                               (unreachable == 1 ? " resource lies past 2 GiB, where it cannot be read"
                                                 : " resources lie past 2 GiB, where they cannot be read"));
    else
        return;
    _damaged = true;
}

// Leaves an object and its array open for the caller to add one element per archive;
// finishArchivesOutput closes both in reverse order.
std::unique_ptr<JsonWriter> beginArchivesDocument() {
    auto json = std::make_unique<JsonWriter>(stdout);
    json->beginObject();
    json->key("archives");
    json->beginArray();
    return json;
}

// A null `json` means text output, with no document to close. The caller's status is passed on
// unless the output itself fails, which turns even a success into a failure.
int finishArchivesOutput(JsonWriter *json, int status) {
    if (json) {
        json->endArray();
        json->endObject();
        json->finish();
    }
    return closeOutput(stdout, nullptr) == 0 ? status : kExitFailure;
}

// --- outputs ---

std::string outputName(const char *path) {
    // Callers that write to standard output may pass a null path as well as "-".
    if (!path || strcmp(path, "-") == 0)
        return "standard output";
    return path;
}

int closeOutput(FILE *out, const char *path) {
    // The stream's error flag remembers an earlier failed write, which the flush below might not
    // report again.
    bool written = !ferror(out);
    int writeErrno = errno;
    if (fflush(out) != 0) {
        written = false;
        writeErrno = errno;
    }
    // Standard output is flushed but left open. Another file is closed even after a failure, to
    // release it, and the error found first is the one reported.
    if (out != stdout && fclose(out) != 0 && written) {
        written = false;
        writeErrno = errno;
    }
    if (!written)
        return writeFailure(outputName(path), writeErrno);
    return 0;
}

bool pathExists(const std::string &path) {
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &info) == 0;
}

// Returns the number of bytes copied, which is below the window's length when its data ends early,
// or -1 when a write fails. The caller then reads errno, so nothing may come between the failed
// fwrite and the return.
int64 copyWindow(Common::SeekableSubReadStream &window, FILE *out) {
    const uint32 kCopyChunkSize = 64 * 1024;
    std::vector<byte> buffer(kCopyChunkSize);
    int64 copied = 0;
    for (;;) {
        uint32 n = window.read(buffer.data(), kCopyChunkSize);
        if (n == 0)
            break;
        if (fwrite(buffer.data(), 1, n, out) != n)
            return -1;
        copied += n;
    }
    return copied;
}

// Copies one part without committing the output, so that several parts can go into one file.
// Returns 0, or a failure status; `endedEarly` is true only when the source fell short, which lets
// the caller tell that from a failed write.
int copyPart(Common::SeekableSubReadStream &window, const std::string &label, OutputFile &out,
             bool &endedEarly) {
    endedEarly = false;
    const int64 expected = window.length();
    const int64 copied = copyWindow(window, out.file());
    if (copied < 0)
        return out.fail(errno);
    if (copied == expected)
        return 0;
    endedEarly = true;
    // Standard output keeps what it was given; a file held in part is never made.
    if (out.file() == stdout) {
        if (out.commit() != 0)
            return kExitFailure;
    } else {
        out.discard();
    }
    return archiveFailure(endsEarly(label, (uint64)copied, (uint64)expected));
}

int writeWindow(Common::SeekableSubReadStream &window, const std::string &label, OutputFile &out,
                bool &endedEarly) {
    // A short or failed copy has already been dealt with by copyPart, so the commit is reached
    // only for a complete window.
    if (int status = copyPart(window, label, out, endedEarly))
        return status;
    return out.commit();
}

} // namespace cli
