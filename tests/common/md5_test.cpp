#include "common/md5.h"

#include "tests/support/md5_fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testing_support::Bytes;

namespace {

std::string hexOf(const Md5Digest &digest) {
    return md5_to_hex(digest).c_str();
}

// The message fed to one context in pieces whose sizes repeat `pieceSizes` until it is used up.
std::string digestInPieces(const Bytes &message, const std::vector<size_t> &pieceSizes) {
    Md5Context context;
    md5_init(context);
    size_t at = 0;
    for (size_t piece = 0; at < message.size(); piece++) {
        size_t size = pieceSizes[piece % pieceSizes.size()];
        if (size > message.size() - at)
            size = message.size() - at;
        md5_update(context, message.data() + at, size);
        at += size;
    }
    return hexOf(md5_final(context));
}

Bytes textBytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// Byte i is the low byte of 37 * i + 11.
Bytes boundaryBytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = uint8_t(37 * i + 11);
    return bytes;
}

struct DigestCase {
    const char *what;
    Bytes message;
    const char *md5; // as md5sum printed it for these bytes
};

std::vector<DigestCase> digestCases() {
    return {
        // The test suite of RFC 1321, appendix A.5.
        {"empty", textBytes(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", textBytes("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", textBytes("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", textBytes("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {"alphabet", textBytes("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
        {"alphanumerics", textBytes("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"80 digits",
         textBytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Around the block boundary: up to 55 bytes the padding fits in the message's last block,
        // from 56 bytes on it needs a block of its own.
        {"55 bytes", boundaryBytes(55), "d872aa0473a24da995ce4ac518ade767"},
        {"56 bytes", boundaryBytes(56), "e23567645846677c205de80f9779081b"},
        {"63 bytes", boundaryBytes(63), "4775b66278a8fc132ff80923378216cd"},
        {"64 bytes", boundaryBytes(64), "71e123b70c7aa64826fcfe472694cd1c"},
        {"65 bytes", boundaryBytes(65), "5949948f26e35203661075214faa3966"},
        {"several MiB", testing_support::largeMessage(), testing_support::kLargeMessageMd5},
    };
}

TEST(Md5Test, DigestsMatchTheKnownValues) {
    for (const DigestCase &c : digestCases())
        EXPECT_EQ(hexOf(md5_digest(c.message.data(), c.message.size())), c.md5) << c.what;
}

TEST(Md5Test, HowTheMessageIsCutIntoPiecesDoesNotMatter) {
    // Single bytes; pieces that straddle block boundaries in every way; an empty piece between others.
    const std::vector<std::vector<size_t>> cuts = {{1}, {3, 61, 64, 65, 1000, 7}, {55, 0, 9, 127}};
    for (const DigestCase &c : digestCases())
        for (const std::vector<size_t> &cut : cuts)
            EXPECT_EQ(digestInPieces(c.message, cut), c.md5) << c.what << ", first piece " << cut[0];
}

TEST(Md5Test, FinalStartsTheContextAfresh) {
    Md5Context context;
    md5_init(context);
    md5_update(context, "message digest", 14);
    md5_final(context);
    md5_update(context, "abc", 3);
    EXPECT_EQ(hexOf(md5_final(context)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexOf(md5_final(context)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, HexHasTwoLowercaseDigitsPerByteFirstByteFirst) {
    Md5Digest digest;
    for (int i = 0; i < kMd5DigestSize; i++)
        digest.bytes[i] = uint8_t(i * 17); // 0x00, 0x11, ... 0xff
    digest.bytes[1] = 0x0a;
    digest.bytes[2] = 0xb0;
    EXPECT_EQ(hexOf(digest), "000ab033445566778899aabbccddeeff");
}

} // namespace
