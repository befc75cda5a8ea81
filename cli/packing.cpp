// Folders in the form `extract -d` writes, files as resource data, and new archive files (see
// packing.h).

#include "cli/packing.h"

#include "cli/command.h"
#include "cli/output_file.h"
#include "io/positioned_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cli {

const char kIndexName[] = "index.tsv";
const char kIndexHeader[] = "tag\tid\tflags\tname\tpath\n";
const char kKeepingIndexHeader[] = "tag\tid\tpath\n";

bool readNameListFile(const std::string &path, std::vector<byte> &bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // At most 65535 offsets into names the last of which starts below 65536, and its bytes.
    const off_t kLargest = 4 * 65536 + 2 * 65536 + 2;
    struct stat info;
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargest;
    if (read) {
        bytes.resize((size_t)info.st_size);
        size_t at = 0;
        while (read && at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            read = n > 0;
            at += read ? (size_t)n : 0;
        }
    }
    close(fd);
    return read;
}

std::string indexLine(uint32 tag, uint16 id, bool stated, uint8 flags, const std::string &name,
                      const std::string &path) {
    std::string line = escapeTag(tag) + "\t" + std::to_string(id) + "\t";
    if (stated) {
        const char kDigits[] = "0123456789abcdef";
        line += {kDigits[flags >> 4], kDigits[flags & 15], '\t'};
        line += escapeBytes(name.data(), name.size()) + "\t";
    }
    return line + path + "\n";
}

