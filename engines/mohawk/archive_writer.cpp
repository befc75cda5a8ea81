// The writer's shared part (see archive_writer.h): the sinks, the output, the checks every layout
// makes on the resources handed over, the reading back, and the dispatch to each layout's writer.

#include "engines/mohawk/archive_writer.h"

#include "engines/mohawk/archive_output.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace {

// Output, and the reading back, go in blocks of up to this size (few system calls for large
// archives, and a bounded amount of memory).
const uint32 kBlockSize = 1024 * 1024;

// One resource as it is to be found when the archive is read back, in the order of the walk.
struct Expected {
    int resource; // row in the list handed over
    uint32 tag;
    uint16 id;
    std::string name;
    uint8 flags;
    const ResourceData *data;
    SourceDigest digest; // of the bytes written, when they passed through the writer
};

// The flags byte of a resource's MHWK file row, less the size bits its size brings. A movie's row
// keeps the whole byte as given: the readers take a movie's size from where the next row's data
// begins, never from its size field, so its size bits are free to hold what was read.
uint8 storedFlags(const ResourceToWrite &r) {
    return r.tag == kTagtMOV ? r.flags : (uint8)(r.flags & kResourceFlagBits);
}

// Builds the directory of the resources: one type per tag, in the order tags are first used, each
// with its resources in the order given, and the data stored in that order too (the order of the
// walk over the archive, so that an archive read and written again comes out the same). `expected`
// gets the resources in that order, `dataResource` the resource row of each data row.
void buildDirectory(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                    ArchiveDirectory &directory, std::vector<Expected> &expected,
                    std::vector<int> &dataResource) {
    std::vector<uint32> typeOfResource(resources.size());
    for (size_t i = 0; i < resources.size(); i++) {
        uint32 t = 0;
        while (t < directory.types.size() && directory.types[t].tag != resources[i].tag)
            t++;
        if (t == directory.types.size())
            directory.types.push_back({resources[i].tag, {}, {}});
        typeOfResource[i] = t;
    }
    const LayoutRow &row = layoutRow(layout);
    for (uint32 t = 0; t < directory.types.size(); t++) {
        ArchiveDirectory::Type &type = directory.types[t];
        for (size_t i = 0; i < resources.size(); i++) {
            if (typeOfResource[i] != t)
                continue;
            const ResourceToWrite &r = resources[i];
            const uint32 data = (uint32)directory.data.size();
            directory.data.push_back({r.data, row.holdsFlags ? storedFlags(r) : (uint8)0});
            dataResource.push_back((int)i);
            type.rows.push_back({r.id, data});
            const bool named = row.holdsNames && r.hasName;
            if (named)
                type.names.push_back({(uint16)(data + 1), r.name});
            // The flags byte is handed out whole, size bits included.
            const uint8 flags = row.holdsFlags ? (uint8)(storedFlags(r) | ((r.data.length() >> 24) & 7)) : 0;
            expected.push_back({(int)i, r.tag, r.id, named ? r.name : std::string(), flags, &r.data, {}});
        }
    }
    // A movie in the last MHWK data row would run to the end of the archive, over the directory.
    directory.endRow = layout == ArchiveLayout::kMohawk && !directory.types.empty() &&
                       directory.types.back().tag == kTagtMOV;
}

// The checks of the resources themselves: each tag and id once, and names and flags only where the
// layout holds them (unless they are to be dropped).
bool checkResources(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                    const WriteOptions &options, WriteProblem &problem) {
    const LayoutRow &row = layoutRow(layout);
    std::set<std::pair<uint32, uint16>> seen;
    for (size_t i = 0; i < resources.size(); i++) {
        const ResourceToWrite &r = resources[i];
        if (!seen.insert({r.tag, r.id}).second)
            return refuse(problem, (int)i, "is given twice; an archive holds each tag and id once");
        if (!row.holdsNames && r.hasName && !options.dropNames)
            return refuse(problem, (int)i,
                          std::string("has a name, and the ") + row.name + " layout holds none");
        if (!row.holdsFlags && (r.flags & kResourceFlagBits) && !options.dropFlags) {
            char flags[8];
            snprintf(flags, sizeof flags, "%02x", (uint)(r.flags & kResourceFlagBits));
            return refuse(problem, (int)i,
                          std::string("has flags ") + flags + ", and the " + row.name + " layout holds none");
        }
        if (r.data.stream && r.data.offset > kMaxArchiveSize - r.data.size)
            return refuse(problem, (int)i, "has a source window past the 2 GiB a stream reaches");
    }
    return true;
}

