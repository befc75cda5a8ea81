#include "cli/cross_reference.h"

#include "cli/card_errors.h"
#include "cli/command.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tool/name_list.h"

namespace cli {

int crossReferenceArchive(const char *path, CrossReference &xref, bool &damaged, bool linksOnly) {
    OpenArchive open;
    if (int status = open.open(path))
        return status;
    damaged = open.damaged();
    NameList externalCommandNames = loadNameList(&open.archive(), kExternalCommandNamesId);
    NameList variableNames = loadNameList(&open.archive(), kVariableNamesId);
    // While a card is decoded, diagnostic lines name it, as mohawk scripts writes them: the line of
    // the error that stops a damaged card is its report ("mohawk: ARCHIVE: card 6: ERROR: ...!").
    std::string cardPrefix; // the diagnostics keep the pointer, not a copy
    xref = collectCrossReference(
        &open.archive(), variableNames, externalCommandNames,
        [&](uint16 card) {
            cardPrefix = archivePrefix() + "card " + std::to_string(card) + ": ";
            setDiagnosticPrefix(cardPrefix.c_str());
        },
        linksOnly);
    setDiagnosticPrefix(archivePrefix().c_str());
    return 0;
}

} // namespace cli
