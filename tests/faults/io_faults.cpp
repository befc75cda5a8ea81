// A library to preload (LD_PRELOAD) into a program under test, which makes its input or output fail
// the way a failing device does, without one. Set in the program's environment:
//
//   MOHAWK_FAULT_FILE=PATH  the file whose reads fail
//   MOHAWK_FAULT_FROM=N     every read of that file from the Nth on (counting from 1) fails with EIO:
//                           fread returns 0 with the stream's error indicator set, read returns -1
//   MOHAWK_FAULT_FULL=1     every stream the program opens for writing with fopen or fdopen writes to
//                           /dev/full instead, so that each write that reaches it fails with ENOSPC; the
//                           file itself is created as the program asked
//
// Without them the program runs as it would without the library. The library takes itself out of
// the environment as it loads, so that the programs the one under test runs (Graphviz's dot) read
// and write as they would: their failures are not the ones under test.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <class Function> Function realFunction(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether descriptor `fd` is the file named by MOHAWK_FAULT_FILE; counts the reads of that file and
// tells whether this one is to fail.
bool readFails(int fd) {
    static const char *path = getenv("MOHAWK_FAULT_FILE");
    static const char *from = getenv("MOHAWK_FAULT_FROM");
    static long calls = 0;
    if (!path || !from || fd < 0)
        return false;
    struct stat wanted;
    struct stat actual;
    if (stat(path, &wanted) != 0 || fstat(fd, &actual) != 0)
        return false;
    if (wanted.st_dev != actual.st_dev || wanted.st_ino != actual.st_ino)
        return false;
    return ++calls >= atol(from);
}

bool opensForWriting(const char *mode) {
    return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

// Puts /dev/full in the place of the stream's descriptor when MOHAWK_FAULT_FULL asks for it.
FILE *divertToFull(FILE *stream, const char *mode) {
    if (!stream || !getenv("MOHAWK_FAULT_FULL") || !opensForWriting(mode))
        return stream;
    int saved = errno;
    int full = open("/dev/full", O_WRONLY);
    if (full >= 0) {
        dup2(full, fileno(stream));
        close(full);
    }
    errno = saved;
    return stream;
}

size_t failRead(FILE *stream) {
    stream->_flags |= _IO_ERR_SEEN;
    errno = EIO;
    return 0;
}

__attribute__((constructor)) void leaveChildProcessesAlone() {
    unsetenv("LD_PRELOAD");
}

} // namespace

// The C library's own parameter names are reserved identifiers.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
    static auto real = realFunction<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
    if (readFails(fileno(stream)))
        return failRead(stream);
    return real(buffer, size, count, stream);
}

ssize_t read(int fd, void *buffer, size_t count) {
    static auto real = realFunction<ssize_t (*)(int, void *, size_t)>("read");
    if (readFails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}

FILE *fopen(const char *path, const char *mode) {
    static auto real = realFunction<FILE *(*)(const char *, const char *)>("fopen");
    return divertToFull(real(path, mode), mode);
}

FILE *fopen64(const char *path, const char *mode) {
    static auto real = realFunction<FILE *(*)(const char *, const char *)>("fopen64");
    return divertToFull(real(path, mode), mode);
}

FILE *fdopen(int fd, const char *mode) {
    static auto real = realFunction<FILE *(*)(int, const char *)>("fdopen");
    return divertToFull(real(fd, mode), mode);
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
