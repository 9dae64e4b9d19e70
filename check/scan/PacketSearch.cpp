#include "check/scan/PacketSearch.h"

#include "model/WireLayout.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace {

// Stream numbers past this are no writer's; a run spreads over few streams.
constexpr std::uint16_t MostStreamNumbers = 64;
constexpr std::size_t MostStreamsInARun = 16;
// A stream's packets follow each other within a minute of its time.
constexpr std::uint32_t LongestStep = 60000;
constexpr std::size_t WindowBytes = 1 << 20;
constexpr std::size_t PacketsBetweenReports = 4096;

using Header = wire::PacketHeader;
constexpr std::size_t ShortestHeader = Header::ShortestLength;

// A packet header as writers leave them, from the `available` bytes at `b`.
std::optional<Header> HeaderAt(const std::uint8_t* b, std::size_t available) {
    const std::optional<Header> header = Header::Decode(b, available);
    // A packet carries something past its header.
    if (!header || header->length <= header->HeaderLength() || header->streamNumber >= MostStreamNumbers)
        return std::nullopt;
    // Version 0 flags: reliable and keyframe, nothing else.
    if (header->objectVersion == 0 && (header->flags & ~(wire::ReliableFlag | wire::KeyframeFlag)) != 0)
        return std::nullopt;
    return header;
}

class Search {
public:
    Search(const InputStream& stream, const ScanProgress& progress)
        : m_stream(stream), m_length(stream.Length()), m_progress(progress) {}

    FoundPackets Run() {
        std::vector<std::uint8_t> window(WindowBytes);
        std::uint64_t at = 0;
        while (at < m_length && GoOn(at)) {
            const std::size_t got = m_stream.ReadAt(at, window.data(), window.size());
            if (got < ShortestHeader) break;
            // Past a window, its last bytes are looked at again with the next.
            std::uint64_t next = at + (got > ShortestHeader ? got - ShortestHeader : got);
            for (std::size_t i = 0; i + ShortestHeader <= got; ++i) {
                // Most bytes fail here: the version's high byte is 0 and
                // its low byte 0 or 1.
                if (window[i] != 0 || window[i + 1] > 1 || !HeaderAt(window.data() + i, got - i)) continue;
                const Chain probe = Follow(at + i, PacketsProbed, false);
                if (!LooksLikeMedia(probe)) continue;
                // Past a run, the search goes on where it ended: in the
                // window it has, where the run ended inside it (a file of
                // many short runs would otherwise be read a window a run).
                const std::uint64_t runEnd = Follow(at + i, SIZE_MAX, true).end;
                if (runEnd >= at + got || runEnd <= at + i || !GoOn(runEnd)) {
                    next = std::max(runEnd, at + i + 1);
                    break;
                }
                i = static_cast<std::size_t>(runEnd - at) - 1;
            }
            at = next;
        }
        if (m_found.cancelled) return std::move(m_found);
        if (!m_found.Empty()) m_found.endsAsDataDoes = EndsAsDataDoes(m_found.runs.back().end);
        std::sort(m_found.streams.begin(), m_found.streams.end(),
                  [](const FoundStream& a, const FoundStream& b) { return a.number < b.number; });
        return std::move(m_found);
    }

private:
    struct Chain {
        std::uint64_t end = 0;
        std::size_t packets = 0;
        std::size_t times = 0;  // different timestamps, up to FewestTimesInARun
        // Different payload beginnings and ends, up to FewestContentsInAStillRun.
        std::size_t starts = 0;
        std::size_t ends = 0;
        bool allKeyframes = true;
    };

    static bool LooksLikeMedia(const Chain& probe) {
        if (probe.packets < FewestPacketsInARun) return false;
        return probe.times >= FewestTimesInARun ||
               (probe.packets >= PacketsProbed && probe.allKeyframes && probe.starts >= FewestContentsInAStillRun &&
                probe.ends >= FewestContentsInAStillRun);
    }

    struct Packet {
        Header header;
        // The first bytes of its payload, and the last of the packet before
        // it, read with its header: the payloads of audio that stands still
        // in time differ at both ends, a table's records at one at most.
        std::uint64_t start = 0;
        std::uint32_t endBefore = 0;
    };

    std::optional<Packet> Read(std::uint64_t at) const {
        constexpr std::size_t Before = 4;
        constexpr std::size_t After = 8;
        std::array<std::uint8_t, Before + Header::LongestLength + After> bytes{};
        const std::size_t skip = at >= Before ? 0 : Before;
        const std::size_t got = m_stream.ReadAt(at - Before + skip, bytes.data() + skip, bytes.size() - skip);
        if (got + skip < Before) return std::nullopt;
        const std::uint8_t* header = bytes.data() + Before;
        const std::size_t available = got + skip - Before;
        const std::optional<Header> fields = HeaderAt(header, available);
        if (!fields) return std::nullopt;
        Packet packet{*fields, 0, BigEndian32(bytes.data())};
        const std::size_t end = std::min<std::size_t>({available, fields->length, fields->HeaderLength() + After});
        for (std::size_t b = fields->HeaderLength(); b < end; ++b) packet.start = packet.start << 8 | header[b];
        return packet;
    }

