#pragma once

#include "model/WireLayout.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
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

// Every packet of a scan, in 8 bytes each where a ScannedPacket takes 16: a
// long recording has tens of millions of them, and the list is most of what
// a scan keeps. Packets are held relative to the first of their block of 64:
// an offset within 8 MiB of it, a timestamp within 32 s, one of the first
// seven stream numbers met, and no flags but the keyframe and reliable bits
// (every packet of every file seen). A packet that does not fit is kept
// whole beside the list. The marks are kept apart, four bits a packet, and
// only once a packet has one.
//
// Packets are handed out by value: to change a mark, Mark the place.
//
// Where packets that do not fit are common (a hostile file's random
// timestamps), the list holds every packet whole from then on, 16 bytes
// each, so that no file costs more than that.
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

    std::size_t size() const { return m_wide ? m_plain.size() : m_words.size(); }
    bool empty() const { return size() == 0; }
    ScannedPacket operator[](std::size_t i) const {
        ScannedPacket packet;
        if (m_wide) {
            packet = m_plain[i];
        } else {
            const std::uint64_t word = m_words[i];
            packet = (word >> WholeBit) != 0 ? WholePacket(i) : Decode(i, word);
        }
        if (!m_marks.empty()) ApplyMarks(packet, static_cast<std::uint8_t>(m_marks[i >> 1] >> ((i & 1) * 4)));
        return packet;
    }
    ScannedPacket back() const { return (*this)[size() - 1]; }
    // The offset of packets[i] alone, for searches by place in the file.
    std::uint64_t OffsetOf(std::size_t i) const {
        if (m_wide) return m_plain[i].offset;
        const std::uint64_t word = m_words[i];
        if ((word >> WholeBit) != 0) return WholePacket(i).offset;
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(m_blockOffsets[i >> BlockShift]) +
                                          SignExtend(word & ((std::uint64_t{1} << OffsetBits) - 1), OffsetBits)) &
               (ScannedPacket::OffsetRange - 1);
    }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    void push_back(const ScannedPacket& packet);
    // Room for `count` packets, so that listing them moves nothing.
    void reserve(std::size_t count);

    void Mark(std::size_t i, PacketMark mark, bool on = true);
    // Takes `mark` off every packet.
    void Unmark(PacketMark mark);

    // The first place whose packet starts after `offset`, of packets listed
    // in file order (as they are but for a data chunk chain that goes back).
    std::size_t UpperBoundByOffset(std::uint64_t offset) const;
    bool InFileOrder() const { return m_inFileOrder; }

    // The memory the list holds, whatever its form.
    std::size_t HeldBytes() const;

private:
    static constexpr std::size_t BlockShift = 6;
    static constexpr std::size_t StreamCodes = 7;

    // The layout of a word, from its lowest bit.
    static constexpr int OffsetBits = 24;  // signed, from the block's first packet
    static constexpr int LengthShift = 24;
    static constexpr int TimeShift = 40;    // 16 bits, signed, from the block's first packet
    static constexpr int StreamShift = 56;  // 3 bits: a code of the stream number
    static constexpr int FlagsShift = 59;   // the reliable and keyframe bits
    static constexpr int Version1Bit = 61;
    static constexpr int AnnouncedBit = 62;
    static constexpr int WholeBit = 63;  // kept whole beside the list
    static constexpr std::uint64_t StoredFlags = 0x03;

    static constexpr std::int64_t SignExtend(std::uint64_t value, int bits) {
        const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
        return static_cast<std::int64_t>((value ^ sign) - sign);
    }
    static void ApplyMarks(ScannedPacket& p, std::uint8_t marks) {
        p.lengthDamaged = (marks & 1) != 0;
        p.suspect = (marks & 2) != 0;
        p.filled = (marks & 4) != 0;
        p.payloadBroken = (marks & 8) != 0;
    }

    struct Whole {
        std::uint64_t place;
        ScannedPacket packet;
    };

    std::uint64_t Encode(std::size_t i, const ScannedPacket& packet);
    // Holds every packet whole from now on.
    void Widen();
    ScannedPacket WholePacket(std::size_t i) const;
    ScannedPacket Decode(std::size_t i, std::uint64_t word) const {
        const std::size_t block = i >> BlockShift;
        // Made in one piece: field by field, each bit field is a load and a
        // store of the same word.
        return ScannedPacket{
            .offset =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(m_blockOffsets[block]) +
                                           SignExtend(word & ((std::uint64_t{1} << OffsetBits) - 1), OffsetBits)) &
                (ScannedPacket::OffsetRange - 1),
            .flags = (word >> FlagsShift) & StoredFlags,
            .announced = ((word >> AnnouncedBit) & 1) != 0,
            .lengthDamaged = false,
            .suspect = false,
            .filled = false,
            .payloadBroken = false,
            .version1 = ((word >> Version1Bit) & 1) != 0,
            .timestamp = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_blockTimes[block]) +
                                                    SignExtend((word >> TimeShift) & 0xFFFF, 16)),
            .length = static_cast<std::uint16_t>(word >> LengthShift),
            .stream = m_streams[(word >> StreamShift) & 0x7],
        };
    }

    std::vector<std::uint64_t> m_words;
    std::vector<std::uint64_t> m_blockOffsets;
    std::vector<std::uint32_t> m_blockTimes;
    std::vector<Whole> m_whole;         // by place
    std::vector<std::uint8_t> m_marks;  // two packets a byte; empty while none has a mark
    // Every packet whole, marks apart, once m_wide.
    std::vector<ScannedPacket> m_plain;
    bool m_wide = false;
    std::array<std::uint16_t, StreamCodes> m_streams{};
    std::size_t m_streamCount = 0;
    bool m_inFileOrder = true;
    std::uint64_t m_lastOffset = 0;
};
