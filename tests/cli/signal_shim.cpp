// Loaded into a program under test with LD_PRELOAD: once the program has read
// MOHAWK_TEST_SIGNAL_AFTER bytes with fread or pread, the signal numbered MOHAWK_TEST_SIGNAL (SIGINT
// by default) is raised in the middle of that read, so that it lands at a known point of a run.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/types.h>

namespace {

using FreadFunction = size_t (*)(void *, size_t, size_t, FILE *);
using PreadFunction = ssize_t (*)(int, void *, size_t, off_t);

long long setting(const char *name, long long fallback) {
    const char *text = getenv(name);
    return text ? atoll(text) : fallback;
}

// Counts `bytes` more read, and raises the signal once they reach the setting.
void count(long long bytes) {
    static long long left = setting("MOHAWK_TEST_SIGNAL_AFTER", -1);
    static const int signalNumber = (int)setting("MOHAWK_TEST_SIGNAL", SIGINT);
    if (left >= 0) {
        left -= bytes;
        if (left <= 0) {
            left = -1;
            raise(signalNumber);
        }
    }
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
