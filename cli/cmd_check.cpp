// mohawk check: reads the whole of each archive (its directory and the bytes of every resource),
// decodes every CARD, HSPT and NAME resource, and reports every problem it finds on a line of its
// own, then sums each archive up on one line. The exit status is 0 only when no archive has a
// problem.
//
// Each problem is found by the code that the other commands use on the same data: the directory's
// extent as open() reports a cut archive, the bytes the file holds of a resource as list marks them,
// the script reader with the rule of the JSON form, the name-list reader of the dump. The work stays
// in proportion to the file however its directory is damaged: every byte of data is read once, and
// a tag and id is decoded once.

#include "cli/command.h"

#include "common/json.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tool/name_list.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cli {

const char kCheckUsage[] = "Usage: mohawk check [-v] [--json] ARCHIVE...\n"
                           "\n"
                           "Reads the whole of each ARCHIVE, its directory and the bytes of every\n"
                           "resource, and decodes every CARD, HSPT and NAME resource. Prints a line for\n"
                           "each problem found ('ARCHIVE: PROBLEM') and one line that sums each ARCHIVE\n"
                           "up ('ARCHIVE: OK (...)', 'ARCHIVE: N problems (...)' or 'ARCHIVE: not\n"
                           "checked'). ARCHIVE '-' is standard input. The exit status is 0 when no\n"
                           "ARCHIVE has a problem, 1 otherwise.\n"
                           "\n"
                           "      --json       print one JSON document of every ARCHIVE instead\n"
                           "  -v, --verbose    show the archive's directory trace on standard error\n"
                           "  -h, --help       show this help and exit\n";

namespace {

// A resource a problem is about.
struct ResourceKey {
    uint32 tag;
    uint16 id;
};

struct Problem {
    const char *kind; // the JSON's name for it
    std::string message;
    std::vector<ResourceKey> resources; // the resources it is about, none for the archive's own
    bool aboutCard = false;             // a script problem, of card `resources[0].id`
};

// The report of one archive: each problem goes out as it is found (a line, or an object of the
// JSON document's archive), then the summary. Only the counts are kept, so that a directory of many
// damaged rows costs no memory for its problems.
class Report {
public:
    Report(JsonWriter *json, const char *path) : _json(json), _path(path) {}

    // Before the first problem: the archive opened (with its layout) or not.
    void start(const MohawkArchive *archive);
    void add(const Problem &problem);
    void finish();
    bool clean() const { return _checked && _problems == 0; }

    uint64 resources = 0;
    uint64 bytes = 0; // the sizes the directory states, added up

private:
    JsonWriter *_json; // null for the text
    std::string _path; // as typed
    bool _checked = false;
    uint64 _problems = 0;
};

void Report::start(const MohawkArchive *archive) {
    _checked = archive != nullptr;
    if (!_json)
        return;
    _json->beginObject();
    _json->key("path");
    _json->value(_path.data(), _path.size());
    _json->key("checked");
    _json->value(_checked);
    _json->key("layout");
    if (archive)
        _json->value(layoutName(archive->layout()));
    else
        _json->null();
    _json->key("problems");
    _json->beginArray();
}

void Report::add(const Problem &problem) {
    _problems++;
    if (!_json) {
        printf("%s: %s\n", messageName(_path).c_str(), problem.message.c_str());
        return;
    }
    _json->beginObject();
    _json->key("kind");
    _json->value(problem.kind);
    _json->key("message");
    _json->value(problem.message.data(), problem.message.size());
    _json->key("card");
    if (problem.aboutCard)
        _json->value(problem.resources[0].id);
    else
        _json->null();
    _json->key("resources");
    _json->beginArray();
    for (const ResourceKey &resource : problem.resources) {
        _json->beginObject();
        _json->key("tag");
        _json->value(escapeTag(resource.tag).c_str());
        _json->key("id");
        _json->value(resource.id);
        _json->endObject();
    }
    _json->endArray();
    _json->endObject();
}

std::string countOf(uint64 count, const char *one, const char *several) {
    return std::to_string(count) + " " + (count == 1 ? one : several);
}

void Report::finish() {
    if (_json) {
        _json->endArray();
        _json->key("resources");
        _json->value(resources);
        _json->key("bytes");
        _json->value(bytes);
        _json->endObject();
        return;
    }
    const std::string name = messageName(_path);
    if (!_checked) {
        printf("%s: not checked\n", name.c_str());
        return;
    }
    const std::string totals =
        countOf(resources, "resource", "resources") + ", " + countOf(bytes, "byte", "bytes");
    if (_problems == 0)
        printf("%s: OK (%s)\n", name.c_str(), totals.c_str());
    else
        printf("%s: %s (%s)\n", name.c_str(), countOf(_problems, "problem", "problems").c_str(),
               totals.c_str());
}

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

Problem resourceProblem(const char *kind, const ResourceKey &resource, const std::string &message) {
    return Problem{kind, message, {resource}};
}

// Reads the bytes of the archive's stream that the file holds, in ranges given in ascending order:
// adjoining ranges are read together, in blocks of 256 KiB into one buffer (never zeroed: the bytes
// only have to be read). A read that the device refuses ends the command (see ReadFailure).
class HeldBytesReader {
public:
    explicit HeldBytesReader(OpenArchive &open) : _open(open) {}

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
        Common::SeekableSubReadStream range(_open.stream(), (uint32)_begin, (uint32)_end, false);
        _begin = _end;
        while (range.read(_buffer.get(), kChunk) != 0) {
        }
    }

private:
    OpenArchive &_open;
    uint64 _begin = 0;
    uint64 _end = 0;
    std::unique_ptr<byte[]> _buffer;
};

