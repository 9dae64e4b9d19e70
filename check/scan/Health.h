#pragma once

#include "model/Words.h"

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "check/scan/PacketScan.h"
#include "check/scan/PacketSearch.h"

#include <cstdint>
#include <string>
#include <vector>

// How a file stands after the header check and the deep scan, in one word
// a person or a script can act on. The verdict of the header check says
// where the check stopped; this says what a repair would lose.
enum class HealthStatus {
    Intact,        // no error anywhere, and the index checks out
    IndexMissing,  // the packet structure is whole; only the index is absent or broken
    Damaged,       // media data is lost or broken
    NotRealMedia,  // not a RealMedia file at all
    Unreadable,    // the file cannot be read
};

// "intact", "index-missing", "damaged", "not-realmedia", "unreadable".
const char* HealthStatusName(HealthStatus status);

// A stretch of media data that a repaired copy cannot keep.
struct LostRange {
    std::uint64_t offset = 0;  // first byte, in the file
    std::uint64_t length = 0;  // bytes
    // Whole packets found inside the stretch and left out all the same
    // (damaged lengths, streams nobody announced).
    std::size_t packets = 0;
    // The stretch runs past the end of the file: it was cut off there, and
    // the bytes from the end of the file on are missing.
    bool missing = false;
    // The time the stretch covers, from the packets kept on either side of it.
    bool timeKnown = false;
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 0;
};

// Frames of a stream that a decoder rejects, and the packets they came from
// (an interleave block, the parts of a video frame, a packet).
struct UndecodedFrames {
    std::uint16_t stream = 0;
    std::uint32_t ms = 0;     // the stream time of the first packet
    std::uint64_t from = 0;   // the first packet's offset
    std::uint64_t to = 0;     // the last packet's offset
    std::size_t packets = 0;  // 0 where no packet could be named

    bool operator==(const UndecodedFrames&) const = default;
};

struct Damage {
    // The header chunks themselves are broken: how much of the media data
    // is lost cannot be told, unless packets were found without them.
    bool headersBroken = false;
    // Whole media packets found without the headers, where they start, and
    // the time they span.
    std::size_t packetsFound = 0;
    std::uint64_t firstPacketAt = 0;
    std::uint32_t foundFromMs = 0;
    std::uint32_t foundToMs = 0;
    // The headers count more packets than were found.
    bool countsMoreThanFound = false;
    // The header chunks read whole, but no data chunk is where they say, or
    // the file ends before it: every packet and all the time they announce
    // are lost.
    bool dataChunkMissing = false;
    // Metadata after the data (RMMD, RJMD, an ID3v1 tag) survives it.
    bool metadataSurvives = false;
    // Where frames do not decode (a decode was asked for), in file order.
    std::vector<UndecodedFrames> undecoded;
    std::uint64_t bytes = 0;
    std::size_t packets = 0;  // whole packets left out
    // Packets a repair keeps whose media is broken all the same (fill, or
    // frames that do not decode); their bytes are in `ranges`.
    std::size_t brokenPackets = 0;
    std::vector<LostRange> ranges;
    // Ranges a record read back did not list (it lists MostRangesListed).
    std::size_t unlistedRanges = 0;
    // Milliseconds the ranges cover (overlaps once) of the recording's.
    std::uint64_t lostMs = 0;
    std::uint64_t durationMs = 0;
    // lostMs of durationMs, from 0 to 1; where no duration is known or the
    // packets give the loss no time, the share of the data chunks' bytes.
    double share = 0;

    // A record lists no more ranges than this; a file of a hundred thousand
    // small losses keeps a record of a reasonable size.
    static constexpr std::size_t MostRangesListed = 1000;
    // The places media was lost, listed or not.
    std::size_t RangeCount() const { return ranges.size() + unlistedRanges; }
};

// How far the decoders went: the deep scan alone walks the packet structure
// and tells nothing of the frames inside the packets.
enum class FramesDecoded {
    None,  // no decode
    Some,  // the streams FFmpeg can decode; others it cannot
    All,   // every stream that carries media
};

struct Health {
    HealthStatus status = HealthStatus::Intact;
    Damage damage;  // empty unless Damaged
    FramesDecoded decoded = FramesDecoded::None;
    // A RealAudio file's: a header and a run of frames, no packets, no index.
    bool realAudio = false;

    // One line for a person: "intact", "index-missing: ...", "damaged: ...".
    std::string Summary() const;
};

// Where frames do not decode, for a person: "frames do not decode in stream
// 0 at 00:00:00:13.653 (the 14 packets from offset 56668 to 65287)", the
// first few places and how many more; empty for none.
// A RealAudio file's places are frames, not packets (`frames`).
std::string UndecodedText(const std::vector<UndecodedFrames>& undecoded, bool frames = false);

// Whether the file's first bytes are the ".RMF" tag.
bool StartsWithRealMediaTag(const RMFile& checker);

// The health of a file whose header chunks are broken or gone, from the
// packets found without them: damaged, with the bytes before the first
// packet and between the stretches found counted as lost.
Health AssessFoundPackets(const FoundPackets& found);

// The health of a checked file. `scan` is the deep scan of it, or nullptr
// where none could run (the file is unreadable, not RealMedia, or its
// headers are broken). `measured`, where given, is MeasureDamage of that
// scan as it is now, made already.
Health AssessHealth(const CheckOutcome& outcome, const RMFile& checker, const PacketScan* scan,
                    const Damage* measured = nullptr);

// What is lost of a file with this scan: the ranges no kept packet covers
// and the share of the recording they hold; with `brokenLost`, also the
// packets kept whose media is broken, else only what a repaired copy leaves
// out.
Damage MeasureDamage(const RMFile& checker, const PacketScan& scan, bool brokenLost = true);

// Where a file's media data was lost, for a picture of it: the data chunks
// from start to end, the stretches lost, where the file ends, and where the
// index records point.
struct DamageMap {
    struct Span {
        std::uint64_t offset = 0;
        std::uint64_t end = 0;
    };
    std::uint64_t fileLength = 0;
    std::vector<Span> dataChunks;  // as their sizes say, or as walked where none was recorded
    std::vector<LostRange> lost;
    // Packet offsets the index records give: every one, or evenly spaced
    // ones where there are more than MostTicks.
    std::vector<std::uint64_t> indexTargets;

    static constexpr std::size_t MostTicks = MostIndexTargets;
};

// The map of a scanned file, the one place that decides what a picture of
// it shows, whichever program draws it. The ticks are where the scan found
// the index records pointing or, where it found none, where the checker's
// records do; of more than MostTicks, every n-th from the first is kept, n
// as small as leaves no more than MostTicks.
DamageMap MapDamage(const RMFile& checker, const PacketScan& scan, const Health& health);
