#include "cli/graphviz.h"

#include "cli/command.h"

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

// Where the graph's temporary file goes: TMPDIR, as for every program, else /tmp.
std::string temporaryFolder() {
    const char *folder = getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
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

bool renderSvg(const std::string &program, const std::function<void(FILE *)> &writeDot, FILE *output,
               std::string &message, int &writeErrno) {
    writeErrno = 0;
    // The graph goes to a temporary file first: dot reads it all before it writes, so its input and
    // output need no juggling here. The file has no name from the start, so nothing is left of it.
    const std::string folder = temporaryFolder();
    std::string temporary = folder + "/.mohawk-dot-XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        message = cli::messageName(folder) + ": cannot make a temporary file for 'dot': " + strerror(errno);
        return false;
    }
    unlink(temporary.c_str());
    FILE *graph = fdopen(fd, "w+b");
    if (!graph) {
        message = cli::messageName(folder) + ": cannot make a temporary file for 'dot': " + strerror(errno);
        close(fd);
        return false;
    }
    writeDot(graph);
    // A write that failed leaves the stream's error set, and errno its reason unless it was changed
    // since; the flush reports a failure of what was still buffered.
    int graphErrno = ferror(graph) ? (errno != 0 ? errno : EIO) : 0;
    if (fflush(graph) != 0 && graphErrno == 0)
        graphErrno = errno;
    if (graphErrno == 0 && fseek(graph, 0, SEEK_SET) != 0)
        graphErrno = errno;
    if (graphErrno != 0) {
        message =
            cli::messageName(folder) + ": cannot write a temporary file for 'dot': " + strerror(graphErrno);
        fclose(graph);
        return false;
    }
    int svg[2];
    if (pipe(svg) != 0) {
        message = std::string("cannot run 'dot': ") + strerror(errno);
        fclose(graph);
        return false;
    }
    // Our end of the pipe must not stay open in the child.
    fcntl(svg[0], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(graph), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, svg[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, svg[1]);

    std::string svgOption = "-Tsvg";
    char *const argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(svgOption.c_str()),
                          nullptr};
    pid_t child;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(svg[1]);
    fclose(graph);
    if (spawned != 0) {
        close(svg[0]);
        message = "cannot run '" + program + "': " + strerror(spawned);
        return false;
    }

    // The picture, copied as it comes; after a write that failed, the rest is not read, and dot
    // ends by SIGPIPE or a failed write of its own, which no longer matters.
    char block[64 * 1024];
    int readErrno = 0;
    for (;;) {
        ssize_t got = read(svg[0], block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            readErrno = errno;
        if (got <= 0)
            break;
        if (fwrite(block, 1, (size_t)got, output) != (size_t)got) {
            writeErrno = errno != 0 ? errno : EIO;
            break;
        }
    }
    close(svg[0]);

    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            message = std::string("cannot wait for 'dot': ") + strerror(errno);
            return false;
        }
    }
    if (writeErrno != 0)
        return true;
    if (readErrno != 0) {
        message = std::string("cannot read from 'dot': ") + strerror(readErrno);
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
