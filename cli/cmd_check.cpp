// mohawk check: reads the whole of each archive (its directory and the bytes of every resource),
// decodes every CARD, HSPT and NAME resource, and reports every problem it finds on a line of its
// own, then sums each archive up on one line. The exit status is 0 only when no archive has a
// problem.
//
// Each problem is found by the code that the other commands use on the same data: the directory's
// extent as open() reports a cut archive, the bytes a window delivers as extract copies them, the
// script reader with the rule of the JSON form, the name-list reader of the dump.

#include "cli/command.h"

#include "common/json.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tool/name_list.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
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

const OptionSpec kJsonOption = {'j', false, "json", nullptr};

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

// What the check of one archive found.
struct ArchiveReport {
    std::string path; // as typed
    bool checked = false;
    ArchiveLayout layout = ArchiveLayout::kMohawk;
    uint64 resources = 0;
    uint64 bytes = 0; // the sizes the directory states, added up
    std::vector<Problem> problems;
};

// Where a resource's data lies in the file, for the search of data that two resources share.
struct Span {
    uint64 begin;
    uint64 end;
    ResourceKey resource;
};

Problem resourceProblem(const char *kind, const ResourceKey &resource, const std::string &message) {
    return Problem{kind, message, {resource}};
}

// Reads the whole window; returns how many bytes it delivered. A read that the device refuses ends
// the command (see ReadFailure).
uint64 readWhole(Common::SeekableSubReadStream &window) {
    const uint32 kChunk = 64 * 1024;
    std::vector<byte> buffer(kChunk);
    window.seek(0, SEEK_SET);
    uint64 held = 0;
    while (uint32 n = window.read(buffer.data(), kChunk))
        held += n;
    return held;
}

// A handler that keeps nothing: the reader alone tells whether the scripts decode.
struct ScriptOutcome : ScriptHandler {
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;
};

// The scripts of a CARD or HSPT resource, decoded as the JSON form decodes them.
void checkScripts(Common::SeekableSubReadStream &window, const ResourceKey &resource,
                  std::vector<Problem> &problems) {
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
    problems.push_back(problem);
}

// Drops the diagnostics' messages: what stops a decoding is reported as a problem instead.
void dropMessage(void *, DiagnosticKind, const char *) {}

// A NAME resource, read as the scripts' name lists are read.
void checkNames(Common::SeekableSubReadStream &window, const ResourceKey &resource,
                std::vector<Problem> &problems) {
    window.seek(0, SEEK_SET);
    bool ranPastEnd = false;
    struct Quiet {
        MessageSink previous = setMessageSink({dropMessage, nullptr});
        ~Quiet() { setMessageSink(previous); }
    } quiet;
    const bool read = ErrorTrap::run([&] { readNameList(&window, resource.id, &ranPastEnd); });
    const std::string label = resourceLabel(resource.tag, resource.id);
    if (!read)
        problems.push_back(resourceProblem("names", resource,
                                           label + " is damaged: its names add up to more than its size + " +
                                               std::to_string(kNameBytesSlack) + " bytes"));
    else if (ranPastEnd)
        problems.push_back(resourceProblem(
            "names", resource, label + " is damaged: its count or an offset runs past the end of its data"));
}

// Data that two resources share, or that overlaps: each resource whose data begins inside that of
// one before it in the file is reported once, beside the one that reaches furthest.
void checkSpans(std::vector<Span> &spans, std::vector<Problem> &problems) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    const Span *furthest = nullptr;
    for (const Span &span : spans) {
        if (furthest && span.begin < furthest->end) {
            const std::string both = resourceLabel(furthest->resource.tag, furthest->resource.id) + " and " +
                                     resourceLabel(span.resource.tag, span.resource.id);
            if (span.begin == furthest->begin && span.end == furthest->end) {
                problems.push_back(Problem{"shared",
                                           both +
                                               " share their data: " + std::to_string(span.end - span.begin) +
                                               " bytes at " + std::to_string(span.begin),
                                           {furthest->resource, span.resource}});
            } else {
                const uint64 end = std::min(span.end, furthest->end);
                problems.push_back(Problem{"overlap",
                                           both + " overlap: " + std::to_string(end - span.begin) +
                                               " bytes at " + std::to_string(span.begin) + " belong to both",
                                           {furthest->resource, span.resource}});
            }
        }
        if (!furthest || span.end > furthest->end)
            furthest = &span;
    }
}

