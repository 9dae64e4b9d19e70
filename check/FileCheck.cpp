/*
 * Runs one file through the check and whatever the request adds to it, and gathers the answers in
 * one FileResult. A single RMFile serves every step: the check fills it, then the info text, hash,
 * packet scan, health, damage map and repair draw on it. The scan is made at most once and handed
 * on as a pointer, null where the packets could not be scanned. Paths and messages become UTF-8
 * only on their way into the result; files are opened by their raw bytes.
 */
#include "check/FileCheck.h"

#include "check/DisplayText.h"
#include "check/batch/Sha256.h"
#include "check/RMFile.h"
#include "check/repair/RepairedFile.h"

namespace {

DeepResult Describe(const RMFile& checker, const PacketScan* scan) {
    DeepResult deep;
    if (scan == nullptr) {
        deep.notScanned =
            checker.IsOpen() ? "the walk over the header chunks found no data chunk" : "the file cannot be read";
        return deep;
    }
    deep.packets = scan->packets.size();
    deep.findings = scan->findings;
    return deep;
}

RepairResult Repair(const std::string& source, const std::string& output, bool force, const RMFile& checker,
                    const CheckOutcome& outcome, const PacketScan* scan) {
    const RepairedFileResult repaired = RepairToFile(checker, outcome, scan, output, source, force);
    RepairResult result;
    result.output = DisplayUtf8(output);
    result.reason = DisplayUtf8(repaired.reason);
    result.summary = repaired.summary;
    return result;
}

DamageMap MapOf(const RMFile& checker, const PacketScan& scan, const Health& health) {
    DamageMap map = MapDamage(scan, health);
    if (map.fileLength == 0) map.fileLength = checker.Stream().Length();
    // Falls back on the records the check kept, which are those whose packet header could be read.
    if (map.indexTargets.empty())
        for (const auto& header : checker.IndexHeaders())
            for (const auto& record : header->Records()) map.indexTargets.push_back(record.packetOffset);
    // A picture has no room for more ticks than this; a million records
    // would only weigh down every report that carries the map.
    constexpr std::size_t MostTicks = 2000;
    if (map.indexTargets.size() > MostTicks) {
        std::vector<std::uint64_t> fewer;
        // Rounded up so the limit holds: 2,001 targets give a step of 2 and 1,001 ticks, 1,000,000
        // a step of 500 and 2,000 ticks.
        const std::size_t step = (map.indexTargets.size() + MostTicks - 1) / MostTicks;
        for (std::size_t i = 0; i < map.indexTargets.size(); i += step) fewer.push_back(map.indexTargets[i]);
        map.indexTargets = std::move(fewer);
    }
    return map;
}

}  // namespace

FileResult CheckFile(const std::string& path, const CheckRequest& request, std::ostream& diagnostics) {
    RMFile checker(path, diagnostics);
    checker.SetIndexThreads(request.threads);
    const CheckOutcome outcome = RunCheck(checker);

    FileResult result;
    result.path = DisplayUtf8(path);
    result.verdict = outcome.verdict;
    result.message = DisplayUtf8(outcome.message);
    result.offset = outcome.offset;
    std::uint8_t tag[4] = {};
    // A file shorter than four bytes fails the count, so it is not taken for RealMedia.
    result.realMedia = checker.IsOpen() && checker.Stream().ReadAt(0, tag, sizeof tag) == sizeof tag && tag[0] == '.' &&
                       tag[1] == 'R' && tag[2] == 'M' && tag[3] == 'F';
    if (request.info && outcome.HeadersRead()) result.info = checker.InfoText(DisplayUtf8);

    // The hash reads the file through the stream the check has just read
    // it with, while its bytes are still in the page cache.
    if (request.sha256 && checker.IsOpen()) result.sha256 = Sha256Hex(checker.Stream());

    const bool repairWhereNeeded = static_cast<bool>(request.repairWhereNeeded);
    // Health and the damage map hang on the scan below, so asking for the map alone ends here
    // without one.
    if (!request.deep && !request.repairTo && !repairWhereNeeded) return result;
    std::optional<PacketScan> scan;
    if (CanScanPackets(checker)) scan = ScanPackets(checker);
    const PacketScan* scanned = scan ? &*scan : nullptr;
    if (request.deep) result.deep = Describe(checker, scanned);
    // Repair where needed decides by the health status, so health is assessed for it even without
    // a deep check.
    if (request.deep || repairWhereNeeded) result.health = AssessHealth(outcome, checker, scanned);
    if (request.damageMap && scanned != nullptr && result.health)
        result.damageMap = MapOf(checker, *scanned, *result.health);
    if (request.repairTo) result.repair = Repair(path, *request.repairTo, request.force, checker, outcome, scanned);
    if (repairWhereNeeded && result.health &&
        (result.health->status == HealthStatus::IndexMissing || result.health->status == HealthStatus::Damaged)) {
        // The callback is asked for a path only once damage or a missing index is established; an
        // empty path means no repair. Force stays false here whatever the request says.
        const std::string output = request.repairWhereNeeded();
        if (!output.empty()) result.repair = Repair(path, output, false, checker, outcome, scanned);
    }
    return result;
}
