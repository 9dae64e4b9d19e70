#pragma once

#include "model/WireLayout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A whole packet as the scan found it, as the list below hands it out.
struct ScannedPacket {
    // Offsets from here on do not fit: a walk stops short of it (256 TiB).
    static constexpr std::uint64_t OffsetRange = std::uint64_t{1} << 48;

    std::uint64_t offset : 48 = 0;
    std::uint64_t flags : 8 = 0;
    bool announced : 1 = false;  // some media properties header describes its stream
    // Whole packets were found again inside the length this packet claims.
    bool lengthDamaged : 1 = false;
    // The walk went from this packet straight into bytes that are no packet:
    // its own length may be what is damaged.
    bool suspect : 1 = false;
    // Its payload is fill alone (zeros or 0xFF): its media is lost.
    bool filled : 1 = false;
    // The header is sound, but the frames it carries do not decode. A
    // repaired copy keeps it (a player conceals it); its bytes and time
    // count as lost.
    bool payloadBroken : 1 = false;
    // Its header is of object version 1 (13 bytes, an ASM rule in place of
    // the packet group): later producers write them.
    bool version1 : 1 = false;
    std::uint32_t timestamp = 0;
    std::uint16_t length = 0;
    std::uint16_t stream = 0;

    bool IsKeyframe() const { return (flags & wire::KeyframeFlag) != 0; }
    std::uint64_t End() const { return offset + length; }
    std::uint64_t PayloadStart() const { return offset + wire::PacketHeader::HeaderLength(version1 ? 1 : 0); }
};
static_assert(sizeof(ScannedPacket) == 16);

// What the scan and the decode learn of a packet after it is listed.
enum class PacketMark : std::uint8_t { LengthDamaged = 1, Suspect = 2, Filled = 4, PayloadBroken = 8 };

// Every packet of a scan. Up to a few million packets are held as they are,
// 16 bytes each, for speed; a long recording has tens of millions of them,
// and the list is most of what a scan keeps: past that, it holds them in a
// few bytes each. Packets are packed in blocks of 64, each field of a packet
// as its distance from the least of that field in the block (offsets and
// times first less the block's mean step for each packet before it), in as
// many bits as the block's largest distance needs, none where the whole
// block agrees. A hostile file's packets take more, at most about the 16
// bytes of one held as it is. Any packet is read back alone, by its place:
// decoding needs no other packet. The marks are kept apart, four bits a
// packet, and only once a packet has one.
//
// Packets are handed out by value: to change a mark, Mark the place.
class PacketList {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ScannedPacket;
        using difference_type = std::ptrdiff_t;
        using reference = ScannedPacket;
        using pointer = void;

        Iterator() = default;
        Iterator(const PacketList* list, std::size_t at) : m_list(list), m_at(at) {}

        ScannedPacket operator*() const { return (*m_list)[m_at]; }
        ScannedPacket operator[](difference_type n) const {
            return (*m_list)[static_cast<std::size_t>(static_cast<difference_type>(m_at) + n)];
        }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_at;
            return before;
        }
        Iterator& operator--() {
            --m_at;
            return *this;
        }
        Iterator operator--(int) {
            Iterator before = *this;
            --m_at;
            return before;
        }
        Iterator& operator+=(difference_type n) {
            m_at = static_cast<std::size_t>(static_cast<difference_type>(m_at) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.m_at) - static_cast<difference_type>(b.m_at);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_at <=> b.m_at; }

    private:
        const PacketList* m_list = nullptr;
        std::size_t m_at = 0;
    };

    // Lists of more packets than this are packed.
    static constexpr std::size_t PlainMost = std::size_t{1} << 21;

    PacketList() = default;
    // Packs the packets once there are more than `plainMost` of them.
    explicit PacketList(std::size_t plainMost) : m_plainMost(plainMost), m_packed(plainMost == 0) {}
    PacketList(const PacketList&) = default;
    PacketList& operator=(const PacketList&) = default;
    // A list moved from is empty.
    PacketList(PacketList&& other) noexcept { *this = std::move(other); }
    PacketList& operator=(PacketList&& other) noexcept;
    ~PacketList() = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    ScannedPacket operator[](std::size_t i) const {
        ScannedPacket packet = Unmarked(i);
        if (!m_marks.empty()) ApplyMarks(packet, static_cast<std::uint8_t>(m_marks[i >> 1] >> ((i & 1) * 4)));
        return packet;
    }
    ScannedPacket back() const { return (*this)[size() - 1]; }
    // The offset of packets[i] alone, for searches by place in the file.
    std::uint64_t OffsetOf(std::size_t i) const {
        if (!m_packed) return m_plain[i].offset;
        const std::size_t block = i >> BlockShift;
        if (block == m_heads.size()) return m_pending[i & (BlockPackets - 1)].offset;
        const BlockHead& head = m_heads[block];
        const std::size_t k = i & (BlockPackets - 1);
        return (head.offset + k * head.offsetStep + Field(head, k, 0)) & (ScannedPacket::OffsetRange - 1);
    }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    void push_back(const ScannedPacket& packet);
    // Room for the blocks of `count` packets, so that listing them moves
    // little.
    void reserve(std::size_t count);

    void Mark(std::size_t i, PacketMark mark, bool on = true);
    // Takes `mark` off every packet.
    void Unmark(PacketMark mark);

    // The first place whose packet starts after `offset`, of packets listed
    // in file order (as they are but for a data chunk chain that goes back).
    std::size_t UpperBoundByOffset(std::uint64_t offset) const;
    bool InFileOrder() const { return m_inFileOrder; }

    // The memory the list holds.
    std::size_t HeldBytes() const;

