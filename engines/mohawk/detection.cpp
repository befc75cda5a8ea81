// Choosing the reader for a stream whose layout is not known beforehand.
//
// The layouts are told apart by their first bytes, tested in this order:
//   1. MHWK    the tag MHWK, four bytes of any value, then the tag RSRC;
//   2. Old Mohawk  the number 6 as a big-endian (Macintosh) or little-endian (Windows) word;
//   3. CSWorld Deluxe  no signature at all, so a plausibility test: read the first word as the
//      little-endian position T of a type table; the table's count N, its N six-byte entries and
//      each entry's resource table (at T + its offset) must all start inside the stream.
// A stream that begins with MHWK is never tested further, and one that begins with 6 in either
// byte order is never tested for CSWorld Deluxe. The sums of the third test are worked out in 64
// bits, so that no damaged position wraps around into the stream.
//
// Whatever the outcome, the stream is rewound to 0: the chosen reader reads it from the start, and
// a stream that is refused goes back to its caller as it was handed over.

#include "engines/mohawk/archive.h"

#include <cassert>
#include <memory>

namespace {

// Bytes of the CSWorld Deluxe type table: its count, and each type entry (tag and table offset).
const uint64 kCSWorldTypeCountSize = 2;
const uint64 kCSWorldTypeEntrySize = 6;

// True when `position` is the position of a byte inside the stream, as the stream is now.
bool isInside(const Common::SeekableReadStream &stream, uint64 position) {
    int32 size = stream.size();
    return size > 0 && position < (uint64)size;
}

bool looksLikeCSWorldDeluxe(Common::SeekableReadStream &stream, uint32 typeTablePosition) {
    if (!isInside(stream, typeTablePosition + kCSWorldTypeCountSize))
        return false;
    stream.seek((int32)typeTablePosition, SEEK_SET);
    uint16 typeCount = stream.readU16LE();
    int32 position = stream.pos();
    if (position < 0 || !isInside(stream, kCSWorldTypeEntrySize * typeCount + (uint64)position))
        return false;
    for (uint i = 0; i < typeCount; i++) {
        stream.readU32LE(); // tag
        uint16 resTableOffset = stream.readU16LE();
        if (!isInside(stream, (uint64)typeTablePosition + resTableOffset))
            return false;
    }
    return true;
}

// True when the stream holds a known layout, which is then stored in `layout`. Both Old Mohawk
// variants open with the same reader, which tells them apart again.
bool detectLayout(Common::SeekableReadStream &stream, ArchiveLayout &layout) {
    uint32 word = stream.readU32BE();
    if (word == kTagMHWK) {
        stream.readU32BE(); // any value
        layout = ArchiveLayout::kMohawk;
        return stream.readU32BE() == kTagRSRC;
    }
    if (word == kOldMohawkHeaderWord || swapBytes32(word) == kOldMohawkHeaderWord) {
        layout = word == kOldMohawkHeaderWord ? ArchiveLayout::kOldMohawkMacintosh
                                              : ArchiveLayout::kOldMohawkWindows;
        return true;
    }
    layout = ArchiveLayout::kCSWorldDeluxe;
    return looksLikeCSWorldDeluxe(stream, swapBytes32(word));
}

} // namespace

MohawkArchive *createArchive(Common::SeekableReadStream *stream) {
    assert(stream);
    // Should a read unwind out of the detection (a stream that throws), the stream goes with it.
    std::unique_ptr<Common::SeekableReadStream> owned(stream);
    ArchiveLayout layout;
    bool known = detectLayout(*stream, layout);
    stream->seek(0, SEEK_SET);
    if (!known) {
        (void)owned.release(); // the caller's again
        return nullptr;
    }

    std::unique_ptr<MohawkArchive> archive;
    switch (layout) {
    case ArchiveLayout::kMohawk:
        archive.reset(new MohawkArchive());
        break;
    case ArchiveLayout::kOldMohawkMacintosh:
    case ArchiveLayout::kOldMohawkWindows:
        archive.reset(new LivingBooksArchive_v1());
        break;
    case ArchiveLayout::kCSWorldDeluxe:
        archive.reset(new CSWorldDeluxeArchive());
        break;
    }
    // From here on the archive owns the stream; should open() stop through an error() that unwinds,
    // the archive goes, and the stream with it.
    archive->open(owned.release());
    return archive.release();
}
