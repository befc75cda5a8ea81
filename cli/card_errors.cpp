#include "cli/card_errors.h"

#include "cli/command.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <string>

namespace cli {

namespace {

const std::string &commandPrefix() {
    static const std::string prefix = std::string(kCommandName) + ": ";
    return prefix;
}

bool runWithPrefix(const std::string &prefix, const std::function<void()> &work) {
    // The diagnostics keep the pointer: `prefix` outlives every line written below.
    setDiagnosticPrefix(prefix.c_str());
    bool finished = ErrorTrap::run(work);
    setDiagnosticPrefix(commandPrefix().c_str());
    return finished;
}

} // namespace

bool runForCard(uint16 id, const std::function<void()> &work) {
    return runWithPrefix(commandPrefix() + "card " + std::to_string(id) + ": ", work);
}

bool runCatchingErrors(const std::function<void()> &work) {
    return runWithPrefix(commandPrefix(), work);
}

} // namespace cli
