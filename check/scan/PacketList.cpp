/*
 * Holds scanned packets in the order they are pushed, first as plain structs and, past a limit, as
 * bit-packed blocks. Pushed packets gather in m_pending until a block is full; Seal then writes
 * the block's fields as small distances from a prediction, with the head needed to read them back.
 * Damage marks live apart in m_marks, indexed by packet number, so they can change after a block
 * is sealed and stay valid when the form changes. Searching by offset relies on the packets lying
 * in file order; PacketsInFileOrder sorts a list of its own where they do not.
 */
#include "check/scan/PacketList.h"

#include "model/LargePages.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The values must match those of PacketMark, since push_back tests these bits against it. Four
// bits hold them all, so two packets share a byte of m_marks.
std::uint8_t MarksOf(const ScannedPacket& p) {
    return static_cast<std::uint8_t>((p.lengthDamaged ? 1 : 0) | (p.suspect ? 2 : 0) | (p.filled ? 4 : 0) |
                                     (p.payloadBroken ? 8 : 0));
}

// Streams up to this many are found by a look through those met; past it,
// through a table of every stream number.
constexpr std::size_t StreamsLookedThrough = 16;

// Sets `width` bits from `bit` on, of bytes that are zero there, to
// `value`; with room for an 8-byte store from the byte `bit` falls in.
void PutBits(std::uint8_t* bytes, std::size_t bit, std::uint64_t value) {
    // Bit 13, for instance, falls in byte 1 at shift 5. The value is ORed in, which is why the
    // target bits must still be zero.
    std::uint8_t* at = bytes + (bit >> 3);
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        word |= value << (bit & 7);
        std::memcpy(at, &word, sizeof word);
    } else {
        // Writes the bytes lowest first, so the layout is the same as on a little-endian machine.
        const std::uint64_t shifted = value << (bit & 7);
        for (std::size_t b = 0; b < sizeof shifted; ++b) at[b] |= static_cast<std::uint8_t>(shifted >> (8 * b));
    }
}

}  // namespace

// A code is the stream's place in m_streams, given in the order streams are first met, so a block
// with one stream spends no bits on it.
std::uint16_t PacketList::CodeOf(std::uint16_t stream) {
    if (m_codes.empty()) {
        for (std::size_t code = 0; code < m_streams.size(); ++code)
            if (m_streams[code] == stream) return static_cast<std::uint16_t>(code);
        m_streams.push_back(stream);
        if (m_streams.size() > StreamsLookedThrough) {
            // Every number has a code once each is met: 65,536 fit in 16 bits.
            constexpr std::uint16_t Unmet = 0xFFFF;
            m_codes.assign(std::size_t{1} << 16, Unmet);
            for (std::size_t code = 0; code < m_streams.size(); ++code)
                m_codes[m_streams[code]] = static_cast<std::uint16_t>(code);
        }
        return static_cast<std::uint16_t>(m_streams.size() - 1);
    }
    std::uint16_t& code = m_codes[stream];
    // 0xFFFF is both the unmet mark and the last valid code. It is a real code only once m_streams
    // holds 65,536 entries and the last of them is this stream.
    if (code == 0xFFFF && (m_streams.size() <= code || m_streams[code] != stream)) {
        code = static_cast<std::uint16_t>(m_streams.size());
        m_streams.push_back(stream);
    }
    return code;
}

PacketList& PacketList::operator=(PacketList&& other) noexcept {
    if (this == &other) return *this;
    m_size = std::exchange(other.m_size, 0);
    m_plainMost = other.m_plainMost;
    // The emptied list goes back to the plain form, unless its limit is 0 and it packs from the
    // first packet.
    m_packed = std::exchange(other.m_packed, other.m_plainMost == 0);
    m_plain = std::exchange(other.m_plain, {});
    m_heads = std::exchange(other.m_heads, {});
    m_chunks = std::exchange(other.m_chunks, {});
    m_used = std::exchange(other.m_used, 0);
    m_pending = other.m_pending;
    m_marks = std::exchange(other.m_marks, {});
    m_streams = std::exchange(other.m_streams, {});
    m_codes = std::exchange(other.m_codes, {});
    m_inFileOrder = std::exchange(other.m_inFileOrder, true);
    m_lastOffset = std::exchange(other.m_lastOffset, 0);
    return *this;
}

