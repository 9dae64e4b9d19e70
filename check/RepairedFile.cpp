#include "check/RepairedFile.h"

#include "check/NewFile.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// Where the bytes of one round's file came from in the checked file: for
// each packet of that round, its offset there, its length and the offset of
// its first byte in the checked file. Sorted by offset. A later round can
// find a packet inside one of an earlier round (one that swallowed it), so
// an offset is traced through the packet that holds it.
struct Origin {
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t original;
};
using Origins = std::vector<Origin>;

std::uint64_t Trace(const Origins& origins, std::uint64_t offset) {
    auto holder = std::upper_bound(origins.begin(), origins.end(), offset,
                                   [](std::uint64_t at, const Origin& o) { return at < o.offset; });
    // Every packet a round keeps lies in a packet of the round before.
    --holder;
    return holder->original + (offset - holder->offset);
}

Origins Carry(const Origins& origins, const RepairedCopy& copy) {
    Origins carried;
    carried.reserve(copy.Kept().size());
    for (std::size_t i = 0; i < copy.Kept().size(); ++i) {
        const ScannedPacket& packet = *copy.Kept()[i];
        carried.push_back({copy.NewOffsets()[i], packet.length, Trace(origins, packet.offset)});
    }
    return carried;
}

// The summary of the last round, with what was left out counted against the
// checked file rather than against the round before.
RepairSummary AgainstOriginal(RepairSummary last, const RepairSummary& first, const PacketScan& original,
                              const Origins& origins) {
    std::vector<std::uint64_t> kept;
    kept.reserve(origins.size());
    for (const Origin& origin : origins) kept.push_back(origin.original);
    std::sort(kept.begin(), kept.end());

    last.droppedPackets = 0;
    last.droppedTimeKnown = false;
    for (const ScannedPacket& packet : original.packets) {
        if (std::binary_search(kept.begin(), kept.end(), packet.offset)) continue;
        TimeRange& time = last.droppedTime;
        time.first = last.droppedTimeKnown ? std::min(time.first, packet.timestamp) : packet.timestamp;
        time.last = last.droppedTimeKnown ? std::max(time.last, packet.timestamp) : packet.timestamp;
        last.droppedTimeKnown = true;
        ++last.droppedPackets;
    }
    last.droppedBytes = first.keptBytes + first.droppedBytes - last.keptBytes;
    last.bytesAfterData = first.bytesAfterData;
    return last;
}

// One round's copy, checked.
struct Round {
    std::unique_ptr<TemporaryFile> file;
    std::unique_ptr<RMFile> checker;
    CheckOutcome outcome;
    std::optional<PacketScan> scan;
    Origins origins;
    RepairSummary summary;

    bool Clean() const { return outcome.verdict == Verdict::Ok && scan && scan->ErrorCount() == 0; }
};

}  // namespace

RepairedFileResult RepairToFile(const RMFile& checker, const CheckOutcome& outcome, const PacketScan* scan,
                                const std::string& path, const std::string& source, bool overwrite) {
    RepairedFileResult result;
    result.refusal = RepairedCopy::Refusal(outcome, checker, scan);
    if (result.refusal.empty()) result.refusal = RefuseDestination(path, source, overwrite);
    if (!result.refusal.empty()) return result;

    std::ostream discard(nullptr);
    Origins origins;
    for (const ScannedPacket& packet : scan->packets) origins.push_back({packet.offset, packet.length, packet.offset});

    const RMFile* current = &checker;
    const PacketScan* currentScan = scan;
    std::optional<Round> previous;
    RepairSummary first;
    for (int round = 1; round <= RepairRounds; ++round) {
        const RepairedCopy copy(*current, *currentScan);
        if (round == 1) first = copy.Summary();

        Round next;
        next.file = std::make_unique<TemporaryFile>(path);
        if (!next.file->Error().empty()) {
            result.refusal = next.file->Error();
            return result;
        }
        copy.Write([&](const std::uint8_t* bytes, std::size_t count) { next.file->Append(bytes, count); });
        if (!next.file->Close().empty()) {
            result.refusal = next.file->Error();
            return result;
        }
        next.origins = Carry(origins, copy);
        next.summary = copy.Summary();
        next.checker = std::make_unique<RMFile>(next.file->Path(), discard);
        next.outcome = RunCheck(*next.checker);
        if (CanScanPackets(*next.checker)) next.scan = ScanPackets(*next.checker);
        result.rounds = round;

        if (next.Clean()) {
            result.summary = AgainstOriginal(next.summary, first, *scan, next.origins);
            result.refusal = next.file->PutInPlace(overwrite);
            return result;
        }
        // The copy keeps the bytes before the data chunk as they are; a walk
        // that does not reach its data chunk in the copy read further than that.
        if (!next.outcome.HeadersRead() || !next.scan) {
            result.refusal =
                "The walk over the header chunks reads past the start of the data chunk, so this file cannot be "
                "repaired.";
            return result;
        }
        if (!RepairedCopy::Refusal(next.outcome, *next.checker, &*next.scan).empty()) break;

        previous = std::move(next);
        current = previous->checker.get();
        currentScan = &*previous->scan;
        origins = previous->origins;
    }
    result.refusal = "No copy that checks out could be made: each one left damage of its own.";
    return result;
}
