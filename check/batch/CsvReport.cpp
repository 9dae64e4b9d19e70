#include "check/batch/CsvReport.h"

#include "check/DisplayText.h"
#include "check/batch/RecordJson.h"

#include <cstdio>
#include <ostream>

namespace {

constexpr const char* Columns[] = {"path",          "path_b64",           "size",   "mtime", "verdict", "status",
                                   "damaged_share", "first_error_offset", "errors", "notes", "pronom",  "message",
                                   "sha256",        "repaired_copy",      "tool"};
// Last, after the columns scripts already read by place.
constexpr const char* DecodeColumn = "decode_errors";

std::int64_t FirstErrorOffset(const FileResult& result) {
    if (result.verdict != Verdict::Ok && result.offset >= 0) return result.offset;
    if (result.deep)
        for (const Finding& finding : result.deep->findings)
            if (finding.severity == Severity::Error && finding.offset >= 0) return finding.offset;
    return -1;
}

}  // namespace

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void WriteCsvHeader(std::ostream& out) {
    const char* separator = "";
    for (const char* column : Columns) {
        out << separator << column;
        separator = ",";
    }
    out << separator << DecodeColumn << "\r\n";
}

void WriteCsvRow(std::ostream& out, const FileRecord& record, const ToolIdentity& tool) {
    const FileResult& result = record.result;
    const bool scanned = result.deep && result.deep->notScanned.empty();
    std::string share;
    if (result.health) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f",
                      result.health->status == HealthStatus::Damaged ? result.health->damage.share : 0.0);
        share = text;
    }
    const std::int64_t firstError = FirstErrorOffset(result);
    const std::string fields[] = {
        result.path,
        IsValidUtf8(record.path) ? "" : Base64(record.path),
        record.facts.known ? std::to_string(record.facts.size) : "",
        record.facts.known ? Rfc3339Utc(record.facts.mtimeSeconds) : "",
        VerdictName(result.verdict),
        result.health ? HealthStatusName(result.health->status) : "",
        share,
        firstError >= 0 ? std::to_string(firstError) : "",
        scanned ? std::to_string(result.deep->Errors()) : "",
        scanned ? std::to_string(result.deep->findings.size() - result.deep->Errors()) : "",
        result.realMedia ? RealMediaPronomId : "",
        result.message,
        result.sha256.value_or(""),
        result.repair && result.repair->Written() ? result.repair->output : "",
        tool.name + " " + tool.version,
        result.decode && result.decode->notDecoded.empty() ? std::to_string(result.decode->Errors()) : "",
    };
    const char* separator = "";
    for (const std::string& field : fields) {
        out << separator << CsvField(field);
        separator = ",";
    }
    out << "\r\n";
}
