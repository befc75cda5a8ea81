// mohawk compile: the dump's C-like text of cards (as mohawk-scripts and `mohawk scripts` print it, as
// `mohawk scripts -o DIR` writes it) compiled back into the bytes of their CARD and HSPT resources,
// written as `assemble` writes them, so that `mohawk replace ARCHIVE --from DIR` puts them back.

#include "cli/assemble.h"
#include "cli/command.h"
#include "cli/output_workers.h"
#include "cli/scripts.h"
#include "scripts/script_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// The whole of a text file, read where a worker runs: one read for a regular file, of the size fstat
// gives and a byte more (a shorter read is its end), and reads to the end for anything else. Returns
// "" or the message to print after the file's name.
std::string readTextFile(const std::string &path, std::vector<char> &text) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return strerror(errno);
    struct stat info;
    if (fstat(fd, &info) != 0)
        info.st_mode = 0;
    std::string failed;
    if (S_ISDIR(info.st_mode)) {
        failed = strerror(EISDIR);
    } else {
        const bool regular = S_ISREG(info.st_mode) && (uint64)info.st_size < kMaxArchiveInMemory;
        const size_t kBlock = (size_t)64 * 1024;
        size_t want = regular ? (size_t)info.st_size + 1 : kBlock;
        size_t size = 0;
        for (;;) {
            text.resize(size + want);
            const ssize_t got = read(fd, text.data() + size, want);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = std::string("cannot read: ") + strerror(errno);
                break;
            }
            size += (size_t)got;
            if (size > kMaxArchiveInMemory) {
                failed = "holds more than " + std::to_string(kMaxArchiveInMemory) +
                         " bytes, the most an archive read into memory may have";
                break;
            }
            if (got == 0 || (regular && (size_t)got < want))
                break;
            want = std::max(size / 16, kBlock);
        }
        // A file that another program cuts or rewrites meanwhile would be compiled as it stood at
        // no one time.
        struct stat now;
        if (failed.empty() && S_ISREG(info.st_mode) && (fstat(fd, &now) != 0 || !sameFileState(info, now)))
            failed = "the file changed while it was read";
        text.resize(failed.empty() ? size : 0);
    }
    close(fd);
    return failed;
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

// A part compiled, or the part a text stopped at: where it stands, and its bytes.
struct CompiledPart {
    uint32 tag = 0;
    uint16 id = 0;
    uint32 line = 0;
    std::vector<byte> bytes;
};

// What a worker made of one text: its parts in order and, when it stopped early, why. A part that
// was begun when it stopped (no such resource, a name the stored one does not decide, a read of the
// archive that failed) is `stoppedIn`, so that a part given twice is still the first thing said.
struct TextOutcome {
    std::vector<CompiledPart> parts;
    bool stopped = false;
    std::string message; // after the text's name
    bool inPart = false;
    CompiledPart stoppedIn;
    std::exception_ptr thrown;
};

struct TextJob {
    std::string path;
    std::string name;
    bool isStandardInput = false;
    ByteBlock standardInput; // read before the workers start
    TextOutcome outcome;
};

// Compiles the texts on a few threads, in their order, while the caller takes each outcome in turn
// (take()): each text is read and compiled on its own, the stored resources taken under one lock (the
// archive's windows read through its one stream). With one text, or one processor to spare, the
// caller's thread compiles each text as it takes it.
class TextCompilers {
public:
    TextCompilers(MohawkArchive &archive, const ScriptTextNameIndex &index, std::vector<TextJob> &jobs)
        : _archive(archive), _index(index), _jobs(jobs), _done(jobs.size(), false) {
        const size_t threads = std::min<size_t>(OutputWorkers::defaultThreads(), _jobs.size());
        if (threads <= 1)
            return;
        const CleanupSignalsBlocked blocked; // the outputs' cleanup stays on this thread
        for (size_t i = 0; i < threads; i++)
            _workers.emplace_back([this] { work(); });
    }
    // Stops at the texts not begun yet and waits for the others.
    ~TextCompilers() {
        _next = _jobs.size();
        for (std::thread &worker : _workers)
            worker.join();
    }
    TextCompilers(const TextCompilers &) = delete;
    TextCompilers &operator=(const TextCompilers &) = delete;

