#include "check/scan/Health.h"
#include "model/Words.h"

#include "check/scan/FindingList.h"
#include "model/WireLayout.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>

const char* HealthStatusName(HealthStatus status) {
    switch (status) {
        case HealthStatus::Intact: return "intact";
        case HealthStatus::IndexMissing: return "index-missing";
        case HealthStatus::Damaged: return "damaged";
        case HealthStatus::NotRealMedia: return "not-realmedia";
        case HealthStatus::Unreadable: return "unreadable";
    }
    return "unreadable";
}

namespace {

// Findings about the index alone: the media data can be whole with any of
// them, and a repair writes a new index anyway.
bool ConcernsIndexOnly(const Finding& finding) { return finding.code.rfind("index-", 0) == 0; }

// Findings about how the data chunks are counted and chained rather than
// about what they hold: a repair rewrites those and loses nothing. (A chain
// that ends where more media data should follow is lost data, and counted
// as such apart from its finding.)
bool ConcernsStructureOnly(const Finding& finding) {
    return finding.code == "data-count" || finding.code == "properties-count" || finding.code == "header-size" ||
           finding.code.rfind("data-chain-", 0) == 0;
}

// The finding whose kind findings[i] is of: the line that counts the
// findings of a kind left out stands right after the last one listed, and
// is of that kind. (Thirty shifted index records are an index fault however
// many of them the list leaves out.)
const Finding& OfKind(const std::vector<Finding>& findings, std::size_t i) {
    return i > 0 && findings[i].code == MoreFindingsCode ? findings[i - 1] : findings[i];
}

// Whether a header counts more packets than the scan found: packets may be
// lost where no byte is missing (a damaged length that swallowed them).
bool CountsMoreThanFound(const RMFile& checker, const PacketScan& scan) {
    if (scan.live) return false;
    for (const DataChunkScan& chunk : scan.chunks)
        if (chunk.recordedCount != 0 && chunk.recordedCount > chunk.packetCount) return true;
    const auto counted = static_cast<std::uint32_t>(checker.Properties()->PacketCount());
    return counted != 0 && counted > scan.packets.size();
}

}  // namespace

bool StartsWithRealMediaTag(const RMFile& checker) {
    std::array<std::uint8_t, 4> tag{};
    return checker.Stream().ReadAt(0, tag.data(), tag.size()) == tag.size() && wire::TagIs(tag.data(), ".RMF");
}

