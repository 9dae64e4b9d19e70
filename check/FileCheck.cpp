#include "check/FileCheck.h"

#include "check/DisplayText.h"
#include "check/RMFile.h"
#include "check/repair/RepairedFile.h"

namespace {

DeepResult Describe(const RMFile& checker, const PacketScan* scan) {
    DeepResult deep;
    if (scan == nullptr) {
        deep.notScanned = checker.IsOpen() ? "the walk over the header chunks found no data chunk"
                                           : "the file cannot be read";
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

}  // namespace

FileResult CheckFile(const std::string& path, const CheckRequest& request, std::ostream& diagnostics) {
    RMFile checker(path, diagnostics);
    const CheckOutcome outcome = RunCheck(checker);

    FileResult result;
    result.path = DisplayUtf8(path);
    result.verdict = outcome.verdict;
    result.message = DisplayUtf8(outcome.message);
    result.offset = outcome.offset;
    if (request.info && outcome.HeadersRead()) result.info = checker.InfoText(DisplayUtf8);

    if (!request.deep && !request.repairTo) return result;
    std::optional<PacketScan> scan;
    if (CanScanPackets(checker)) scan = ScanPackets(checker);
    const PacketScan* scanned = scan ? &*scan : nullptr;
    if (request.deep) {
        result.deep = Describe(checker, scanned);
        result.health = AssessHealth(outcome, checker, scanned);
    }
    if (request.repairTo)
        result.repair = Repair(path, *request.repairTo, request.force, checker, outcome, scanned);
    return result;
}
