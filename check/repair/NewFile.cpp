#include "check/repair/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

std::string RefuseDestination(const std::string& path, const std::string& source, bool overwrite) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return {};
    struct stat original {};
    if (stat(source.c_str(), &original) == 0 && original.st_dev == target.st_dev && original.st_ino == target.st_ino)
        return path + " is the file being repaired; the copy must go elsewhere.";
    if (S_ISDIR(target.st_mode)) return path + " is a folder.";
    if (!overwrite) return ExistsAlready(path);
    return {};
}

TemporaryFile::TemporaryFile(const std::string& destination)
    : m_destination(destination), m_path(Folder(destination) + "/.vornix-repair-XXXXXX") {
    m_fd = mkstemp(m_path.data());
    if (m_fd < 0) {
        m_errno = errno;
        m_error = SystemError("cannot create a file in " + Folder(destination), m_errno);
        m_path.clear();
    }
}

TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_placed && !m_path.empty()) unlink(m_path.c_str());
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
    if (m_fd < 0) return m_error;
    if (m_errno == 0 && fchmod(m_fd, NewFileMode()) != 0) m_errno = errno;
    if (m_errno == 0 && fsync(m_fd) != 0) m_errno = errno;
    if (close(m_fd) != 0 && m_errno == 0) m_errno = errno;
    m_fd = -1;
    if (m_errno != 0) m_error = SystemError("cannot write " + m_destination, m_errno);
    return m_error;
}

std::string TemporaryFile::PutInPlace(bool overwrite) {
    if (!Close().empty()) return m_error;
    // Without overwriting, the rename itself refuses a file that appeared
    // since the destination was looked at.
    const int renamed = overwrite
                            ? rename(m_path.c_str(), m_destination.c_str())
                            : renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_destination.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const int error = errno;
        m_errno = error;
        if (error == EEXIST) return ExistsAlready(m_destination);
        return SystemError("cannot put the copy in place as " + m_destination, error);
    }
    m_placed = true;
    return {};
}
