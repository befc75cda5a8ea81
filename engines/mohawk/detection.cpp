// Choosing the reader for a stream whose layout is not known beforehand.
//
// Each row of the table of layouts (layouts.h) brings its test of the first bytes, beside its reader:
// MHWK's tag and RSRC, Old Mohawk's header word 6 in either byte order, CSWorld Deluxe's
// plausibility test of its type table. The rows told by a signature are tried first, then those
// told by plausibility, each group in the order of the rows and each test from where the stream
// stood when it was handed over; the first that claims the stream chooses its row's reader. A test may also
// rule the stream out altogether (an MHWK tag without RSRC), and then no later row is tried: so a stream that
// begins with MHWK is never tested further, and one that begins with 6 in either byte order is claimed before
// the CSWorld Deluxe test.
//
// Whatever the outcome, the stream is rewound to 0: the chosen reader reads it from the start, and
// a stream that is refused goes back to its caller as it was handed over.

#include "engines/mohawk/archive.h"

#include <cassert>
#include <memory>

namespace {

// The row whose test claims the stream, or null when the stream holds no known layout.
const LayoutRow *detectLayout(Common::SeekableReadStream &stream) {
    const int32 start = stream.pos();
    bool first = true;
    for (DetectedBy told : {DetectedBy::kSignature, DetectedBy::kPlausibility}) {
        for (const LayoutRow &row : kLayoutRows) {
            if (row.detectedBy != told)
                continue;
            if (!first)
                stream.seek(start, SEEK_SET);
            first = false;
            switch (row.detect(stream)) {
            case Detection::kThis:
                return &row;
            case Detection::kNone:
                return nullptr;
            case Detection::kNotThis:
                break;
            }
        }
    }
    return nullptr;
}

} // namespace

MohawkArchive *createArchive(Common::SeekableReadStream *stream) {
    assert(stream);
    // Should a read unwind out of the detection (a stream that throws), the stream goes with it.
    std::unique_ptr<Common::SeekableReadStream> owned(stream);
    const LayoutRow *row = detectLayout(*stream);
    stream->seek(0, SEEK_SET);
    if (!row) {
        (void)owned.release(); // the caller's again
        return nullptr;
    }

    std::unique_ptr<MohawkArchive> archive(row->newReader());
    // From here on the archive owns the stream; should open() stop through an error() that unwinds,
    // the archive goes, and the stream with it.
    archive->open(owned.release());
    return archive.release();
}
