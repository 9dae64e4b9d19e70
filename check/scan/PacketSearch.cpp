#include "check/scan/PacketSearch.h"

#include "model/WireLayout.h"

#include <algorithm>
#include <array>
#include <optional>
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
            std::optional<std::uint64_t> runEnd;
            for (std::size_t i = 0; i + ShortestHeader <= got && !runEnd; ++i) {
                // Most bytes fail here: the version's high byte is 0 and
                // its low byte 0 or 1.
                if (window[i] != 0 || window[i + 1] > 1 || !HeaderAt(window.data() + i, got - i)) continue;
                const Chain probe = Follow(at + i, PacketsProbed, false);
                if (probe.packets < FewestPacketsInARun || probe.times < FewestTimesInARun) continue;
                runEnd = Follow(at + i, SIZE_MAX, true).end;
            }
            // Past a run, the search goes on where it ended; past a window
            // without one, its last bytes are looked at again with the next.
            at = runEnd ? *runEnd : at + (got > ShortestHeader ? got - ShortestHeader : got);
        }
        if (m_found.cancelled) return std::move(m_found);
        std::sort(m_found.streams.begin(), m_found.streams.end(),
                  [](const FoundStream& a, const FoundStream& b) { return a.number < b.number; });
        return std::move(m_found);
    }

private:
    struct Chain {
        std::uint64_t end = 0;
        std::size_t packets = 0;
        std::size_t times = 0;  // different timestamps, up to FewestTimesInARun
    };

    std::optional<Header> Read(std::uint64_t at) const {
        std::array<std::uint8_t, Header::LongestLength> bytes{};
        const std::size_t got = m_stream.ReadAt(at, bytes.data(), bytes.size());
        return HeaderAt(bytes.data(), got);
    }

    // Follows the packets from `at` as long as they chain, and at most
    // `atMost` of them; `record` adds them to what was found.
    Chain Follow(std::uint64_t at, std::size_t atMost, bool record) {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> lastTime;  // per stream
        std::array<std::uint32_t, FewestTimesInARun> times{};
        Chain chain{at, 0, 0};
        while (chain.packets < atMost) {
            // A run may be the whole of a large file.
            if (record && chain.packets % PacketsBetweenReports == PacketsBetweenReports - 1 && !GoOn(chain.end)) break;
            const std::optional<Header> header = Read(chain.end);
            // A packet the end of the file cut short is no whole packet.
            if (!header || header->length > m_length - chain.end) break;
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
            if (chain.times < times.size() &&
                std::find(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(chain.times), header->timestamp) ==
                    times.begin() + static_cast<std::ptrdiff_t>(chain.times))
                times[chain.times++] = header->timestamp;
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
    return !found.Empty() && found.Bytes() >= fileLength / 4;
}
