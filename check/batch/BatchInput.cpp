#include "check/batch/BatchInput.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Whether /proc/self/fd/N/name reaches a file in the folder open as N: not
// where /proc is not mounted (a bare chroot), and then a file below the
// longest path the system takes is reported with the system's reason.
bool ProcFdWorks() {
    static const bool works = [] {
        struct stat info {};
        return stat("/proc/self/fd", &info) == 0 && S_ISDIR(info.st_mode);
    }();
    return works;
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

OpenFolder::~OpenFolder() { close(m_fd); }

std::optional<std::string> ListedPaths::Next() {
    if (m_next >= m_paths.size()) return std::nullopt;
    return m_paths[m_next++];
}

std::optional<std::string> ListedFiles::Next() {
    if (m_next >= m_files.size()) return std::nullopt;
    return m_files[m_next++].path;
}

std::string ListedFiles::Relative() const { return m_next == 0 ? std::string() : m_files[m_next - 1].relative; }

std::optional<std::string> StreamedPaths::Next() {
    m_problem.clear();
    std::streambuf* in = m_in.rdbuf();
    if (in == nullptr) return std::nullopt;
    using Traits = std::streambuf::traits_type;
    const Traits::int_type separator = Traits::to_int_type(m_separator);
    for (;;) {
        std::string entry;
        bool tooLong = false;
        bool any = false;
        Traits::int_type c = Traits::eof();
        while (!Traits::eq_int_type(c = in->sbumpc(), Traits::eof())) {
            any = true;
            if (Traits::eq_int_type(c, separator)) break;
            if (entry.size() < MaxEntry)
                entry.push_back(Traits::to_char_type(c));
            else
                tooLong = true;
        }
        if (!any) return std::nullopt;
        ++m_entries;
        if (tooLong) {
            // Its start names it in the record; the whole of it is no path
            // the system would take anyway.
            entry.resize(std::min<std::size_t>(entry.size(), NAME_MAX));
            m_problem = "entry " + std::to_string(m_entries) + " of the list is longer than " +
                        std::to_string(MaxEntry) + " bytes";
            return entry;
        }
        if (m_separator == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
        if (!entry.empty()) return entry;
        if (Traits::eq_int_type(c, Traits::eof())) return std::nullopt;
    }
}

std::optional<std::string> ChainedPaths::Next() {
    while (m_current < m_feeds.size()) {
        if (auto path = m_feeds[m_current]->Next()) return path;
        ++m_current;
    }
    return std::nullopt;
}

std::string ChainedPaths::Problem() const {
    return m_current < m_feeds.size() ? m_feeds[m_current]->Problem() : std::string();
}

std::string ChainedPaths::Relative() const {
    return m_current < m_feeds.size() ? m_feeds[m_current]->Relative() : std::string();
}

bool HasRealMediaName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // RealAudio files and the metafiles that point to streams sit beside
    // RealMedia files in every old archive.
    return ending == "rm" || ending == "rmvb" || ending == "ra" || ending == "ram" || ending == "rpm";
}

bool BatchInput::OnPathDown(dev_t device, ino_t inode) const {
    return std::any_of(m_stack.begin(), m_stack.end(),
                       [&](const Folder& folder) { return folder.device == device && folder.inode == inode; });
}

std::string BatchInput::Enter(int fd, const std::string& path, const std::string& relative) {
    auto open = std::make_shared<const OpenFolder>(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) return Reason(errno);
    // The listing reads through a descriptor of its own, closed with it;
    // the folder's stays open for what is found in it.
    const int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return Reason(errno);
    DIR* dir = fdopendir(listed);
    if (dir == nullptr) {
        const int error = errno;
        close(listed);
        return Reason(error);
    }
    Folder folder;
    folder.open = std::move(open);
    folder.path = path.back() == '/' ? path : path + "/";
    folder.relative = relative;
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folder.names.emplace_back(entry->d_name, entry->d_type);
        errno = 0;
    }
    const int listError = errno;
    closedir(dir);
    if (listError != 0) return Reason(listError);
    std::sort(folder.names.begin(), folder.names.end());
    m_stack.push_back(std::move(folder));
    return {};
}

BatchItem BatchInput::Found(const Folder& folder, const std::string& name) const {
    BatchItem item{folder.path + name, folder.relative + name, {}, {}, {}};
    // The system takes no path of PATH_MAX bytes or more; the folder's
    // descriptor reaches the file by its name alone, and every call that
    // takes a path (open, stat, chmod) takes this one.
    if (item.path.size() >= PATH_MAX && ProcFdWorks()) {
        item.shortPath = "/proc/self/fd/" + std::to_string(folder.open->Fd()) + "/" + name;
        item.folder = folder.open;
    }
    return item;
}

std::optional<BatchItem> BatchInput::Next() {
    for (;;) {
        if (m_stack.empty()) {
            std::optional<std::string> path = m_feed.Next();
            if (!path) return std::nullopt;
            if (std::string problem = m_feed.Problem(); !problem.empty())
                return BatchItem{*path, {}, std::move(problem), {}, {}};
            // A path given as such is followed even when it is a link, as
            // find -H does: whoever named it meant what it points to.
            struct stat info {};
            std::string relative = m_feed.Relative();
            if (stat(path->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return BatchItem{*path, std::move(relative), {}, {}, {}};
            const int fd = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            std::string reason = fd < 0 ? Reason(errno) : Enter(fd, *path, relative.empty() ? "" : relative + "/");
            if (!reason.empty()) return BatchItem{*path, std::move(relative), std::move(reason), {}, {}};
            continue;
        }

        Folder& folder = m_stack.back();
        if (folder.next >= folder.names.size()) {
            m_stack.pop_back();
            continue;
        }
        const auto& [name, type] = folder.names[folder.next++];
        const bool wanted = m_rules.allFiles || HasRealMediaName(name);
        const int at = folder.open->Fd();

        // A regular file, as the listing says, needs no further question:
        // its check asks the system anyway.
        if (type == DT_REG) {
            if (wanted) return Found(folder, name);
            continue;
        }
        struct stat info {};
        if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            // A file wanted anyway: its check gives the system's reason.
            if (wanted) return Found(folder, name);
            // Gone since the folder was listed, and nothing of it wanted
            // unless it was a folder.
            if (error == ENOENT && type != DT_DIR && type != DT_UNKNOWN) continue;
            BatchItem item = Found(folder, name);
            item.walkError = Reason(error);
            return item;
        }
        bool linked = false;
        if (S_ISLNK(info.st_mode)) {
            if (!m_rules.followLinks) continue;
            linked = true;
            if (fstatat(at, name.c_str(), &info, 0) != 0) {
                if (wanted) return Found(folder, name);
                // A link the walk was told to follow and cannot: what it
                // pointed to may have been a folder full of files.
                BatchItem item = Found(folder, name);
                item.walkError = "cannot follow the link: " + Reason(errno);
                return item;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            if (OnPathDown(info.st_dev, info.st_ino)) continue;
            const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW));
            const std::string path = folder.path + name;
            const std::string relative = folder.relative + name;
            std::string reason = fd < 0 ? Reason(errno) : Enter(fd, path, relative + "/");
            if (!reason.empty()) return BatchItem{path, relative, std::move(reason), {}, {}};
            continue;
        }
        // Regular files, and FIFOs, devices and sockets under a matching
        // name: the check turns the latter away with a reason of their own.
        if (wanted) return Found(folder, name);
    }
}
