/*
 * Makes a record's file facts from the system's answer, and picks the word a result is counted
 * under.
 */
#include "check/batch/FileRecord.h"

FileFacts FactsOf(const std::optional<InputStream::FileStatus>& status) {
    FileFacts facts;
    if (!status) return facts;
    // Fills the inherited part alone; `known` is set separately.
    static_cast<InputStream::FileStatus&>(facts) = *status;
    facts.known = true;
    return facts;
}

FileFacts StatFile(const std::string& path) { return FactsOf(InputStream::StatusOf(path)); }

std::string RecordStatus(const FileResult& result) {
    if (result.health) return HealthStatusName(result.health->status);
    return VerdictName(result.verdict);
}
