#ifndef CLI_COMMAND_H
#define CLI_COMMAND_H

// What the subcommands of `mohawk` share: their table, the option parsing, the error reporting, the
// opening of archives and outputs, and the typed and printed form of tags and names.
//
// A subcommand is a function `int cmd_<name>(int argc, char **argv)` in its cli/cmd_<name>.cpp;
// argv[0] is the subcommand's name, the rest its arguments. It returns the exit status: kExitSuccess,
// kExitFailure (something could not be read or written; a message said what) or kExitUsage (wrong usage;
// usageError said what).

#include "cli/output_file.h"
#include "common/types.h"
#include "engines/mohawk/archive.h"
#include "io/positioned_file.h"
#include "scripts/archive_check.h"
#include "tool/tag_text.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

class JsonWriter;

namespace cli {

const char kCommandName[] = "mohawk";

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// A subcommand: its name, its function, its usage text (printed by `mohawk <name> -h` and
// `mohawk help <name>`) and its line of the overview. Each cli/cmd_<name>.cpp defines its entry,
// `extern const Subcommand k<Name>Command`, beside its function and its usage text, and the table of
// cli/subcommands.cpp lists the entries.
struct Subcommand {
    const char *name;
    int (*run)(int argc, char **argv);
    const char *usage;
    const char *summary; // one line for the overview
};
// The subcommands, in the order the overview names them.
const std::vector<Subcommand> &subcommands();
// The entry of `name`, or null.
const Subcommand *findSubcommand(const char *name);
// The usage error for a COMMAND that names no subcommand, with the one it is one edit away from
// ("unknown command 'lsit'; did you mean 'list'?"); `command` as for usageError.
int unknownCommand(const char *command, const char *typed);
// Prints the overview of `mohawk --help` and `mohawk help`, which lists the subcommands; returns the
// exit status.
int printOverview();

// --- errors ---

// "mohawk: <problem>" or "mohawk: <problem> '<what>'", then "Try 'mohawk <command> --help'." (or
// "Try 'mohawk --help'." when command is null), on standard error; returns kExitUsage.
int usageError(const char *command, const std::string &problem, const char *what = nullptr);
// "mohawk: <message>" on standard error; returns kExitFailure.
int failure(const std::string &message);
// "mohawk: <name>: <message>", the name as messageName prints it; returns kExitFailure. Every message
// about one file has this form: "mohawk: x.mhk: No such file or directory", "mohawk: out.bin:
// already exists; use -f to replace it".
int fileFailure(const std::string &name, const std::string &message);
// "mohawk: <archive>: <message>" for the archive open now (see cli/card_errors.h); returns
// kExitFailure.
int archiveFailure(const std::string &message);
// The one wording of a write that failed: "mohawk: <name>: cannot write: <reason>"; returns
// kExitFailure.
int writeFailure(const std::string &name, int errorNumber);
// A path as messages and headings print it: a control byte (0x00 to 0x1F, 0x7F) as \xHH (uppercase
// hex) and a backslash as \\, so that a name is always one line; every other byte as it is.
std::string messageName(const std::string &path);

// --- options ---

// An option a subcommand accepts, parsed as getopt_long does: options may stand anywhere after the
// subcommand; `--` ends them, and `-` alone is an operand. Short options group (`-vf`); a value
// follows a short option attached (`-ofile`, `-vTsvg`) or as the next argument, and a long option
// after `=` (`--output=FILE`) or as the next argument. An option given more than once counts once;
// for a value, the last one given wins.
struct AcceptedOption {
    char key;              // the short form's letter (-v); for a long-only option, a letter of its own
    bool hasShortForm;     // false for a long-only option such as --json
    const char *longName;  // "verbose" for --verbose, or null
    const char *valueName; // "FILE" when the option takes a value, else null
};

// Options several subcommands take; -h/--help is understood by every subcommand without being listed.
const AcceptedOption kVerboseOption = {'v', true, "verbose", nullptr};
const AcceptedOption kJsonOption = {'j', false, "json", nullptr};

class ParsedOptions {
public:
    bool isSet(char key) const;
    // The option's value, or null when it was not given.
    const char *value(char key) const;
    // Every value given to the option, in order.
    std::vector<const char *> values(char key) const;

