#include "check/repair/NewFile.h"

#include "check/repair/OutputPlace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask. Linux tells it in /proc; setting it to read it back
// would change it for a moment for every thread, and two threads doing so
// at once could leave it at 0. That way is kept only where /proc is missing.
mode_t ProcessUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Permissions a newly created file would get: read and write for all, less
// the process's umask.
mode_t NewFileMode() { return static_cast<mode_t>(0666 & ~ProcessUmask()); }

std::string ExistsAlready(const std::string& path) { return path + " exists already; give --force to replace it."; }

const char* KindOf(mode_t mode) {
    const char* kind = KindOfFile(mode);
    return kind != nullptr ? kind : "not a regular file";
}

// Six letters or digits, for a name no other writer is likely to pick.
std::string RandomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = letters[pick(generator)];
    return suffix;
}

}  // namespace

std::string RefuseOverReference(const std::string& path, const std::optional<std::string>& reference) {
    FileIdentity place;
    FileIdentity given;
    if (reference && IdentifyFile(path, place) && IdentifyFile(*reference, given) && place == given)
        return path + " is the reference file; the copy must go elsewhere.";
    return {};
}

PlaceRefused RefuseDestination(const std::string& path, const std::string& source, bool overwrite,
                               std::optional<std::pair<std::uint64_t, std::uint64_t>> opened) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return {};
    struct stat original {};
    const bool sourceItself = (stat(source.c_str(), &original) == 0 && original.st_dev == target.st_dev &&
                               original.st_ino == target.st_ino) ||
                              (opened && opened->first == target.st_dev && opened->second == target.st_ino);
    if (sourceItself) return {path + " is the file being repaired; the copy must go elsewhere."};
    if (S_ISDIR(target.st_mode)) return {path + " is a folder."};
    // Renaming a file over a device node, a FIFO or a socket would put a
    // regular file where something else was wanted: not even --force does.
    if (!S_ISREG(target.st_mode))
        return {path + " is " + KindOf(target.st_mode) + "; a copy goes only to a regular file or a new name."};
    if (!overwrite) return {ExistsAlready(path), true};
    return {};
}

int CreateWorkFile(const std::string& folder, const std::string& prefix, std::string& path, bool& anonymous,
                   int& error) {
    anonymous = false;
    error = 0;
    // Where the file system has no files without a name (or /proc, which
    // reopens and links them, is missing), a named one.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        path = "/proc/self/fd/" + std::to_string(fd);
        if (access(path.c_str(), F_OK) == 0) {
            anonymous = true;
            // The hidden name it may get for a moment on its way into place
            // is a leftover only once this lock is gone.
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        close(fd);
    }
    path = folder + "/" + prefix + "XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        path.clear();
        return -1;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

namespace {

// Whether `name` is one a work file of this program gets: a hidden
// `.vornix-repair-` or `.NAME.salvage-` and six letters or digits.
bool IsWorkFileName(const std::string& name) {
    constexpr std::size_t Random = 6;
    const auto randomEnd = [&](std::size_t from) {
        return name.size() == from + Random &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    const std::string repair = ".vornix-repair-";
    if (name.rfind(repair, 0) == 0) return randomEnd(repair.size());
    const std::string salvage = ".salvage-";
    const std::size_t at = name.size() >= salvage.size() + Random ? name.size() - salvage.size() - Random : 0;
    return name.size() > salvage.size() + Random + 1 && name[0] == '.' &&
           name.compare(at, salvage.size(), salvage) == 0 && randomEnd(at + salvage.size());
}

}  // namespace

std::size_t RemoveLeftoverWorkFiles(const std::string& folder) {
    // Once a folder a run: a run that repairs a thousand files into one
    // folder would read it a thousand times, and its own files are locked.
    static std::mutex mutex;
    static std::set<std::string> looked;
    {
        const std::lock_guard lock(mutex);
        if (!looked.insert(folder).second) return 0;
    }
    std::size_t removed = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsWorkFileName(name)) continue;
        const std::string path = folder + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // Only a regular file nobody holds, still under that name.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

TemporaryFile::TemporaryFile(const std::string& destination) : m_destination(destination) {
    const std::string folder = Folder(destination);
    m_leftoversRemoved = RemoveLeftoverWorkFiles(folder);
    m_fd = CreateWorkFile(folder, ".vornix-repair-", m_path, m_anonymous, m_errno);
    if (m_fd < 0) m_error = SystemError("cannot create a file in " + folder, m_errno);
}

TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_placed && !m_anonymous && !m_path.empty()) unlink(m_path.c_str());
}

void TemporaryFile::Append(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0 && m_fd >= 0 && m_errno == 0) {
        const ssize_t written = write(m_fd, bytes, count);
        if (written < 0) {
            if (errno != EINTR) m_errno = errno;
            continue;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

const std::string& TemporaryFile::Close() {
    if (m_fd < 0 || m_flushed) return m_error;
    m_flushed = true;
    if (m_errno == 0 && fchmod(m_fd, NewFileMode()) != 0) m_errno = errno;
    if (m_errno == 0 && fsync(m_fd) != 0) m_errno = errno;
    if (m_errno != 0) m_error = SystemError("cannot write " + m_destination, m_errno);
    return m_error;
}

int TemporaryFile::Link(const std::string& name) const {
    if (linkat(AT_FDCWD, m_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    // The superuser may link the descriptor itself where /proc would not.
    if (error != EEXIST && linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return error;
}

std::string TemporaryFile::PutInPlace(bool overwrite) {
    if (!Close().empty()) return m_error;
    if (overwrite) {
        // Checked once more right before the rename: what stands there now
        // may not be what stood there when the copy was begun.
        struct stat target {};
        if (stat(m_destination.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
            return S_ISDIR(target.st_mode) ? m_destination + " is a folder."
                                           : m_destination + " is " + KindOf(target.st_mode) +
                                                 "; a copy goes only to a regular file or a new name.";
    }
    int error = 0;
    if (m_anonymous && !overwrite) {
        // A link never replaces a file: one that appeared since the
        // destination was looked at is refused.
        error = Link(m_destination);
    } else if (m_anonymous) {
        // A link cannot replace a file, a rename can: the copy gets a
        // hidden name for the moment between the two.
        error = EEXIST;
        std::string hidden;
        for (unsigned attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            hidden = Folder(m_destination) + "/.vornix-repair-" + RandomSuffix();
            error = Link(hidden);
        }
        if (error == 0 && rename(hidden.c_str(), m_destination.c_str()) != 0) {
            error = errno;
            unlink(hidden.c_str());
        }
    } else {
        // Without overwriting, the rename itself refuses a file that
        // appeared since the destination was looked at.
        const int renamed =
            overwrite ? rename(m_path.c_str(), m_destination.c_str())
                      : renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_destination.c_str(), RENAME_NOREPLACE);
        if (renamed != 0) error = errno;
    }
    m_errno = error;
    if (error == EEXIST) return ExistsAlready(m_destination);
    if (error != 0) return SystemError("cannot put the copy in place as " + m_destination, error);
    m_placed = true;
    return {};
}
