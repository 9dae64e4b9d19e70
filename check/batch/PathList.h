#pragma once

#include <istream>
#include <memory>
#include <streambuf>
#include <string>

// A list of paths to read as a stream: a regular file or a pipe, never a
// device (whose "list" may never end, /dev/zero) or a folder. Read in
// blocks as it is consumed, never whole.
class PathList {
public:
    // Opens the list at `path`; Error() says why not.
    explicit PathList(const std::string& path);
    ~PathList();
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;

    const std::string& Error() const { return m_error; }
    // The list; a failed read throws std::runtime_error from the read that
    // meets it, so that a list cut short is never taken for a whole one.
    std::istream& Stream() { return m_stream; }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

    protected:
        int_type underflow() override;

    private:
        int m_fd;
        std::string m_path;
        char m_bytes[64 * 1024];
    };

    int m_fd = -1;
    std::string m_error;
    std::unique_ptr<Buffer> m_buffer;
    std::istream m_stream{nullptr};
};
