#include "check/batch/FileRecord.h"

FileFacts FactsOf(const std::optional<InputStream::FileStatus>& status) {
    FileFacts facts;
    if (!status) return facts;
    facts.known = true;
    facts.size = status->size;
    facts.mtimeSeconds = status->mtimeSeconds;
    facts.mtimeNanoseconds = status->mtimeNanoseconds;
    facts.inode = status->inode;
    facts.device = status->device;
    facts.mode = status->mode;
    return facts;
}

FileFacts StatFile(const std::string& path) { return FactsOf(InputStream::StatusOf(path)); }

std::string RecordStatus(const FileResult& result) {
    if (result.health) return HealthStatusName(result.health->status);
    return VerdictName(result.verdict);
}