private:
    static constexpr std::size_t BlockShift = 6;
    static constexpr std::size_t BlockPackets = std::size_t{1} << BlockShift;
    // The fields of a packet, in the order they are packed: offset, length,
    // timestamp, stream code, flags, version 1, announced.
    static constexpr std::size_t Fields = 7;
    // A packet at its longest: 49 + 16 + 33 + 16 + 8 + 1 + 1 bits (a
    // distance from k steps spans one bit more than the field).
    static constexpr std::size_t MostPacketBits = 124;
    // Past a block's bits, room for the 8-byte loads that read its last
    // field.
    static constexpr std::size_t LoadSlack = 8;
    static constexpr std::size_t MostBlockBytes = (BlockPackets * MostPacketBits + 7) / 8 + LoadSlack;

    // A block's least of each field, the bits each field takes, and where
    // its bits start.
    struct BlockHead {
        // Offsets and times of a block mostly grow by about the same step
        // from packet to packet: packet k's is held as its distance from
        // k steps on, which for packets of one length, or of one duration,
        // is the same for each and takes no bits. Bases are two's
        // complement: distances may run below k steps.
        std::uint64_t offset = 0;
        std::uint64_t timestamp = 0;
        std::uint64_t place = 0;  // a BytePlace
        std::uint32_t offsetStep = 0;
        std::uint32_t timeStep = 0;
        std::uint16_t length = 0;
        std::uint16_t code = 0;
        std::uint8_t flags = 0;
        std::uint8_t version1 = 0;
        std::uint8_t announced = 0;
        std::uint8_t packetBits = 0;  // the widths' sum
        std::array<std::uint8_t, Fields> widths{};
        // Of each field, the bits before it within a packet.
        std::array<std::uint8_t, Fields> starts{};
    };

    // Bytes are held in chunks that never move, and a block never spans
    // two: 16 KiB first, each chunk twice the one before up to 1 MiB, so
    // that a short list holds little and a long one allocates seldom.
    static constexpr std::size_t ChunkSize(std::size_t chunk) {
        return std::size_t{16384} << std::min<std::size_t>(chunk, 6);
    }
    // A place among the bytes: the chunk above ChunkShift, the byte in it
    // below.
    static constexpr int ChunkShift = 32;
    static constexpr std::uint64_t BytePlace(std::size_t chunk, std::size_t byte) {
        return (std::uint64_t{chunk} << ChunkShift) | byte;
    }

    static void ApplyMarks(ScannedPacket& p, std::uint8_t marks) {
        p.lengthDamaged = (marks & 1) != 0;
        p.suspect = (marks & 2) != 0;
        p.filled = (marks & 4) != 0;
        p.payloadBroken = (marks & 8) != 0;
    }

    static std::uint64_t Load(const std::uint8_t* at) {
        std::uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, at, sizeof word);
        } else {
            for (std::size_t b = 0; b < sizeof word; ++b) word |= std::uint64_t{at[b]} << (8 * b);
        }
        return word;
    }
    static std::uint64_t Low(std::uint64_t word, std::uint8_t width) {
        return word & ((std::uint64_t{1} << width) - 1);
    }
    const std::uint8_t* BytesOf(const BlockHead& head) const {
        return m_chunks[head.place >> ChunkShift].data() + (head.place & ((std::uint64_t{1} << ChunkShift) - 1));
    }
    // Field `field` of packet k of the block.
    std::uint64_t Field(const BlockHead& head, std::size_t k, std::size_t field) const {
        const std::uint8_t width = head.widths[field];
        if (width == 0) return 0;
        const std::size_t bit = k * head.packetBits + head.starts[field];
        return Low(Load(BytesOf(head) + (bit >> 3)) >> (bit & 7), width);
    }
    // packets[i] without its marks.
    ScannedPacket Unmarked(std::size_t i) const {
        if (!m_packed) {
            // Copied as bytes: GCC copies a struct of bit fields field by
            // field, some forty instructions for one packet.
            ScannedPacket packet;
            std::memcpy(&packet, &m_plain[i], sizeof packet);
            return packet;
        }
        const std::size_t block = i >> BlockShift;
        const std::size_t k = i & (BlockPackets - 1);
        if (block == m_heads.size()) return m_pending[k];
        const BlockHead& head = m_heads[block];
        const std::size_t bit = k * head.packetBits;
        // Most packets take no more than 56 bits: the whole packet in one
        // load.
        const bool oneLoad = head.packetBits <= 56;
        const std::uint64_t word = oneLoad ? Load(BytesOf(head) + (bit >> 3)) >> (bit & 7) : 0;
        const auto field = [&](std::size_t f) {
            return oneLoad ? Low(word >> head.starts[f], head.widths[f]) : Field(head, k, f);
        };
        // Made in one piece: field by field, each bit field is a load and a
        // store of the same word.
        return ScannedPacket{
            .offset = (head.offset + k * head.offsetStep + field(0)) & (ScannedPacket::OffsetRange - 1),
            .flags = static_cast<std::uint8_t>(head.flags + field(4)),
            .announced = (head.announced + field(6)) != 0,
            .lengthDamaged = false,
            .suspect = false,
            .filled = false,
            .payloadBroken = false,
            .version1 = (head.version1 + field(5)) != 0,
            .timestamp = static_cast<std::uint32_t>(head.timestamp + k * head.timeStep + field(2)),
            .length = static_cast<std::uint16_t>(head.length + field(1)),
            .stream = m_streams[head.code + field(3)],
        };
    }
    // Packs the block of packets waiting.
    void Seal();
    void PushPacked(const ScannedPacket& packet);
    // Packs the packets held as they are.
    void Pack();
    std::uint16_t CodeOf(std::uint16_t stream);

    std::size_t m_size = 0;
    std::size_t m_plainMost = PlainMost;
    bool m_packed = false;
    std::vector<ScannedPacket> m_plain;  // until packed
    std::vector<BlockHead> m_heads;      // of the sealed blocks
    std::vector<std::vector<std::uint8_t>> m_chunks;
    std::size_t m_used = 0;  // bytes used of the last chunk
    // The packets of the block not yet sealed.
    std::array<ScannedPacket, BlockPackets> m_pending{};
    std::vector<std::uint8_t> m_marks;  // two packets a byte; empty while none has a mark
    // The stream numbers met, in the order met: a stream's code is its place.
    std::vector<std::uint16_t> m_streams;
    // The code of each stream number, once there are many streams.
    std::vector<std::uint16_t> m_codes;
    bool m_inFileOrder = true;
    std::uint64_t m_lastOffset = 0;
};

