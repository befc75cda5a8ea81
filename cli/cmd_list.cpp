// mohawk list: the layout and every resource of each archive, in directory order.

#include "cli/command.h"

#include "common/json.h"
#include "common/str.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>
#include <functional>
#include <memory>
#include <string>

namespace cli {

const char kListUsage[] = "Usage: mohawk list [-v] [--json | --tsv] [-t TAG] [--name GLOB] ARCHIVE...\n"
                          "\n"
                          "Lists the resources of each ARCHIVE in directory order: tag, id, size, flags\n"
                          "and name. ARCHIVE '-' is standard input.\n"
                          "\n"
                          "  -t, --tag TAG    only the resources of TAG\n"
                          "      --name GLOB  only the resources whose name matches GLOB, a pattern\n"
                          "                   of *, ? and [...] as the shell matches file names\n"
                          "      --json       print one JSON document of every ARCHIVE\n"
                          "      --tsv        print tab-separated rows: the columns of extract -d's\n"
                          "                   index.tsv, then size and offset (one ARCHIVE)\n"
                          "  -v, --verbose    show the archive's directory trace on standard error\n"
                          "  -h, --help       show this help and exit\n"
                          "\n"
                          "Tags and names show a backslash as \\\\ and every byte that cannot be printed\n"
                          "as \\xHH, the way TAG arguments are typed.\n";

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Appends value in decimal, right-aligned in `width` characters (as "%<width>u").
void appendNumber(std::string &text, uint32 value, size_t width) {
    char digits[10];
    size_t count = 0;
    do {
        digits[sizeof digits - ++count] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (count < width)
        text.append(width - count, ' ');
    text.append(digits + sizeof digits - count, count);
}

// What to list and how.
struct ListRequest {
    enum Form { kTable, kJson, kTsv } form = kTable;
    bool byTag = false;
    uint32 tag = 0;
    const char *nameGlob = nullptr; // fnmatch pattern the resource's name must match
};

bool wanted(const ResourceEntry &entry, const ListRequest &request) {
    if (request.byTag && entry.tag != request.tag)
        return false;
    return !request.nameGlob || fnmatch(request.nameGlob, entry.name.c_str(), 0) == 0;
}

// printf to standard output, which writes nothing once a write to it has failed: the listing ends at
// the line the failure cut, never with later lines after it.
COMMON_PRINTF(1, 2) void printListing(const char *format, ...) {
    if (ferror(stdout))
        return;
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
}

// Calls `list` with each resource the request keeps, in directory order, until a write to standard
// output has failed.
void forEachWanted(OpenArchive &open, const ListRequest &request,
                   const std::function<void(const ResourceEntry &)> &list) {
    while (!ferror(stdout)) {
        ResourceHolder resource(open.archive().getNextResource());
        if (!resource.entry().stream)
            break;
        if (wanted(resource.entry(), request))
            list(resource.entry());
    }
}

// Lists one archive as a table, under a heading "<path>:" when `heading` is set (a blank line before
// it after the first listing). A resource whose data runs past the end of the file ends its row with
// "  [cut: <held> of <size> bytes]".
void listTable(OpenArchive &open, const char *path, const ListRequest &request, bool heading,
               bool &listedOne) {
    if (heading) {
        if (listedOne)
            printListing("\n");
        printListing("%s:\n", messageName(path).c_str());
    }
    listedOne = true;
    printListing("Layout: %s\n", layoutName(open.archive().layout()));
    printListing("%-4s  %5s  %10s  %-5s  %s\n", "TAG", "ID", "SIZE", "FLAGS", "NAME");
    uint64 count = 0;
    uint64 totalSize = 0;
    std::string row;
    forEachWanted(open, request, [&](const ResourceEntry &entry) {
        uint32 size = entry.stream->length();
        // The row as printf("%-4s  %5u  %10u  %02x") would write it, formatted by hand: a listing
        // has a row per resource.
        row.assign(escapeTag(entry.tag));
        if (row.size() < 4)
            row.append(4 - row.size(), ' ');
        row += "  ";
        appendNumber(row, entry.id, 5);
        row += "  ";
        appendNumber(row, size, 10);
        row += "  ";
        row += kHexDigits[entry.flags >> 4];
        row += kHexDigits[entry.flags & 0xF];
        if (!entry.name.isEmpty()) {
            row += "     ";
            row += escapeBytes(entry.name.c_str(), entry.name.size());
        }
        const uint64 held = open.bytesHeld(*entry.stream);
        if (held < size)
            row += "  [cut: " + std::to_string(held) + " of " + std::to_string(size) + " bytes]";
        row += '\n';
        fwrite(row.data(), 1, row.size(), stdout);
        count++;
        totalSize += size;
    });
    printListing("%llu %s, %llu %s\n", (unsigned long long)count, count == 1 ? "resource" : "resources",
                 (unsigned long long)totalSize, totalSize == 1 ? "byte" : "bytes");
}

// The columns of extract -d's index.tsv, then the size and where the data starts in the file.
void listTsv(OpenArchive &open, const ListRequest &request) {
    printListing("tag\tid\tflags\tname\tpath\tsize\toffset\n");
    forEachWanted(open, request, [&](const ResourceEntry &entry) {
        printf("%s\t%u\t%02x\t%s\t%s/%u\t%u\t%u\n", escapeTag(entry.tag).c_str(), entry.id, entry.flags,
               escapeBytes(entry.name.c_str(), entry.name.size()).c_str(), tagFileName(entry.tag).c_str(),
               entry.id, entry.stream->length(), entry.stream->begin());
    });
}

// One element of the document's "archives".
void listJson(JsonWriter &json, OpenArchive &open, const char *path, const ListRequest &request) {
    json.beginObject();
    json.key("path");
    json.value(path);
    json.key("layout");
    json.value(layoutName(open.archive().layout()));
    json.key("resources");
    json.beginArray();
    forEachWanted(open, request, [&](const ResourceEntry &entry) {
        json.beginObject();
        json.key("tag");
        json.value(escapeTag(entry.tag).c_str());
        json.key("id");
        json.value(entry.id);
        json.key("size");
        json.value(entry.stream->length());
        json.key("offset");
        json.value(entry.stream->begin());
        json.key("flags");
        json.value((uint32)entry.flags);
        json.key("name");
        json.value(entry.name);
        json.endObject();
    });
    json.endArray();
    json.endObject();
}

} // namespace

int cmd_list(int argc, char **argv) {
    const AcceptedOption tsvOption = {'s', false, "tsv", nullptr};
    const AcceptedOption tagOption = {'t', true, "tag", "TAG"};
    const AcceptedOption nameOption = {'N', false, "name", "GLOB"};
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kJsonOption, tsvOption, tagOption, nameOption},
                              kListUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return usageError(argv[0], "list takes at least one ARCHIVE");
    ListRequest request;
    if (options.isSet('j') && options.isSet('s'))
        return usageError(argv[0], "list takes --json or --tsv, not both");
    if (options.isSet('j'))
        request.form = ListRequest::kJson;
    if (options.isSet('s')) {
        if (options.operands.size() > 1)
            return usageError(argv[0], "list --tsv takes one ARCHIVE");
        request.form = ListRequest::kTsv;
    }
    if (const char *tagText = options.value('t')) {
        if (!parseTag(tagText, request.tag))
            return badTag(argv[0], tagText);
        request.byTag = true;
    }
    request.nameGlob = options.value('N');
    showTrace(options.isSet('v'));

    // Several archives: each listing under its name, a blank line between them (in JSON, one element
    // each). One that cannot be listed is reported on standard error only, and the others are still
    // listed.
    const bool several = options.operands.size() > 1;
    bool listedOne = false;
    status = kExitSuccess;
    std::unique_ptr<JsonWriter> json;
    if (request.form == ListRequest::kJson) {
        json = beginArchivesDocument();
    }
    for (const char *path : options.operands) {
        OpenArchive open;
        if (open.open(path) != 0) {
            status = kExitFailure;
            continue;
        }
        if (json)
            listJson(*json, open, path, request);
        else if (request.form == ListRequest::kTsv)
            listTsv(open, request);
        else
            listTable(open, path, request, several, listedOne);
        // Listed as far as it goes, and reported once when it was opened.
        if (open.damaged())
            status = kExitFailure;
        // A listing cut by a failed write is not followed by the next archive's.
        if (ferror(stdout))
            break;
    }
    // A listing that did not reach standard output is a failure, as it is for an extracted resource.
    return finishArchivesOutput(json.get(), status);
}

extern const Subcommand kListCommand = {"list", cmd_list, kListUsage, "list the resources of archives"};

} // namespace cli
