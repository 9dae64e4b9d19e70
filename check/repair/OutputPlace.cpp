#include "check/repair/OutputPlace.h"

#include <sys/stat.h>

const char* KindOfFile(unsigned mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

std::string RefuseOutputPlace(const std::string& path, const std::vector<std::string>& inputs) {
    // Links are followed: a link to a device is refused like the device,
    // a link to an input like the input.
    struct stat target {};
    // A name that is not there yet is a new file. Where the path cannot be
    // looked at at all, creating the file says why.
    if (stat(path.c_str(), &target) != 0) return {};
    if (!S_ISREG(target.st_mode)) {
        const char* kind = KindOfFile(target.st_mode);
        return kind != nullptr ? std::string("it is ") + kind + ", not a regular file" : "it is not a regular file";
    }
    const FileIdentity place{static_cast<std::uint64_t>(target.st_dev), static_cast<std::uint64_t>(target.st_ino)};
    for (const std::string& input : inputs) {
        FileIdentity identity;
        if (IdentifyFile(input, identity) && identity == place) return "it is one of the files being checked";
    }
    return {};
}
