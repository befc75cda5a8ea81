/*
 * Runs programs as child processes for the tests and hands back their output with the exit status
 * or the signal that ended them. Every run ends up in the three-argument runCommand, which sets up
 * the pipes, spawns the child, reads until the pipes end and only then waits for it. The other
 * helpers build argument lists and shell scripts for it, or the text a test expects to see.
 */
#include "tests/support/run_command.h"

#include "cli/command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testing_support {

namespace {

// A pipe whose ends are closed when it goes, unless they were closed before.
class Pipe {
public:
    Pipe() {
        // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes
        // on stdout and stderr do not inherit the flag.
        if (pipe2(_ends, O_CLOEXEC) != 0)
            _ends[0] = _ends[1] = -1;
    }
    ~Pipe() {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isOpen() const { return _ends[0] >= 0; }
    int readEnd() const { return _ends[0]; }
    int writeEnd() const { return _ends[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

private:
    void closeEnd(int which) {
        if (_ends[which] >= 0)
            close(_ends[which]);
        // Marking the end as closed makes a second call harmless; otherwise the destructor could
        // close a descriptor number that has since been reused.
        _ends[which] = -1;
    }

    int _ends[2];
};

// Reads what is available on fd into text; returns false once the writer has closed its end.
bool drain(int fd, std::string &text) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, n);
            return true;
        }
        if (n == 0)
            return false;
        // An interrupted read is tried again; any other error ends the stream just as end of file
        // does.
        if (errno != EINTR)
            return false;
    }
}

} // namespace

CommandResult runCommand(const std::string &path, const std::vector<std::string> &argv) {
    return runCommand(path, argv, OutputTarget::kCaptured);
}

CommandResult runCommand(const std::string &path, const std::vector<std::string> &argv, OutputTarget target) {
    CommandResult result;
    if (argv.empty()) {
        ADD_FAILURE() << "runCommand needs at least a command name";
        return result;
    }

    // posix_spawn takes a null-terminated array of non-const pointers. They point into argv's
    // strings, which must stay alive until the spawn returns.
    std::vector<char *> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);

    Pipe out, err;
    if (!out.isOpen() || !err.isOpen()) {
        ADD_FAILURE() << "cannot create pipes: " << strerror(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    switch (target) {
    case OutputTarget::kCaptured:
    // Starts like a captured run; the difference comes after the spawn, when the read end is
    // closed.
    case OutputTarget::kPipeClosedByReader:
        posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
        break;
    case OutputTarget::kDeviceFull:
        // Writes to /dev/full fail with ENOSPC.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case OutputTarget::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default in the
    // child, whatever the test process has set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before reading starts: while one is open, read never reports
    // end of file and the loop below would not finish.
    out.closeWriteEnd();
    err.closeWriteEnd();
    if (target != OutputTarget::kCaptured)
        out.closeReadEnd();
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << path << ": " << strerror(spawned);
        return result;
    }

    // Both pipes are read as data arrives, so a child that fills one of them never stalls.
    pollfd fds[2] = {{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}};
    std::string *texts[2] = {&result.out, &result.err};
    // When stdout is not captured its descriptor is already -1, which poll skips, so only stderr
    // is counted.
    int openPipes = out.readEnd() >= 0 ? 2 : 1;
    while (openPipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll failed: " << strerror(errno);
            break;
        }
        for (int i = 0; i < 2; i++) {
            // A hang-up without data must also lead to a read, since it is the read returning 0
            // that retires the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (!drain(fds[i].fd, *texts[i])) {
                fds[i].fd = -1;
                openPipes--;
            }
        }
    }

    // Waiting comes after the reading, because a child blocked on a full pipe would never exit.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed: " << strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

CommandResult mohawk(std::vector<std::string> arguments, OutputTarget target) {
    arguments.insert(arguments.begin(), "mohawk");
    return runCommand(MOHAWK_PATH, arguments, target);
}

std::string mohawkUsage(const std::string &command) {
    const cli::Subcommand *subcommand = cli::findSubcommand(command.c_str());
    if (!subcommand) {
        ADD_FAILURE() << "no subcommand " << command;
        return "";
    }
    return subcommand->usage;
}

std::string shellQuoted(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one
        // word.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string namingArchive(const std::string &archive, const std::string &lines) {
    const std::string prefix = "mohawk: ";
    std::string named;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        // The end is moved past the newline so each line keeps its own; a last line without one
        // runs to the end of the text. For archive a.mhk, "mohawk: bad" becomes "mohawk: a.mhk:
        // bad", and lines without the prefix pass unchanged.
        end = end == std::string::npos ? lines.size() : end + 1;
        std::string line = lines.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0)
            line.insert(prefix.size(), archive + ": ");
        named += line;
        start = end;
    }
    return named;
}

CommandResult runShell(const std::string &script, const std::string &mohawkPath) {
    std::string prologue;
    // A shell function named mohawk lets the script call the program by that name; "$@" passes the
    // arguments on unsplit.
    if (!mohawkPath.empty())
        prologue = "mohawk() { " + shellQuoted(mohawkPath) + " \"$@\"; }; ";
    return runCommand("/bin/sh", {"sh", "-c", prologue + script});
}

std::set<std::string> bashCompletions(const std::string &script, const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words)
        line += " " + shellQuoted(word);
    // The script's path arrives as $1 (the second "bash" fills $0), so it needs no quoting.
    // COMP_CWORD is the index of the last word, making that the one completed.
    const std::string program = "source \"$1\"; COMP_WORDS=(" + line +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
                                "COMPREPLY=(); _mohawk; printf '%s\\n' \"${COMPREPLY[@]}\"";
    CommandResult result = runCommand("/bin/bash", {"bash", "-c", program, "bash", script});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::set<std::string> offered;
    std::istringstream in(result.out);
    for (std::string word; std::getline(in, word);)
        if (!word.empty())
            offered.insert(word);
    return offered;
}

} // namespace testing_support