void PacketList::push_back(const ScannedPacket& packet) {
    const std::size_t i = m_size;
    // Equal offsets still count as in order; one step back clears the flag, and later pushes do
    // not set it again.
    if (i > 0 && packet.offset < m_lastOffset) m_inFileOrder = false;
    m_lastOffset = packet.offset;
    if (m_packed) {
        PushPacked(packet);
    } else {
        m_plain.push_back(packet);
        // The stored copy carries no marks: m_marks is the one place that holds them.
        ApplyMarks(m_plain.back(), 0);
        ++m_size;
        if (m_size > m_plainMost) Pack();
    }

    // Once marks exist, each even packet opens a new byte for itself and the odd one after it.
    // While there are none, Mark allocates the array at the first mark, sized for the packet just
    // counted.
    if (!m_marks.empty() && (i & 1) == 0) m_marks.push_back(0);
    const std::uint8_t marks = MarksOf(packet);
    if (marks == 0) return;
    for (const PacketMark mark :
         {PacketMark::LengthDamaged, PacketMark::Suspect, PacketMark::Filled, PacketMark::PayloadBroken})
        if ((marks & static_cast<std::uint8_t>(mark)) != 0) Mark(i, mark);
}

void PacketList::PushPacked(const ScannedPacket& packet) {
    // The mask gives the place within the block and needs BlockPackets to be a power of two.
    ScannedPacket& waiting = m_pending[m_size & (BlockPackets - 1)];
    waiting = packet;
    ApplyMarks(waiting, 0);
    ++m_size;
    if ((m_size & (BlockPackets - 1)) == 0) Seal();
}

void PacketList::Pack() {
    std::vector<ScannedPacket> plain = std::exchange(m_plain, {});
    m_packed = true;
    // PushPacked counts the packets again from zero in the same order, so their numbers, and the
    // marks that go by them, still hold.
    m_size = 0;
    m_heads.reserve(plain.size() >> BlockShift);
    for (const ScannedPacket& packet : plain) PushPacked(packet);
}

void PacketList::Seal() {
    constexpr std::size_t Last = BlockPackets - 1;
    // The average rise per packet, rounded down; a block whose last value is not above its first
    // is predicted flat.
    const auto stepOf = [](std::uint64_t first, std::uint64_t last) {
        return last > first ? static_cast<std::uint32_t>(std::min<std::uint64_t>((last - first) / Last, UINT32_MAX))
                            : std::uint32_t{0};
    };
    BlockHead head;
    head.offsetStep = stepOf(m_pending[0].offset, m_pending[Last].offset);
    head.timeStep = stepOf(m_pending[0].timestamp, m_pending[Last].timestamp);
    // Each field as a signed distance from the block's prediction, then
    // from the least of those.
    std::array<std::array<std::int64_t, Fields>, BlockPackets> fields{};
    std::array<std::int64_t, Fields> least;
    least.fill(INT64_MAX);
    std::array<std::int64_t, Fields> most;
    most.fill(INT64_MIN);
    for (std::size_t k = 0; k < BlockPackets; ++k) {
        const ScannedPacket& p = m_pending[k];
        const auto steps = static_cast<std::int64_t>(k);
        fields[k] = {static_cast<std::int64_t>(p.offset) - steps * head.offsetStep,
                     p.length,
                     static_cast<std::int64_t>(p.timestamp) - steps * head.timeStep,
                     CodeOf(p.stream),
                     static_cast<std::int64_t>(p.flags),
                     p.version1,
                     p.announced};
        for (std::size_t f = 0; f < Fields; ++f) {
            least[f] = std::min(least[f], fields[k][f]);
            most[f] = std::max(most[f], fields[k][f]);
        }
    }
    // The least distance can be negative. The cast wraps it, and unsigned addition wraps it back:
    // -3 plus a prediction of 10 gives 7.
    head.offset = static_cast<std::uint64_t>(least[0]);
    head.length = static_cast<std::uint16_t>(least[1]);
    head.timestamp = static_cast<std::uint64_t>(least[2]);
    head.code = static_cast<std::uint16_t>(least[3]);
    head.flags = static_cast<std::uint8_t>(least[4]);
    head.version1 = static_cast<std::uint8_t>(least[5]);
    head.announced = static_cast<std::uint8_t>(least[6]);
    unsigned bits = 0;
    for (std::size_t f = 0; f < Fields; ++f) {
        head.starts[f] = static_cast<std::uint8_t>(bits);
        // A field spread over 0 to 5 takes 3 bits; one that is the same distance throughout takes
        // none.
        head.widths[f] = static_cast<std::uint8_t>(std::bit_width(static_cast<std::uint64_t>(most[f] - least[f])));
        bits += head.widths[f];
    }
    head.packetBits = static_cast<std::uint8_t>(bits);

    // A block never spans two chunks, so a new chunk is begun unless the largest possible block
    // still fits.
    if (m_chunks.empty() || m_chunks.back().size() - m_used < MostBlockBytes) {
        m_chunks.emplace_back(ChunkSize(m_chunks.size()));
        m_used = 0;
    }
    head.place = BytePlace(m_chunks.size() - 1, m_used);
    // The chunk's bytes are zeros until written.
    std::uint8_t* bytes = m_chunks.back().data() + m_used;
    for (std::size_t k = 0; k < BlockPackets; ++k) {
        const std::size_t start = k * bits;
        // A packet may start up to 7 bits into a byte, and 7 + 56 = 63 bits still fit one 8-byte
        // store. Wider packets are written field by field.
        if (bits <= 56) {
            std::uint64_t packed = 0;
            for (std::size_t f = 0; f < Fields; ++f)
                packed |= static_cast<std::uint64_t>(fields[k][f] - least[f]) << head.starts[f];
            PutBits(bytes, start, packed);
        } else {
            for (std::size_t f = 0; f < Fields; ++f)
                if (head.widths[f] > 0)
                    PutBits(bytes, start + head.starts[f], static_cast<std::uint64_t>(fields[k][f] - least[f]));
        }
    }
    // Rounds up to whole bytes, 9 bits taking 2, and adds slack because 8-byte accesses reach past
    // the last field.
    m_used += (BlockPackets * bits + 7) / 8 + LoadSlack;
    m_heads.push_back(head);
}