    std::vector<const char *> operands;

private:
    friend int parseOptions(int, char **, const std::vector<AcceptedOption> &, const char *, ParsedOptions &);
    struct Given {
        char key;
        const char *value;
    };
    std::vector<Given> _given;
};

// Parses argv[1..argc) of a subcommand. Returns -1 when the subcommand goes on; otherwise the exit
// status to return at once: kExitSuccess after -h/--help printed `usage` on standard output, or
// kExitUsage after a usage error (unknown option, missing value, a value given to an option that
// takes none).
int parseOptions(int argc, char **argv, const std::vector<AcceptedOption> &accepted, const char *usage,
                 ParsedOptions &parsed);
const int kGoOn = -1;

// Sends the directory trace to standard error when verbose, nowhere otherwise.
void showTrace(bool verbose);

// --- tags and names ---

// A TAG argument: its bytes, with `\xHH` for any byte and `\\` for a backslash; the first four
// bytes make the tag, the first one most significant, and a shorter text is padded with zero bytes.
// False for a text with another backslash sequence.
bool parseTag(const char *text, uint32 &tag);
// The usage error for a TAG argument that parseTag refuses; returns kExitUsage.
int badTag(const char *command, const char *text);
// The bytes of a text in the form escapeBytes writes (`\xHH` for any byte, `\\` for a backslash);
// false for a text with another backslash sequence.
bool unescapeBytes(const char *text, std::string &bytes);
// A tag as a file name: escapeTag, with `/` as `\x2F` too.
std::string tagFileName(uint32 tag);

// An ID argument: a decimal number from 0 to 65535 (leading zeros allowed, no sign).
bool parseId(const char *text, uint16 &id);

// --- archives ---

// Standard input is read whole into memory up to this many bytes, the largest size a stream has.
const uint32 kMaxArchiveInMemory = 0x7FFFFFFF;

// Bytes read into memory: one block grown with realloc, which moves a large block by remapping its
// pages rather than by copying them, so that reading N bytes takes little more than N bytes at the
// peak (a growing std::vector holds the old and the new storage at once).
class ByteBlock {
public:
    ByteBlock() = default;
    ~ByteBlock() { clear(); }
    ByteBlock(const ByteBlock &) = delete;
    ByteBlock &operator=(const ByteBlock &) = delete;

    const byte *data() const { return _data; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    void clear();

private:
    friend int readWhole(FILE *, const char *, uint32, ByteBlock &);
    byte *_data = nullptr;
    size_t _size = 0;
    size_t _capacity = 0;
};

// Whether two fstat()s show the same file with the same size and modification time: one that no
// program cut, grew or rewrote in between.
bool sameFileState(const struct stat &before, const struct stat &after);

// Reads the handle to its end into `data`, at most `limit` bytes. The block grows by a sixteenth at a
// time (at least 64 KiB), or is made the file's size at once when the handle is a regular file; an
// allocation that fails is reported as "<name>: not enough memory to read it". Returns 0, or the exit status
// after a message naming `name` (a read error, more than `limit` bytes, or a regular file that
// changed while it was read).
int readWhole(FILE *handle, const char *name, uint32 limit, ByteBlock &data);

// A read of an archive that the device refused or that found the file shorter than it was at open
// (io/positioned_file.h): thrown out of the archive's reads wherever they are, it ends the command,
// and main() reports "mohawk: <name>: cannot read: <reason>" or "mohawk: <name>: the file changed
// while it was read". Work that holds outputs releases them as it unwinds.
using ::ReadFailure;

// An archive opened by its path, or from standard input for "-": the reader and what it reads from.
// Standard input, and a file that cannot seek (a FIFO, a device), are read whole into memory first.
// The reader goes first when this object goes.
class OpenArchive {
public:
    OpenArchive() = default;
    ~OpenArchive();
    OpenArchive(const OpenArchive &) = delete;
    OpenArchive &operator=(const OpenArchive &) = delete;

    // What open() does with an archive that opens but is cut short.
    enum class CutReport {
        kOnce,     // report it at once, in one message (every command but check)
        kToCaller, // say nothing: the caller reports each problem itself (check)
    };

