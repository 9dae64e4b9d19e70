#include "check/scan/PacketList.h"

#include "model/LargePages.h"

#include <algorithm>

namespace {

constexpr bool FitsSigned(std::int64_t value, int bits) {
    return value >= -(std::int64_t{1} << (bits - 1)) && value < (std::int64_t{1} << (bits - 1));
}

std::uint8_t MarksOf(const ScannedPacket& p) {
    return static_cast<std::uint8_t>((p.lengthDamaged ? 1 : 0) | (p.suspect ? 2 : 0) | (p.filled ? 4 : 0) |
                                     (p.payloadBroken ? 8 : 0));
}

}  // namespace

std::uint64_t PacketList::Encode(std::size_t i, const ScannedPacket& packet) {
    const std::size_t block = i >> BlockShift;
    const std::int64_t offset =
        static_cast<std::int64_t>(packet.offset) - static_cast<std::int64_t>(m_blockOffsets[block]);
    const std::int64_t time = static_cast<std::int64_t>(packet.timestamp) - m_blockTimes[block];
    std::size_t code = 0;
    while (code < m_streamCount && m_streams[code] != packet.stream) ++code;
    if (code == m_streamCount && m_streamCount < StreamCodes) m_streams[m_streamCount++] = packet.stream;
    if (code == StreamCodes || !FitsSigned(offset, OffsetBits) || !FitsSigned(time, 16) ||
        (packet.flags & ~StoredFlags) != 0)
        return std::uint64_t{1} << WholeBit;
    return (static_cast<std::uint64_t>(offset) & ((std::uint64_t{1} << OffsetBits) - 1)) |
           std::uint64_t{packet.length} << LengthShift | (static_cast<std::uint64_t>(time) & 0xFFFF) << TimeShift |
           std::uint64_t{code} << StreamShift | (std::uint64_t{packet.flags} & StoredFlags) << FlagsShift |
           std::uint64_t{packet.version1} << Version1Bit | std::uint64_t{packet.announced} << AnnouncedBit;
}

ScannedPacket PacketList::WholePacket(std::size_t i) const {
    const auto found = std::lower_bound(m_whole.begin(), m_whole.end(), i,
                                        [](const Whole& w, std::size_t place) { return w.place < place; });
    return found->packet;
}

void PacketList::push_back(const ScannedPacket& packet) {
    const std::size_t i = size();
    if (i > 0 && packet.offset < m_lastOffset) m_inFileOrder = false;
    m_lastOffset = packet.offset;
    if (m_wide) {
        ScannedPacket plain = packet;
        ApplyMarks(plain, 0);
        m_plain.push_back(plain);
    } else {
        if ((i & ((std::size_t{1} << BlockShift) - 1)) == 0) {
            m_blockOffsets.push_back(packet.offset);
            m_blockTimes.push_back(packet.timestamp);
        }
        const std::uint64_t word = Encode(i, packet);
        m_words.push_back(word);
        if ((word >> WholeBit) != 0) {
            Whole whole{i, packet};
            ApplyMarks(whole.packet, 0);
            m_whole.push_back(whole);
        }
    }
    if (!m_marks.empty() && (i & 1) == 0) m_marks.push_back(0);
    const std::uint8_t marks = MarksOf(packet);
    for (const PacketMark mark :
         {PacketMark::LengthDamaged, PacketMark::Suspect, PacketMark::Filled, PacketMark::PayloadBroken})
        if ((marks & static_cast<std::uint8_t>(mark)) != 0) Mark(i, mark);
    // Packets kept whole beside the list cost 32 bytes each: where a
    // quarter of them are, every packet whole costs less.
    constexpr std::size_t FewestWholeToWiden = 4096;
    if (!m_wide && m_whole.size() >= FewestWholeToWiden && m_whole.size() * 4 > m_words.size()) Widen();
}

void PacketList::Widen() {
    std::vector<ScannedPacket> plain;
    plain.reserve(std::max(m_words.capacity(), m_words.size()));
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        const std::uint64_t word = m_words[i];
        plain.push_back((word >> WholeBit) != 0 ? WholePacket(i) : Decode(i, word));
    }
    m_plain = std::move(plain);
    m_wide = true;
    // Given back, not only emptied (an assignment of {} keeps the room).
    std::vector<std::uint64_t>().swap(m_words);
    std::vector<std::uint64_t>().swap(m_blockOffsets);
    std::vector<std::uint32_t>().swap(m_blockTimes);
    std::vector<Whole>().swap(m_whole);
}

void PacketList::reserve(std::size_t count) {
    if (m_wide) {
        m_plain.reserve(count);
        return;
    }
    m_words.reserve(count);
    AskForLargePages(m_words.data(), m_words.capacity() * sizeof(std::uint64_t));
    const std::size_t blocks = (count >> BlockShift) + 1;
    m_blockOffsets.reserve(blocks);
    m_blockTimes.reserve(blocks);
}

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
    const auto both = static_cast<std::uint8_t>(static_cast<std::uint8_t>(mark) * 0x11);
    for (std::uint8_t& pair : m_marks) pair &= static_cast<std::uint8_t>(~both);
}

std::size_t PacketList::UpperBoundByOffset(std::uint64_t offset) const {
    std::size_t low = 0;
    std::size_t high = size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (OffsetOf(middle) <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t PacketList::HeldBytes() const {
    return m_plain.capacity() * sizeof(ScannedPacket) + m_words.capacity() * sizeof(std::uint64_t) +
           m_blockOffsets.capacity() * sizeof(std::uint64_t) + m_blockTimes.capacity() * sizeof(std::uint32_t) +
           m_whole.capacity() * sizeof(Whole) + m_marks.capacity();
}
