#include "cli/output_file.h"

#include "cli/command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

int symbolicLinkRefused(const std::string &path) {
    return fileFailure(path, "a symbolic link stands there; nothing is written through one");
}

int notRegularFileRefused(const std::string &path) {
    return fileFailure(path, "not a regular file; only a regular file is replaced");
}

// The last part of a path of a tree's file; the folder's descriptor stands for the rest.
std::string baseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file of a name of its own, ".mohawk-XXXXXX" after `prefix` (relative to `folder`), created
// where no name stands and never through a symbolic link. Returns its descriptor, or -1 with errno.
int makeTemporary(int folder, const std::string &prefix, std::string &name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long seed = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    seed ^= (unsigned long long)now.tv_nsec * 6364136223846793005ULL + (unsigned long long)getpid();
    for (int attempt = 0; attempt < 1000; attempt++) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        name = prefix + ".mohawk-";
        unsigned long long bits = seed >> 16;
        for (int i = 0; i < 6; i++, bits /= 62)
            name += kLetters[bits % 62];
        int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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
    _folder = AT_FDCWD;
    _target = path;
    if (path == "-") {
        _file = stdout;
        return 0;
    }

    // A file of a tree is made relative to its folder's descriptor, which the tree opened without
    // following a link: nothing planted in the tree leads its writes elsewhere.
    const std::string folder = folderOf(path);
    const int treeFolder = tree ? tree->folderDescriptor(folder) : -1;
    if (treeFolder >= 0) {
        _folder = treeFolder;
        _target = baseName(path);
    }
    if (treeFolder >= 0 && tree->madeFolder(folder)) {
        CleanupSignalsBlocked blocked;
        int fd = openat(_folder, _target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        _file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (_file) {
            _direct = true;
            tree->createdInPlace(_path);
            return 0;
        }
        int openErrno = errno;
        if (fd >= 0) {
            close(fd);
            unlinkat(_folder, _target.c_str(), 0);
        }
        if (openErrno != EEXIST)
            return fileFailure(path, std::string("cannot create: ") + strerror(openErrno));
        // Something made the name after all: it is treated as in a folder that was there before.
    }

    struct stat info;
    if (fstatat(_folder, _target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode))
            return fileFailure(path, std::string("cannot create: ") + strerror(EISDIR));
        // In a tree only regular files are replaced: a link or a FIFO planted there is refused
        // before anything opens it, whether or not it may be replaced.
        if (treeFolder >= 0 && S_ISLNK(info.st_mode))
            return symbolicLinkRefused(path);
        if (treeFolder >= 0 && !S_ISREG(info.st_mode))
            return notRegularFileRefused(path);
        if (!replace)
            return alreadyExists(path);
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            // A FIFO or a device named as the output cannot be renamed over: it is written as it stands.
            _file = fopen(path.c_str(), "wb");
            if (!_file)
                return fileFailure(path, std::string("cannot create: ") + strerror(errno));
            _inPlace = true;
            return 0;
        }
    }

    CleanupSignalsBlocked blocked;
    std::string temporary;
    int fd = makeTemporary(_folder, treeFolder >= 0 ? std::string() : folder + "/", temporary);
    if (fd < 0)
        return fileFailure(path, std::string("cannot create: ") + strerror(errno));
    _temporaryName = temporary;
    _temporary = treeFolder >= 0 ? folder + "/" + temporary : temporary;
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
        const char *temporary = _temporaryName.c_str();
        const char *target = _target.c_str();
        struct stat info;
        int moved;
        if (_replace) {
            created = fstatat(_folder, target, &info, AT_SYMLINK_NOFOLLOW) != 0;
            moved = renameat(_folder, temporary, _folder, target);
        } else {
            // link() makes the name only where none stands, so a file that appeared since open() is
            // not replaced; a file system without hard links gets rename() after a look.
            moved = linkat(_folder, temporary, _folder, target, 0);
            if (moved != 0 && errno == EEXIST) {
                discard();
                return alreadyExists(_path);
            }
            if (moved == 0) {
                unlinkat(_folder, temporary, 0);
            } else {
                if (fstatat(_folder, target, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                    discard();
                    return alreadyExists(_path);
                }
                moved = renameat(_folder, temporary, _folder, target);
            }
        }
        if (moved != 0) {
            int moveErrno = errno;
            discard();
            return writeFailure(_name, moveErrno);
        }
        unregisterPath(_temporary.c_str());
        _temporary.clear();
        _temporaryName.clear();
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

int OutputFile::write(const void *data, size_t size) {
    errno = 0;
    if (size == 0 || fwrite(data, 1, size, _file) == size)
        return 0;
    return fail(errno != 0 ? errno : EIO);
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
        unlinkat(_folder, _target.c_str(), 0);
        _tree->discardedInPlace(_path);
        return;
    }
    if (_temporary.empty())
        return;
    CleanupSignalsBlocked blocked;
    unlinkat(_folder, _temporaryName.c_str(), 0);
    unregisterPath(_temporary.c_str());
    _temporary.clear();
    _temporaryName.clear();
}