    // Adds `value` to the first `count` of `seen` where it is new and there is room.
    template <typename T, std::size_t N>
    static void CountDifferent(std::array<T, N>& seen, std::size_t& count, T value) {
        const auto end = seen.begin() + static_cast<std::ptrdiff_t>(count);
        if (count < N && std::find(seen.begin(), end, value) == end) seen[count++] = value;
    }

    // Follows the packets from `at` as long as they chain, and at most
    // `atMost` of them; `record` adds them to what was found.
    Chain Follow(std::uint64_t at, std::size_t atMost, bool record) {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> lastTime;  // per stream
        std::array<std::uint32_t, FewestTimesInARun> times{};
        std::array<std::uint64_t, FewestContentsInAStillRun> starts{};
        std::array<std::uint32_t, FewestContentsInAStillRun> ends{};
        Chain chain;
        chain.end = at;
        while (chain.packets < atMost) {
            // A run may be the whole of a large file.
            if (record && chain.packets % PacketsBetweenReports == PacketsBetweenReports - 1 && !GoOn(chain.end)) break;
            const std::optional<Packet> packet = Read(chain.end);
            // A packet the end of the file cut short is no whole packet.
            if (!packet || packet->header.length > m_length - chain.end) break;
            const Header* header = &packet->header;
            auto last = std::find_if(lastTime.begin(), lastTime.end(),
                                     [&](const auto& entry) { return entry.first == header->streamNumber; });
            if (last == lastTime.end()) {
                if (lastTime.size() == MostStreamsInARun) break;
                lastTime.emplace_back(header->streamNumber, header->timestamp);
            } else {
                const std::uint32_t step = header->timestamp > last->second ? header->timestamp - last->second
                                                                            : last->second - header->timestamp;
                if (step > LongestStep) break;
                last->second = header->timestamp;
            }
            CountDifferent(times, chain.times, header->timestamp);
            chain.allKeyframes = chain.allKeyframes && (header->flags & wire::KeyframeFlag) != 0;
            CountDifferent(starts, chain.starts, packet->start);
            if (chain.packets > 0) CountDifferent(ends, chain.ends, packet->endBefore);
            if (record) Note(*header);
            chain.end += header->length;
            ++chain.packets;
        }
        if (record && chain.packets > 0) {
            m_found.runs.push_back({at, chain.end, chain.packets});
            m_found.packets += chain.packets;
        }
        return chain;
    }

    // Whether the packets that end at `at` end as a data chunk's do: at the
    // end of the file or cut short by it, before the chunks that follow a
    // data chunk (after the zeros FFmpeg leaves), or before fill that runs
    // to the end (a download that never got its last part).
    bool EndsAsDataDoes(std::uint64_t at) const {
        if (at >= m_length) return true;
        if (const std::optional<Packet> cut = Read(at); cut && cut->header.length > m_length - at) return true;
        std::array<std::uint8_t, 4> tag{};
        for (std::uint64_t zeros = 0; zeros <= MostZerosAfterPackets && at + tag.size() <= m_length; ++zeros, ++at) {
            if (m_stream.ReadAt(at, tag.data(), tag.size()) != tag.size()) return false;
            if (wire::TagAfterData(tag.data()) != nullptr || wire::Id3v1::At(tag.data())) return true;
            if (tag[0] != 0) break;
        }
        return FillToTheEnd(at);
    }

    // Whether every byte from `at` on is 0x00, or every one 0xff.
    bool FillToTheEnd(std::uint64_t at) const {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(m_length - at, WindowBytes)));
        std::optional<std::uint8_t> fill;
        while (at < m_length) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), m_length - at));
            const std::size_t got = m_stream.ReadAt(at, bytes.data(), want);
            if (got == 0) return false;
            if (!fill) fill = bytes[0];
            if ((*fill != 0x00 && *fill != 0xff) ||
                std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got),
                            [&](std::uint8_t byte) { return byte != *fill; }))
                return false;
            at += got;
        }
        return true;
    }

    bool GoOn(std::uint64_t at) {
        if (m_found.cancelled) return false;
        if (m_progress && !m_progress(at, m_length)) m_found.cancelled = true;
        return !m_found.cancelled;
    }

    void Note(const Header& header) {
        auto found = std::find_if(m_found.streams.begin(), m_found.streams.end(),
                                  [&](const FoundStream& stream) { return stream.number == header.streamNumber; });
        if (found == m_found.streams.end()) {
            m_found.streams.push_back({header.streamNumber, 0, header.timestamp, header.timestamp});
            found = std::prev(m_found.streams.end());
        }
        ++found->packets;
        found->firstMs = std::min(found->firstMs, header.timestamp);
        found->lastMs = std::max(found->lastMs, header.timestamp);
    }

    const InputStream& m_stream;
    const std::uint64_t m_length;
    const ScanProgress& m_progress;
    FoundPackets m_found;
};

}  // namespace

FoundPackets FindPackets(const InputStream& stream, const ScanProgress& progress) {
    return Search(stream, progress).Run();
}

bool FoundEnoughWithoutTag(const FoundPackets& found, std::uint64_t fileLength) {
    return !found.Empty() && found.endsAsDataDoes && found.Bytes() >= fileLength / 4;
}

std::string StreamNumbersText(const std::vector<std::uint16_t>& numbers) {
    std::string list;
    for (const std::uint16_t number : numbers) list += (list.empty() ? "" : ", ") + std::to_string(number);
    return (numbers.size() == 1 ? "stream " : "streams ") + list;
}
