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

int crossReferenceLinksByCard(const char *path, std::vector<CardEntry> &cards, bool &failed, bool &damaged,
                              const std::function<void(const CrossReference &)> &take) {
    OpenArchive open;
    if (int status = open.open(path))
        return status;
    damaged = open.damaged();
    loadNameList(&open.archive(), kExternalCommandNamesId);
    loadNameList(&open.archive(), kVariableNamesId);
    cards = listCards(&open.archive());
    failed = false;
    std::string cardPrefix;
    const NameList noNames;
    for (const CardEntry &card : cards) {
        const CrossReference one = collectCrossReference(
            &open.archive(), std::vector<CardEntry>{card}, noNames, noNames,
            [&](uint16 id) {
                cardPrefix = archivePrefix() + "card " + std::to_string(id) + ": ";
                setDiagnosticPrefix(cardPrefix.c_str());
            },
            true);
        failed = failed || !one.failures.empty();
        take(one);
    }
    setDiagnosticPrefix(archivePrefix().c_str());
    return 0;
}

} // namespace cli