// --- OutputTree ---

OutputTree::~OutputTree() {
    removeAll();
    for (const auto &folder : _descriptors)
        close(folder.second);
}

int OutputTree::makeDirectory(const std::string &path) {
    CleanupSignalsBlocked blocked;
    // The tree's own folder is where the user said, links and all; a folder inside it is made and
    // opened relative to its parent's descriptor, and one that a link stands for is refused.
    const std::string key = withoutFinalSlashes(path);
    const int parent = folderDescriptor(folderOf(key));
    const std::string name = parent >= 0 ? baseName(key) : path;
    const int at = parent >= 0 ? parent : AT_FDCWD;
    if (mkdirat(at, name.c_str(), 0777) == 0) {
        _made.push_back({path, true});
        _madeFolders.insert(key);
        registerPath(_made.back().path.c_str(), true);
        noteFolder(folderOf(path));
    } else if (errno != EEXIST) {
        return fileFailure(path, std::string("cannot create the folder: ") + strerror(errno));
    }
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parent >= 0 ? O_NOFOLLOW : 0));
    if (fd < 0) {
        int openErrno = errno;
        struct stat info;
        if (parent >= 0 && fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode))
            return symbolicLinkRefused(path);
        return fileFailure(path, std::string("cannot create the folder: ") + strerror(openErrno));
    }
    auto placed = _descriptors.emplace(key, fd);
    if (!placed.second) {
        close(placed.first->second);
        placed.first->second = fd;
    }
    return 0;
}

int OutputTree::folderDescriptor(const std::string &folder) const {
    auto found = _descriptors.find(withoutFinalSlashes(folder));
    return found == _descriptors.end() ? -1 : found->second;
}

int OutputTree::refuseTargets(const std::string &folder, const std::vector<std::string> &files,
                              bool replace) {
    std::set<std::string> folders;
    for (const std::string &file : files) {
        // Each folder of the way and the file itself, seen as they stand (a link is not followed).
        for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
            const std::string inner = folder + file.substr(0, slash);
            if (!folders.insert(inner).second)
                continue;
            struct stat info;
            if (lstat(inner.c_str(), &info) != 0)
                continue;
            if (S_ISLNK(info.st_mode))
                return symbolicLinkRefused(inner);
            if (!S_ISDIR(info.st_mode))
                return fileFailure(inner, std::string("cannot create the folder: ") + strerror(ENOTDIR));
        }
        const std::string path = folder + file;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            return fileFailure(path, std::string("cannot create: ") + strerror(EISDIR));
        if (S_ISLNK(info.st_mode))
            return symbolicLinkRefused(path);
        if (!S_ISREG(info.st_mode))
            return notRegularFileRefused(path);
        if (!replace)
            return alreadyExists(path);
    }
    return 0;
}

// Each folder once, however its files alternate with another's (assemble and compile write CARD/1,
// HSPT/1, CARD/2...): keep() syncs each of them.
void OutputTree::noteFolder(const std::string &folder) {
    if (std::find(_folders.begin(), _folders.end(), folder) == _folders.end())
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
