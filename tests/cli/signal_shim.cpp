// Loaded into a program under test with LD_PRELOAD: once the program has read
// MOHAWK_TEST_SIGNAL_AFTER bytes with fread, the signal numbered MOHAWK_TEST_SIGNAL (SIGINT by
// default) is raised in the middle of that fread, so that it lands at a known point of a run.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

using FreadFunction = size_t (*)(void *, size_t, size_t, FILE *);

long long setting(const char *name, long long fallback) {
    const char *text = getenv(name);
    return text ? atoll(text) : fallback;
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names are reserved
extern "C" size_t fread(void *data, size_t size, size_t count, FILE *stream) {
    static const auto realFread = reinterpret_cast<FreadFunction>(dlsym(RTLD_NEXT, "fread"));
    static long long left = setting("MOHAWK_TEST_SIGNAL_AFTER", -1);
    static const int signalNumber = (int)setting("MOHAWK_TEST_SIGNAL", SIGINT);
    size_t got = realFread(data, size, count, stream);
    if (left >= 0) {
        left -= (long long)(got * size);
        if (left <= 0) {
            left = -1;
            raise(signalNumber);
        }
    }
    return got;
}
