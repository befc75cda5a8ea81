#include "cli/output_workers.h"

#include "cli/command.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <algorithm>
#include <sched.h>

namespace cli {

unsigned OutputWorkers::defaultThreads() {
    // The processors of the affinity mask, which taskset and a container's CPU set narrow; all of
    // the machine's when the mask cannot be read.
    unsigned processors = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        processors = (unsigned)CPU_COUNT(&allowed);
    return std::min<unsigned>(std::max<unsigned>(processors, 3) - 1, kMaxThreads);
}

OutputWorkers::OutputWorkers(OutputTree &tree, unsigned threads) : _tree(tree) {
    if (threads == 0)
        threads = defaultThreads();
    _maxInFlight =
        std::max<size_t>(threads, std::min<size_t>((size_t)threads * kInFlightPerThread, kMaxInFlight));
    const CleanupSignalsBlocked blocked; // inherited by the workers for their whole lives
    for (unsigned i = 0; i < threads; i++)
        _threads.emplace_back([this] { work(); });
}

OutputWorkers::~OutputWorkers() {
    stop();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ending = true;
    }
    _started.notify_all();
    for (std::thread &thread : _threads)
        thread.join();
    // The files not committed go with _inFlight, on this thread: the tree lets them go.
}

int OutputWorkers::write(const std::string &path, Write write) {
    if (_status)
        return _status;
    while (_inFlight.size() >= _maxInFlight)
        if ((_status = commitOldest()))
            return _status;
    std::unique_ptr<File> file(new File);
    if ((_status = file->out.open(path, false, &_tree))) {
        stop();
        return _status;
    }
    file->write = std::move(write);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _waiting.push_back(file.get());
        _inFlight.push_back(std::move(file));
    }
    _started.notify_one();
    // What is done already is committed now rather than when the next file must wait.
    while (!_status && !_inFlight.empty() && oldestDone())
        _status = commitOldest();
    return _status;
}

int OutputWorkers::finish() {
    while (!_status && !_inFlight.empty())
        _status = commitOldest();
    return _status;
}

bool OutputWorkers::oldestDone() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _inFlight.front()->done;
}

int OutputWorkers::commitOldest() {
    File *file = _inFlight.front().get();
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _done.wait(lock, [file] { return file->done; });
    }
    int status;
    if (file->stopped) {
        file->out.discard();
        status = fileFailure(file->out.name(), file->stopMessage);
    } else {
        status = file->writeErrno ? file->out.fail(file->writeErrno) : file->out.commit();
    }
    _inFlight.pop_front();
    if (status)
        stop();
    return status;
}

void OutputWorkers::stop() {
    std::unique_lock<std::mutex> lock(_mutex);
    _waiting.clear();
    _done.wait(lock, [this] { return _writing == 0; });
}

void OutputWorkers::work() {
    const MessagesSilenced quiet;
    for (;;) {
        File *file;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _started.wait(lock, [this] { return _ending || !_waiting.empty(); });
            if (_waiting.empty())
                return;
            file = _waiting.front();
            _waiting.pop_front();
            _writing++;
        }
        // error() on a worker fails its file: ending the process from here would run the exit
        // handlers while the owner goes on.
        const bool finished =
            ErrorTrap::run([file] { file->writeErrno = file->write(file->out.file()); }, &file->stopMessage);
        file->stopped = !finished;
        file->write = Write(); // what it holds goes now, on this thread
        if (finished && file->writeErrno == 0)
            file->out.startWriteback();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            file->done = true;
            _writing--;
        }
        _done.notify_all();
    }
}

} // namespace cli