// Whether the resource read back is the one meant: tag, id, name, flags and every byte.
bool sameResource(const Expected &e, const ResourceEntry &entry, std::vector<byte> &mine,
                  std::vector<byte> &theirs, std::string &difference) {
    const uint32 length = e.data->length();
    if (entry.tag != e.tag || entry.id != e.id) {
        difference = "another resource stands in its place";
        return false;
    }
    if (std::string(entry.name.c_str(), entry.name.size()) != e.name) {
        difference = "its name differs";
        return false;
    }
    if (entry.flags != e.flags) {
        difference = "its flags differ";
        return false;
    }
    if ((uint32)entry.stream->size() != length) {
        difference = "its size differs";
        return false;
    }
    entry.stream->seek(0, SEEK_SET);
    difference = "its bytes differ";
    // Bytes that were digested as they were written are compared by their digest, so that a source is
    // read once; the others with their source, read again.
    ByteDigest digest;
    for (uint32 at = 0; at < length;) {
        const uint32 n = std::min(kBlockSize, length - at);
        if (entry.stream->read(theirs.data(), n) != n)
            return false;
        if (e.digest.taken)
            digest.add(theirs.data(), n);
        else if (!readSource(*e.data, at, mine.data(), n) || memcmp(mine.data(), theirs.data(), n) != 0)
            return false;
        at += n;
    }
    return !e.digest.taken || digest.value() == e.digest.value;
}

// Opens what the sink holds with the reader that detection picks, which must be the reader of the
// layout, and compares every resource with what was meant. The trace of the reading is silenced.
bool readBack(ArchiveLayout layout, ArchiveSink &sink, const std::vector<Expected> &expected,
              WriteProblem &problem) {
    Common::SeekableReadStream *stream = sink.readBack();
    if (!stream) {
        problem.sinkFailed = true;
        return refuse(problem, -1, "cannot read it back: " + sink.problem());
    }
    FILE *trace = setDebugOutput(nullptr);
    struct RestoreTrace {
        FILE *trace;
        ~RestoreTrace() { setDebugOutput(trace); }
    } restore = {trace};
    std::unique_ptr<MohawkArchive> archive;
    std::string message;
    // A reader that stops takes the stream with it; one that refuses it leaves it here.
    bool opened = ErrorTrap::run([&] { archive.reset(createArchive(stream)); }, &message);
    problem.readBackFailed = true; // until every resource compared equal
    if (!opened)
        return refuse(problem, -1, "the archive written does not open: " + message);
    if (!archive || archive->layout() != layout) {
        if (!archive)
            delete stream;
        return refuse(problem, -1,
                      std::string("the archive written is not read back as one of the ") +
                          layoutName(layout) + " layout");
    }
    uint32 largest = 0;
    for (const Expected &e : expected)
        largest = std::max(largest, e.data->length());
    std::vector<byte> mine, theirs(std::min(kBlockSize, largest));
    for (const Expected &e : expected)
        if (!e.digest.taken && e.data->length() > mine.size())
            mine.resize(std::min(kBlockSize, e.data->length()));
    for (const Expected &e : expected) {
        ResourceHolder entry(archive->getNextResource());
        std::string difference = "it is missing";
        if (!entry || !sameResource(e, entry.entry(), mine, theirs, difference))
            return refuse(problem, e.resource, "does not read back as written: " + difference);
    }
    ResourceHolder extra(archive->getNextResource());
    if (extra)
        return refuse(problem, -1, "the archive written reads back with more resources than were written");
    problem.readBackFailed = false;
    return true;
}

// Writes the placed directory and its data to `sink`; `digests` gets those of the data rows.
bool writePlaced(ArchiveLayout layout, const ArchiveDirectory &directory, const ArchivePlacement &placement,
                 ArchiveSink &sink, WriteProblem &problem, std::vector<SourceDigest> *digests) {
    ArchiveOutput out(sink, problem, placement.size);
    layoutRow(layout).write(directory, placement, out);
    if (!out.finish())
        return false;
    assert(out.position() == placement.size);
    if (digests)
        *digests = out.digests();
    return true;
}

uint64 rotateLeft(uint64 value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

const uint64 kDigestPrime1 = 0x9E3779B185EBCA87ULL;
const uint64 kDigestPrime2 = 0xC2B2AE3D27D4EB4FULL;
const uint64 kDigestPrime3 = 0x165667B19E3779F9ULL;
const uint64 kDigestPrime4 = 0x85EBCA77C2B2AE63ULL;

uint64 mixWord(uint64 lane, uint64 word) {
    return rotateLeft(lane + word * kDigestPrime2, 31) * kDigestPrime1;
}

} // namespace

// --- digests ---

