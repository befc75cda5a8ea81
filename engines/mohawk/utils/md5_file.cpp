/*
 * Digests an open handle chunk by chunk until the requested length is used up or a read comes
 * short; the overload that takes only a path opens the file, hands it on and closes it.
 */
#include "engines/mohawk/utils/md5_file.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>

bool md5_file(const char *name, Md5Digest &digest, uint64 length) {
    assert(name);
    FILE *file = fopen(name, "rb");
    if (!file) {
        warning("md5_file couldn't open '%s'", name);
        return false;
    }
    const bool digested = md5_file(file, name, digest, length);
    fclose(file);
    return digested;
}

bool md5_file(FILE *file, const char *name, Md5Digest &digest, uint64 length) {
    assert(file && name);
    // Fixed before the loop, because a counted length also reaches 0. For 2500 bytes the reads are
    // 1000, 1000 and 500, and then the loop ends.
    const bool wholeFile = length == 0;
    uint8 chunk[kMd5FileChunkSize];
    Md5Context context;
    md5_init(context);

    while (wholeFile || length > 0) {
        const size_t wanted = wholeFile || length > kMd5FileChunkSize ? kMd5FileChunkSize : size_t(length);
        const size_t got = fread(chunk, 1, wanted, file);
        md5_update(context, chunk, got);
        length -= wholeFile ? 0 : got;
        if (got < wanted) {
            // A short read is either the end of the file (the digest of what it holds) or an error.
            if (ferror(file)) {
                warning("md5_file couldn't read '%s'", name);
                return false;
            }
            break;
        }
    }
    digest = md5_final(context);
    return true;
}
