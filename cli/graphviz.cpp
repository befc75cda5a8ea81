#include "cli/graphviz.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char *const kDotName = "dot";

bool isExecutableFile(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string findDotProgram() {
    const char *path = getenv("PATH");
    if (!path)
        return "";
    std::string directories = path;
    size_t start = 0;
    for (;;) {
        size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry is the current directory, as for the shell.
        std::string candidate = (directory.empty() ? "." : directory) + "/" + kDotName;
        if (isExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

bool renderSvg(const std::string &program, const std::function<void(FILE *)> &writeDot, int outputFd,
               std::string &message) {
    int input[2];
    if (pipe(input) != 0) {
        message = std::string("cannot run 'dot': ") + strerror(errno);
        return false;
    }
    // Our end of the pipe must not stay open in the child, or it never sees the end of its input.
    fcntl(input[1], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[0]);

    std::string svgOption = "-Tsvg";
    char *const argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(svgOption.c_str()),
                          nullptr};
    pid_t child;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (spawned != 0) {
        close(input[1]);
        message = "cannot run '" + program + "': " + strerror(spawned);
        return false;
    }

    // A `dot` that ends before it has read everything closes the pipe; the writes then fail with EPIPE
    // (SIGPIPE is ignored meanwhile) and its exit status tells the rest.
    struct sigaction ignore, previous;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    FILE *in = fdopen(input[1], "w");
    const int fdopenErrno = errno;
    if (in) {
        writeDot(in);
        fclose(in);
    } else {
        close(input[1]);
    }
    sigaction(SIGPIPE, &previous, nullptr);

    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            message = std::string("cannot wait for 'dot': ") + strerror(errno);
            return false;
        }
    }
    if (!in) {
        message = std::string("cannot write to 'dot': ") + strerror(fdopenErrno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status))
        message = "'dot' failed with exit status " + std::to_string(WEXITSTATUS(status));
    else
        message = "'dot' was ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return false;
}
