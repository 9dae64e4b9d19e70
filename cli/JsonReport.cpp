#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace {

nlohmann::ordered_json Findings(const DeepResult& deep) {
    if (!deep.notScanned.empty()) return nullptr;
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const Finding& finding : deep.findings) {
        nlohmann::ordered_json item;
        item["offset"] = finding.offset >= 0 ? nlohmann::ordered_json(finding.offset) : nlohmann::ordered_json();
        item["severity"] = SeverityName(finding.severity);
        item["text"] = finding.text;
        findings.push_back(std::move(item));
    }
    return findings;
}

nlohmann::ordered_json Part(std::size_t packets, std::uint64_t bytes, bool timeKnown, const TimeRange& time) {
    nlohmann::ordered_json part;
    part["packets"] = packets;
    part["bytes"] = bytes;
    part["first_ms"] = timeKnown ? nlohmann::ordered_json(time.first) : nlohmann::ordered_json();
    part["last_ms"] = timeKnown ? nlohmann::ordered_json(time.last) : nlohmann::ordered_json();
    return part;
}

nlohmann::ordered_json Repair(const RepairResult& repair) {
    nlohmann::ordered_json object;
    object["output"] = repair.output;
    object["written"] = repair.Written();
    object["reason"] = repair.Written() ? nlohmann::ordered_json() : nlohmann::ordered_json(repair.reason);
    if (repair.Written()) {
        const RepairSummary& summary = repair.summary;
        object["kept"] = Part(summary.keptPackets, summary.keptBytes, true, summary.keptTime);
        object["dropped"] = Part(summary.droppedPackets, summary.droppedBytes, summary.droppedTimeKnown,
                                 summary.droppedTime);
        object["bytes_after_data"] = summary.bytesAfterData;
        object["index_records"] = summary.indexRecords;
    }
    return object;
}

}  // namespace

void WriteJsonReport(std::ostream& out, const FileResult& result, bool withInfo) {
    // ordered_json keeps the keys in insertion order, so every line reads
    // alike for a person and for line-oriented tools.
    nlohmann::ordered_json line;
    line["file"] = result.path;
    line["verdict"] = VerdictName(result.verdict);
    line["message"] = result.verdict == Verdict::Ok ? nlohmann::ordered_json() : nlohmann::ordered_json(result.message);
    line["offset"] = result.offset >= 0 ? nlohmann::ordered_json(result.offset) : nlohmann::ordered_json();
    if (withInfo) line["info"] = result.info ? nlohmann::ordered_json(*result.info) : nlohmann::ordered_json();
    if (result.deep) {
        line["packets"] = result.deep->notScanned.empty() ? nlohmann::ordered_json(result.deep->packets)
                                                          : nlohmann::ordered_json();
        line["findings"] = Findings(*result.deep);
    }
    if (result.repair) line["repair"] = Repair(*result.repair);
    out << line.dump() << '\n';
}
