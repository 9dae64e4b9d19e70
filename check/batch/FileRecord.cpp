#include "check/batch/FileRecord.h"

#include <sys/stat.h>

FileFacts StatFile(const std::string& path) {
    FileFacts facts;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return facts;
    facts.known = true;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.mtimeSeconds = info.st_mtim.tv_sec;
    facts.mtimeNanoseconds = info.st_mtim.tv_nsec;
    facts.inode = info.st_ino;
    facts.device = info.st_dev;
    facts.mode = info.st_mode & 07777;
    return facts;
}

std::string RecordStatus(const FileResult& result) {
    if (result.health) return HealthStatusName(result.health->status);
    return VerdictName(result.verdict);
}
