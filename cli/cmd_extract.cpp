// mohawk extract: the bytes of one resource to standard output or a new file.

#include "cli/command.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

const OptionSpec kOutputOption = {'o', true, "output", "FILE"};

std::string resourceLabel(uint32 tag, uint32 id) {
    return "resource '" + escapeTag(tag) + "' " + std::to_string(id);
}

// Copies the resource to `out` (opened for `outputPath`, null or "-" for standard output) and closes
// it. Returns 0, or kExitFailure after a message; a file written in part is removed.
int writeResource(Common::SeekableSubReadStream &window, uint32 tag, uint32 id, FILE *out,
                  const char *outputPath) {
    const bool toFile = outputPath && strcmp(outputPath, "-") != 0;
    const int64 expected = window.length();
    const int64 copied = copyWindow(window, out);
    const int writeErrno = errno;
    if (copied < 0) {
        if (out != stdout)
            fclose(out);
        if (toFile)
            remove(outputPath);
        return failure("cannot write '" + outputName(outputPath) + "': " + strerror(writeErrno));
    }
    if (closeOutput(out, outputPath) != 0) {
        if (toFile)
            remove(outputPath);
        return kExitFailure;
    }
    if (copied != expected) {
        if (toFile)
            remove(outputPath);
        return failure(resourceLabel(tag, id) + " ends early: the archive holds " + std::to_string(copied) +
                       " of its " + std::to_string(expected) + " bytes");
    }
    return 0;
}

int extractOne(const char *command, const char *path, const char *tagText, const char *idText,
               const char *outputPath) {
    uint32 tag = 0;
    if (!parseTag(tagText, tag))
        return usageError(command, std::string("TAG '") + tagText +
                                       "' has a backslash that is neither \\\\ nor \\xHH");
    uint16 id = 0;
    if (!parseId(idText, id))
        return usageError(command, "ID must be a number from 0 to 65535, not", idText);

    OpenArchive open;
    if (int status = open.open(path))
        return status;
    ResourceHolder resource(open.archive().getResource(tag, id));
    if (!resource)
        return failure("no '" + escapeTag(tag) + "' resource with id " + std::to_string(id) + " in '" +
                       open.name() + "'");

    FILE *out = openOutput(outputPath ? outputPath : "-");
    if (!out)
        return kExitFailure;
    return writeResource(*resource.stream(), tag, id, out, outputPath);
}

} // namespace

int cmd_extract(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kOutputOption}, kExtractUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.size() != 3)
        return usageError(argv[0], "extract takes ARCHIVE TAG ID");
    showTrace(options.isSet('v'));
    return extractOne(argv[0], options.operands[0], options.operands[1], options.operands[2],
                      options.value('o'));
}

} // namespace cli
