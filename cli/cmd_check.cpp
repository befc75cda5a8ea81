// mohawk check: reads the whole of each archive (its directory and the bytes of every resource),
// decodes every CARD, HSPT and NAME resource, and reports every problem it finds on a line of its
// own, then sums each archive up on one line. The exit status is 0 only when no archive has a
// problem.
//
// The problems are found by scripts/archive_check.h, which the front header's Archive::check() shares;
// this file prints them.

#include "cli/command.h"
#include "scripts/archive_check.h"

#include "common/json.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <memory>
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

// The report of one archive: each problem goes out as it is found (a line, or an object of the
// JSON document's archive), then the summary. Only the counts are kept, so that a directory of many
// damaged rows costs no memory for its problems.
class Report : public CheckReport {
public:
    Report(JsonWriter *json, const char *path) : _json(json), _path(path) {}

    // Before the first problem: the archive opened (with its layout) or not.
    void start(const MohawkArchive *archive);
    void add(const CheckProblem &problem) override;
    void finish();
    bool clean() const { return _checked && _problems == 0; }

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

void Report::add(const CheckProblem &problem) {
    _problems++;
    if (!_json) {
        if (!ferror(stdout))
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
    for (const CheckedResource &resource : problem.resources) {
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
    if (ferror(stdout))
        return;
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

// Checks the archive at `path`; returns whether it opened and has no problem. An archive that cannot
// be opened is reported on standard error and left unchecked.
bool checkArchive(const char *path, JsonWriter *json) {
    Report report(json, path);
    OpenArchive open;
    if (open.open(path, OpenArchive::CutReport::kToCaller) != 0) {
        report.start(nullptr);
    } else {
        report.start(&open.archive());
        ::checkArchive(open.archive(), open.stream(), report);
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
    // Once a write to standard output has failed, the report is not whole whatever comes after: it
    // gets nothing more, so that what it holds is the report up to there, and the run ends with the
    // failure.
    for (const char *path : options.operands) {
        if (!checkArchive(path, json.get()))
            status = kExitFailure;
        if (ferror(stdout))
            break;
    }
    return finishArchivesOutput(json.get(), status);
}

extern const Subcommand kCheckCommand = {"check", cmd_check, kCheckUsage,
                                         "read every resource of archives and report the damage found"};

} // namespace cli