    // The text's outcome, once it is compiled.
    TextOutcome &take(size_t i) {
        if (_workers.empty()) {
            std::vector<char> &text = _ownText;
            compile(_jobs[i], text);
        } else {
            std::unique_lock<std::mutex> lock(_doneLock);
            _doneChanged.wait(lock, [this, i] { return (bool)_done[i]; });
        }
        return _jobs[i].outcome;
    }

private:
    void work() {
        std::vector<char> text;
        for (size_t i; (i = _next++) < _jobs.size();) {
            compile(_jobs[i], text);
            // The texts after one that stopped are not taken.
            if (_jobs[i].outcome.stopped)
                _next = _jobs.size();
            {
                std::lock_guard<std::mutex> lock(_doneLock);
                _done[i] = true;
            }
            _doneChanged.notify_all();
        }
    }

    void compile(TextJob &job, std::vector<char> &text) {
        TextOutcome &outcome = job.outcome;
        const char *data;
        size_t size;
        if (job.isStandardInput) {
            data = (const char *)job.standardInput.data();
            size = job.standardInput.size();
        } else {
            outcome.message = readTextFile(job.path, text);
            if (!outcome.message.empty()) {
                outcome.stopped = true;
                return;
            }
            data = text.data();
            size = text.size();
        }
        try {
            ScriptTextReader reader(data, size, _index);
            ScriptTextPart part;
            while (reader.next(part)) {
                CompiledPart &compiled = outcome.stoppedIn;
                compiled.tag = part.hotspots ? kTagHSPT : kTagCARD;
                compiled.id = part.id;
                compiled.line = part.line;
                outcome.inPart = true;
                std::vector<byte> stored;
                if (!readStored(compiled.tag, compiled.id, stored)) {
                    outcome.stopped = true;
                    outcome.message = at(part.line) + "the archive has no " +
                                      resourceLabel(compiled.tag, compiled.id) +
                                      "; new resources go through pack";
                    return;
                }
                compiled.bytes = compileScriptText(part, &stored);
                outcome.parts.push_back(std::move(compiled));
                outcome.inPart = false;
            }
        } catch (const ScriptTextError &e) {
            outcome.stopped = true;
            outcome.message = e.what();
        } catch (...) {
            outcome.stopped = true;
            outcome.thrown = std::current_exception();
        }
    }

    bool readStored(uint32 tag, uint16 id, std::vector<byte> &bytes) {
        std::lock_guard<std::mutex> lock(_archiveLock);
        ResourceHolder resource(_archive.getResource(tag, id));
        if (!resource)
            return false;
        bytes = readResource(*resource.stream());
        return true;
    }

    MohawkArchive &_archive;
    const ScriptTextNameIndex &_index;
    std::vector<TextJob> &_jobs;
    std::mutex _archiveLock;
    std::atomic<size_t> _next{0};
    std::mutex _doneLock;
    std::condition_variable _doneChanged;
    std::vector<char> _done; // by text: compiled
    std::vector<char> _ownText;
    std::vector<std::thread> _workers;
};

// Whether `directory` is not there yet and can be made: its parent is a folder this process may
// write in.
bool isNewFolder(const char *directory) {
    struct stat info;
    if (lstat(directory, &info) == 0 || errno != ENOENT)
        return false;
    std::string parent = directory;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access(parent.c_str(), W_OK | X_OK) == 0;
}

} // namespace

