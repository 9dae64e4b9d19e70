#include "check/repair/RepairedFile.h"

#include "check/repair/NewFile.h"

#include <ostream>

RepairedFileResult RepairToFile(const RMFile& checker, const CheckOutcome& outcome, const PacketScan* scan,
                                const std::string& path, const std::string& source, bool overwrite) {
    RepairedFileResult result;
    result.refusal = RepairedCopy::Refusal(outcome, checker, scan);
    if (result.refusal.empty()) result.refusal = RefuseDestination(path, source, overwrite);
    if (!result.refusal.empty()) return result;

    const RepairedCopy copy(checker, *scan);
    TemporaryFile file(path);
    if (!file.Error().empty()) {
        result.refusal = file.Error();
        return result;
    }
    copy.Write([&](const std::uint8_t* bytes, std::size_t count) { file.Append(bytes, count); });
    if (!file.Close().empty()) {
        result.refusal = file.Error();
        return result;
    }

    std::ostream discard(nullptr);
    RMFile written(file.Path(), discard);
    const CheckOutcome writtenOutcome = RunCheck(written);
    // The copy keeps the bytes before the data chunk as they are; a walk
    // that reads otherwise in the copy read further than that in the file.
    if (!writtenOutcome.HeadersRead() || !CanScanPackets(written) || !RepairedCopy::WalkReadsAlike(checker, written)) {
        result.refusal = RepairedCopy::WalkReadsIntoData;
        return result;
    }
    if (writtenOutcome.verdict != Verdict::Ok || ScanPackets(written).ErrorCount() != 0) {
        result.refusal = "The repaired copy did not pass its own check, so it was not kept.";
        return result;
    }
    result.summary = copy.Summary();
    result.refusal = file.PutInPlace(overwrite);
    return result;
}