    // Returns 0, or the exit status after a message. An archive that opens but is cut short (its
    // header states more bytes than the file holds, its directory or the data of a resource runs
    // past the end of the file), or that has resources past 2 GiB, where no window reaches, is
    // reported here, once, and is damaged(): the command goes on, its output as for any archive, and
    // ends with exit status 1.
    int open(const char *path, CutReport cutReport = CutReport::kOnce);

    MohawkArchive &archive() { return *_archive; }
    // The path, or "standard input", as messages name the archive.
    const std::string &name() const { return _name; }
    // The archive's bytes when they were read whole into memory (a pipe or FIFO, standard input
    // included), else null.
    const ByteBlock *bytesInMemory() const { return _inMemory ? &_data : nullptr; }
    bool damaged() const { return _damaged; }
    // The archive's size in bytes, 2 GiB and more included.
    uint64 fileSize() const { return _fileSize; }
    // How many bytes of a resource's window the file holds: all of them, or those before its end.
    uint64 bytesHeld(const Common::SeekableSubReadStream &window) const;
    // The stream the archive reads (the archive owns it), for reading bytes outside its windows.
    Common::SeekableReadStream *stream() const { return _stream; }
    // The descriptor of the archive file, for copying its bytes file to file; -1 when they are in
    // memory.
    int descriptor() const { return _fd; }

    // What the directory shows of a file cut short, as the messages word it, or "" when it shows
    // nothing: the header states more bytes than the file holds ("cut short: 332 of the 632 bytes
    // its header states are missing"); a directory table or a name runs past the end of the file
    // ("the resource directory runs past the end of the file (300 bytes)").
    std::string statedLengthShortfall() const;
    std::string directoryShortfall() const;

    // The largest position a window can reach in the file: data beyond it cannot be read.
    static constexpr uint64 kReachable = kReachableBytes;

private:
    void reportMissingBytes();

    std::string _name;
    bool _damaged = false;
    uint64 _fileSize = 0;
    FILE *_handle = nullptr; // closed here; null for standard input
    int _fd = -1;            // what the archive is read from in place: the handle's, or standard input
    ByteBlock _data;         // the bytes of a pipe or FIFO
    bool _inMemory = false;
    std::unique_ptr<MohawkArchive> _archive;
    Common::SeekableReadStream *_stream = nullptr; // the archive's
};

// The document that `list --json` and `check --json` print on standard output: {"archives": [...]},
// one element per archive, which the caller writes in between. The end, for the output of those
// commands in either form: the document is ended when `json` is one, and standard output flushed.
// Returns `status`, or kExitFailure when what was printed did not reach standard output (a full disk,
// a closed pipe).
std::unique_ptr<JsonWriter> beginArchivesDocument();
int finishArchivesOutput(JsonWriter *json, int status);

// --- outputs ---

// Every file is written through cli/output_file.h. -f/--force lets it replace existing files.
const AcceptedOption kForceOption = {'f', true, "force", nullptr};

// The name messages give an output path.
std::string outputName(const char *path);
// Flushes and, unless it is standard output, closes `out`. Returns 0, or kExitFailure after a message
// naming `path` ("-" or null: standard output).
int closeOutput(FILE *out, const char *path);

// Whether anything (a file, a folder, a link, even a dangling one) stands at the path.
bool pathExists(const std::string &path);

// Copies the whole window to `out`, by its length() (2 GiB or more included). Returns the number of
// bytes copied, or -1 when a write failed (errno tells why).
int64 copyWindow(Common::SeekableSubReadStream &window, FILE *out);

// Copies the whole window to `out`, which stays open for more. Returns 0, or kExitFailure after a
// message as writeWindow gives it, the output then committed (standard output) or discarded (a file).
int copyPart(Common::SeekableSubReadStream &window, const std::string &label, OutputFile &out,
             bool &endedEarly);
// Copies the whole window to `out` and commits it. Returns 0, or kExitFailure after a message: a
// write that failed, or a window that held fewer bytes than its length ("<label> ends early: ...",
// and `endedEarly` set), in which case a file is discarded and standard output keeps what it got.
int writeWindow(Common::SeekableSubReadStream &window, const std::string &label, OutputFile &out,
                bool &endedEarly);

} // namespace cli

#endif