namespace {

const uint32 kMaxFileSize = 0x7FFFFFFF;

// Empty fields are kept, so "a\t\tb" gives three fields, and an empty line gives one empty field,
// which parseRow() then refuses by its count.
std::vector<std::string> splitFields(const std::string &line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// A row's path names a file inside the folder: relative, without empty, "." or ".." parts.
bool insideFolder(const std::string &path) {
    if (path.empty() || path[0] == '/')
        return false;
    // Takes the parts between slashes in turn: "a/b" passes as "a" then "b", while "a//b" and "a/"
    // each yield an empty part and are refused.
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Parses one row, of five fields or, in an index that states no names and flags, of three; returns
// an empty text, or what is wrong with it.
std::string parseRow(const std::string &line, bool stated, IndexRow &row, std::string &relative) {
    const std::vector<std::string> fields = splitFields(line);
    if (stated && fields.size() != 5)
        return "a row has 5 fields separated by tabs (tag, id, flags, name, path), this one " +
               std::to_string(fields.size());
    if (!stated && fields.size() != 3)
        return "a row has 3 fields separated by tabs (tag, id, path), this one " +
               std::to_string(fields.size());
    row.stated = stated;
    std::string tag;
    if (!unescapeBytes(fields[0].c_str(), tag) || tag.size() != 4)
        return "the tag must be four bytes (\\xHH for any byte, \\\\ for a backslash), not '" + fields[0] +
               "'";
    row.tag = 0;
    for (char c : tag)
        row.tag = (row.tag << 8) | (byte)c;
    if (!parseId(fields[1].c_str(), row.id))
        return "the id must be a number from 0 to 65535, not '" + fields[1] + "'";
    row.flags = 0;
    row.name.clear();
    relative = fields.back();
    if (!stated)
        return insideFolder(relative) && relative != kIndexName
                   ? std::string()
                   : "the path must name a file inside the folder, not '" + relative + "'";
    const std::string &flags = fields[2];
    if (flags.size() != 2 || hexDigit(flags[0]) < 0 || hexDigit(flags[1]) < 0)
        return "the flags must be two hexadecimal digits, not '" + flags + "'";
    row.flags = (uint8)(hexDigit(flags[0]) * 16 + hexDigit(flags[1]));
    if (!unescapeBytes(fields[3].c_str(), row.name))
        return "the name has a backslash that is neither \\\\ nor \\xHH: '" + fields[3] + "'";
    if (!insideFolder(relative) || relative == kIndexName)
        return "the path must name a file inside the folder, not '" + relative + "'";
    return std::string();
}

// The path with every link, "." and ".." resolved; false with errno when it cannot be.
bool realPath(const std::string &path, std::string &resolved) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    resolved = real;
    free(real);
    return true;
}

// Whether `path`, its links followed, is a file under the folder whose resolved path is `folder`.
bool resolvesInside(const std::string &path, const std::string &folder) {
    std::string resolved;
    if (!realPath(path, resolved))
        return false;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return resolved.compare(0, prefix.size(), prefix) == 0 && resolved.size() > prefix.size();
}

// Every file (anything but a folder) under `folder`, by its path relative to it.
void listFiles(const std::string &folder, const std::string &relative, std::vector<std::string> &files) {
    DIR *dir = opendir((folder + relative).c_str());
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative + name;
        struct stat info;
        // lstat() does not follow links, so a symbolic link to a folder is listed as a file and
        // the walk can neither loop through it nor leave the folder.
        if (lstat((folder + path).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            listFiles(folder, path + "/", files);
        else
            files.push_back(path);
    }
    closedir(dir);
}

} // namespace

int readFolderIndex(const std::string &folderPath, std::vector<IndexRow> &rows, std::string &indexPath) {
    std::string folder = folderPath;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    indexPath = folder + kIndexName;
    FILE *index = fopen(indexPath.c_str(), "rb");
    if (!index)
        return fileFailure(indexPath, strerror(errno));
    auto atLine = [&](unsigned line, const std::string &what) {
        return fileFailure(indexPath, "line " + std::to_string(line) + ": " + what);
    };

    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = fgetc(index)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    const bool readError = ferror(index) != 0;
    fclose(index);
    if (readError)
        return fileFailure(indexPath, std::string("cannot read: ") + strerror(EIO));
    if (!line.empty()) // a last row without its newline
        lines.push_back(line);

    const bool stated = !lines.empty() && lines[0] + "\n" == kIndexHeader;
    if (!stated && (lines.empty() || lines[0] + "\n" != kKeepingIndexHeader))
        return atLine(1, "the header must be 'tag<TAB>id<TAB>flags<TAB>name<TAB>path' (or "
                         "'tag<TAB>id<TAB>path', which states no names and flags)");

    std::string realFolder;
    if (!realPath(folder, realFolder))
        return fileFailure(folder, strerror(errno));
    std::map<std::pair<uint32, uint16>, unsigned> lineOf;
    std::set<std::string> named;
    for (size_t i = 1; i < lines.size(); i++) {
        IndexRow row;
        row.line = (unsigned)(i + 1);
        std::string relative;
        const std::string wrong = parseRow(lines[i], stated, row, relative);
        if (!wrong.empty())
            return atLine(row.line, wrong);
        auto seen = lineOf.emplace(std::make_pair(row.tag, row.id), row.line);
        if (!seen.second)
            return atLine(row.line, "resource '" + escapeTag(row.tag) + "' " + std::to_string(row.id) +
                                        " is on line " + std::to_string(seen.first->second) + " already");
        row.path = folder + relative;
        struct stat info;
        if (stat(row.path.c_str(), &info) != 0)
            return atLine(row.line, messageName(row.path) + ": " + strerror(errno));
        // A folder handed from one person to another must not pack a file of the one who packs it:
        // a symbolic link is followed only where it stays inside the folder.
        if (!resolvesInside(row.path, realFolder))
            return atLine(row.line, messageName(row.path) +
                                        ": a symbolic link that leads out of the folder; not packed");
        if (!S_ISREG(info.st_mode))
            return atLine(row.line, messageName(row.path) + ": not a regular file");
        if ((uint64)info.st_size > kMaxFileSize)
            return atLine(row.line, messageName(row.path) + ": holds " +
                                        std::to_string((uint64)info.st_size) +
                                        " bytes, more than an archive holds (at most " +
                                        std::to_string(kMaxFileSize) + ")");
        row.size = (uint32)info.st_size;
        named.insert(relative);
        rows.push_back(row);
    }

    std::vector<std::string> files;
    listFiles(folder, "", files);
    std::sort(files.begin(), files.end());
    for (const std::string &file : files)
        if (file != kIndexName && !named.count(file))
            return fileFailure(folder + file,
                               "in the folder, but no row of " + messageName(indexPath) + " names it");
    return 0;
}

// --- files as resource data ---

class FileSources::Source : public Common::SeekableReadStream {
public:
    // Opens nothing yet; the file is opened at the first read. The stream keeps a reference to its
    // owner and must not outlive it.
    Source(FileSources &owner, const std::string &path, uint32 size)
        : _owner(owner), _path(path), _size(size) {}

    const std::string &path() const { return _path; }

    bool hasError() const override { return _error; }
    void clearError() override { _error = false; }
    bool atEnd() const override { return _atEnd; }
    int32 pos() const override { return (int32)_pos; }
    int32 size() const override { return (int32)_size; }
    void seek(int32 offset, int whence) override {
        int64 target = whence == SEEK_CUR   ? (int64)_pos + offset
                       : whence == SEEK_END ? (int64)_size + offset
                                            : offset;
        if (target >= 0 && target <= (int64)kMaxFileSize) {
            _pos = (uint32)target;
            _atEnd = false;
        }
    }
    // The file holds the size it had when its row was read: a read the device refuses, and one
    // that finds fewer bytes (the file was cut or replaced since), end the command naming the file
    // rather than passing for a resource that ends early. Reads past the size deliver nothing.
    uint32 read(void *data, uint32 size) override {
        size = std::min(size, _size - std::min(_pos, _size));
        if (size == 0) {
            _atEnd = true;
            return 0;
        }
        const int fd = _owner.openFor(this);
        if (fd < 0)
            throw ReadFailure{_path, errno != 0 ? errno : EIO};
        if (!_seen)
            unchanged(fd);
        byte *out = static_cast<byte *>(data);
        for (uint32 done = 0; done < size;) {
            const ssize_t n = pread(fd, out + done, size - done, (off_t)(_pos + done));
            if (n > 0)
                done += (uint32)n;
            else if (n == 0)
                throw ReadFailure{_path, 0};
            else if (errno != EINTR)
                throw ReadFailure{_path, errno != 0 ? errno : EIO};
        }
        unchanged(fd);
        _pos += size;
        return size;
    }

private:
    // A file rewritten while it is read (in place, or another put in its place) would give a
    // resource of bytes of two versions: the run ends naming the file instead. Its identity, size
    // and modification time, as the open descriptor's fstat gives them, are taken before the first
    // read and must stay the same after every read (and so before the next).
    void unchanged(int fd) {
        struct stat info;
        if (fstat(fd, &info) != 0)
            throw ReadFailure{_path, errno != 0 ? errno : EIO};
        const auto same = [&info](const struct stat &seen) {
            return info.st_dev == seen.st_dev && info.st_ino == seen.st_ino && info.st_size == seen.st_size &&
                   info.st_mtim.tv_sec == seen.st_mtim.tv_sec && info.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
        };
        if (!_seen) {
            _seen = true;
            _info = info;
        } else if (!same(_info)) {
            throw ReadFailure{_path, 0};
        }
    }

    FileSources &_owner;
    bool _seen = false;
    struct stat _info {};
    std::string _path;
    uint32 _size;
    uint32 _pos = 0;
    bool _atEnd = false;
    bool _error = false;
};

FileSources::FileSources() : _current(nullptr), _fd(-1) {}

FileSources::~FileSources() {
    if (_fd >= 0)
        close(_fd);
}

// The FileSources owns the stream, so the caller must not delete it.
Common::SeekableReadStream *FileSources::add(const std::string &path, uint32 size) {
    _sources.push_back(std::unique_ptr<Source>(new Source(*this, path, size)));
    return _sources.back().get();
}

int FileSources::openFor(const Source *source) {
    if (_current == source && _fd >= 0)
        return _fd;
    if (_fd >= 0)
        close(_fd);
    _current = source;
    _fd = open(source->path().c_str(), O_RDONLY | O_CLOEXEC);
    return _fd;
}

uint64 copyFileBytes(int from, uint64 at, int to, uint64 size) {
    uint64 done = 0;
    while (done < size) {
        loff_t in = (loff_t)(at + done);
        const ssize_t n =
            copy_file_range(from, &in, to, nullptr, (size_t)std::min<uint64>(size - done, 1 << 30), 0);
        if (n > 0)
            done += (uint64)n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // refused (EXDEV, ENOSYS, EINVAL...), failed, or the source ends early
    }
    return done;
}

// --- new archive files ---

namespace {

// The sink of an OutputFile, whose stream is open for writing only: the reading back goes through
// positioned reads of its descriptor, which is open for reading too, in blocks of the size the
// reader asks for. The windows of an archive file that the new archive keeps as they stand are
// copied by the system, file to file, where it can.
class OutputSink : public FileSink {
public:
    OutputSink(FILE *handle, const std::string &name, const CopiedWindows *windows)
        : FileSink(handle), _name(name), _windows(windows) {}

    bool copies(const ResourceData &data) const override {
        return _windows && data.size >= kCopyAtLeast && _windows->starts.count(data.stream) != 0;
    }
    bool copy(const ResourceData &data, uint32 at, uint32 size, uint32 &copied) override {
        copied = 0;
        // What the stream holds goes first.
        errno = 0;
        if (fflush(handle()) != 0) {
            _problem = strerror(errno != 0 ? errno : EIO);
            return false;
        }
        const uint64 start = _windows->starts.at(data.stream) + data.offset + at;
        copied = (uint32)copyFileBytes(_windows->fd, start, fileno(handle()), size);
        return true;
    }

    Common::SeekableReadStream *readBack() override {
        struct stat info;
        if (fstat(fileno(handle()), &info) != 0) {
            _problem = strerror(errno);
            return nullptr;
        }
        return new PositionedFile(fileno(handle()), (uint64)info.st_size, _name);
    }
    std::string problem() const override { return _problem.empty() ? FileSink::problem() : _problem; }

private:
    // Fewer bytes are read and written with the rest, in the same blocks.
    static const uint32 kCopyAtLeast = 256 * 1024;

    std::string _name;
    const CopiedWindows *_windows;
    std::string _problem;
};

} // namespace

int openArchiveOutput(OutputFile &out, const std::string &path, bool replace) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) &&
        !S_ISDIR(info.st_mode))
        return fileFailure(path, "not a regular file; the archive is read back before it is kept");
    return out.open(path, replace);
}

