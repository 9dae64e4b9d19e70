/*
 * Copies standard input into a new temporary file whose path the object holds until it ends. Take
 * fills the file block by block and returns the first failure as text; the destructor unlinks it.
 * Take is to be called once, before the path is used.
 */
#include "cli/StandardInputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

StandardInputFile::~StandardInputFile() {
    if (!m_path.empty()) unlink(m_path.c_str());
}

std::string StandardInputFile::Take() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vornix-stdin-XXXXXX";
    // mkstemp makes the file readable and writable by its owner alone.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return "cannot keep standard input in a temporary file: " + std::string(std::strerror(errno));
    // Set before the copying starts, so that the destructor also removes a half-written file.
    m_path = pattern;
    std::vector<char> buffer(1 << 16);
    std::string failure;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = "cannot read standard input: " + std::string(std::strerror(errno));
            break;
        }
        if (got == 0) break;
        // write may take less than offered: after 40000 of 65536 bytes the next pass offers the
        // remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(fd, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                failure = "cannot keep standard input in " + m_path + ": " + std::strerror(errno);
                break;
            }
            done += put;
        }
        if (!failure.empty()) break;
    }
    // close comes first in the test, so the descriptor is released after a failure too, and an
    // earlier failure keeps its message.
    if (close(fd) != 0 && failure.empty())
        failure = "cannot keep standard input in " + m_path + ": " + std::strerror(errno);
    return failure;
}
