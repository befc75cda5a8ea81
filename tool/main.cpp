// mohawk-scripts: prints the scripts of one card (CARD) or of the hotspots of one card (HSPT) stored in
// a Mohawk archive.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"
#include "tool/tag_text.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char *const kCommandName = "mohawk-scripts";
const int kArgumentCount = 4; // the command name, the archive, the tag, the id

// The rule lines under the banners; puts() adds a second newline, so an empty line follows.
const char *const kCardRule = "==================================\n";
const char *const kHotspotRule = "===========================================\n";

// The archive and its file live until the process ends; kept here so they stay reachable.
MohawkArchive *g_archive = nullptr;

// The id is the low 16 bits of the number; strtol, unlike atoi, is defined for numbers that do not fit
// an int (it saturates), and text that is no number gives 0.
uint16 idFromArgument(const char *argument) {
    return (uint16)(unsigned long)strtol(argument, nullptr, 10);
}

// The resource, or the end of the process when the archive has no such resource.
ResourceHolder getScriptResource(uint32 tag, uint16 id) {
    ResourceHolder resource(g_archive->getResource(tag, id));
    if (!resource)
        error("No '%s' resource with id %d", tagToString(tag).c_str(), id);
    return resource;
}

void dumpCard(uint16 id, const NameList &variableNames, const NameList &externalCommandNames) {
    printf("\n\nDumping scripts for card %d!\n", id);
    puts(kCardRule);
    ResourceHolder resource = getScriptResource(kTagCARD, id);
    dumpCardScripts(resource.stream(), variableNames, externalCommandNames);
}

void dumpHotspots(uint16 id, const NameList &variableNames, const NameList &externalCommandNames) {
    printf("\n\nDumping scripts for card %d hotspots!\n", id);
    puts(kHotspotRule);
    ResourceHolder resource = getScriptResource(kTagHSPT, id);
    dumpHotspotScripts(resource.stream(), variableNames, externalCommandNames);
}

} // namespace

void printUsage(const char *commandName) {
    printf("Usage: %s <mohawk archive> [CARD or HSPT] [id]\n", commandName);
}

int main(int argc, char **argv) {
    if (argc != kArgumentCount) {
        printUsage(argc > 0 ? argv[0] : kCommandName);
        return 1;
    }

    FILE *handle = fopen(argv[1], "rb");
    if (!handle) {
        printf("Could not open '%s'\n", argv[1]);
        return 1;
    }
    g_archive = new MohawkArchive();
    g_archive->open(new Common::File(handle));

    NameList externalCommandNames = loadNameList(g_archive, kExternalCommandNamesId);
    NameList variableNames = loadNameList(g_archive, kVariableNamesId);

    uint32 tag = tagFromText(argv[2]);
    uint16 id = idFromArgument(argv[3]);
    if (tag == kTagCARD)
        dumpCard(id, variableNames, externalCommandNames);
    else if (tag == kTagHSPT)
        dumpHotspots(id, variableNames, externalCommandNames);
    else
        puts("That resource (if it exists) doesn't contain script data!");

    externalCommandNames.clear();
    variableNames.clear();
    return 0;
}
