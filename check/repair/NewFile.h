#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file written beside where it is to go, and put there by a rename only
// once complete, so that no half-written file ever stands at that path. A
// temporary file that is not put in place is removed.
class TemporaryFile {
public:
    // Creates the file in the folder of `destination`; Error() says whether
    // that worked.
    explicit TemporaryFile(const std::string& destination);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Append(const std::uint8_t* bytes, std::size_t count);
    // Flushes the file to the disk and closes it; answers the first error.
    const std::string& Close();
    const std::string& Error() const { return m_error; }
    // The system's number for the first failure, 0 while there is none.
    int ErrorNumber() const { return m_errno; }
    const std::string& Path() const { return m_path; }

    // Renames the closed file to its destination, replacing a file there only
    // when `overwrite`. Answers empty on success, otherwise why not.
    std::string PutInPlace(bool overwrite);

private:
    std::string m_destination;
    std::string m_path;
    int m_fd = -1;
    int m_errno = 0;
    std::string m_error;
    bool m_placed = false;
};

// Why a new file may not be written at `path`, or empty: `path` must not be
// the file `source` by any name, and must not exist unless `overwrite`.
std::string RefuseDestination(const std::string& path, const std::string& source, bool overwrite);
