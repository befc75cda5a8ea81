#ifndef CLI_OUTPUT_FILE_H
#define CLI_OUTPUT_FILE_H

// Outputs that are never half-written: every file `mohawk` writes goes through OutputFile.
//
// OutputFile writes to a temporary file in the target's folder (".mohawk-XXXXXX") and renames it to
// the target in commit(), after flushing it to the disk, so that the target holds the whole output
// or nothing. A run that ends without commit() (a failure, a return, an exception) removes the
// temporary file in the destructor; SIGINT, SIGTERM and SIGHUP remove it in a handler, which then
// ends the process by the same signal.
//
// OutputTree gathers the files and folders one run writes under a folder (`extract -d`,
// `scripts -o DIR`, `site`): a file committed into a tree stays registered, and unless keep() is
// called the tree removes, in the destructor or when a signal comes, every file and folder that the
// run made where nothing stood before. Files that replaced existing ones (with --force) are kept:
// they are complete, and what stood there before is gone either way.
//
// A file of a tree whose folder the tree made itself is written in place under its final name, with
// no temporary name to rename: no other file can stand there, and the tree removes the file, whole
// or not, with everything else it made unless keep() is called, so the run still leaves complete
// files or none. It is created only where no name stands (O_EXCL); should one appear there all the
// same, the file goes the way of a file in a folder that was there before. A site of thousands of
// pages is spared a rename, a link and an unlink for each.
//
// Typical use:
//
//     OutputFile out;
//     if (int status = out.open(path, options.isSet('f')))
//         return status;            // "'x' already exists; use -f to replace it", or the reason
//     fwrite(data, 1, size, out.file());
//     return out.commit();          // 0, or 1 after "cannot write 'x': <reason>"
//
// "-" stands for standard output: file() is stdout and commit() flushes it and reports a write that
// failed. A target that exists and is not a regular file (a FIFO, a device) is written in place when
// it may be replaced, as it cannot be renamed over. The registry of temporary names is changed with
// the signals blocked; one thread registers outputs.

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

class OutputTree;

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens a temporary file beside `path` ("-": standard output). Unless `replace`, a `path` that
    // exists is refused, here and again at commit() when it appeared in the meantime. A file opened
    // with a tree is committed into it. Returns 0, or kExitFailure after a message.
    int open(const std::string &path, bool replace, OutputTree *tree = nullptr);

    // The stream to write to; null before open() and after commit() or discard().
    FILE *file() const { return _file; }
    // Writes `size` bytes to file(). Returns 0, or, for a write that fails, fail()'s status after its
    // message with the system's reason.
    int write(const void *data, size_t size);
    int write(const std::string &text) { return write(text.data(), text.size()); }
    // The target as messages name it: the path, or "standard output".
    const std::string &name() const { return _name; }

    // Flushes the output to the disk, closes it and renames it to its target. Returns 0, or
    // kExitFailure after "cannot write '<name>': <reason>" (or "already exists") with nothing left.
    int commit();
    // Reports a write that failed with `errorNumber` ("cannot write '<name>': <reason>") and
    // discards the output; returns kExitFailure.
    int fail(int errorNumber);
    // Removes the temporary file (or, for a target written in place, the target) unless committed.
    void discard();
    // Has the system start writing what the file holds to the disk, without waiting for it. A file
    // of a tree that does so as soon as it is complete leaves little for keep()'s flush to wait for.
    // Unlike the rest, it may be called from another thread than the one that opened the file, while
    // that thread does not use the file; a failure shows in no way here.
    void startWriteback();

private:
    std::string _path; // the target
    std::string _name;
    std::string _temporary; // registered while it exists; empty when writing in place
    // The folder the file is made in (AT_FDCWD, or the descriptor of a tree's folder), and the
    // target's and the temporary file's names relative to it.
    int _folder = AT_FDCWD;
    std::string _target;
    std::string _temporaryName;
    FILE *_file = nullptr;
    bool _replace = false;
    bool _inPlace = false; // a FIFO or device written directly
    bool _direct = false;  // a new file of a folder its tree made, written under its final name
    OutputTree *_tree = nullptr;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread while it lives; a thread started meanwhile
// keeps them blocked. The outputs are registered by one thread, with these signals blocked, and the
// handler that removes them must run on that thread: a thread that writes outputs of another is
// started under one.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked &) = delete;
    CleanupSignalsBlocked &operator=(const CleanupSignalsBlocked &) = delete;

private:
    sigset_t _previous;
};

class OutputTree {
public:
    OutputTree() = default;
    ~OutputTree();
    OutputTree(const OutputTree &) = delete;
    OutputTree &operator=(const OutputTree &) = delete;

    // Creates the folder unless it is there already (its parent must be); a folder made here is
    // removed with the tree. The first is the tree's own folder; the others stand inside it, and
    // a symbolic link standing for one is refused. Returns 0, or kExitFailure after a message.
    int makeDirectory(const std::string &path);
    // Checks, before anything is made, what stands at each of `files` (relative to `folder`, which
    // ends with a slash) and at the folders inside `folder` on their way: a symbolic link, a FIFO or
    // a device, a folder where a file goes or a file where a folder goes is refused, and an existing
    // file unless `replace`. Returns 0, or kExitFailure after a message naming the first refused.
    static int refuseTargets(const std::string &folder, const std::vector<std::string> &files, bool replace);
    // The run is complete: what it wrote stays, and its files and folders are flushed to the disk.
    void keep();

private:
    friend class OutputFile;
    void committed(const std::string &path, bool created);
    // Whether `folder` is one that this tree made.
    bool madeFolder(const std::string &folder) const;
    // Registers a file created in place by an OutputFile, or lets it go again when it is discarded.
    void createdInPlace(const std::string &path);
    void discardedInPlace(const std::string &path);
    void noteFolder(const std::string &folder);
    void removeAll();
    // The descriptor of a folder of the tree opened by makeDirectory(), or -1.
    int folderDescriptor(const std::string &folder) const;

    struct Made {
        std::string path;
        bool folder;
    };
    // In the order made; removed in reverse. A list, as the signal handler reads the strings in place.
    std::list<Made> _made;
    std::vector<std::string> _folders;       // every folder holding a committed file, for keep()'s flush
    std::set<std::string> _madeFolders;      // the folders of _made
    std::map<std::string, int> _descriptors; // every folder makeDirectory() opened, without final slashes
};

} // namespace cli

#endif
