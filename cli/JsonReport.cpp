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
        item["code"] = finding.code;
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

nlohmann::ordered_json Ranges(const std::vector<LostRange>& ranges) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const LostRange& range : ranges) {
        nlohmann::ordered_json item;
        item["offset"] = range.offset;
        item["bytes"] = range.length;
        item["packets"] = range.packets;
        item["missing"] = range.missing;
        item["from_ms"] = range.timeKnown ? nlohmann::ordered_json(range.fromMs) : nlohmann::ordered_json();
        item["to_ms"] = range.timeKnown ? nlohmann::ordered_json(range.toMs) : nlohmann::ordered_json();
        list.push_back(std::move(item));
    }
    return list;
}

nlohmann::ordered_json DamageObject(const Health& health) {
    if (health.status != HealthStatus::Damaged) return nullptr;
    const Damage& damage = health.damage;
    nlohmann::ordered_json object;
    object["headers_broken"] = damage.headersBroken;
    object["bytes"] = damage.bytes;
    object["packets"] = damage.packets;
    object["lost_ms"] = damage.lostMs;
    object["duration_ms"] = damage.durationMs;
    object["share"] = damage.share;
    object["ranges"] = Ranges(damage.ranges);
    return object;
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
        object["dropped_ranges"] = Ranges(summary.droppedRanges);
        object["lost_share"] = summary.lostShare;
        object["data_chunks"] = summary.dataChunks;
        object["metadata_bytes"] = summary.metadataBytes;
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
    if (result.health) {
        line["status"] = HealthStatusName(result.health->status);
        line["damage"] = DamageObject(*result.health);
    }
    if (result.repair) line["repair"] = Repair(*result.repair);
    out << line.dump() << '\n';
}
