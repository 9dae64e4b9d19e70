/*
 * Opens a list of paths and feeds it to an istream block by block. The constructor checks the kind
 * of file by name, opens it and checks again on the descriptor; the first failure ends it with the
 * reason in the error text and no buffer attached. On success the stream draws on Buffer, whose
 * underflow refills one fixed array from the descriptor, which PathList owns and closes.
 */
#include "check/batch/PathList.h"

#include "check/file/DisplayText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// What a list that cannot be read is, for the reason given.
const char* Kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

bool Readable(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

}  // namespace

PathList::PathList(const std::string& path) {
    // Asked before the open: opening a device can do things of its own
    // (rewind a tape), and a list is never one.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        m_error = "cannot read the list " + DisplaySafely(path) + ": " + std::strerror(errno);
        return;
    }
    if (!Readable(info.st_mode)) {
        m_error =
            "cannot read the list " + DisplaySafely(path) + ": it is " + Kind(info.st_mode) + ", not a file or a pipe";
        return;
    }
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // fstat describes the file that was really opened, whatever the name points to by now.
    struct stat opened {};
    if (m_fd < 0 || fstat(m_fd, &opened) != 0) {
        m_error = "cannot read the list " + DisplaySafely(path) + ": " + std::strerror(errno);
        return;
    }
    // Replaced between the two looks.
    if (!Readable(opened.st_mode)) {
        m_error = "cannot read the list " + DisplaySafely(path) + ": it is " + Kind(opened.st_mode) +
                  ", not a file or a pipe";
        return;
    }
    m_buffer = std::make_unique<Buffer>(m_fd, path);
    // The stream was built on a null buffer and so began in a failed state; rdbuf clears that
    // state as well as attaching the buffer.
    m_stream.rdbuf(m_buffer.get());
}

PathList::~PathList() {
    if (m_fd >= 0) close(m_fd);
}

PathList::Buffer::int_type PathList::Buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
        const ssize_t got = read(m_fd, m_bytes, sizeof m_bytes);
        // A signal that interrupts the read is not the end of the list.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error("cannot read the list " + m_path + ": " + std::strerror(errno));
        if (got == 0) return traits_type::eof();
        setg(m_bytes, m_bytes, m_bytes + got);
        return traits_type::to_int_type(*gptr());
    }
}