namespace {

// The stretches of each data chunk that no kept packet covers, and what is
// missing past the end of the file; each with the packets left out inside it
// and the time it covers: from the last packet kept before it to the first
// kept after it, or to the end of the recording.
std::vector<LostRange> LostRanges(const PacketScan& scan, std::uint64_t durationMs, bool brokenLost) {
    std::vector<LostRange> ranges;
    const auto lose = [&](std::uint64_t from, std::uint64_t to, bool missing, std::size_t packets,
                          std::optional<std::uint32_t> fromMs, std::optional<std::uint32_t> toMs) {
        if (to <= from) return;
        // What is cut off goes on from what the file still holds of it.
        if (missing && !ranges.empty() && ranges.back().offset + ranges.back().length == from) {
            ranges.back().length += to - from;
            ranges.back().missing = true;
            return;
        }
        LostRange range;
        range.offset = from;
        range.length = to - from;
        range.missing = missing;
        range.packets = packets;
        range.fromMs = fromMs.value_or(0);
        range.timeKnown = toMs.has_value() && *toMs >= range.fromMs;
        range.toMs = range.timeKnown ? *toMs : 0;
        ranges.push_back(range);
    };
    // Times come from the packets kept around a range; packets whose time
    // runs behind (FFmpeg stamps some audio with 0) say nothing of where the
    // recording stands, so a range starts at the latest time reached before
    // it and ends at the first kept packet after it that is as late, or at
    // the end of the recording.
    const auto settle = [&](LostRange& range, std::optional<std::uint32_t> at) {
        if (!at && durationMs > 0) at = static_cast<std::uint32_t>(std::max<std::uint64_t>(durationMs, range.fromMs));
        range.timeKnown = at.has_value() && *at >= range.fromMs;
        range.toMs = range.timeKnown ? *at : 0;
        if (!range.timeKnown) range.fromMs = 0;
    };
    for (const DataChunkScan& chunk : scan.chunks) {
        const std::uint64_t mediaEnd = chunk.declaredEnd - std::min(chunk.quirkTail, chunk.declaredEnd);
        const std::uint64_t heldEnd = std::min(mediaEnd, scan.fileLength);
        std::uint64_t at = chunk.PacketsStart();
        std::uint32_t reached = 0;
        std::size_t unsettled = ranges.size();  // ranges of this chunk still without an end time
        std::size_t dropped = 0;
        // A stretch right after one no sound packet has ended yet (a kept
        // packet whose media is broken, then a gap) is the same stretch.
        const auto loseOn = [&](std::uint64_t from, std::uint64_t to, std::size_t packets) {
            if (to > from && unsettled < ranges.size() && !ranges.back().missing &&
                ranges.back().offset + ranges.back().length == from) {
                ranges.back().length += to - from;
                ranges.back().packets += packets;
                return;
            }
            lose(from, to, false, packets, reached, std::nullopt);
        };
        for (std::size_t i = chunk.firstPacket; i < chunk.firstPacket + chunk.packetCount; ++i) {
            const ScannedPacket packet = scan.packets[i];
            if (!PacketScan::Keeps(packet)) {
                ++dropped;
                continue;
            }
            if (packet.offset > at) {
                loseOn(at, std::min(packet.offset, heldEnd), dropped);
                dropped = 0;
            }
            // A packet kept whose media is broken loses its own bytes, from
            // its time to the next sound packet as late; it ends no range.
            if (packet.payloadBroken && brokenLost) {
                reached = std::max(reached, packet.timestamp);
                loseOn(std::max(at, std::uint64_t{packet.offset}), packet.End(), 0);
                at = std::max(at, packet.End());
                continue;
            }
            // The ranges' start times only grow, so those this packet ends
            // come first.
            while (unsettled < ranges.size() && ranges[unsettled].fromMs <= packet.timestamp)
                settle(ranges[unsettled++], packet.timestamp);
            reached = std::max(reached, packet.timestamp);
            at = std::max(at, packet.End());
        }
        loseOn(at, heldEnd, dropped);
        if (chunk.sizeRecorded && mediaEnd > scan.fileLength)
            lose(std::max(at, scan.fileLength), mediaEnd, true, 0, reached, std::nullopt);
        while (unsettled < ranges.size()) settle(ranges[unsettled++], std::nullopt);
    }
    // Data chunks the end of the file took whole, as far as the chain and
    // the index offset tell.
    if (scan.chainLostTo > scan.chainLostFrom) {
        std::uint32_t reached = 0;
        for (const ScannedPacket& packet : scan.packets)
            if (PacketScan::Keeps(packet)) reached = std::max(reached, packet.timestamp);
        const std::uint64_t from = std::max(scan.chainLostFrom, scan.fileLength);
        if (!ranges.empty() && ranges.back().missing && ranges.back().offset + ranges.back().length >= from) {
            const std::uint64_t end = ranges.back().offset + ranges.back().length;
            if (scan.chainLostTo > end) ranges.back().length += scan.chainLostTo - end;
        } else {
            lose(from, scan.chainLostTo, true, 0, reached, std::nullopt);
            settle(ranges.back(), std::nullopt);
        }
    }
    return ranges;
}

std::uint64_t CoveredMs(std::vector<LostRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const LostRange& a, const LostRange& b) { return a.fromMs < b.fromMs; });
    std::uint64_t covered = 0;
    std::uint64_t reach = 0;
    bool any = false;
    for (const LostRange& range : ranges) {
        if (!range.timeKnown) continue;
        const std::uint64_t from = any ? std::max<std::uint64_t>(range.fromMs, reach) : range.fromMs;
        if (range.toMs > from) covered += range.toMs - from;
        reach = any ? std::max<std::uint64_t>(reach, range.toMs) : range.toMs;
        any = true;
    }
    return covered;
}

}  // namespace

