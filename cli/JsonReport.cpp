#include "cli/JsonReport.h"

#include "check/batch/RecordJson.h"

#include <nlohmann/json.hpp>

#include <ostream>

void WriteJsonReport(std::ostream& out, const FileResult& result, bool withInfo) {
    // ordered_json keeps the keys in insertion order, so every line reads
    // alike for a person and for line-oriented tools.
    nlohmann::ordered_json line;
    line["file"] = result.path;
    line["verdict"] = VerdictName(result.verdict);
    line["message"] = result.verdict == Verdict::Ok ? nlohmann::ordered_json() : nlohmann::ordered_json(result.message);
    line["offset"] = result.offset >= 0 ? nlohmann::ordered_json(result.offset) : nlohmann::ordered_json();
    // A RealAudio file or a metafile, which the verdict only calls no
    // RealMedia file: what it is.
    if (!result.described.empty()) line["described"] = result.described;
    if (withInfo) line["info"] = result.info ? nlohmann::ordered_json(*result.info) : nlohmann::ordered_json();
    if (result.deep) {
        line["packets"] =
            result.deep->notScanned.empty() ? nlohmann::ordered_json(result.deep->packets) : nlohmann::ordered_json();
        line["findings"] = FindingsJson(*result.deep);
    }
    if (result.health) {
        line["status"] = HealthStatusName(result.health->status);
        line["damage"] = DamageJson(*result.health);
    }
    if (result.decode) line["decode"] = DecodeJson(*result.decode);
    if (result.repair) line["repair"] = RepairJson(*result.repair);
    for (const auto& [name, field] : FileResult::ChecksumFields)
        if (const auto& sum = result.*field) line[name] = *sum;
    out << line.dump() << '\n';
}
