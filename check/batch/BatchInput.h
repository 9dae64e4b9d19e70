#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The files of a batch, one at a time, in the order they are to be reported:
// the paths as given, each folder among them walked in place. Nothing is
// listed ahead of what is asked for beyond the folder being walked, so a list
// of millions of paths costs no more memory than one folder of it.

struct WalkRules {
    // Every regular file, not only those named *.rm or *.rmvb.
    bool allFiles = false;
    // Descend into linked folders and check linked files; a link is
    // otherwise passed over. A folder is never entered twice on one path
    // down, so a link loop ends.
    bool followLinks = false;
};

// A folder of a walk, open for as long as anything found in it may still be
// opened through it.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : m_fd(fd) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

struct BatchItem {
    // The bytes of the path as the system takes them.
    std::string path;
    // Where below the folder it was found in the path lies, for mirroring
    // the tree ("" for a path given as such): "sub/clip.rm".
    std::string relative;
    // Why a folder could not be listed, or an entry of one not be reached;
    // the item is then that folder or entry itself.
    std::string walkError;
    // A path to the same file that the system takes where `path` is too long
    // for it: through the descriptor of its folder. Empty otherwise.
    std::string shortPath;
    // Keeps `shortPath` valid.
    std::shared_ptr<const OpenFolder> folder;

    // The path to open, stat or change the file by.
    const std::string& Reachable() const { return shortPath.empty() ? path : shortPath; }
};

// Where the paths come from before folders are walked.
class PathFeed {
public:
    virtual ~PathFeed() = default;
    virtual std::optional<std::string> Next() = 0;
    // Why the entry Next has just answered is no path to check, or empty:
    // it is then given a record of its own under that reason.
    virtual std::string Problem() const { return {}; }
    // Where below a walked folder the entry Next has just answered was found
    // by an earlier walk ("" for a path given as such): a later run over
    // the files of that walk mirrors the same tree.
    virtual std::string Relative() const { return {}; }
};

// Paths given one by one (on the command line).
class ListedPaths : public PathFeed {
public:
    explicit ListedPaths(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    std::optional<std::string> Next() override;

private:
    std::vector<std::string> m_paths;
    std::size_t m_next = 0;
};

// A file an earlier walk found: its path's bytes and where it lies below the
// folder it was found in ("" for a file given as such).
struct ListedFile {
    std::string path;
    std::string relative;
};

// Files an earlier walk found, each with its place below its folder (the
// desktop program's second run over a collection, which writes the copies).
class ListedFiles : public PathFeed {
public:
    explicit ListedFiles(std::vector<ListedFile> files) : m_files(std::move(files)) {}
    std::optional<std::string> Next() override;
    std::string Relative() const override;

private:
    std::vector<ListedFile> m_files;
    std::size_t m_next = 0;
};

// Paths read from a stream, one per line or NUL-separated; empty entries
// are passed over, and a carriage return before a line feed is dropped.
// The stream is read as it comes, never whole: an entry longer than
// MaxEntry is cut there, the rest of it skipped, and reported as too long.
class StreamedPaths : public PathFeed {
public:
    static constexpr std::size_t MaxEntry = std::size_t{64} << 10;

    StreamedPaths(std::istream& in, char separator) : m_in(in), m_separator(separator) {}
    std::optional<std::string> Next() override;
    std::string Problem() const override { return m_problem; }

private:
    std::istream& m_in;
    char m_separator;
    std::uint64_t m_entries = 0;
    std::string m_problem;
};

// One feed after the other.
class ChainedPaths : public PathFeed {
public:
    void Add(std::unique_ptr<PathFeed> feed) { m_feeds.push_back(std::move(feed)); }
    std::optional<std::string> Next() override;
    std::string Problem() const override;
    std::string Relative() const override;

private:
    std::vector<std::unique_ptr<PathFeed>> m_feeds;
    std::size_t m_current = 0;
};

// Whether a file name ends in .rm, .rmvb, .ra, .ram or .rpm, in any letter case.
bool HasRealMediaName(const std::string& name);

// Walks the folders among the fed paths depth first, the entries of each
// folder in byte order of their names, so that a run over one tree lists
// the same files in the same order on every machine. A fed path that is
// not a folder is passed on as it is, whatever it is or whether it exists:
// its check says what became of it.
//
// Each folder is opened relative to its parent's descriptor, so a tree may
// be deeper than the longest path the system takes; a file below that
// depth gets a short path through its folder's descriptor. Every folder
// that cannot be listed, and every entry that cannot be looked at, is
// handed on with the reason.
class BatchInput {
public:
    BatchInput(PathFeed& feed, WalkRules rules) : m_feed(feed), m_rules(rules) {}
    std::optional<BatchItem> Next();

private:
    struct Folder {
        std::shared_ptr<const OpenFolder> open;
        std::string path;      // with a trailing slash
        std::string relative;  // likewise, "" at the top
        // Names, each with its type as the listing gave it (DT_UNKNOWN
        // where the file system does not say), in byte order.
        std::vector<std::pair<std::string, unsigned char>> names;
        std::size_t next = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Lists the folder open as `fd` (taken over); answers the reason when
    // it cannot.
    std::string Enter(int fd, const std::string& path, const std::string& relative);
    bool OnPathDown(dev_t device, ino_t inode) const;
    BatchItem Found(const Folder& folder, const std::string& name) const;

    PathFeed& m_feed;
    WalkRules m_rules;
    std::vector<Folder> m_stack;
};
