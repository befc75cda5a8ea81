#include "cli/card_errors.h"

#include "cli/command.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tool/text_output.h"

#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// The diagnostics keep the pointer: each string is set again whenever it changes.
std::string &basePrefix() {
    static std::string prefix = std::string(kCommandName) + ": ";
    return prefix;
}

// How many runWithPrefix calls are under way: a write failure unwinds out of them as error() does.
int g_trapDepth = 0;

bool runWithPrefix(const std::string &prefix, const std::function<void()> &work) {
    // The diagnostics keep the pointer: `prefix` outlives every line written below. The archive's
    // prefix is back however the work ends, also when another exception (a failed read) goes on
    // past here.
    struct Restore {
        ~Restore() {
            g_trapDepth--;
            setDiagnosticPrefix(basePrefix().c_str());
        }
    } restore;
    g_trapDepth++;
    setDiagnosticPrefix(prefix.c_str());
    return ErrorTrap::run(work);
}

// A text output that cannot be written is reported as every other output is, not as the card's
// error: the card is not at fault.
[[noreturn]] void reportWriteFailure(const char *name, int errorNumber) {
    writeFailure(name, errorNumber);
    if (g_trapDepth > 0)
        throw FatalError(strerror(errorNumber));
    exit(kExitFailure);
}

} // namespace

void installWriteFailureReport() {
    TextOutput::setWriteFailureHandler(reportWriteFailure);
}

void setMessageArchive(const std::string &name) {
    basePrefix() = std::string(kCommandName) + ": " + (name.empty() ? "" : name + ": ");
    setDiagnosticPrefix(basePrefix().c_str());
}

const std::string &archivePrefix() {
    return basePrefix();
}

bool runForCard(uint16 id, const std::function<void()> &work) {
    return runWithPrefix(basePrefix() + "card " + std::to_string(id) + ": ", work);
}

bool runCatchingErrors(const std::function<void()> &work) {
    return runWithPrefix(basePrefix(), work);
}

} // namespace cli