Damage MeasureDamage(const RMFile& checker, const PacketScan& scan, bool brokenLost) {
    Damage damage;
    std::uint64_t lastTimestamp = 0;
    for (const ScannedPacket& packet : scan.packets) {
        lastTimestamp = std::max<std::uint64_t>(lastTimestamp, packet.timestamp);
        if (!PacketScan::Keeps(packet))
            ++damage.packets;
        else if (packet.payloadBroken && brokenLost)
            ++damage.brokenPackets;
    }
    const auto recorded = static_cast<std::uint32_t>(std::max(0, checker.Properties()->Duration()));
    damage.durationMs = std::max<std::uint64_t>(recorded, lastTimestamp);

    damage.ranges = LostRanges(scan, damage.durationMs, brokenLost);
    std::uint64_t chunkBytes = 0;
    for (const DataChunkScan& chunk : scan.chunks)
        chunkBytes += std::max(chunk.declaredEnd, chunk.PacketsStart()) - chunk.PacketsStart();
    for (const LostRange& range : damage.ranges) damage.bytes += range.length;
    damage.lostMs = std::min(CoveredMs(damage.ranges), damage.durationMs);
    // Where the packets around a loss give it no time (all stamped alike),
    // the share of the bytes stands for it.
    if (damage.durationMs > 0 && damage.lostMs > 0)
        damage.share = static_cast<double>(damage.lostMs) / static_cast<double>(damage.durationMs);
    else if (chunkBytes > 0)
        damage.share = std::min(1.0, static_cast<double>(damage.bytes) / static_cast<double>(chunkBytes));
    return damage;
}

Health AssessFoundPackets(const FoundPackets& found) {
    Health health;
    health.status = HealthStatus::Damaged;
    Damage& damage = health.damage;
    damage.headersBroken = true;
    damage.packetsFound = found.packets;
    if (found.Empty()) return health;
    damage.firstPacketAt = found.runs.front().offset;
    damage.foundFromMs = UINT32_MAX;
    for (const FoundStream& stream : found.streams) {
        damage.foundFromMs = std::min(damage.foundFromMs, stream.firstMs);
        damage.foundToMs = std::max(damage.foundToMs, stream.lastMs);
    }
    std::uint64_t before = 0;
    for (const PacketRun& run : found.runs) {
        if (run.offset > before) damage.ranges.push_back({before, run.offset - before, 0, false, false, 0, 0});
        before = run.end;
    }
    for (const LostRange& range : damage.ranges) damage.bytes += range.length;
    const std::uint64_t span = found.runs.back().end;
    damage.share = span > 0 ? double(damage.bytes) / double(span) : 0;
    return health;
}

Health AssessHealth(const CheckOutcome& outcome, const RMFile& checker, const PacketScan* scan,
                    const Damage* measured) {
    Health health;
    switch (outcome.verdict) {
        case Verdict::Unreadable: health.status = HealthStatus::Unreadable; return health;
        case Verdict::FileProblem:
        case Verdict::HeaderProblem:
            if (!checker.IsOpen() || !StartsWithRealMediaTag(checker)) {
                health.status = HealthStatus::NotRealMedia;
                return health;
            }
            health.status = HealthStatus::Damaged;
            health.damage.headersBroken = true;
            return health;
        case Verdict::Ok:
        case Verdict::DataProblem:
        case Verdict::IndexProblem: break;
    }
    if (scan == nullptr) {
        // The header chunks read whole (the check went past them), but they
        // lead to no data chunk: what they announce is all lost.
        health.status = HealthStatus::Damaged;
        Damage& damage = health.damage;
        damage.dataChunkMissing = true;
        const auto* properties = checker.Properties();
        damage.packets = properties != nullptr ? static_cast<std::uint32_t>(properties->PacketCount()) : 0;
        damage.durationMs = properties != nullptr ? static_cast<std::uint32_t>(std::max(0, properties->Duration())) : 0;
        damage.lostMs = damage.durationMs;
        damage.share = 1;
        return health;
    }
    const bool countsMore = CountsMoreThanFound(checker, *scan);
    bool mediaBroken = countsMore || scan->chainBroken;
    bool indexBroken = outcome.verdict != Verdict::Ok;
    for (std::size_t i = 0; i < scan->findings.size(); ++i) {
        if (scan->findings[i].severity != Severity::Error) continue;
        const Finding& finding = OfKind(scan->findings, i);
        if (ConcernsIndexOnly(finding) || ConcernsStructureOnly(finding))
            indexBroken = true;
        else
            mediaBroken = true;
    }
    Damage damage = measured != nullptr ? *measured : MeasureDamage(checker, *scan);
    // A stretch no packet covers is lost data whatever the findings say.
    if (mediaBroken || damage.bytes > 0 || damage.packets > 0 || damage.brokenPackets > 0) {
        health.status = HealthStatus::Damaged;
        health.damage = std::move(damage);
        health.damage.countsMoreThanFound = countsMore;
    } else {
        health.status = indexBroken ? HealthStatus::IndexMissing : HealthStatus::Intact;
    }
    return health;
}

