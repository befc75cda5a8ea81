#ifndef COMMON_MD5_H
#define COMMON_MD5_H

// The MD5 message digest of RFC 1321, computed incrementally: md5_init, then md5_update with the
// message in pieces of any sizes, then md5_final. The digest does not depend on how the message was cut
// into pieces. md5_to_hex spells a digest the way digest listings print it.
//
// MD5 is used here to tell files apart (releases and versions of a title), not for security.

#include "common/str.h"
#include "common/types.h"

#include <cstddef>

enum {
    kMd5DigestSize = 16, // bytes of a digest
    kMd5BlockSize = 64   // bytes the compression function takes at a time
};

struct Md5Digest {
    uint8 bytes[kMd5DigestSize];
};

// The running state of one digest. Its fields are internal to md5_update and md5_final.
struct Md5Context {
    uint32 state[4];            // the chaining words A, B, C, D
    uint64 length;              // bytes fed so far (the bit count is taken modulo 2^64)
    uint8 block[kMd5BlockSize]; // the bytes of the block not yet complete
};

void md5_init(Md5Context &context);
// size may be 0; data may then be null.
void md5_update(Md5Context &context, const void *data, size_t size);
// Pads the message, returns its digest and leaves the context started afresh (as after md5_init).
Md5Digest md5_final(Md5Context &context);

// The digest of one message held in memory.
Md5Digest md5_digest(const void *data, size_t size);

// The 32 lowercase hexadecimal digits of a digest, first byte first.
String md5_to_hex(const Md5Digest &digest);

#endif
