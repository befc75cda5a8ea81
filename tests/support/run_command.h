#ifndef TESTS_SUPPORT_RUN_COMMAND_H
#define TESTS_SUPPORT_RUN_COMMAND_H

// Running a built program as a child process, the way a person runs it at a console, and keeping
// everything it wrote and how it ended.

#include <set>
#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
    std::string out; // everything written to standard output, byte for byte
    std::string err; // everything written to standard error, byte for byte
    // The exit status when the program ended by exiting; -1 when a signal ended it.
    int exitStatus = -1;
    // The signal that ended the program, or 0 when it exited.
    int signal = 0;
};

// Runs the program at `path` with `argv` as its argument vector: argv[0] is the command name the
// program sees (so a usage line can be compared with literal text) and must be present. Standard
// input is /dev/null; the environment is inherited. Both outputs are drained while the program runs,
// so it never blocks on a full pipe. Waits for the program to end; a program that cannot be started
// fails the calling test and gives an exit status of -1.
CommandResult runCommand(const std::string &path, const std::vector<std::string> &argv);

// Where the program's standard output goes when it is not captured.
enum class OutputTarget {
    kCaptured,           // a pipe that is drained into CommandResult::out
    kDeviceFull,         // /dev/full: every write fails with "No space left on device"
    kClosed,             // descriptor 1 closed
    kPipeClosedByReader, // a pipe whose reading end is closed at once, as by `| head -c 0`
};

// The same with standard output sent to `target`. The program starts with the default action for
// SIGPIPE whatever this process does with it, as a program started by a shell does.
CommandResult runCommand(const std::string &path, const std::vector<std::string> &argv, OutputTarget target);

// Runs a shell command line with /bin/sh, for pipes and redirections. When `mohawkPath` is given,
// `mohawk` in the script runs the program at that path.
CommandResult runShell(const std::string &script, const std::string &mohawkPath = "");

// Runs the built mohawk with `arguments` after the command name "mohawk", as runCommand does. Where
// the namespace mohawk is in sight too (a file that includes the front header or the scripts model,
// model/scripts.h, which the library's script headers include), a plain mohawk(...) is ambiguous:
// call it testing_support::mohawk(...) there.
CommandResult mohawk(std::vector<std::string> arguments, OutputTarget target = OutputTarget::kCaptured);

// The usage text of a subcommand of mohawk as its table holds it, which `mohawk <command> -h` prints;
// a command that is not in the table fails the calling test and gives "".
std::string mohawkUsage(const std::string &command);

// The messages as mohawk words them while it works on `archive`: every line that starts with
// "mohawk: " gets the archive's name and ": " after that prefix ("mohawk: a.mhk: ERROR: ...!").
std::string namingArchive(const std::string &archive, const std::string &lines);

// The text as one word of a shell command line, whatever it holds.
std::string shellQuoted(const std::string &text);

// The words the bash completion script at `script` offers for a command line (`words`, from
// "mohawk" on) whose last word is being typed.
std::set<std::string> bashCompletions(const std::string &script, const std::vector<std::string> &words);

} // namespace testing_support

#endif
