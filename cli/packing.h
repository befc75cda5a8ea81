#ifndef CLI_PACKING_H
#define CLI_PACKING_H

// What `mohawk pack` and `mohawk replace` share: reading a folder in the form `extract -d` writes
// (its index.tsv and the files the index names), the files as resource data, and writing a new
// archive file that is read back before it is renamed into place.

#include "cli/output_file.h"
#include "common/types.h"
#include "engines/mohawk/archive_writer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// The index of a folder, and its first line: the one of `extract -d`, whose rows state each
// resource's flags and name, or the one of `assemble` into a folder without an index, whose rows
// state none (`replace --from` then keeps the archive's, and `pack` writes none).
extern const char kIndexName[];
extern const char kIndexHeader[];
extern const char kKeepingIndexHeader[];

// The line of a row of an index.tsv: tag, id, flags, name, path as `extract -d` writes it, or, unless
// `stated`, tag, id, path. The name is its bytes.
std::string indexLine(uint32 tag, uint16 id, bool stated, uint8 flags, const std::string &name,
                      const std::string &path);

// Reads a file of a folder that may hold a name list (NAME 3 or 4) whole: opened without following a
// symbolic link and without waiting for a writer (a FIFO planted there), and read only when it is a
// regular file no larger than the largest name list. Returns whether `bytes` holds it.
bool readNameListFile(const std::string &path, std::vector<byte> &bytes);

// One row of an index.tsv, as `extract -d` writes it: tag, id, flags, name, path (or as `assemble`
// writes it: tag, id, path).
struct IndexRow {
    unsigned line;
    uint32 tag;
    uint16 id;
    bool stated; // the row has the flags and name fields
    uint8 flags;
    std::string name; // its bytes; empty for none
    std::string path; // the file, as the folder's path joined with the row's
    uint32 size;      // of the file
};

// Reads `folder`'s index.tsv and checks it against the folder: the header, every row's five fields,
// each tag and id once, every file a row names a regular file of at most 2,147,483,647 bytes inside
// the folder, and every file in the folder (but the index) named by a row. Returns 0, or
// kExitFailure after a message naming the index and the line ("mohawk: DIR/index.tsv: line 3: ...").
// `indexPath` gets the index's path.
int readFolderIndex(const std::string &folder, std::vector<IndexRow> &rows, std::string &indexPath);

// Files read as resource data, at most one of them open at a time (an archive may have tens of
// thousands of resources): each stream opens its file when it is read and closes the one read
// before.
class FileSources {
public:
    FileSources();
    ~FileSources();
    FileSources(const FileSources &) = delete;
    FileSources &operator=(const FileSources &) = delete;

    // A stream of the file's first `size` bytes, owned here.
    Common::SeekableReadStream *add(const std::string &path, uint32 size);

private:
    class Source;
    friend class Source;
    int openFor(const Source *source);

    std::vector<std::unique_ptr<Source>> _sources;
    const Source *_current;
    int _fd;
};

// The windows of an archive file that a new archive keeps as they stand, by where each starts in
// the file open as `fd`: their bytes are copied file to file by the system where it can.
struct CopiedWindows {
    int fd = -1;
    std::map<const Common::SeekableReadStream *, uint64> starts;
};

// Copies up to `size` bytes of the file `from` at `at` to the position of `to`, which it advances,
// with copy_file_range. Returns how many it copied: fewer where the system refuses it (another file
// system, a kernel or a file that does not support it), a device fails it or `from` ends early, so
// that the caller reads and writes the rest itself and reports what goes wrong then.
uint64 copyFileBytes(int from, uint64 at, int to, uint64 size);

// Writes the resources as an archive of `layout` to `outputPath` under a temporary name, reads it
// back and renames it into place (an existing file only with `replace`). Returns 0, or kExitFailure
// after a message, with nothing left behind. A problem of resource `row` is reported by
// `reportRow(row, what)`, which returns the exit status. The resources whose streams `windows`
// holds are copied from its file where they are large enough to be worth it.
int writeArchiveFile(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                     const WriteOptions &options, const std::string &outputPath, bool replace,
                     const std::function<int(int, const std::string &)> &reportRow,
                     const CopiedWindows *windows = nullptr);

// Opens the output of a new archive: as OutputFile::open, but a FIFO or a device is refused, as the
// archive is read back from the file before it is kept. Returns 0, or kExitFailure after a message.
int openArchiveOutput(OutputFile &out, const std::string &path, bool replace);

// Writes of a file past the size limit of the process (ulimit -f) fail with EFBIG instead of
// ending it, so that the temporary file is removed and the reason reported.
void reportFileSizeLimit();

} // namespace cli

#endif
