#include "common/md5.h"

#include <cassert>
#include <cstring>

// MD5 as RFC 1321 defines it: the message is padded with a 1 bit, zero bits up to 56 bytes modulo 64,
// and its length in bits as a 64-bit little-endian number; each 64-byte block, read as sixteen
// little-endian words, goes through four rounds of sixteen steps that update the chaining words.

namespace {

// The RFC's table T: T[i] is the integer part of 2^32 * |sin(i + 1)| (i + 1 in radians).
const uint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left rotations of the four steps of each round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

const uint32 kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Where the padding's length field starts within the last block.
const size_t kLengthFieldOffset = kMd5BlockSize - 8;

uint32 rotateLeft(uint32 x, int n) {
    return (x << n) | (x >> (32 - n));
}

void transform(uint32 state[4], const uint8 *block) {
    uint32 x[16];
    for (size_t i = 0; i < 16; i++)
        x[i] = uint32(block[4 * i]) | uint32(block[4 * i + 1]) << 8 | uint32(block[4 * i + 2]) << 16 |
               uint32(block[4 * i + 3]) << 24;

    uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        const int round = i / 16;
        uint32 f;
        int word;
        switch (round) {
        case 0: // F(b, c, d), words in order
            f = (b & c) | (~b & d);
            word = i;
            break;
        case 1: // G(b, c, d), words 1, 6, 11, ...
            f = (b & d) | (c & ~d);
            word = (5 * i + 1) % 16;
            break;
        case 2: // H(b, c, d), words 5, 8, 11, ...
            f = b ^ c ^ d;
            word = (3 * i + 5) % 16;
            break;
        default: // I(b, c, d), words 0, 7, 14, ...
            f = c ^ (b | ~d);
            word = (7 * i) % 16;
            break;
        }
        const uint32 rotated = b + rotateLeft(a + f + x[word] + kSine[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void md5_init(Md5Context &context) {
    memcpy(context.state, kInitialState, sizeof(kInitialState));
    context.length = 0;
    memset(context.block, 0, sizeof(context.block));
}

void md5_update(Md5Context &context, const void *data, size_t size) {
    assert(data || size == 0);
    const uint8 *bytes = static_cast<const uint8 *>(data);
    size_t filled = size_t(context.length % kMd5BlockSize);
    context.length += size;

    if (filled > 0) {
        const size_t taken = size < kMd5BlockSize - filled ? size : kMd5BlockSize - filled;
        memcpy(context.block + filled, bytes, taken);
        bytes += taken;
        size -= taken;
        filled += taken;
        if (filled < kMd5BlockSize)
            return;
        transform(context.state, context.block);
    }
    // Whole blocks straight from the caller's bytes, without copying them.
    for (; size >= kMd5BlockSize; bytes += kMd5BlockSize, size -= kMd5BlockSize)
        transform(context.state, bytes);
    if (size > 0)
        memcpy(context.block, bytes, size);
}

Md5Digest md5_final(Md5Context &context) {
    const uint64 bitCount = context.length * 8;
    size_t filled = size_t(context.length % kMd5BlockSize);

    context.block[filled++] = 0x80;
    if (filled > kLengthFieldOffset) {
        // No room left for the length: it goes into one more block of padding.
        memset(context.block + filled, 0, kMd5BlockSize - filled);
        transform(context.state, context.block);
        filled = 0;
    }
    memset(context.block + filled, 0, kLengthFieldOffset - filled);
    for (int i = 0; i < 8; i++)
        context.block[kLengthFieldOffset + i] = uint8(bitCount >> (8 * i));
    transform(context.state, context.block);

    Md5Digest digest;
    for (int i = 0; i < kMd5DigestSize; i++)
        digest.bytes[i] = uint8(context.state[i / 4] >> (8 * (i % 4)));
    md5_init(context);
    return digest;
}

Md5Digest md5_digest(const void *data, size_t size) {
    Md5Context context;
    md5_init(context);
    md5_update(context, data, size);
    return md5_final(context);
}

String md5_to_hex(const Md5Digest &digest) {
    static const char kDigits[] = "0123456789abcdef";
    char hex[2 * kMd5DigestSize];
    for (size_t i = 0; i < kMd5DigestSize; i++) {
        hex[2 * i] = kDigits[digest.bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[digest.bytes[i] & 0x0f];
    }
    return String(hex, sizeof(hex));
}