// By default SIGXFSZ ends the process when a write passes the file size limit, and the temporary
// file would stay, as the cleanup handler does not cover this signal. Ignored, it lets the write
// fail with EFBIG, which is reported like other write errors. The setting holds for the whole
// process.
void reportFileSizeLimit() {
    signal(SIGXFSZ, SIG_IGN);
}

int writeArchiveFile(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                     const WriteOptions &options, const std::string &outputPath, bool replace,
                     const std::function<int(int, const std::string &)> &reportRow,
                     const CopiedWindows *windows) {
    reportFileSizeLimit();
    OutputFile out;
    if (int status = openArchiveOutput(out, outputPath, replace))
        return status;
    // The writer hands over blocks of up to 1 MiB: each goes to the file in one write.
    setvbuf(out.file(), nullptr, _IONBF, 0);
    OutputSink sink(out.file(), out.name(), windows);
    WriteProblem problem;
    if (!writeArchive(layout, resources, options, sink, problem)) {
        out.discard();
        if (problem.sinkFailed)
            return fileFailure(out.name(), "cannot write: " + problem.what);
        if (problem.resource >= 0)
            return reportRow(problem.resource, problem.what);
        return fileFailure(out.name(), "not written: " + problem.what);
    }
    return out.commit();
}

} // namespace cli
