#pragma once

#include "check/scan/ScanProgress.h"
#include "model/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Media packets found without the header chunks that would lead to them: in
// a file whose headers are zeroed, overwritten or missing (a download
// resumed without its start), the packets themselves are often all there.

// A stretch of packets that chain one after the other.
struct PacketRun {
    std::uint64_t offset = 0;  // the first packet
    std::uint64_t end = 0;     // the first byte after the last
    std::size_t packets = 0;
};

// What was found of one stream.
struct FoundStream {
    std::uint16_t number = 0;
    std::size_t packets = 0;
    std::uint32_t firstMs = 0;
    std::uint32_t lastMs = 0;
};

struct FoundPackets {
    std::vector<PacketRun> runs;       // in file order
    std::vector<FoundStream> streams;  // by stream number
    std::size_t packets = 0;
    // The progress callback stopped the search: what was found is partial.
    bool cancelled = false;
    // The last run ends where a data chunk's packets end: at the end of the
    // file, before the chunks that follow the data or before fill.
    bool endsAsDataDoes = false;

    bool Empty() const { return runs.empty(); }
    std::uint64_t Bytes() const {
        std::uint64_t bytes = 0;
        for (const PacketRun& run : runs) bytes += run.end - run.offset;
        return bytes;
    }
};

// FFmpeg writes 8 zero bytes after its last packet: what follows the data
// (an index, metadata) comes after at most this many zeros.
inline constexpr std::uint64_t MostZerosAfterPackets = 16;

// How many packets must chain, and with how many different times among
// them, before a stretch counts as media: tables in other files chain as
// well, but their "times" stand still (measured on a corpus of other
// formats, programs, libraries, documents and random bytes).
inline constexpr std::size_t FewestPacketsInARun = 12;
inline constexpr std::size_t FewestTimesInARun = 3;
// Interleaved audio keeps one time for a whole block of packets: the times
// are counted over this many.
inline constexpr std::size_t PacketsProbed = 64;
// FFmpeg stamps every packet of some audio (RealAudio 14.4, AAC) with time 0,
// so a file of such audio alone has no times that move. Its run counts where
// it chains through every packet probed, each of them a keyframe as every
// such audio packet is, and what the packets carry differs at both ends: this
// many different first and last bytes of their payloads. The records of
// tables in object files and libraries chain as well, but they leave the
// keyframe flag clear or repeat their bytes.
inline constexpr std::size_t FewestContentsInAStillRun = 16;

// Walks the whole file through `stream` for stretches of consistent media
// packets: object version 0 or 1, lengths that lead from one header to the
// next, few stream numbers, flags no writer leaves otherwise, and times that
// go on within a minute per stream (or, standing still, payloads that vary). `progress` hears of every window read
// and of every few thousand packets followed, and stops the search.
FoundPackets FindPackets(const InputStream& stream, const ScanProgress& progress = {});

// Whether what was found makes a file without the RealMedia tag a
// RealMedia file that lost its start: other files hold stretches that chain
// by chance (a table of records in a cache file, over a quarter of it), but
// they stop in the middle of their file; a file that lost only its headers
// is mostly packets, and they end where its data chunk did.
bool FoundEnoughWithoutTag(const FoundPackets& found, std::uint64_t fileLength);

// "stream 3" or "streams 0, 1": the streams of packets found, in texts.
std::string StreamNumbersText(const std::vector<std::uint16_t>& numbers);
