#include "scripts/archive_check.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "tool/name_list.h"
#include "tool/script_reader.h"
#include "tool/tag_text.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

std::string statedLengthShortfall(const MohawkArchive::Extent &extent) {
    if (extent.statedSize <= extent.streamSize)
        return "";
    return "cut short: " + std::to_string(extent.statedSize - extent.streamSize) + " of the " +
           std::to_string(extent.statedSize) + " bytes its header states are missing";
}

std::string directoryShortfall(const MohawkArchive::Extent &extent) {
    if (!extent.directoryCut)
        return "";
    return "the resource directory runs past the end of the file (" + std::to_string(extent.streamSize) +
           " bytes)";
}

std::string resourcesPastEnd(uint32 count) {
    return "cut short: " + std::to_string(count) + (count == 1 ? " resource runs" : " resources run") +
           " past the end of the file";
}

namespace {

// Where a resource's data lies in the file, for the search of data that two resources share and for
// reading every byte of data once. A directory may have as many rows as a quarter of its file's
// bytes: this stays small.
struct Span {
    uint32 begin;
    uint32 length;
    uint32 tag;
    uint16 id;

    uint64 end() const { return (uint64)begin + length; }
};

CheckProblem resourceProblem(const char *kind, const CheckedResource &resource, const std::string &message) {
    return CheckProblem{kind, message, {resource}};
}

// Reads the bytes of the archive's stream that the file holds, in ranges given in ascending order:
// adjoining ranges are read together, in blocks of 256 KiB into one buffer (never zeroed: the bytes
// only have to be read). A read that the device refuses ends the command (see ReadFailure).
class HeldBytesReader {
public:
    explicit HeldBytesReader(Common::SeekableReadStream *stream) : _stream(stream) {}

    // The range may wait for the next one; finish() reads what waits.
    void read(uint64 begin, uint64 end) {
        if (begin != _end)
            finish();
        if (_begin == _end)
            _begin = begin;
        _end = end;
    }
    void finish() {
        if (_begin == _end)
            return;
        const uint32 kChunk = 256 * 1024;
        if (!_buffer)
            _buffer.reset(new byte[kChunk]);
        Common::SeekableSubReadStream range(_stream, (uint32)_begin, (uint32)_end, false);
        _begin = _end;
        while (range.read(_buffer.get(), kChunk) != 0) {
        }
    }

private:
    Common::SeekableReadStream *_stream;
    uint64 _begin = 0;
    uint64 _end = 0;
    std::unique_ptr<byte[]> _buffer;
};

// A handler that keeps nothing: the reader alone tells whether the scripts decode.
struct ScriptOutcome : ScriptHandler {
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;
};

// The scripts of a CARD or HSPT resource, decoded as the JSON form decodes them.
void checkScripts(Common::SeekableSubReadStream &window, const CheckedResource &resource,
                  CheckReport &report) {
    window.seek(0, SEEK_SET);
    ScriptInput input(&window);
    ScriptOutcome outcome;
    ScriptReader<ScriptOutcome> reader(input, outcome);
    if (resource.tag == kTagCARD)
        reader.card();
    else
        reader.hotspots();
    std::string message;
    if (const char *stopped = reader.stopMessage())
        message = stopped;
    else if (reader.ended())
        message = "the data ends before the scripts do";
    else
        return;
    CheckProblem problem = resourceProblem("script", resource,
                                           "card " + std::to_string(resource.id) + ": " +
                                               resourceLabel(resource.tag, resource.id) + ": " + message);
    problem.aboutCard = true;
    report.add(problem);
}

// A NAME resource, read as the scripts' name lists are read.
void checkNames(Common::SeekableSubReadStream &window, const CheckedResource &resource, CheckReport &report) {
    window.seek(0, SEEK_SET);
    bool ranPastEnd = false;
    // What stops the reading is reported as a problem instead of the reader's message.
    const MessagesSilenced quiet;
    const bool read = ErrorTrap::run([&] { readNameList(&window, resource.id, &ranPastEnd); });
    const std::string label = resourceLabel(resource.tag, resource.id);
    if (!read)
        report.add(resourceProblem("names", resource,
                                   label + " is damaged: its names add up to more than its size + " +
                                       std::to_string(kNameBytesSlack) + " bytes"));
    else if (ranPastEnd)
        report.add(resourceProblem(
            "names", resource, label + " is damaged: its count or an offset runs past the end of its data"));
}

// Data that two resources share, or that overlaps: each resource whose data begins inside that of
// one before it in the file is reported once, beside the one that reaches furthest. On the way every
// byte that some resource holds is read, once, as far as a stream reaches.
void checkSpans(Common::SeekableReadStream *stream, uint64 fileSize, std::vector<Span> &spans,
                CheckReport &report) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end() > b.end();
    });
    const uint64 readable = std::min(fileSize, kReachableBytes);
    HeldBytesReader held(stream);
    const auto readHeld = [&](uint64 begin, uint64 end) {
        if (begin < readable)
            held.read(begin, std::min(end, readable));
    };
    const Span *furthest = nullptr;
    uint64 unreadFrom = 0; // the bytes before it have been read, as far as they are held
    for (const Span &span : spans) {
        if (furthest && span.begin < furthest->end()) {
            const std::string both =
                resourceLabel(furthest->tag, furthest->id) + " and " + resourceLabel(span.tag, span.id);
            const std::vector<CheckedResource> pair = {{furthest->tag, furthest->id}, {span.tag, span.id}};
            if (span.begin == furthest->begin && span.end() == furthest->end()) {
                report.add(CheckProblem{"shared",
                                        both + " share their data: " + std::to_string(span.length) +
                                            " bytes at " + std::to_string(span.begin),
                                        pair});
            } else {
                const uint64 end = std::min(span.end(), furthest->end());
                report.add(CheckProblem{"overlap",
                                        both + " overlap: " + std::to_string(end - span.begin) +
                                            " bytes at " + std::to_string(span.begin) + " belong to both",
                                        pair});
            }
        }
        if (!furthest || span.end() > furthest->end()) {
            readHeld(std::max<uint64>(span.begin, unreadFrom), span.end());
            unreadFrom = span.end();
            furthest = &span;
        }
    }
    held.finish();
}

