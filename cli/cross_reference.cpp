#include "cli/cross_reference.h"

#include "cli/command.h"
#include "tool/name_list.h"

namespace cli {

int crossReferenceArchive(const char *path, CrossReference &xref) {
    OpenArchive open;
    if (int status = open.open(path))
        return status;
    NameList externalCommandNames = loadNameList(&open.archive(), kExternalCommandNamesId);
    NameList variableNames = loadNameList(&open.archive(), kVariableNamesId);
    xref = collectCrossReference(&open.archive(), variableNames, externalCommandNames);
    for (const CardFailure &card : xref.failures)
        failure("card " + std::to_string(card.card) + ": " + card.message);
    return 0;
}

} // namespace cli