void ByteDigest::stripe(const byte *bytes) {
    for (uint64 &lane : _lanes) {
        uint64 word;
        memcpy(&word, bytes, sizeof word);
        lane = mixWord(lane, word);
        bytes += sizeof word;
    }
}

void ByteDigest::add(const byte *bytes, size_t size) {
    _size += size;
    if (_heldSize > 0) {
        const size_t n = std::min(size, sizeof _held - _heldSize);
        memcpy(_held + _heldSize, bytes, n);
        _heldSize += n;
        bytes += n;
        size -= n;
        if (_heldSize < sizeof _held)
            return;
        stripe(_held);
        _heldSize = 0;
    }
    for (; size >= sizeof _held; bytes += sizeof _held, size -= sizeof _held)
        stripe(bytes);
    if (size > 0)
        memcpy(_held, bytes, size);
    _heldSize = size;
}

uint64 ByteDigest::value() const {
    uint64 h = rotateLeft(_lanes[0], 1) + rotateLeft(_lanes[1], 7) + rotateLeft(_lanes[2], 12) +
               rotateLeft(_lanes[3], 18);
    for (uint64 lane : _lanes)
        h = (h ^ mixWord(0, lane)) * kDigestPrime1 + kDigestPrime4;
    h += _size;
    for (size_t i = 0; i < _heldSize; i++)
        h = rotateLeft(h ^ (_held[i] * kDigestPrime3), 11) * kDigestPrime1;
    h ^= h >> 33;
    h *= kDigestPrime2;
    h ^= h >> 29;
    h *= kDigestPrime3;
    h ^= h >> 32;
    return h;
}

bool refuse(WriteProblem &problem, int row, const std::string &what) {
    problem.resource = row;
    problem.what = what;
    return false;
}

bool readSource(const ResourceData &data, uint32 at, byte *buffer, uint32 size) {
    if (!data.stream) {
        assert(at <= data.bytes.size() && size <= data.bytes.size() - at);
        if (size)
            memcpy(buffer, data.bytes.data() + at, size);
        return true;
    }
    data.stream->seek((int32)(data.offset + at), SEEK_SET);
    if (data.stream->pos() != (int32)(data.offset + at))
        return false;
    return data.stream->read(buffer, size) == size;
}

// --- sinks ---

bool MemorySink::write(const byte *data, uint32 size) {
    _bytes.insert(_bytes.end(), data, data + size);
    return true;
}

Common::SeekableReadStream *MemorySink::readBack() {
    return new Common::MemoryReadStream(_bytes.data(), (uint32)_bytes.size());
}

FileSink::FileSink(FILE *handle) : _handle(handle) {
    assert(handle);
}

FileSink::~FileSink() {}

bool FileSink::write(const byte *data, uint32 size) {
    errno = 0;
    if (fwrite(data, 1, size, _handle) == size)
        return true;
    _problem = errno ? strerror(errno) : "write failed";
    return false;
}

bool FileSink::finish() {
    errno = 0;
    if (fflush(_handle) != 0) {
        _problem = errno ? strerror(errno) : "write failed";
        return false;
    }
    return true;
}

namespace {

// A File over the sink's handle that puts it back at its start for every reader.
class ReadBackFile : public Common::File {
public:
    explicit ReadBackFile(FILE *handle) : Common::File(handle) { seek(0, SEEK_SET); }
};

} // namespace

Common::SeekableReadStream *FileSink::readBack() {
    if (fseek(_handle, 0, SEEK_SET) != 0) {
        _problem = strerror(errno);
        return nullptr;
    }
    return new ReadBackFile(_handle);
}

// --- output ---

ArchiveOutput::ArchiveOutput(ArchiveSink &sink, WriteProblem &problem, uint64 size)
    : _sink(sink), _problem(problem) {
    _block.reserve((size_t)std::min<uint64>(size, kBlockSize));
}

void ArchiveOutput::fail(int row, const std::string &what) {
    if (_ok)
        refuse(_problem, row, what);
    _ok = false;
}

bool ArchiveOutput::flush() {
    if (_ok && !_block.empty() && !_sink.write(_block.data(), (uint32)_block.size())) {
        fail(-1, _sink.problem());
        _problem.sinkFailed = true;
    }
    _block.clear();
    return _ok;
}

