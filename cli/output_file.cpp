#include "cli/output_file.h"

#include "cli/command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal or exit() removes: temporary files, and what uncommitted trees made. The handler
// reads the list; it is changed only while the signals are blocked.
struct Registered {
    const char *path;
    bool folder;
};
std::vector<Registered> g_registered;

void removeRegistered() {
    for (size_t i = g_registered.size(); i-- > 0;) {
        if (g_registered[i].folder)
            rmdir(g_registered[i].path);
        else
            unlink(g_registered[i].path);
    }
}

extern "C" void removeOnSignal(int signalNumber) {
    // Only async-signal-safe calls: unlink, rmdir, signal, sigprocmask, raise.
    removeRegistered();
    signal(signalNumber, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signalNumber);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(signalNumber);
}

// error() and other paths end the process with exit(), which runs no destructor.
void removeAtExit() {
    removeRegistered();
    g_registered.clear();
}

void installHandlers() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    atexit(removeAtExit);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = removeOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kCleanupSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESETHAND;
    for (int signalNumber : kCleanupSignals) {
        struct sigaction previous;
        // A signal ignored by whoever started the command (nohup, a background job) stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

void registerPath(const char *path, bool folder) {
    installHandlers();
    g_registered.push_back({path, folder});
}

void unregisterPath(const char *path) {
    for (size_t i = g_registered.size(); i-- > 0;) {
        if (g_registered[i].path == path) {
            g_registered.erase(g_registered.begin() + (std::ptrdiff_t)i);
            return;
        }
    }
}

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The folder without the slashes that may end it, so that "out/" and "out" compare equal.
std::string withoutFinalSlashes(const std::string &folder) {
    size_t end = folder.find_last_not_of('/');
    return end == std::string::npos ? folder.substr(0, 1) : folder.substr(0, end + 1);
}

// A renamed file is on the disk only once its folder's entry is.
void syncFolder(const std::string &folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// The mode fopen would give a new file.
mode_t newFileMode() {
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return (mode_t)(0666 & ~mask);
    }();
    return mode;
}

int alreadyExists(const std::string &path) {
    return fileFailure(path, "already exists; use -f to replace it");
}

} // namespace

// --- CleanupSignalsBlocked ---

// Held wherever the registry changes, so that the handler never sees the list half-changed nor a
// file renamed but not yet registered under its new name.
CleanupSignalsBlocked::CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : kCleanupSignals)
        sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, &_previous);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
}

// --- OutputFile ---

int OutputFile::open(const std::string &path, bool replace, OutputTree *tree) {
    discard();
    _path = path;
    _name = outputName(path.c_str());
    _replace = replace;
    _tree = tree;
    _inPlace = false;
    _direct = false;
    if (path == "-") {
        _file = stdout;
        return 0;
    }

    if (tree && tree->madeFolder(folderOf(path))) {
        CleanupSignalsBlocked blocked;
        _file = fopen(path.c_str(), "wbxe");
        if (_file) {
            _direct = true;
            tree->createdInPlace(_path);
            return 0;
        }
        if (errno != EEXIST)
            return fileFailure(path, std::string("cannot create: ") + strerror(errno));
        // Something made the name after all: it is treated as in a folder that was there before.
    }

    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        if (!replace)
            return alreadyExists(path);
        if (S_ISDIR(info.st_mode))
            return fileFailure(path, std::string("cannot create: ") + strerror(EISDIR));
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            // A FIFO or a device cannot be renamed over: it is written as it stands.
            _file = fopen(path.c_str(), "wb");
            if (!_file)
                return fileFailure(path, std::string("cannot create: ") + strerror(errno));
            _inPlace = true;
            return 0;
        }
    }

    std::string temporary = folderOf(path) + "/.mohawk-XXXXXX";
    CleanupSignalsBlocked blocked;
    int fd = mkstemp(&temporary[0]);
    if (fd < 0)
        return fileFailure(path, std::string("cannot create: ") + strerror(errno));
    _temporary = temporary;
    registerPath(_temporary.c_str(), false);
    fchmod(fd, newFileMode());
    _file = fdopen(fd, "wb");
    if (!_file) {
        int openErrno = errno;
        close(fd);
        discard();
        return fileFailure(path, std::string("cannot create: ") + strerror(openErrno));
    }
    return 0;
}

