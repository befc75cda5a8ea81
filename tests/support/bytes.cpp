/*
 * Appends integers, text and raw bytes to one growing vector, the wider integers being built from
 * u8() calls in the wanted byte order. The patch functions overwrite bytes already there and leave
 * the size alone.
 */
#include "tests/support/bytes.h"

namespace testing_support {

ByteWriter &ByteWriter::u8(uint32_t v) {
    _data.push_back((uint8_t)v);
    return *this;
}

ByteWriter &ByteWriter::u16be(uint32_t v) {
    return u8(v >> 8).u8(v);
}
ByteWriter &ByteWriter::u16le(uint32_t v) {
    return u8(v).u8(v >> 8);
}
// The narrower calls drop the upper bits: 0x12345678 goes out as 0x1234, then as 0x5678.
ByteWriter &ByteWriter::u32be(uint32_t v) {
    return u16be(v >> 16).u16be(v);
}
ByteWriter &ByteWriter::u32le(uint32_t v) {
    return u16le(v).u16le(v >> 16);
}

ByteWriter &ByteWriter::bytes(const Bytes &b) {
    _data.insert(_data.end(), b.begin(), b.end());
    return *this;
}

ByteWriter &ByteWriter::text(const std::string &s, bool withNul) {
    _data.insert(_data.end(), s.begin(), s.end());
    if (withNul)
        _data.push_back(0);
    return *this;
}

ByteWriter &ByteWriter::zeros(size_t count) {
    _data.insert(_data.end(), count, 0);
    return *this;
}

// Both positions must already exist; at() throws std::out_of_range past the end instead of growing
// the data.
void ByteWriter::patchU16be(size_t at, uint32_t v) {
    _data.at(at) = (uint8_t)(v >> 8);
    _data.at(at + 1) = (uint8_t)v;
}

void ByteWriter::patchU32be(size_t at, uint32_t v) {
    patchU16be(at, v >> 16);
    patchU16be(at + 2, v);
}

void ByteWriter::patchU16le(size_t at, uint32_t v) {
    _data.at(at) = (uint8_t)v;
    _data.at(at + 1) = (uint8_t)(v >> 8);
}

void ByteWriter::patchU32le(size_t at, uint32_t v) {
    patchU16le(at, v);
    patchU16le(at + 2, v >> 16);
}

Bytes wordsBE(std::initializer_list<uint32_t> words) {
    ByteWriter w;
    for (uint32_t word : words)
        w.u16be(word);
    return w.data();
}

} // namespace testing_support
