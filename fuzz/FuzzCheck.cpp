// Runs the whole check (walk, index verification, information report), the
// deep scan and the repair on the fuzzer's bytes, read from memory. Every
// input must end in a verdict without a crash, a leak, undefined behaviour, a
// hang or runaway memory, the index verification on several threads must
// find what it finds on one, and every repaired copy must check out.

#include "check/decode/FrameGroups.h"
#include "check/header/CheckRun.h"
#include "check/file/Metadata.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"
#include "check/header/RMFile.h"
#include "check/realaudio/RealAudioCheck.h"
#include "check/repair/Repair.h"
#include "model/InputStream.h"
#include "model/wire/RealAudioHeader.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An ostream without a buffer drops everything written to it.
    std::ostream diagnostics(nullptr);
    RMFile checker(InputStream::OverMemory(data, size), diagnostics);
    const CheckOutcome outcome = RunCheck(checker);
    if (outcome.HeadersRead()) {
        const std::string report = checker.InfoText();
        if (report.size() > size * 64 + 4096) __builtin_trap();  // the report only repeats what the file holds
        // So do the additions of the metadata after the data, whatever its
        // properties claim.
        const std::string additions = TrailingMetadataText(ReadTrailingMetadata(checker.Stream()));
        if (additions.size() > (std::size_t{1} << 21) + 4096) __builtin_trap();
    }
    if (outcome.verdict == Verdict::Unreadable) __builtin_trap();  // memory is always open

    // The index records shared out among threads, however few: the same
    // verdict, at the same place, with the same copies kept.
    RMFile shared(InputStream::OverMemory(data, size), diagnostics);
    shared.SetIndexThreads(3, 1);
    const CheckOutcome sharedOutcome = RunCheck(shared);
    if (sharedOutcome.verdict != outcome.verdict || sharedOutcome.message != outcome.message ||
        sharedOutcome.offset != outcome.offset || shared.IndexHeaders().size() != checker.IndexHeaders().size())
        __builtin_trap();
    for (std::size_t i = 0; i < shared.IndexHeaders().size(); ++i) {
        const auto& mine = checker.IndexHeaders()[i]->Records();
        const auto& theirs = shared.IndexHeaders()[i]->Records();
        if (mine.size() != theirs.size()) __builtin_trap();
        for (std::size_t k = 0; k < mine.size(); ++k)
            if (mine[k].timestamp != theirs[k].timestamp || mine[k].packetOffset != theirs[k].packetOffset ||
                mine[k].packetNumber != theirs[k].packetNumber)
                __builtin_trap();
    }
    // The same bytes as a RealAudio file: its whole frames lie inside it,
    // what it loses is a share, and its words only repeat what it holds.
    {
        const InputStream stream = InputStream::OverMemory(data, size);
        const RealAudioFile audio = CheckRealAudio(stream, true);
        if (audio.audioStart + audio.WholeBytes() > size && audio.wholeUnits > 0) __builtin_trap();
        const double share = audio.health.damage.share;
        if (!(share >= 0 && share <= 1)) __builtin_trap();
        if (audio.health.status != HealthStatus::Intact && audio.health.status != HealthStatus::Damaged)
            __builtin_trap();
        if (audio.InfoText(nullptr).size() > size + 4096 || audio.Described().size() > 256) __builtin_trap();
        for (const LostRange& range : audio.health.damage.ranges)
            if (range.length == 0 || range.fromMs > range.toMs) __builtin_trap();
    }
    if (!CanScanPackets(checker)) return 0;

    // The bytes as the RealAudio header a stream or a file starts with:
    // its texts come from the bytes alone.
    if (const auto audio = wire::RealAudioHeader::Decode(data, size))
        if (audio->title.size() + audio->author.size() + audio->copyright.size() + audio->comment.size() > size)
            __builtin_trap();

    const PacketScan scan = ScanPackets(checker);
    for (const ScannedPacket& packet : scan.packets)
        if (packet.End() > size) __builtin_trap();
    // A long recording's list is packed: packed, the same packets, marks
    // and all, come back, and are found by offset alike.
    {
        PacketList packed(0);
        for (const ScannedPacket& packet : scan.packets) packed.push_back(packet);
        if (packed.size() != scan.packets.size() || packed.InFileOrder() != scan.packets.InFileOrder())
            __builtin_trap();
        for (std::size_t i = 0; i < packed.size(); ++i) {
            const ScannedPacket a = packed[i];
            const ScannedPacket b = scan.packets[i];
            if (a.offset != b.offset || a.length != b.length || a.timestamp != b.timestamp || a.stream != b.stream ||
                a.flags != b.flags || a.announced != b.announced || a.version1 != b.version1 ||
                a.lengthDamaged != b.lengthDamaged || a.suspect != b.suspect || a.filled != b.filled ||
                a.payloadBroken != b.payloadBroken)
                __builtin_trap();
        }
        if (packed.InFileOrder())
            for (std::size_t i = 0; i < packed.size(); ++i)
                if (packed.UpperBoundByOffset(packed.OffsetOf(i)) !=
                    scan.packets.UpperBoundByOffset(packed.OffsetOf(i)))
                    __builtin_trap();
    }
    // The groups the decode maps frames to: every packet in at most one, each
    // group a run of its own stream's packets.
    const FrameGroups groups(checker, checker.Stream(), scan);
    for (const StreamGroups& stream : groups.Streams()) {
        std::uint32_t reached = 0;
        for (std::uint32_t g = 0; g < stream.GroupCount(); ++g) {
            const PacketGroup group = stream.Group(g);
            if (group.begin != reached || group.end <= group.begin || group.end > stream.packets.size())
                __builtin_trap();
            for (std::uint32_t k = group.begin; k < group.end; ++k) {
                const std::uint32_t place = FrameGroups::PlaceOf(stream, stream.packets[k]);
                if (scan.packets[stream.packets[k]].stream != stream.number || place != k ||
                    FrameGroups::GroupOf(stream, place, FrameGroups::None) != g)
                    __builtin_trap();
            }
            reached = group.end;
        }
        if (reached != stream.packets.size()) __builtin_trap();
    }
    AssessHealth(outcome, checker, &scan);
    if (RepairedCopy::Refusal(outcome, checker, &scan)) return 0;

    // The repaired copy, made in memory as a repair to a file makes it, must
    // pass both checks. (A walk that read past the start of the data chunk
    // reads otherwise in a copy; the repair refuses such a file.)
    std::string copy;
    RepairedCopy(checker, scan).Write([&](const std::uint8_t* bytes, std::size_t count) {
        copy.append(reinterpret_cast<const char*>(bytes), count);
    });
    RMFile repaired(InputStream::OverMemory(copy.data(), copy.size()), diagnostics);
    const CheckOutcome repairedOutcome = RunCheck(repaired);
    if (!repairedOutcome.HeadersRead() || !CanScanPackets(repaired) || !RepairedCopy::WalkReadsAlike(checker, repaired))
        return 0;
    if (repairedOutcome.verdict != Verdict::Ok || ScanPackets(repaired).ErrorCount() != 0) __builtin_trap();
    return 0;
}
