#ifndef TESTS_SUPPORT_BYTES_H
#define TESTS_SUPPORT_BYTES_H

// Building binary fixtures in test code: a byte vector that grows by big- and little-endian integers,
// and can be patched in place afterwards.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

typedef std::vector<uint8_t> Bytes;

class ByteWriter {
public:
    ByteWriter &u8(uint32_t v);
    ByteWriter &u16be(uint32_t v);
    ByteWriter &u16le(uint32_t v);
    ByteWriter &u32be(uint32_t v);
    ByteWriter &u32le(uint32_t v);
    // The four characters of a tag in file order (big-endian), or reversed (little-endian layouts).
    ByteWriter &tagBE(uint32_t tag) { return u32be(tag); }
    ByteWriter &tagLE(uint32_t tag) { return u32le(tag); }
    ByteWriter &bytes(const Bytes &b);
    ByteWriter &text(const std::string &s, bool withNul = true);
    ByteWriter &zeros(size_t count);

    // Overwrites bytes already written, at an absolute position.
    void patchU16be(size_t at, uint32_t v);
    void patchU32be(size_t at, uint32_t v);
    void patchU16le(size_t at, uint32_t v);
    void patchU32le(size_t at, uint32_t v);

    size_t size() const { return _data.size(); }
    const Bytes &data() const { return _data; }

private:
    Bytes _data;
};

// Words of 16 bits, big-endian, as scripts store them.
Bytes wordsBE(std::initializer_list<uint32_t> words);

} // namespace testing_support

#endif
