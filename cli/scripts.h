#ifndef CLI_SCRIPTS_H
#define CLI_SCRIPTS_H

// The work of `mohawk scripts`, for the subcommand and for the fuzz targets: the scripts of every card
// of an opened archive, as the text of `mohawk-scripts` or as one JSON document.
//
// The cards: every id that has a CARD resource, in ascending order, then every id that has only an
// HSPT resource, in ascending order. A card's text is what `mohawk-scripts ARCHIVE CARD <id>` prints,
// followed, when the card has an HSPT resource, by what `mohawk-scripts ARCHIVE HSPT <id>` prints.
//
// A card that cannot be dumped is reported on standard error under its id (see cli/card_errors.h)
// and the other cards still are; the result is then kExitFailure. A write that fails ends the run.

#include "common/types.h"
#include "engines/mohawk/archive.h"
#include "scripts/card_list.h"
#include "tool/name_list.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct ScriptsRequest {
    std::string path;             // the archive as typed ("-" for standard input), for the JSON
    bool selected = false;        // only the cards in `ids`
    std::vector<uint16> ids;      // the cards asked for, when `selected`
    bool json = false;            // one JSON document in place of the text
    bool compact = false;         // the document in the compact layout, one card object a line
    const char *folder = nullptr; // one text file per card in this folder, in place of `out`
    bool replace = false;         // the folder's files may replace existing ones
};

// The two name lists that the scripts of every card refer to, and whether the archive holds their
// resources (the JSON tells a missing list from an empty one).
struct ScriptNames {
    NameList variables;
    NameList externalCommands;
    bool hasVariables = false;
    bool hasExternalCommands = false;
};

// Loads both lists. A missing list draws its warning and is empty; a damaged one is reported on
// standard error and the result is false.
bool loadScriptNames(MohawkArchive &archive, ScriptNames &names);

// Dumps the scripts of the archive as asked, to `out` (named `outName` in messages) unless a folder
// is given. The name lists are loaded first; when one is damaged, no card is dumped. Returns
// kExitSuccess or kExitFailure.
int dumpScripts(MohawkArchive &archive, const ScriptsRequest &request, FILE *out, const char *outName);

// The same with the name lists already loaded and the cards already listed (listCards), for a caller
// that uses them for more than this dump.
int dumpScripts(MohawkArchive &archive, const ScriptsRequest &request, const ScriptNames &names,
                const std::vector<CardEntry> &cards, FILE *out, const char *outName);

} // namespace cli

#endif
