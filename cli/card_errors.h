#ifndef CLI_CARD_ERRORS_H
#define CLI_CARD_ERRORS_H

// Work on one card of an archive that a damaged card can stop without stopping the others.
//
// While the work runs, every diagnostic line names the card ("mohawk: card 6: ERROR: Script nesting
// too deep!", "mohawk: card 3: WARNING: ...!"), and error() unwinds out of the work instead of
// ending the process: its line is written, then the objects the work holds are released as for any
// exception (a ResourceHolder deletes its window), and the archive stays usable for the next card.
// Afterwards the prefix is the command's own "mohawk: " again and the fatal-error handler that was
// installed before is back.

#include "common/types.h"

#include <functional>

namespace cli {

// Runs `work` as described above with diagnostics naming card `id`. Returns true when it finished,
// false when error() stopped it.
bool runForCard(uint16 id, const std::function<void()> &work);

// The same with the command's own prefix, for work that belongs to no single card (the name lists).
bool runCatchingErrors(const std::function<void()> &work);

} // namespace cli

#endif
