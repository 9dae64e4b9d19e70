/*
 * Works out a free name for a repaired copy and makes the folder it belongs in. The source path,
 * or its place below a walked folder, is joined to the target folder, the last extension is
 * dropped, and numbers are tried until a name is neither claimed nor on disk. Claimed names stay
 * in a set shared by the threads, since a copy need not be on disk yet when the next name is asked
 * for. CopyModeAndTimes stands apart from this and needs a copy that already exists.
 */
#include "check/batch/RepairPlaces.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// The part of a path given as such that is mirrored: a relative path as it
// is, without "." steps; an absolute one, or one that climbs with "..", by
// its name alone.
std::string Mirrored(const std::string& path) {
    const std::filesystem::path given(path);
    if (given.is_absolute()) return given.filename().string();
    std::filesystem::path kept;
    for (const auto& step : given) {
        // One ".." anywhere drops the folders, so the copy cannot climb out of the target folder:
        // "x/../a.rm" becomes "a.rm", while "./x/a.rm" becomes "x/a.rm".
        if (step == "..") return given.filename().string();
        if (step != "." && !step.empty()) kept /= step;
    }
    return kept.string();
}

// Cuts at the last dot: "a.b.rm" gives "a.b". A name whose sole dot leads it, such as ".rm", is
// kept whole, as the stem would be empty otherwise.
std::string Stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

RepairPlaces::RepairPlaces(std::string folder, bool resuming) : m_folder(std::move(folder)), m_resuming(resuming) {
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
}

CopyPlace RepairPlaces::Claim(const std::string& path, const std::string& relative, std::string& error,
                              const char* ending) {
    const std::filesystem::path mirrored(relative.empty() ? Mirrored(path) : relative);
    const std::filesystem::path folder = std::filesystem::path(m_folder) / mirrored.parent_path();
    const std::string stem = Stem(mirrored.filename().string());

    std::error_code made;
    std::filesystem::create_directories(folder, made);
    struct stat info {};
    // The folder itself decides, not the answer of create_directories: one that was there before,
    // or that another thread has just made, will do.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "cannot make the folder " + folder.string() + ": " +
                (made ? made.message() : std::string(std::strerror(errno)));
        return {};
    }

    CopyPlace place;
    // Held from the first look to the insert, or two threads could settle on the same name.
    const std::lock_guard lock(m_mutex);
    for (unsigned number = 0;; ++number) {
        const std::string name = stem + ".repaired" + (number == 0 ? "" : "." + std::to_string(number)) + ending;
        std::string candidate = (folder / name).string();
        // Asked before the disk, so that a copy written by this batch is not offered as one from
        // an earlier run.
        if (m_claimed.count(candidate) != 0) continue;
        // lstat sees a symbolic link itself, so a dangling link also counts as a taken name.
        if (lstat(candidate.c_str(), &info) == 0) {
            // The search goes on past such a file: with a.repaired.rm on disk, `earlier` holds
            // that name and `path` becomes a.repaired.1.rm.
            if (m_resuming && S_ISREG(info.st_mode)) place.earlier.push_back(std::move(candidate));
            continue;
        }
        m_claimed.insert(candidate);
        place.path = std::move(candidate);
        return place;
    }
}

void CopyModeAndTimes(const std::string& source, const std::string& copy) {
    struct stat info {};
    if (stat(source.c_str(), &info) != 0) return;
    chmod(copy.c_str(), info.st_mode & 07777);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    utimensat(AT_FDCWD, copy.c_str(), times, 0);
}