// Every resource of the walk: stated twice, held in full, its decoding; then the data they share.
// Only the first row of a tag and id is decoded, the one a lookup finds, so that a directory of many
// rows costs no more decoding than it has ids.
void checkResources(MohawkArchive &archive, Common::SeekableReadStream *stream, CheckReport &report) {
    const uint64 fileSize = archive.extent().streamSize;
    for (const MohawkArchive::AbsentRow &row : archive.absentRows())
        report.add(
            resourceProblem("absent", {row.tag, row.id},
                            resourceLabel(row.tag, row.id) + " has a directory row that locates no data"));

    std::unordered_set<uint64> seen;
    std::vector<Span> spans;
    for (;;) {
        ResourceHolder resource(archive.getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        const CheckedResource key = {entry.tag, (uint16)entry.id};
        const std::string label = resourceLabel(entry.tag, entry.id);
        Common::SeekableSubReadStream &window = *resource.stream();
        const uint64 size = window.length();
        report.resources++;
        report.bytes += size;
        if (size > 0)
            spans.push_back({window.begin(), window.length(), key.tag, key.id});

        const bool first = seen.insert((uint64)key.tag << 16 | key.id).second;
        if (!first)
            report.add(
                resourceProblem("duplicate", key,
                                label + " stands more than once in the directory; a lookup finds the first"));
        // A resource whose bytes are not all there is reported as such, and not decoded as well.
        const uint64 held =
            window.begin() >= fileSize ? 0 : std::min<uint64>(size, fileSize - window.begin());
        if (held < size)
            report.add(resourceProblem("data_cut", key, endsEarly(label, held, size)));
        else if (window.begin() + size > kReachableBytes)
            report.add(
                resourceProblem("unreachable", key, label + " lies past 2 GiB, where it cannot be read"));
        else if (first && (entry.tag == kTagCARD || entry.tag == kTagHSPT))
            checkScripts(window, key, report);
        else if (first && entry.tag == kTagNAME)
            checkNames(window, key, report);
    }
    checkSpans(stream, fileSize, spans, report);
}

} // namespace

void checkArchive(MohawkArchive &archive, Common::SeekableReadStream *stream, CheckReport &report) {
    const std::pair<const char *, std::string> shortfalls[] = {
        {"cut_short", statedLengthShortfall(archive.extent())},
        {"directory_cut", directoryShortfall(archive.extent())}};
    for (const auto &[kind, shortfall] : shortfalls)
        if (!shortfall.empty())
            report.add(CheckProblem{kind, shortfall, {}});
    checkResources(archive, stream, report);
}
