#ifndef ENGINES_MOHAWK_UTILS_MD5_FILE_H
#define ENGINES_MOHAWK_UTILS_MD5_FILE_H

// File digests: the MD5 (common/md5.h) of a file's first `length` bytes, or of the whole file when
// `length` is 0. A file shorter than `length` gives the digest of the bytes it holds. The file is read
// in chunks of at most kMd5FileChunkSize bytes, so memory stays the same whatever the file's size.
//
// Both functions return true and set `digest` on success. On failure they write a warning on standard
// error, return false and leave `digest` as it was:
//   "WARNING: md5_file couldn't open '<name>'!" when the named file cannot be opened;
//   "WARNING: md5_file couldn't read '<name>'!" when a read fails part way (a directory, a device
//   error, a handle not open for reading).
// They live beside the diagnostics, not in common/, because they report through `warning`.

#include "common/md5.h"
#include "common/types.h"

#include <cstddef>
#include <cstdio>

constexpr size_t kMd5FileChunkSize = 1000;

// Opens the file at `name` for binary reading and closes it again.
bool md5_file(const char *name, Md5Digest &digest, uint64 length = 0);

// Reads an already open handle from where it stands (standard input, for example); the handle stays
// open and belongs to the caller. `name` is only used in the warning.
bool md5_file(FILE *file, const char *name, Md5Digest &digest, uint64 length = 0);

#endif
