#pragma once

// A file of the fuzzer's bytes for the targets that check a file by its
// path: a memfd, rewritten for every input, so that nothing touches the disk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : m_fd(::memfd_create(name, 0)) {
        if (m_fd < 0) std::abort();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return m_path; }

    void Rewrite(const std::uint8_t* data, std::size_t size) const {
        if (::ftruncate(m_fd, 0) != 0) std::abort();
        if (size > 0 && ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    }

private:
    int m_fd;
    std::string m_path;
};
