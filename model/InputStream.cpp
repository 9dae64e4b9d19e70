#include "model/InputStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

InputStream InputStream::OpenFile(const std::string& path) {
    InputStream stream;
    stream.m_failed = true;

    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such a
    // file is then turned away by the regular-file test below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        stream.m_openError = SystemReason(errno);
        return stream;
    }

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        stream.m_openError = SystemReason(errno);
        ::close(fd);
        return stream;
    }
    if (S_ISDIR(info.st_mode)) {
        stream.m_openError = SystemReason(EISDIR);
        ::close(fd);
        return stream;
    }
    if (!S_ISREG(info.st_mode)) {
        stream.m_openError = "Not a regular file";
        ::close(fd);
        return stream;
    }

    auto length = static_cast<std::uint64_t>(info.st_size);
    if (length > 0 && length <= SmallFileLength) {
        // A small file is read into memory of its own: mapping it costs more
        // than reading it, and threads that map and unmap at once wait for
        // each other on the process's address space.
        void* buffer = std::malloc(length);
        if (buffer == nullptr) throw std::bad_alloc();
        std::uint64_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + got, length - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                stream.m_openError = SystemReason(errno);
                std::free(buffer);
                ::close(fd);
                return stream;
            }
            if (n == 0) break;  // cut short since fstat: the bytes there are all there is
            got += static_cast<std::uint64_t>(n);
        }
        length = got;
        stream.m_mapping = buffer;
        stream.m_mappingLength = 0;  // tells Release to free, not unmap
        stream.m_data = static_cast<const std::uint8_t*>(buffer);
    } else if (length > 0) {
        void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            stream.m_openError = SystemReason(errno);
            ::close(fd);
            return stream;
        }
        stream.m_mapping = mapping;
        stream.m_mappingLength = length;
        stream.m_data = static_cast<const std::uint8_t*>(mapping);
    }
    ::close(fd);  // the mapping keeps the file's pages reachable

    stream.m_length = length;
    stream.m_open = true;
    stream.m_failed = false;
    return stream;
}

InputStream InputStream::OverMemory(const void* data, std::size_t length) {
    InputStream stream;
    stream.m_data = static_cast<const std::uint8_t*>(data);
    stream.m_length = length;
    stream.m_open = true;
    return stream;
}

InputStream::InputStream(InputStream&& other) noexcept { *this = std::move(other); }

InputStream& InputStream::operator=(InputStream&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = other.m_data;
        m_length = other.m_length;
        m_position = other.m_position;
        m_end = other.m_end;
        m_failed = other.m_failed;
        m_open = other.m_open;
        m_mapping = other.m_mapping;
        m_mappingLength = other.m_mappingLength;
        m_openError = std::move(other.m_openError);
        other.m_mapping = nullptr;
        other.m_mappingLength = 0;
        other.m_data = nullptr;
        other.m_length = 0;
        other.m_open = false;
        other.m_failed = true;
    }
    return *this;
}

InputStream::~InputStream() { Release(); }

void InputStream::Release() noexcept {
    if (m_mapping != nullptr && m_mappingLength == 0)
        std::free(m_mapping);
    else if (m_mapping != nullptr)
        ::munmap(m_mapping, m_mappingLength);
    m_mapping = nullptr;
    m_mappingLength = 0;
}

std::string InputStream::ReadBounded(std::size_t maxCount) {
    if (m_end || m_failed) {
        m_failed = true;
        return {};
    }
    const std::uint64_t start = m_position;
    std::uint64_t stop = start;
    while (stop - start < maxCount) {
        if (stop >= m_length) {
            m_end = true;
            break;
        }
        if (m_data[stop] == static_cast<std::uint8_t>(LineFeed)) break;
        ++stop;
    }
    if (stop == start) {
        m_failed = true;
        return {};
    }
    m_position = stop;
    return std::string(reinterpret_cast<const char*>(m_data + start), stop - start);
}

std::string InputStream::ReadExact(std::size_t count) {
    if (m_end || m_failed) {
        m_failed = true;
        return {};
    }
    const std::uint64_t available = m_position < m_length ? m_length - m_position : 0;
    if (available < count) {
        std::string taken;
        if (available > 0) taken.assign(reinterpret_cast<const char*>(m_data + m_position), available);
        if (m_position < m_length) m_position = m_length;
        m_end = true;
        m_failed = true;
        return taken;
    }
    std::string taken(reinterpret_cast<const char*>(m_data + m_position), count);
    m_position += count;
    return taken;
}
