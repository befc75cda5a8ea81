// mohawk-scripts: prints the scripts of one card (CARD) or of the hotspots of one card (HSPT) stored in
// a Mohawk archive.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "tool/card_dump.h"
#include "tool/name_list.h"
#include "tool/tag_text.h"
#include "tool/text_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kCommandName = "mohawk-scripts";
const int kArgumentCount = 4; // the command name, the archive, the tag, the id

// The archive and its file live until the process ends; kept here so they stay reachable.
MohawkArchive *g_archive = nullptr;

// The archive's file. A read that its device refuses (not the end of the file) ends the run through
// error() with the path and the reason, as a damaged header does: the zeros it delivered are no dump.
class ArchiveFile final : public Common::File {
public:
    ArchiveFile(FILE *handle, const char *path) : Common::File(handle), _path(path) {}

    uint32 read(void *dataPtr, uint32 dataSize) override {
        uint32 count = Common::File::read(dataPtr, dataSize);
        if (readErrno() != 0)
            error("Could not read '%s': %s", _path, strerror(readErrno()));
        return count;
    }

private:
    const char *_path;
};

// The id is the low 16 bits of the number; strtol, unlike atoi, is defined for numbers that do not fit
// an int (it saturates), and text that is no number gives 0.
uint16 idFromArgument(const char *argument) {
    return (uint16)(unsigned long)strtol(argument, nullptr, 10);
}

} // namespace

void printUsage(TextOutput &output, const char *commandName) {
    output.text("Usage: ");
    output.text(commandName);
    output.text(" <mohawk archive> [CARD or HSPT] [id]\n");
}

// Everything for standard output goes through one TextOutput, flushed and checked before any exit
// status is returned: a dump that could not be written ends with exit status 1 and says why. A closed
// pipe is left to SIGPIPE, which ends the process quietly as it does any command-line tool.
int main(int argc, char **argv) {
    TextOutput output;
    if (argc != kArgumentCount) {
        printUsage(output, argc > 0 ? argv[0] : kCommandName);
        output.flush();
        return 1;
    }

    FILE *handle = fopen(argv[1], "rb");
    if (!handle) {
        output.text("Could not open '");
        output.text(argv[1]);
        output.text("'\n");
        output.flush();
        return 1;
    }
    g_archive = new MohawkArchive();
    g_archive->open(new ArchiveFile(handle, argv[1]));

    NameList externalCommandNames = loadNameList(g_archive, kExternalCommandNamesId);
    NameList variableNames = loadNameList(g_archive, kVariableNamesId);

    uint32 tag = tagFromText(argv[2]);
    uint16 id = idFromArgument(argv[3]);
    dumpResourceScripts(g_archive, tag, id, variableNames, externalCommandNames, output);

    externalCommandNames.clear();
    variableNames.clear();
    output.flush();
    return 0;
}
