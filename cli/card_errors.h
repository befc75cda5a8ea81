#ifndef CLI_CARD_ERRORS_H
#define CLI_CARD_ERRORS_H

// Which archive and which card the diagnostic lines are about, and work on one card of an archive
// that a damaged card can stop without stopping the others.
//
// While an archive is open (cli::OpenArchive sets it), every diagnostic line names it: "mohawk:
// t12.mhk: ERROR: Resource directory is damaged!". While the work of runForCard runs, the line names
// the card as well ("mohawk: t12.mhk: card 6: ERROR: Script nesting too deep!", "... card 3:
// WARNING: ...!"), and error() unwinds out of the work instead of ending the process: its line is
// written, then the objects the work holds are released as for any exception (a ResourceHolder
// deletes its window), and the archive stays usable for the next card. Afterwards the prefix names
// the archive alone again and the fatal-error handler that was installed before is back.

#include "common/types.h"

#include <functional>
#include <string>

namespace cli {

// Has a text output that cannot be written report "mohawk: <name>: cannot write: <reason>" (see
// writeFailure) and unwind as error() does, in place of the dump's own error line.
void installWriteFailureReport();

// The archive the diagnostics name, as messages print it (see messageName); empty for none, when
// the prefix is the command's own "mohawk: ".
void setMessageArchive(const std::string &name);
// "mohawk: " or "mohawk: <archive>: ", as the diagnostics write it now.
const std::string &archivePrefix();

// Runs `work` as described above with diagnostics naming card `id`. Returns true when it finished,
// false when error() stopped it.
bool runForCard(uint16 id, const std::function<void()> &work);

// The same with the archive's prefix alone, for work that belongs to no single card (the name lists).
bool runCatchingErrors(const std::function<void()> &work);

} // namespace cli

#endif
