#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// A file of the program's own in `folder`, for work on its way to becoming
// a copy: without a name where the file system allows (O_TMPFILE), so that
// a kill at any moment leaves nothing behind; elsewhere named `prefix`
// followed by six random letters. Either way it is locked (flock) for as
// long as the descriptor is open, so that a later run can tell a leftover of
// a killed one from a file another run is still writing. Answers the
// descriptor and sets `path` to a name it can be opened by (through /proc
// for one without a name) and `anonymous`; -1 with `error` set on failure.
int CreateWorkFile(const std::string& folder, const std::string& prefix, std::string& path, bool& anonymous,
                   int& error);

// Removes the work files of earlier runs in `folder` that were killed
// before they could: hidden files named `.vornix-repair-XXXXXX` or
// `.NAME.salvage-XXXXXX` that no running process holds locked. Answers how
// many went.
std::size_t RemoveLeftoverWorkFiles(const std::string& folder);

// A file written beside where it is to go, and put there only once
// complete, so that no half-written file ever stands at that path. Where the
// file system allows, it has no name until then (O_TMPFILE), so a kill at any
// moment leaves nothing behind; elsewhere it has a hidden one, removed when
// it is not put in place.
class TemporaryFile {
public:
    // Creates the file in the folder of `destination`; Error() says whether
    // that worked.
    explicit TemporaryFile(const std::string& destination);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Append(const std::uint8_t* bytes, std::size_t count);
    // Flushes the file to the disk; answers the first error. Nothing more
    // may be appended.
    const std::string& Close();
    const std::string& Error() const { return m_error; }
    // The system's number for the first failure, 0 while there is none.
    int ErrorNumber() const { return m_errno; }
    // A path the file can be opened by until it is put in place or
    // dropped (through /proc for a file without a name).
    const std::string& Path() const { return m_path; }
    // How many work files of killed runs were removed from its folder
    // before it was made.
    std::size_t LeftoversRemoved() const { return m_leftoversRemoved; }

    // Gives the flushed file its destination's name, replacing a regular
    // file there only when `overwrite`, and never anything else. Answers
    // empty on success, otherwise why not.
    std::string PutInPlace(bool overwrite);

private:
    // Gives the file without a name the name `name`; 0 or the errno.
    int Link(const std::string& name) const;

    std::string m_destination;
    std::string m_path;
    int m_fd = -1;
    int m_errno = 0;
    std::string m_error;
    bool m_anonymous = false;
    bool m_flushed = false;
    bool m_placed = false;
    std::size_t m_leftoversRemoved = 0;
};

// Why a copy may not be written at `path` when `reference` is read for it,
// or empty: the reference is an input, often the user's only good copy, and
// no output replaces it under any name, not even with --force.
std::string RefuseOverReference(const std::string& path, const std::optional<std::string>& reference);

// Why a new file may not be written at a path; no reason where it may.
struct PlaceRefused {
    std::string reason;
    // Only because a regular file stands there and was not to be replaced.
    bool taken = false;

    explicit operator bool() const { return !reason.empty(); }
};

// Why a new file may not be written at `path`: `path` must not be the file
// `source` by any name (nor the file whose device and inode are `opened`,
// the one actually read), must be nothing but a regular file if it exists,
// and must not exist unless `overwrite`.
PlaceRefused RefuseDestination(const std::string& path, const std::string& source, bool overwrite,
                               std::optional<std::pair<std::uint64_t, std::uint64_t>> opened = std::nullopt);