void ArchiveOutput::put(const byte *bytes, uint32 size) {
    if (!_ok)
        return;
    _position += size;
    while (size) {
        const uint32 n = std::min(size, (uint32)(kBlockSize - _block.size()));
        _block.insert(_block.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        if (_block.size() == kBlockSize && !flush())
            return;
    }
}

ArchiveOutput &ArchiveOutput::u8(uint32 v) {
    const byte b = (byte)v;
    put(&b, 1);
    return *this;
}

ArchiveOutput &ArchiveOutput::u16be(uint32 v) {
    const byte b[2] = {(byte)(v >> 8), (byte)v};
    put(b, 2);
    return *this;
}

ArchiveOutput &ArchiveOutput::u16le(uint32 v) {
    const byte b[2] = {(byte)v, (byte)(v >> 8)};
    put(b, 2);
    return *this;
}

ArchiveOutput &ArchiveOutput::u32be(uint32 v) {
    const byte b[4] = {(byte)(v >> 24), (byte)(v >> 16), (byte)(v >> 8), (byte)v};
    put(b, 4);
    return *this;
}

ArchiveOutput &ArchiveOutput::u32le(uint32 v) {
    const byte b[4] = {(byte)v, (byte)(v >> 8), (byte)(v >> 16), (byte)(v >> 24)};
    put(b, 4);
    return *this;
}

ArchiveOutput &ArchiveOutput::zeros(uint64 count) {
    static const byte kZeros[256] = {};
    while (count && _ok) {
        const uint32 n = (uint32)std::min<uint64>(count, sizeof kZeros);
        put(kZeros, n);
        count -= n;
    }
    return *this;
}

ArchiveOutput &ArchiveOutput::text(const std::string &s) {
    put((const byte *)s.data(), (uint32)s.size());
    return *this;
}

ArchiveOutput &ArchiveOutput::data(const ResourceData &data, int row) {
    if (!data.stream) {
        put(data.bytes.data(), (uint32)data.bytes.size());
        return *this;
    }
    uint32 at = 0;
    if (_ok && data.size > 0 && _sink.copies(data)) {
        if (!flush())
            return *this;
        if (!_sink.copy(data, 0, data.size, at)) {
            fail(-1, _sink.problem());
            _problem.sinkFailed = true;
            return *this;
        }
        _position += at;
    }
    const bool copied = at > 0;
    ByteDigest digest;
    // Straight from the source into the block.
    while (at < data.size && _ok) {
        if (_block.size() == kBlockSize && !flush())
            break;
        const uint32 n = std::min(data.size - at, (uint32)(kBlockSize - _block.size()));
        const size_t end = _block.size();
        _block.resize(end + n);
        if (!readSource(data, at, _block.data() + end, n)) {
            _block.resize(end);
            fail(row, "ends early: its source holds fewer than its " + std::to_string(data.size) + " bytes");
            break;
        }
        if (!copied)
            digest.add(_block.data() + end, n);
        _position += n;
        at += n;
    }
    if (_ok && !copied && row >= 0) {
        if ((size_t)row >= _digests.size())
            _digests.resize((size_t)row + 1);
        _digests[(size_t)row] = SourceDigest{true, digest.value()};
    }
    return *this;
}

bool ArchiveOutput::finish() {
    if (flush() && !_sink.finish()) {
        fail(-1, _sink.problem());
        _problem.sinkFailed = true;
    }
    return _ok;
}

// --- the two levels ---

bool placeArchive(ArchiveLayout layout, ArchiveDirectory &directory, ArchivePlacement &placement,
                  WriteProblem &problem) {
    placement = ArchivePlacement();
    const bool placed = layoutRow(layout).place(directory, placement, problem);
    if (placed && placement.size > kMaxArchiveSize)
        return refuse(problem, -1,
                      "the archive would take " + std::to_string(placement.size) +
                          " bytes, more than the readers reach (at most " + std::to_string(kMaxArchiveSize) +
                          ")");
    return placed;
}

bool writeDirectory(ArchiveLayout layout, const ArchiveDirectory &directory,
                    const ArchivePlacement &placement, ArchiveSink &sink, WriteProblem &problem) {
    return writePlaced(layout, directory, placement, sink, problem, nullptr);
}

bool writeArchive(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                  const WriteOptions &options, ArchiveSink &sink, WriteProblem &problem) {
    if (!checkResources(layout, resources, options, problem))
        return false;
    ArchiveDirectory directory;
    std::vector<Expected> expected;
    std::vector<int> dataResource;
    buildDirectory(layout, resources, directory, expected, dataResource);
    ArchivePlacement placement;
    std::vector<SourceDigest> digests;
    if (!placeArchive(layout, directory, placement, problem) ||
        !writePlaced(layout, directory, placement, sink, problem, &digests)) {
        // The directory level names data rows; the caller knows resources.
        if (problem.resource >= 0)
            problem.resource = dataResource[(size_t)problem.resource];
        return false;
    }
    // The expected resources stand in the order of the data rows.
    for (size_t d = 0; d < digests.size() && d < expected.size(); d++)
        expected[d].digest = digests[d];
    return readBack(layout, sink, expected, problem);
}
