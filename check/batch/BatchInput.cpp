#include "check/batch/BatchInput.h"

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::optional<std::string> ListedPaths::Next() {
    if (m_next >= m_paths.size()) return std::nullopt;
    return m_paths[m_next++];
}

std::optional<std::string> StreamedPaths::Next() {
    std::string entry;
    while (std::getline(m_in, entry, m_separator)) {
        if (m_separator == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
        if (!entry.empty()) return entry;
    }
    return std::nullopt;
}

std::optional<std::string> ChainedPaths::Next() {
    while (m_current < m_feeds.size()) {
        if (auto path = m_feeds[m_current]->Next()) return path;
        ++m_current;
    }
    return std::nullopt;
}

bool HasRealMediaName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ending == "rm" || ending == "rmvb";
}

bool BatchInput::OnPathDown(dev_t device, ino_t inode) const {
    return std::any_of(m_stack.begin(), m_stack.end(),
                       [&](const Folder& folder) { return folder.device == device && folder.inode == inode; });
}

std::string BatchInput::Enter(const std::string& path, const std::string& relative, dev_t device, ino_t inode) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return std::strerror(errno);
    Folder folder;
    folder.path = path.back() == '/' ? path : path + "/";
    folder.relative = relative;
    folder.device = device;
    folder.inode = inode;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folder.names.emplace_back(entry->d_name, entry->d_type);
        errno = 0;
    }
    const int listError = errno;
    closedir(dir);
    if (listError != 0) return std::strerror(listError);
    std::sort(folder.names.begin(), folder.names.end());
    m_stack.push_back(std::move(folder));
    return {};
}

std::optional<BatchItem> BatchInput::Next() {
    for (;;) {
        if (m_stack.empty()) {
            std::optional<std::string> path = m_feed.Next();
            if (!path) return std::nullopt;
            // A path given as such is followed even when it is a link, as
            // find -H does: whoever named it meant what it points to.
            struct stat info {};
            if (stat(path->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return BatchItem{*path, {}, {}};
            std::string reason = Enter(*path, {}, info.st_dev, info.st_ino);
            if (!reason.empty()) return BatchItem{*path, {}, std::move(reason)};
            continue;
        }

        Folder& folder = m_stack.back();
        if (folder.next >= folder.names.size()) {
            m_stack.pop_back();
            continue;
        }
        const auto& [name, type] = folder.names[folder.next++];
        const std::string path = folder.path + name;
        const std::string relative = folder.relative + name;

        // A regular file, as the listing says, needs no further question:
        // its check asks the system anyway.
        if (type == DT_REG) {
            if (m_rules.allFiles || HasRealMediaName(name)) return BatchItem{path, relative, {}};
            continue;
        }
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            // Gone since the folder was listed: its check tells.
            if (m_rules.allFiles || HasRealMediaName(name)) return BatchItem{path, relative, {}};
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!m_rules.followLinks) continue;
            if (stat(path.c_str(), &info) != 0) {
                // A dangling link: the check gives the system's reason.
                if (m_rules.allFiles || HasRealMediaName(name)) return BatchItem{path, relative, {}};
                continue;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            if (OnPathDown(info.st_dev, info.st_ino)) continue;
            std::string reason = Enter(path, relative + "/", info.st_dev, info.st_ino);
            if (!reason.empty()) return BatchItem{path, relative, std::move(reason)};
            continue;
        }
        // Regular files, and FIFOs, devices and sockets under a matching
        // name: the check turns the latter away with a reason of their own.
        if (m_rules.allFiles || HasRealMediaName(name)) return BatchItem{path, relative, {}};
    }
}
