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
    // The diagnostics keep the pointer: `prefix` outlives every line written below. The command's
    // prefix is back however the work ends, also when another exception (a failed read) goes on
    // past here.
    struct RestorePrefix {
        ~RestorePrefix() { setDiagnosticPrefix(commandPrefix().c_str()); }
    } restore;
    setDiagnosticPrefix(prefix.c_str());
    return ErrorTrap::run(work);
}

} // namespace

bool runForCard(uint16 id, const std::function<void()> &work) {
    return runWithPrefix(commandPrefix() + "card " + std::to_string(id) + ": ", work);
}

bool runCatchingErrors(const std::function<void()> &work) {
    return runWithPrefix(commandPrefix(), work);
}

} // namespace cli