int compileScriptTexts(MohawkArchive &archive, const std::vector<const char *> &texts,
                       const std::function<int(AssembledResource &)> &take) {
    std::vector<std::string> paths;
    if (int listed = listTexts(texts, paths))
        return listed;
    ScriptNames loaded;
    if (!loadScriptNames(archive, loaded))
        return archiveFailure("nothing compiled: the scripts of every card refer to the name lists");
    const ScriptTextNames names = {namesOf(loaded.variables), namesOf(loaded.externalCommands)};
    const ScriptTextNameIndex index(names);

    std::vector<TextJob> jobs(paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
        TextJob &job = jobs[i];
        job.path = paths[i];
        job.isStandardInput = job.path == "-";
        job.name = job.isStandardInput ? "standard input" : job.path;
    }
    // Standard input is read here, once, where its messages can be printed; a later "-" reads
    // what is left of it, nothing.
    for (TextJob &job : jobs) {
        if (!job.isStandardInput)
            continue;
        struct stat info;
        if (fstat(fileno(stdin), &info) == 0 && S_ISDIR(info.st_mode)) {
            job.outcome.stopped = true;
            job.outcome.message = strerror(EISDIR);
        } else if (int read = readWhole(stdin, messageName(job.name).c_str(), kMaxArchiveInMemory,
                                        job.standardInput)) {
            return read;
        }
    }
    TextCompilers compilers(archive, index, jobs);

    // In the order of the texts, as one thread would have met them. Where each resource's text
    // stands, for the message of one given twice.
    std::map<std::pair<uint32, uint16>, std::string> seen;
    for (size_t i = 0; i < jobs.size(); i++) {
        const TextJob &job = jobs[i];
        TextOutcome &outcome = compilers.take(i);
        auto given = [&](const CompiledPart &part) -> int {
            auto placed = seen.emplace(std::make_pair(part.tag, part.id),
                                       messageName(job.name) + " line " + std::to_string(part.line));
            if (placed.second)
                return kExitSuccess;
            return fileFailure(job.name, at(part.line) + "the scripts of " +
                                             resourceLabel(part.tag, part.id) + " stand twice (first in " +
                                             placed.first->second + ")");
        };
        for (CompiledPart &part : outcome.parts) {
            if (int twice = given(part))
                return twice;
            AssembledResource resource = {part.tag, part.id, std::move(part.bytes)};
            if (int taken = take(resource))
                return taken;
        }
        if (!outcome.stopped)
            continue;
        if (outcome.inPart)
            if (int twice = given(outcome.stoppedIn))
                return twice;
        if (outcome.thrown)
            std::rethrow_exception(outcome.thrown);
        return fileFailure(job.name, outcome.message);
    }
    return kExitSuccess;
}

int compileScriptTexts(MohawkArchive &archive, const std::vector<const char *> &texts,
                       std::vector<AssembledResource> &resources) {
    return compileScriptTexts(archive, texts, [&resources](AssembledResource &resource) {
        resources.push_back(std::move(resource));
        return kExitSuccess;
    });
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
    if (isNewFolder(directory)) {
        // Each resource is written as soon as its text has compiled, while the next texts compile:
        // nothing can stand in the way of its file, and the folder, made by this run, goes with
        // everything in it when a later text has an error.
        StreamedFolder folder(directory);
        status = compileScriptTexts(open.archive(), options.operands, [&folder](AssembledResource &resource) {
            return folder.write(resource);
        });
        if (status == kExitSuccess)
            status = folder.finish();
    } else {
        // Into a folder that is there, nothing is written until every text has compiled, so that an
        // error leaves the folder as it was.
        std::vector<AssembledResource> resources;
        if (int compiled = compileScriptTexts(open.archive(), options.operands, resources))
            return compiled;
        status = writeAssembledResources(resources, directory, options.isSet('f'));
    }
    return status == kExitSuccess && open.damaged() ? kExitFailure : status;
}

extern const Subcommand kCompileCommand = {
    "compile", cmd_compile, kCompileUsage,
    "compile the scripts text of cards back into CARD and HSPT resources"};

} // namespace cli