// Every resource of the walk: stated twice, its bytes, its decoding; then the data they share.
void checkResources(OpenArchive &open, ArchiveReport &report) {
    MohawkArchive &archive = open.archive();
    for (const MohawkArchive::AbsentRow &row : archive.absentRows())
        report.problems.push_back(
            resourceProblem("absent", {row.tag, row.id},
                            resourceLabel(row.tag, row.id) + " has a directory row that locates no data"));

    std::set<std::pair<uint32, uint16>> seen;
    std::vector<Span> spans;
    for (;;) {
        ResourceHolder resource(archive.getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        const ResourceKey key = {entry.tag, (uint16)entry.id};
        const std::string label = resourceLabel(entry.tag, entry.id);
        Common::SeekableSubReadStream &window = *resource.stream();
        const uint64 begin = window.begin();
        const uint64 size = window.length();
        report.resources++;
        report.bytes += size;

        if (!seen.insert({entry.tag, key.id}).second)
            report.problems.push_back(
                resourceProblem("duplicate", key,
                                label + " stands more than once in the directory; a lookup finds the first"));
        if (size > 0)
            spans.push_back({begin, begin + size, key});
        // A resource whose bytes are not all there is reported as such, and not decoded as well.
        const uint64 held = readWhole(window);
        if (held < size) {
            // Bytes that the file holds but no window delivers lie past what a stream reaches.
            if (begin + size > OpenArchive::kReachable && begin + size <= open.fileSize())
                report.problems.push_back(
                    resourceProblem("unreachable", key, label + " lies past 2 GiB, where it cannot be read"));
            else
                report.problems.push_back(resourceProblem("data_cut", key, endsEarly(label, held, size)));
        } else if (entry.tag == kTagCARD || entry.tag == kTagHSPT)
            checkScripts(window, key, report.problems);
        else if (entry.tag == kTagNAME)
            checkNames(window, key, report.problems);
    }
    checkSpans(spans, report.problems);
}

// Checks the archive at `path`. An archive that cannot be opened is reported on standard error and
// left unchecked.
ArchiveReport checkArchive(const char *path) {
    ArchiveReport report;
    report.path = path;
    OpenArchive open;
    if (open.open(path, OpenArchive::CutReport::kToCaller) != 0)
        return report;
    report.checked = true;
    report.layout = open.archive().layout();
    const std::pair<const char *, std::string> shortfalls[] = {{"cut_short", open.statedLengthShortfall()},
                                                               {"directory_cut", open.directoryShortfall()}};
    for (const auto &[kind, shortfall] : shortfalls)
        if (!shortfall.empty())
            report.problems.push_back(Problem{kind, shortfall, {}});
    checkResources(open, report);
    return report;
}

std::string countOf(uint64 count, const char *one, const char *several) {
    return std::to_string(count) + " " + (count == 1 ? one : several);
}

void printReport(const ArchiveReport &report) {
    const std::string name = messageName(report.path);
    for (const Problem &problem : report.problems)
        printf("%s: %s\n", name.c_str(), problem.message.c_str());
    if (!report.checked) {
        printf("%s: not checked\n", name.c_str());
        return;
    }
    const std::string totals =
        countOf(report.resources, "resource", "resources") + ", " + countOf(report.bytes, "byte", "bytes");
    if (report.problems.empty())
        printf("%s: OK (%s)\n", name.c_str(), totals.c_str());
    else
        printf("%s: %s (%s)\n", name.c_str(), countOf(report.problems.size(), "problem", "problems").c_str(),
               totals.c_str());
}

void writeReportJson(JsonWriter &json, const ArchiveReport &report) {
    json.beginObject();
    json.key("path");
    json.value(report.path.data(), report.path.size());
    json.key("checked");
    json.value(report.checked);
    json.key("layout");
    if (report.checked)
        json.value(layoutName(report.layout));
    else
        json.null();
    json.key("resources");
    json.value(report.resources);
    json.key("bytes");
    json.value(report.bytes);
    json.key("problems");
    json.beginArray();
    for (const Problem &problem : report.problems) {
        json.beginObject();
        json.key("kind");
        json.value(problem.kind);
        json.key("message");
        json.value(problem.message.data(), problem.message.size());
        json.key("card");
        if (problem.aboutCard)
            json.value(problem.resources[0].id);
        else
            json.null();
        json.key("resources");
        json.beginArray();
        for (const ResourceKey &resource : problem.resources) {
            json.beginObject();
            json.key("tag");
            json.value(escapeTag(resource.tag).c_str());
            json.key("id");
            json.value(resource.id);
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.endObject();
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
    for (const char *path : options.operands) {
        const ArchiveReport report = checkArchive(path);
        if (!report.checked || !report.problems.empty())
            status = kExitFailure;
        if (json)
            writeReportJson(*json, report);
        else
            printReport(report);
    }
    return finishArchivesOutput(json.get(), status);
}

} // namespace cli