void PacketList::reserve(std::size_t count) {
    // A list that will be packed is packed from the first packet.
    if (!m_packed && m_size == 0 && count > m_plainMost) m_packed = true;
    if (m_packed) {
        // Only full blocks have heads; the remainder waits in m_pending, so rounding down is
        // enough.
        m_heads.reserve(count >> BlockShift);
    } else {
        m_plain.reserve(count);
        AskForLargePages(m_plain.data(), m_plain.capacity() * sizeof(ScannedPacket));
    }
}

// An empty m_marks means no packet is marked, so clearing a mark then needs no array. Odd packets
// use the high half of the byte: mark 2 on packet 5 is 0x20 in byte 2.
void PacketList::Mark(std::size_t i, PacketMark mark, bool on) {
    if (m_marks.empty()) {
        if (!on) return;
        m_marks.assign((size() + 1) / 2, 0);
    }
    const auto bit = static_cast<std::uint8_t>(static_cast<std::uint8_t>(mark) << ((i & 1) * 4));
    if (on)
        m_marks[i >> 1] |= bit;
    else
        m_marks[i >> 1] &= static_cast<std::uint8_t>(~bit);
}

void PacketList::Unmark(PacketMark mark) {
    // Multiplying by 0x11 repeats the mark in both halves, 4 becoming 0x44, so each byte clears
    // two packets at once.
    const auto both = static_cast<std::uint8_t>(static_cast<std::uint8_t>(mark) * 0x11);
    for (std::uint8_t& pair : m_marks) pair &= static_cast<std::uint8_t>(~both);
}

// Gives the number of the first packet that starts after `offset`, or the size if none does:
// offsets 100, 200, 200, 300 searched for 200 give 3. The list must be in file order.
std::size_t PacketList::UpperBoundByOffset(std::uint64_t offset) const {
    if (!m_packed)
        return static_cast<std::size_t>(
            std::upper_bound(m_plain.begin(), m_plain.end(), offset,
                             [](std::uint64_t at, const ScannedPacket& p) { return at < p.offset; }) -
            m_plain.begin());
    // The block, by the offset of its first packet; then the packet within
    // it.
    const auto after =
        std::upper_bound(m_heads.begin(), m_heads.end(), offset, [&](std::uint64_t at, const BlockHead& head) {
            // The heads lie side by side, so a head's address gives its block number. Its own
            // offset field will not do, being the least distance and not the first packet's
            // offset.
            return at < OffsetOf(static_cast<std::size_t>(&head - m_heads.data()) << BlockShift);
        });
    std::size_t low = 0;
    // Starting from m_size keeps the unsealed packets in the search when no later block bounds it.
    std::size_t high = m_size;
    if (after != m_heads.begin()) low = static_cast<std::size_t>(after - m_heads.begin() - 1) << BlockShift;
    if (after != m_heads.end()) high = static_cast<std::size_t>(after - m_heads.begin()) << BlockShift;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (OffsetOf(middle) <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Counts capacities, not sizes, so memory reserved but not yet filled is included.
std::size_t PacketList::HeldBytes() const {
    std::size_t chunks = 0;
    for (const auto& chunk : m_chunks) chunks += chunk.capacity();
    return sizeof(*this) + m_plain.capacity() * sizeof(ScannedPacket) + chunks +
           m_chunks.capacity() * sizeof(std::vector<std::uint8_t>) + m_heads.capacity() * sizeof(BlockHead) +
           m_marks.capacity() + m_streams.capacity() * sizeof(std::uint16_t) +
           m_codes.capacity() * sizeof(std::uint16_t);
}

PacketsInFileOrder::PacketsInFileOrder(const PacketList& packets) : m_packets(packets) {
    // A list already in order needs no copy of its offsets, and m_sorted stays empty. Otherwise
    // the order is taken here once, and packets pushed later are not in it.
    if (packets.InFileOrder()) return;
    m_sorted.reserve(packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) m_sorted.push_back({packets.OffsetOf(i), i});
    std::sort(m_sorted.begin(), m_sorted.end());
}