// Finds packets of a list by their place in the file. The data chunk chain
// is in file order in every file seen, and the list with it; only where it
// is not are the packets' offsets sorted apart, 16 bytes a packet.
class PacketsInFileOrder {
public:
    explicit PacketsInFileOrder(const PacketList& packets);

    // The place in the list of the packet that starts last at or before
    // `offset` (of several there, the last listed), or none. Offsets are
    // mostly asked for in file order: the search starts at the packet found
    // before.
    std::optional<std::size_t> StartingAtOrBefore(std::uint64_t offset);
    // The place in the list of the k-th packet in file order.
    std::size_t InFileOrder(std::size_t k) const {
        return m_sorted.empty() ? k : static_cast<std::size_t>(m_sorted[k].place);
    }

private:
    struct Start {
        std::uint64_t offset;
        std::uint64_t place;
        auto operator<=>(const Start&) const = default;
    };
    std::uint64_t OffsetAt(std::size_t k) const {
        return m_sorted.empty() ? m_packets.OffsetOf(k) : m_sorted[k].offset;
    }

    const PacketList& m_packets;
    std::vector<Start> m_sorted;  // empty where the list is in file order
    std::size_t m_hint = 0;       // in file order
};

// Defined here, to be inlined: asked once for each of millions of index
// records, an answer returned from a call goes through memory.
inline std::optional<std::size_t> PacketsInFileOrder::StartingAtOrBefore(std::uint64_t offset) {
    const std::size_t count = m_packets.size();
    const auto last = [&](std::size_t k) {
        return k < count && OffsetAt(k) <= offset && (k + 1 == count || OffsetAt(k + 1) > offset);
    };
    // An index of every packet asks for the next one; of keyframes alone,
    // for one further on.
    std::size_t k = m_hint + 1;
    if (!last(k)) {
        if (last(k - 1)) {
            --k;
        } else {
            std::size_t after = 0;
            if (m_sorted.empty()) {
                after = m_packets.UpperBoundByOffset(offset);
            } else {
                after = static_cast<std::size_t>(
                    std::upper_bound(m_sorted.begin(), m_sorted.end(), offset,
                                     [](std::uint64_t at, const Start& start) { return at < start.offset; }) -
                    m_sorted.begin());
            }
            if (after == 0) return std::nullopt;
            k = after - 1;
        }
    }
    m_hint = k;
    return InFileOrder(k);
}