int OutputFile::commit() {
    if (!_file)
        return 0;
    if (_file == stdout) {
        _file = nullptr;
        return closeOutput(stdout, nullptr);
    }
    bool written = !ferror(_file);
    int writeErrno = written ? 0 : EIO;
    if (fflush(_file) != 0) {
        if (written)
            writeErrno = errno;
        written = false;
    }
    // The data reaches the disk before the name does; a device or FIFO has nothing to sync. A new file
    // of a tree waits for the tree's one sync of the file system in keep(): until then the tree
    // removes it on any failure, and a site of thousands of pages does not wait for a disk flush each.
    const bool syncedByTree = _tree && (!_replace || _direct);
    if (written && !_inPlace && !syncedByTree && fsync(fileno(_file)) != 0 && errno != EINVAL &&
        errno != EROFS) {
        writeErrno = errno;
        written = false;
    }
    FILE *file = _file;
    _file = nullptr;
    if (fclose(file) != 0 && written) {
        writeErrno = errno;
        written = false;
    }
    if (!written) {
        discard();
        return writeFailure(_name, writeErrno);
    }
    if (_inPlace)
        return 0;
    if (_direct) {
        // Registered with the tree since open().
        _direct = false;
        _tree->noteFolder(folderOf(_path));
        return 0;
    }

    bool created = true;
    {
        CleanupSignalsBlocked blocked;
        int moved;
        if (_replace) {
            struct stat info;
            created = lstat(_path.c_str(), &info) != 0;
            moved = rename(_temporary.c_str(), _path.c_str());
        } else {
            // link() makes the name only where none stands, so a file that appeared since open() is
            // not replaced; a file system without hard links gets rename() after a look.
            moved = link(_temporary.c_str(), _path.c_str());
            if (moved != 0 && errno == EEXIST) {
                discard();
                return alreadyExists(_path);
            }
            if (moved == 0) {
                unlink(_temporary.c_str());
            } else {
                struct stat info;
                if (lstat(_path.c_str(), &info) == 0) {
                    discard();
                    return alreadyExists(_path);
                }
                moved = rename(_temporary.c_str(), _path.c_str());
            }
        }
        if (moved != 0) {
            int moveErrno = errno;
            discard();
            return writeFailure(_name, moveErrno);
        }
        unregisterPath(_temporary.c_str());
        _temporary.clear();
        if (_tree)
            _tree->committed(_path, created);
    }
    if (!_tree)
        syncFolder(folderOf(_path));
    return 0;
}

void OutputFile::startWriteback() {
    // Only the data: the names and the rest wait for keep(), whose flush then finds the data written
    // or on its way.
    if (_file && _file != stdout && fflush(_file) == 0)
        sync_file_range(fileno(_file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

int OutputFile::fail(int errorNumber) {
    discard();
    return writeFailure(_name, errorNumber);
}

void OutputFile::discard() {
    if (_file && _file != stdout)
        fclose(_file);
    _file = nullptr;
    if (_inPlace) {
        _inPlace = false;
        return;
    }
    if (_direct) {
        _direct = false;
        CleanupSignalsBlocked blocked;
        unlink(_path.c_str());
        _tree->discardedInPlace(_path);
        return;
    }
    if (_temporary.empty())
        return;
    CleanupSignalsBlocked blocked;
    unlink(_temporary.c_str());
    unregisterPath(_temporary.c_str());
    _temporary.clear();
}

// --- OutputTree ---

OutputTree::~OutputTree() {
    removeAll();
}

int OutputTree::makeDirectory(const std::string &path) {
    CleanupSignalsBlocked blocked;
    if (mkdir(path.c_str(), 0777) == 0) {
        _made.push_back({path, true});
        _madeFolders.insert(withoutFinalSlashes(path));
        registerPath(_made.back().path.c_str(), true);
        noteFolder(folderOf(path));
        return 0;
    }
    int makeErrno = errno;
    struct stat info;
    if (makeErrno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    if (makeErrno == EEXIST)
        makeErrno = ENOTDIR;
    return fileFailure(path, std::string("cannot create the folder: ") + strerror(makeErrno));
}

void OutputTree::noteFolder(const std::string &folder) {
    if (_folders.empty() || _folders.back() != folder)
        _folders.push_back(folder);
}

void OutputTree::committed(const std::string &path, bool created) {
    noteFolder(folderOf(path));
    if (!created)
        return;
    _made.push_back({path, false});
    registerPath(_made.back().path.c_str(), false);
}

bool OutputTree::madeFolder(const std::string &folder) const {
    return !_madeFolders.empty() && _madeFolders.count(withoutFinalSlashes(folder)) != 0;
}

void OutputTree::createdInPlace(const std::string &path) {
    _made.push_back({path, false});
    registerPath(_made.back().path.c_str(), false);
}

void OutputTree::discardedInPlace(const std::string &path) {
    for (auto made = _made.rbegin(); made != _made.rend(); ++made) {
        if (!made->folder && made->path == path) {
            unregisterPath(made->path.c_str());
            _made.erase(std::next(made).base());
            return;
        }
    }
}

void OutputTree::keep() {
    {
        CleanupSignalsBlocked blocked;
        // Last made first: each is then the last one registered, found without a search.
        for (auto made = _made.rbegin(); made != _made.rend(); ++made)
            unregisterPath(made->path.c_str());
        _made.clear();
        _madeFolders.clear();
    }
    // The data of the files that waited for it (see commit()), then the folders' entries.
    if (!_folders.empty()) {
        int fd = ::open(_folders.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            syncfs(fd);
            close(fd);
        }
    }
    for (const std::string &folder : _folders)
        syncFolder(folder);
    _folders.clear();
}

void OutputTree::removeAll() {
    CleanupSignalsBlocked blocked;
    for (auto made = _made.rbegin(); made != _made.rend(); ++made) {
        if (made->folder)
            rmdir(made->path.c_str());
        else
            unlink(made->path.c_str());
        unregisterPath(made->path.c_str());
    }
    _made.clear();
    _madeFolders.clear();
    _folders.clear();
}

} // namespace cli