// "frames do not decode in stream 0 at 00:00:00:13.653 (the 14 packets from
// offset 56668 to 65287)", for the first few places.
std::string UndecodedText(const std::vector<UndecodedFrames>& undecoded, bool frames) {
    const char* one = frames ? " (the frame at offset " : " (the packet at offset ";
    const char* many = frames ? " frames from offset " : " packets from offset ";
    constexpr std::size_t Told = 3;
    std::string text;
    for (std::size_t i = 0; i < undecoded.size() && i < Told; ++i) {
        const UndecodedFrames& place = undecoded[i];
        text += (i == 0 ? "frames do not decode in stream " : ", in stream ") + std::to_string(place.stream);
        if (place.packets == 0) continue;
        text += " at " + DurationText(static_cast<std::int32_t>(std::min<std::uint32_t>(place.ms, INT32_MAX)));
        text += place.packets == 1 ? one + std::to_string(place.from) + ")"
                                   : " (the " + std::to_string(place.packets) + many + std::to_string(place.from) +
                                         " to " + std::to_string(place.to) + ")";
    }
    if (undecoded.size() > Told) text += " and in " + std::to_string(undecoded.size() - Told) + " more places";
    return text;
}

std::string Health::Summary() const {
    const std::string name = HealthStatusName(status);
    // Say what was checked: the walk sees whole packets, only a decoder sees
    // whole frames.
    const char* frames = decoded == FramesDecoded::All    ? " and every frame decodes"
                         : decoded == FramesDecoded::Some ? " and every frame of the streams FFmpeg can decode decodes"
                                                          : "";
    if (realAudio && status == HealthStatus::Intact)
        return name + ": the header checks out and all the audio it announces is there in whole " +
               (decoded == FramesDecoded::All ? "frames, and every frame decodes" : "frames");
    if (realAudio && status == HealthStatus::Damaged && damage.headersBroken)
        return name + ": the RealAudio header is broken, so how much audio is lost cannot be told";
    switch (status) {
        case HealthStatus::Intact: return name + ": the packet structure and the index check out" + frames;
        case HealthStatus::IndexMissing:
            return name + ": the packet structure is whole" + frames +
                   "; only the index, or the counts, chunk sizes and chain around the data, is missing or wrong, so a "
                   "repair "
                   "loses nothing";
        case HealthStatus::NotRealMedia: return name + ": this is not a RealMedia file";
        case HealthStatus::Unreadable: return name + ": the file cannot be read";
        case HealthStatus::Damaged: break;
    }
    if (damage.headersBroken && damage.packetsFound > 0)
        return name + ": the header chunks are broken or gone; " + std::to_string(damage.packetsFound) +
               (damage.packetsFound == 1 ? " media packet was" : " media packets were") +
               " found without them from offset " + std::to_string(damage.firstPacketAt) + ", " +
               DurationText(static_cast<std::int32_t>(damage.foundFromMs)) + " to " +
               DurationText(static_cast<std::int32_t>(damage.foundToMs)) + "; " + Bytes(damage.bytes) +
               " before and between them " + (damage.bytes == 1 ? "is" : "are") + " lost";
    if (damage.headersBroken) return name + ": the header chunks are broken, so how much is lost cannot be told";
    if (damage.dataChunkMissing) {
        std::string text = name + ": the data chunk is missing: ";
        if (damage.packets > 0)
            text += "the " + std::to_string(damage.packets) +
                    (damage.packets == 1 ? " media packet" : " media packets") +
                    (damage.durationMs > 0
                         ? " and the " + DurationText(static_cast<std::int32_t>(damage.durationMs)) + " of recording"
                         : std::string()) +
                    " the header chunks announce are lost";
        else
            text += "all the media data is lost";
        return text + "; the header chunks" +
               (damage.metadataSurvives ? " and the metadata after the data survive" : " survive");
    }
    const std::string undecoded = UndecodedText(damage.undecoded, realAudio);
    if (damage.bytes == 0 && damage.packets == 0 && damage.brokenPackets == 0 && !undecoded.empty())
        return name + ": " + undecoded;
    if (damage.bytes == 0 && damage.packets == 0 && damage.brokenPackets == 0)
        return name + (damage.countsMoreThanFound
                           ? ": the headers count more packets than the scan found, though no stretch of the data "
                             "chunks is missing"
                           : ": the data chunks are broken where the scan could not follow them, though no stretch "
                             "of those it walked is missing");
    std::string text = name + ": " + (undecoded.empty() ? "" : undecoded + "; ") + Bytes(damage.bytes) +
                       " of media data lost in " + std::to_string(damage.RangeCount()) +
                       (damage.RangeCount() == 1 ? " place" : " places");
    if (damage.packets > 0)
        text += ", " + std::to_string(damage.packets) + (damage.packets == 1 ? " packet" : " packets") + " left out";
    if (damage.brokenPackets > 0)
        text += ", " + std::to_string(damage.brokenPackets) +
                (damage.brokenPackets == 1 ? " packet whose media is broken" : " packets whose media is broken");
    for (const LostRange& range : damage.ranges) {
        if (!range.timeKnown) continue;
        text += ", " + DurationText(static_cast<std::int32_t>(range.fromMs)) + " to " +
                DurationText(static_cast<std::int32_t>(range.toMs));
        if (&range - damage.ranges.data() >= 2 && damage.RangeCount() > 3) {
            text += " and more";
            break;
        }
    }
    if (damage.durationMs > 0 && damage.lostMs > 0)
        text += "; " + ShareText(damage.share) + " of the recording";
    else
        text += "; " + ShareText(damage.share) + " of the media data";
    return text;
}