// A handler that keeps nothing: the reader alone tells whether the scripts decode.
struct ScriptOutcome : ScriptHandler {
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;
};

// The scripts of a CARD or HSPT resource, decoded as the JSON form decodes them.
void checkScripts(Common::SeekableSubReadStream &window, const ResourceKey &resource, Report &report) {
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
    Problem problem = resourceProblem("script", resource,
                                      "card " + std::to_string(resource.id) + ": " +
                                          resourceLabel(resource.tag, resource.id) + ": " + message);
    problem.aboutCard = true;
    report.add(problem);
}

// A NAME resource, read as the scripts' name lists are read.
void checkNames(Common::SeekableSubReadStream &window, const ResourceKey &resource, Report &report) {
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
void checkSpans(OpenArchive &open, std::vector<Span> &spans, Report &report) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end() > b.end();
    });
    const uint64 readable = std::min(open.fileSize(), OpenArchive::kReachable);
    HeldBytesReader held(open);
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
            const std::vector<ResourceKey> pair = {{furthest->tag, furthest->id}, {span.tag, span.id}};
            if (span.begin == furthest->begin && span.end() == furthest->end()) {
                report.add(Problem{"shared",
                                   both + " share their data: " + std::to_string(span.length) + " bytes at " +
                                       std::to_string(span.begin),
                                   pair});
            } else {
                const uint64 end = std::min(span.end(), furthest->end());
                report.add(Problem{"overlap",
                                   both + " overlap: " + std::to_string(end - span.begin) + " bytes at " +
                                       std::to_string(span.begin) + " belong to both",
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
void checkResources(OpenArchive &open, Report &report) {
    MohawkArchive &archive = open.archive();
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
        const ResourceKey key = {entry.tag, (uint16)entry.id};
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
        const uint64 held = open.bytesHeld(window);
        if (held < size)
            report.add(resourceProblem("data_cut", key, endsEarly(label, held, size)));
        else if (window.begin() + size > OpenArchive::kReachable)
            report.add(
                resourceProblem("unreachable", key, label + " lies past 2 GiB, where it cannot be read"));
        else if (first && (entry.tag == kTagCARD || entry.tag == kTagHSPT))
            checkScripts(window, key, report);
        else if (first && entry.tag == kTagNAME)
            checkNames(window, key, report);
    }
    checkSpans(open, spans, report);
}

// Checks the archive at `path`; returns whether it opened and has no problem. An archive that cannot
// be opened is reported on standard error and left unchecked.
bool checkArchive(const char *path, JsonWriter *json) {
    Report report(json, path);
    OpenArchive open;
    if (open.open(path, OpenArchive::CutReport::kToCaller) != 0) {
        report.start(nullptr);
    } else {
        report.start(&open.archive());
        const std::pair<const char *, std::string> shortfalls[] = {
            {"cut_short", open.statedLengthShortfall()}, {"directory_cut", open.directoryShortfall()}};
        for (const auto &[kind, shortfall] : shortfalls)
            if (!shortfall.empty())
                report.add(Problem{kind, shortfall, {}});
        checkResources(open, report);
    }
    report.finish();
    return report.clean();
}

} // namespace

int cmd_check(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kJsonOption}, kCheckUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return usageError(argv[0], "check takes at least one ARCHIVE");
    showTrace(options.isSet('v'));

    std::unique_ptr<JsonWriter> json;
    if (options.isSet('j')) {
        json = beginArchivesDocument();
    }
    status = kExitSuccess;
    for (const char *path : options.operands)
        if (!checkArchive(path, json.get()))
            status = kExitFailure;
    return finishArchivesOutput(json.get(), status);
}

extern const Subcommand kCheckCommand = {"check", cmd_check, kCheckUsage,
                                         "read every resource of archives and report the damage found"};

} // namespace cli
