#include "check/repair/RepairedFile.h"

#include "check/repair/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <vector>

RepairedFileResult RefusedCopy(RepairRefusal refusal, std::string reason) {
    RepairedFileResult result;
    result.refusal = refusal;
    result.reason = reason.empty() ? RefusalText(refusal) : std::move(reason);
    return result;
}

RepairedFileResult RefusedPlace(PlaceRefused refused) {
    return RefusedCopy(refused.taken ? RepairRefusal::DestinationTaken : RepairRefusal::DestinationRefused,
                       std::move(refused.reason));
}

RepairedFileResult RefusedPlacing(const TemporaryFile& file, std::string failed) {
    return RefusedCopy(file.ErrorNumber() == EEXIST ? RepairRefusal::DestinationTaken : RepairRefusal::CannotWrite,
                       std::move(failed));
}

bool SameBytes(const std::string& a, const std::string& b) {
    const int first = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int second = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool same = false;
    struct stat infoA {};
    struct stat infoB {};
    if (first >= 0 && second >= 0 && fstat(first, &infoA) == 0 && fstat(second, &infoB) == 0 &&
        S_ISREG(infoA.st_mode) && S_ISREG(infoB.st_mode) && infoA.st_size == infoB.st_size) {
        std::vector<char> blockA(std::size_t{1} << 16);
        std::vector<char> blockB(blockA.size());
        for (;;) {
            const ssize_t gotA = read(first, blockA.data(), blockA.size());
            const ssize_t gotB = gotA > 0 ? read(second, blockB.data(), static_cast<std::size_t>(gotA)) : gotA;
            if (gotA < 0 || gotB != gotA) break;
            if (gotA == 0) {
                same = true;
                break;
            }
            if (std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(gotA)) != 0) break;
        }
    }
    if (first >= 0) close(first);
    if (second >= 0) close(second);
    return same;
}

namespace {

// Thrown out of the copy's writing when the repair is to stop.
struct Stopped {};

}  // namespace

const char* const RepairCancelledText = "The repair was cancelled, so no copy was written.";

RepairedFileResult RepairToFile(const RMFile& checker, const CheckOutcome& outcome, const PacketScan* scan,
                                const std::string& path, const std::string& source, bool overwrite,
                                const StopFlag* stop, const std::function<void()>& onWritten) {
    return RepairToPlace(checker, outcome, scan, CopyPlace{path, {}}, source, overwrite, stop, onWritten);
}

RepairedFileResult RepairToPlace(const RMFile& checker, const CheckOutcome& outcome, const PacketScan* scan,
                                 const CopyPlace& place, const std::string& source, bool overwrite,
                                 const StopFlag* stop, const std::function<void()>& onWritten) {
    const std::string& path = place.path;
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    if (const auto refusal = RepairedCopy::Refusal(outcome, checker, scan)) return RefusedCopy(*refusal);
    // The file read is the one refused by any name, whatever has become of
    // the path it was opened by.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> opened;
    if (const auto& status = checker.Stream().Status()) opened.emplace(status->device, status->inode);
    if (PlaceRefused refused = RefuseDestination(path, source, overwrite, opened); refused)
        return RefusedPlace(std::move(refused));

    TemporaryFile file(path);
    if (!file.Error().empty()) return RefusedCopy(RepairRefusal::CannotWrite, file.Error());
    // The plan holds a few bytes a packet: it goes once the copy is written,
    // before the copy's own check holds as much again.
    RepairSummary summary;
    try {
        const RepairedCopy copy(checker, *scan);
        copy.Write([&](const std::uint8_t* bytes, std::size_t count) {
            if (stopped()) throw Stopped{};
            file.Append(bytes, count);
        });
        summary = copy.Summary();
    } catch (const Stopped&) {
        // The file has no name yet, or is removed: nothing is left behind.
        return RefusedCopy(RepairRefusal::CannotWrite, RepairCancelledText);
    }
    if (stopped()) return RefusedCopy(RepairRefusal::CannotWrite, RepairCancelledText);
    if (onWritten) onWritten();
    if (!file.Close().empty()) return RefusedCopy(RepairRefusal::CannotWrite, file.Error());
    // A read of the checked file refused while the copy was written leaves
    // a hole in the copy that nothing else would notice.
    if (checker.Stream().ReadFailed()) return RefusedCopy(RepairRefusal::Unreadable);

    std::ostream discard(nullptr);
    RMFile written(file.Path(), discard);
    const CheckOutcome writtenOutcome = RunCheck(written);
    if (writtenOutcome.verdict == Verdict::Unreadable)
        return RefusedCopy(RepairRefusal::CannotWrite, "the copy " + writtenOutcome.message);
    // The copy keeps the bytes before the data chunk as they are; a walk
    // that reads otherwise in the copy read further than that in the file.
    if (!writtenOutcome.HeadersRead() || !CanScanPackets(written) || !RepairedCopy::WalkReadsAlike(checker, written))
        return RefusedCopy(RepairRefusal::WalkReadsIntoData);
    if (stopped()) return RefusedCopy(RepairRefusal::CannotWrite, RepairCancelledText);
    const PacketScan writtenScan =
        stop ? ScanPackets(written, [&](std::uint64_t, std::uint64_t) { return !stopped(); }) : ScanPackets(written);
    if (stopped()) return RefusedCopy(RepairRefusal::CannotWrite, RepairCancelledText);
    if (writtenOutcome.verdict != Verdict::Ok || writtenScan.ErrorCount() != 0)
        return RefusedCopy(RepairRefusal::CopyFailedItsCheck);
    // An earlier copy of the very same bytes is this copy, put in place by
    // a run that stopped before it could say so.
    for (const std::string& earlier : place.earlier) {
        if (SameBytes(file.Path(), earlier)) {
            RepairedFileResult result;
            result.summary = summary;
            result.summary.leftoversRemoved = file.LeftoversRemoved();
            result.placedAt = earlier;
            return result;
        }
    }
    // Asked again: writing and checking the copy took a while.
    if (PlaceRefused refused = RefuseDestination(path, source, overwrite, opened); refused)
        return RefusedPlace(std::move(refused));
    if (std::string failed = file.PutInPlace(overwrite); !failed.empty())
        return RefusedPlacing(file, std::move(failed));
    RepairedFileResult result;
    result.summary = summary;
    result.summary.leftoversRemoved = file.LeftoversRemoved();
    result.placedAt = path;
    return result;
}

std::string RepairedPathBeside(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = source.rfind('.');
    // A name's only dot at its start is no extension (".hidden").
    const bool extension = dot != std::string::npos && dot > nameStart;
    return source.substr(0, extension ? dot : source.size()) + ".repaired.rm";
}