DamageMap MapDamage(const RMFile& checker, const PacketScan& scan, const Health& health) {
    DamageMap map;
    map.fileLength = scan.fileLength != 0 ? scan.fileLength : checker.Stream().Length();
    // FFmpeg's size quirk (and a size that overshoots into the next chunk)
    // promises bytes that are no media data: the chunk ends where its
    // packets do, not past the end of the file.
    for (const DataChunkScan& chunk : scan.chunks)
        map.dataChunks.push_back(
            {chunk.offset,
             std::max(chunk.declaredEnd - std::min(chunk.quirkTail, chunk.declaredEnd), chunk.PacketsStart())});
    map.lost = health.damage.ranges;
    // More stretches than a picture has room for: those closer than a
    // pixel of a wide picture are drawn as one.
    for (std::uint64_t gap = map.fileLength / DamageMap::MostTicks; map.lost.size() > DamageMap::MostTicks;
         gap = gap * 2 + 1) {
        std::vector<LostRange> merged;
        for (const LostRange& range : map.lost) {
            if (!merged.empty() && range.offset <= merged.back().offset + merged.back().length + gap &&
                range.offset >= merged.back().offset) {
                LostRange& last = merged.back();
                last.length = std::max(last.offset + last.length, range.offset + range.length) - last.offset;
                last.packets += range.packets;
                last.missing = last.missing || range.missing;
                last.toMs = std::max(last.toMs, range.toMs);
                last.timeKnown = last.timeKnown && range.timeKnown;
                continue;
            }
            merged.push_back(range);
        }
        map.lost = std::move(merged);
    }
    if (!scan.indexTargets.empty()) {
        // The scan kept them thinned already.
        map.indexTargets.assign(scan.indexTargets.begin(), scan.indexTargets.end());
    } else {
        // Thinned as they are read: a list of every record's target would
        // cost 4 bytes a record.
        std::uint64_t records = 0;
        for (const auto& header : checker.IndexHeaders()) records += header->Records().size();
        const std::uint64_t step = IndexTargetStep(records);
        std::uint64_t place = 0;
        for (const auto& header : checker.IndexHeaders())
            for (const IndexRecord::Copy record : header->Records())
                if (place++ % step == 0) map.indexTargets.push_back(record.packetOffset);
    }
    return map;
}
