// A library to preload (LD_PRELOAD) into a program under test, which makes its input or output fail
// the way a failing device does, without one. Set in the program's environment:
//
//   MOHAWK_FAULT_FILE=PATH  the file whose reads fail
//   MOHAWK_FAULT_FROM=N     every read of that file from the Nth on (counting from 1) fails with EIO:
//                           fread returns 0 with the stream's error indicator set, read, pread and
//                           copy_file_range (from that file) return -1
//   MOHAWK_FAULT_CUT=BYTES  in place of that failure, the file is cut to BYTES bytes at the Nth read,
//                           as another program may cut it, and the reads go on from there
//   MOHAWK_FAULT_REWRITE=1  in place of that failure, the file is rewritten in place at the Nth read,
//                           each byte changed, as an editor saving it may, and the reads go on
//   MOHAWK_FAULT_SEEK=1     every seek of that file is refused (lseek and fseek fail with ESPIPE, as on a
//                           device that cannot seek), and so is every pread and copy_file_range from
//                           it, which read at a position
//   MOHAWK_FAULT_COPY=ERROR every copy_file_range fails before it copies anything, with ENOSYS (a kernel
//                           without it), EXDEV (two file systems), EINVAL (a file system that does not
//                           support it) or EIO (a device that fails it)
//   MOHAWK_FAULT_SHORT=N    the Nth write to a stream of a file the program opened (standard output
//                           and standard error aside) writes half of what it is asked for and fails
//                           as a write that a signal interrupts does, with errno EINTR and the
//                           stream's error indicator set: fwrite returns the items it wrote, fputs,
//                           fputc and putc EOF, fprintf and vfprintf -1. Every one of these counts as
//                           a write, as do printf, vprintf, puts and putchar on standard output
//   MOHAWK_FAULT_STDOUT=1   standard output counts among the files MOHAWK_FAULT_SHORT cuts short
//   MOHAWK_FAULT_FULL=1     every stream the program opens for writing with fopen or fdopen writes to
//                           /dev/full instead, so that each write that reaches it fails with ENOSPC; the
//                           file itself is created as the program asked
//
// Without them the program runs as it would without the library. The library takes itself out of
// the environment as it loads, so that the programs the one under test runs (Graphviz's dot) read
// and write as they would: their failures are not the ones under test.

#include <atomic>
#include <cerrno>
#include <cstdarg>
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

// Whether descriptor `fd` is the file named by MOHAWK_FAULT_FILE.
bool isFaultFile(int fd) {
    static const char *path = getenv("MOHAWK_FAULT_FILE");
    if (!path || fd < 0)
        return false;
    struct stat wanted;
    struct stat actual;
    if (stat(path, &wanted) != 0 || fstat(fd, &actual) != 0)
        return false;
    return wanted.st_dev == actual.st_dev && wanted.st_ino == actual.st_ino;
}

// Rewrites the file named by MOHAWK_FAULT_FILE in place, every byte inverted, through a descriptor
// of its own (the program's is open for reading only) and the C library's own read, which this
// library's does not count.
void rewriteFaultFile() {
    static auto realRead = realFunction<ssize_t (*)(int, void *, size_t)>("read");
    const int saved = errno;
    const int fd = open(getenv("MOHAWK_FAULT_FILE"), O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "io_faults: cannot rewrite the file: %s\n", strerror(errno));
        errno = saved;
        return;
    }
    unsigned char block[4096];
    off_t at = 0;
    for (ssize_t n = realRead(fd, block, sizeof block); n > 0; n = realRead(fd, block, sizeof block)) {
        for (ssize_t i = 0; i < n; i++)
            block[i] = (unsigned char)~block[i];
        if (pwrite(fd, block, (size_t)n, at) != n)
            fprintf(stderr, "io_faults: cannot rewrite the file: %s\n", strerror(errno));
        at += n;
    }
    close(fd);
    errno = saved;
}

// Whether descriptor `fd` is the file named by MOHAWK_FAULT_FILE; counts the reads of that file and
// tells whether this one is to fail (or cuts the file, once, when MOHAWK_FAULT_CUT asks for that).
bool readFails(int fd) {
    static const char *from = getenv("MOHAWK_FAULT_FROM");
    static const char *cut = getenv("MOHAWK_FAULT_CUT");
    static const char *rewrite = getenv("MOHAWK_FAULT_REWRITE");
    static long calls = 0;
    if (!from || !isFaultFile(fd))
        return false;
    if (++calls < atol(from))
        return false;
    if (rewrite) {
        if (calls == atol(from))
            rewriteFaultFile();
        return false;
    }
    if (!cut)
        return true;
    if (calls == atol(from)) {
        // Through the path: the program's descriptor is open for reading only.
        int saved = errno;
        if (truncate(getenv("MOHAWK_FAULT_FILE"), atol(cut)) != 0)
            fprintf(stderr, "io_faults: cannot cut the file: %s\n", strerror(errno));
        errno = saved;
    }
    return false;
}

