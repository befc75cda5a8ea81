// Loaded into a program under test with LD_PRELOAD: once the program has read
// MOHAWK_TEST_SIGNAL_AFTER bytes with fread or pread, the signal numbered MOHAWK_TEST_SIGNAL (SIGINT
// by default) is sent to the process in the middle of that read, so that it lands at a known point of
// a run. It is sent as a terminal's interrupt or a kill is, to the whole process, which one of its
// threads that does not block it takes (the program's own, not a worker's): raised on a worker
// thread that blocks the signals, it would wait there for ever.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using FreadFunction = size_t (*)(void *, size_t, size_t, FILE *);
using PreadFunction = ssize_t (*)(int, void *, size_t, off_t);

long long setting(const char *name, long long fallback) {
    const char *text = getenv(name);
    return text ? atoll(text) : fallback;
}

// Counts `bytes` more read, on whichever thread reads, and sends the signal once when they pass the
// setting.
void count(long long bytes) {
    static std::atomic<long long> left{setting("MOHAWK_TEST_SIGNAL_AFTER", -1)};
    static const int signalNumber = (int)setting("MOHAWK_TEST_SIGNAL", SIGINT);
    if (left.load() < 0)
        return;
    const long long before = left.fetch_sub(bytes);
    if (before >= 0 && before - bytes < 0)
        kill(getpid(), signalNumber);
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names are reserved
extern "C" size_t fread(void *data, size_t size, size_t count, FILE *stream) {
    static const auto realFread = reinterpret_cast<FreadFunction>(dlsym(RTLD_NEXT, "fread"));
    size_t got = realFread(data, size, count, stream);
    ::count((long long)got * (long long)size);
    return got;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t pread(int fd, void *data, size_t size, off_t offset) {
    static const auto realPread = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread"));
    ssize_t got = realPread(fd, data, size, offset);
    count(got > 0 ? got : 0);
    return got;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t pread64(int fd, void *data, size_t size, off_t offset) {
    static const auto realPread = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread64"));
    ssize_t got = realPread(fd, data, size, offset);
    count(got > 0 ? got : 0);
    return got;
}
