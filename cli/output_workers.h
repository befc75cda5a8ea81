#ifndef CLI_OUTPUT_WORKERS_H
#define CLI_OUTPUT_WORKERS_H

// Files of an OutputTree made and written by worker threads, for a folder of thousands of files
// (`mohawk site`) whose making is most of the run.
//
// The thread that owns the tree hands each file out with write(): it opens the file there (the
// tree's registry of what to remove is changed by that thread alone), and a worker runs the file's
// `write` and starts its writeback (OutputFile::startWriteback). The owner then commits the files in
// the order they were handed out, so a run whose writes fail reports the first of them, the one a
// run on one thread would have reported, and commits nothing after it. Up to kInFlightPerThread
// files per worker (kMaxInFlight in all, each holding its descriptor) are in flight, and write()
// waits for the oldest when more are: enough that a worker the system holds up, with the oldest
// file, does not leave the others without work.
//
// Workers run with the cleanup signals blocked, so that the handler that removes the outputs runs on
// the owner's thread, and with the diagnostics' messages silenced: a `write` reports nothing
// through them. A `write` that error() stops fails its file, with error()'s message ("mohawk:
// NAME: MESSAGE"), instead of ending the process from a worker. A `write` may read what the owner
// does not change while the files are in flight, and change what no other file's `write` reads; what
// it leaves behind is the owner's to read after finish().
//
// A file that cannot be opened is reported by write() at once, and the files in flight are then not
// committed: a run that meets that and a write that fails in the same files reports one of the two.
//
//     OutputWorkers workers(tree);
//     for (...)
//         if (int status = workers.write(path, [&](FILE *file) { return writeTo(file); }))
//             return status;        // a message said which file failed and why
//     if (int status = workers.finish())
//         return status;
//     tree.keep();

#include "cli/output_file.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cli {

class OutputWorkers {
public:
    // Writes the file to the stream; returns 0, or the errno of the write that failed.
    typedef std::function<int(FILE *)> Write;

    // Starts `threads` workers (at least one), or, with 0, defaultThreads().
    explicit OutputWorkers(OutputTree &tree, unsigned threads = 0);
    // Waits for the files in flight and discards those not committed.
    ~OutputWorkers();
    OutputWorkers(const OutputWorkers &) = delete;
    OutputWorkers &operator=(const OutputWorkers &) = delete;

    enum { kMaxThreads = 4, kInFlightPerThread = 16, kMaxInFlight = 64 };
    // As many workers as the processors this process may run on less one, at least two and at most
    // kMaxThreads: the owner's thread reads what the files are made of and opens them, and a file
    // is written while the next one is opened.
    static unsigned defaultThreads();

    // Opens `path` as a new file of the tree and hands it to a worker. Returns 0, or kExitFailure
    // after a message when it cannot be opened or a file handed out failed (this one too, when its
    // worker is done with it by then); nothing is handed out after a failure.
    int write(const std::string &path, Write write);
    // Waits for every file handed out and commits each. Returns 0, or kExitFailure after the message
    // of the first that failed.
    int finish();

private:
    struct File {
        OutputFile out;
        Write write;
        int writeErrno = 0;
        bool stopped = false; // by error(), whose message is kept
        std::string stopMessage;
        bool done = false;
    };

    void work();
    bool oldestDone();
    // Waits for the oldest file in flight and commits it. Returns 0, or kExitFailure after a message.
    int commitOldest();
    // Drops the files not started yet and waits for those being written.
    void stop();

    OutputTree &_tree;
    int _status = 0;
    size_t _maxInFlight;
    std::mutex _mutex;
    std::condition_variable _started;            // a file to write, or the end
    std::condition_variable _done;               // a file written
    std::deque<std::unique_ptr<File>> _inFlight; // in the order handed out; the owner's alone
    std::deque<File *> _waiting;                 // handed out, not started yet
    size_t _writing = 0;                         // started, not done yet
    bool _ending = false;
    std::vector<std::thread> _threads;
};

} // namespace cli

#endif