bool seekRefused(int fd) {
    if (!getenv("MOHAWK_FAULT_SEEK") || !isFaultFile(fd))
        return false;
    errno = ESPIPE;
    return true;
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

// Whether this write to `stream` is the one MOHAWK_FAULT_SHORT cuts short.
bool writeCutShort(FILE *stream) {
    static const char *shortAt = getenv("MOHAWK_FAULT_SHORT");
    static const bool standardOutput = getenv("MOHAWK_FAULT_STDOUT") != nullptr;
    // Counted across threads: a site's pages are written by several.
    static std::atomic<long> calls{0};
    if (!shortAt)
        return false;
    const int fd = fileno(stream);
    if (fd < 0 || (fd <= STDERR_FILENO && !(standardOutput && fd == STDOUT_FILENO)))
        return false;
    return ++calls == atol(shortAt);
}

// The error MOHAWK_FAULT_COPY names, or 0.
int copyError() {
    static const char *name = getenv("MOHAWK_FAULT_COPY");
    if (!name)
        return 0;
    static const struct {
        const char *name;
        int error;
    } kErrors[] = {{"ENOSYS", ENOSYS}, {"EXDEV", EXDEV}, {"EINVAL", EINVAL}, {"EIO", EIO}};
    for (const auto &known : kErrors)
        if (strcmp(name, known.name) == 0)
            return known.error;
    return EIO;
}

auto realFwrite() {
    static auto real = realFunction<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    return real;
}

// Fails the stream's write as an interrupted one, after `written` of it went out.
template <class Count> Count interrupted(FILE *stream, Count written) {
    stream->_flags |= _IO_ERR_SEEN;
    errno = EINTR;
    return written;
}

// The first half of the `size` bytes at `text`, written in place of the whole, as a write cut short.
void writeHalf(const char *text, size_t size, FILE *stream) {
    if (size / 2 > 0)
        realFwrite()(text, 1, size / 2, stream);
}

// What vfprintf does, or, for the write MOHAWK_FAULT_SHORT cuts short, half of its text.
int formatted(FILE *stream, const char *format, va_list arguments) {
    static auto real = realFunction<int (*)(FILE *, const char *, va_list)>("vfprintf");
    if (!writeCutShort(stream))
        return real(stream, format, arguments);
    char *text = nullptr;
    const int size = vasprintf(&text, format, arguments);
    if (size > 0)
        writeHalf(text, (size_t)size, stream);
    free(text);
    return interrupted(stream, -1);
}

int put(const char *text, FILE *stream) {
    static auto real = realFunction<int (*)(const char *, FILE *)>("fputs");
    if (!writeCutShort(stream))
        return real(text, stream);
    writeHalf(text, strlen(text), stream);
    return interrupted(stream, EOF);
}

int putCharacter(int c, FILE *stream, int (*real)(int, FILE *)) {
    return writeCutShort(stream) ? interrupted(stream, EOF) : real(c, stream);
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

size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
    if (size == 0 || count == 0 || !writeCutShort(stream))
        return realFwrite()(buffer, size, count, stream);
    return interrupted(stream, realFwrite()(buffer, size, count / 2, stream));
}

int fputs(const char *text, FILE *stream) {
    return put(text, stream);
}

int puts(const char *text) {
    static auto real = realFunction<int (*)(const char *)>("puts");
    if (!writeCutShort(stdout))
        return real(text);
    writeHalf(text, strlen(text), stdout);
    return interrupted(stdout, EOF);
}

int fputc(int c, FILE *stream) {
    static auto real = realFunction<int (*)(int, FILE *)>("fputc");
    return putCharacter(c, stream, real);
}

int putc(int c, FILE *stream) {
    static auto real = realFunction<int (*)(int, FILE *)>("putc");
    return putCharacter(c, stream, real);
}

int putchar(int c) {
    static auto real = realFunction<int (*)(int, FILE *)>("putc");
    return putCharacter(c, stdout, real);
}

int vfprintf(FILE *stream, const char *format, va_list arguments) {
    return formatted(stream, format, arguments);
}

int fprintf(FILE *stream, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = formatted(stream, format, arguments);
    va_end(arguments);
    return n;
}

int vprintf(const char *format, va_list arguments) {
    return formatted(stdout, format, arguments);
}

int printf(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = formatted(stdout, format, arguments);
    va_end(arguments);
    return n;
}

ssize_t read(int fd, void *buffer, size_t count) {
    static auto real = realFunction<ssize_t (*)(int, void *, size_t)>("read");
    if (readFails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    static auto real = realFunction<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    if (seekRefused(fd))
        return -1;
    if (readFails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset) {
    static auto real = realFunction<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
    if (seekRefused(fd))
        return -1;
    if (readFails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t count,
                        unsigned int flags) {
    static auto real =
        realFunction<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int)>("copy_file_range");
    if (const int error = copyError()) {
        errno = error;
        return -1;
    }
    if (seekRefused(in))
        return -1;
    if (readFails(in)) {
        errno = EIO;
        return -1;
    }
    return real(in, inOffset, out, outOffset, count, flags);
}

off_t lseek(int fd, off_t offset, int whence) {
    static auto real = realFunction<off_t (*)(int, off_t, int)>("lseek");
    return seekRefused(fd) ? -1 : real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    static auto real = realFunction<off64_t (*)(int, off64_t, int)>("lseek64");
    return seekRefused(fd) ? -1 : real(fd, offset, whence);
}

int fseek(FILE *stream, long offset, int whence) {
    static auto real = realFunction<int (*)(FILE *, long, int)>("fseek");
    return seekRefused(fileno(stream)) ? -1 : real(stream, offset, whence);
}

int fseeko(FILE *stream, off_t offset, int whence) {
    static auto real = realFunction<int (*)(FILE *, off_t, int)>("fseeko");
    return seekRefused(fileno(stream)) ? -1 : real(stream, offset, whence);
}

int fseeko64(FILE *stream, off64_t offset, int whence) {
    static auto real = realFunction<int (*)(FILE *, off64_t, int)>("fseeko64");
    return seekRefused(fileno(stream)) ? -1 : real(stream, offset, whence);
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
