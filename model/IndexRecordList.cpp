/*
 * Packs index records by storing how far each field moves from one record to the next, so an
 * evenly spaced stretch costs one byte for up to 128 records. Appending extends the last segment,
 * while adopting another list takes its segments over whole, without decoding them. Reading
 * replays the tokens: the iterator from the start of each segment, a read by place from the
 * nearest mark before it. Each segment is packed on its own, its first stride counted from an
 * all-zero record.
 */
#include "model/IndexRecordList.h"

#include <algorithm>
#include <utility>

namespace {

// A token of the packed records: below RunLimit, a run of (token + 1)
// records that each take the stride of the one before; Explicit is followed
// by a new stride, three signed varints, for one record.
constexpr std::uint8_t RunLimit = 0x80;
constexpr std::uint8_t Explicit = 0x80;
// Records between the marks a read by place may start from.
constexpr std::size_t MarkEvery = 256;

// Zigzag moves the sign into the lowest bit, so small strides of either sign stay short: -1
// becomes 1, 1 becomes 2, and 64 becomes 128, stored as 0x80 0x01.
void PutVarint(std::vector<std::uint8_t>& bytes, std::int64_t value) {
    auto zigzag = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
    while (zigzag >= 0x80) {
        bytes.push_back(static_cast<std::uint8_t>(zigzag | 0x80));
        zigzag >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(zigzag));
}

// Leaves `at` just past the number, ready for the next one. It stops at the first byte below 0x80,
// which PutVarint writes last.
std::int64_t GetVarint(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
    std::uint64_t zigzag = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = bytes[at++];
        zigzag |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) break;
    }
    return static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
}

std::uint32_t Step(std::uint32_t value, std::int64_t stride, std::size_t times = 1) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value) + stride * static_cast<std::int64_t>(times));
}

IndexRecord::Copy Advance(const IndexRecord::Copy& from, const std::int64_t (&stride)[3], std::size_t times = 1) {
    return {Step(from.timestamp, stride[0], times), Step(from.packetOffset, stride[1], times),
            Step(from.packetNumber, stride[2], times)};
}

}  // namespace

void IndexRecordList::push_back(const Copy& copy) {
    if (m_segments.empty()) m_segments.emplace_back();
    Segment& s = m_segments.back();
    const std::int64_t stride[3] = {
        static_cast<std::int64_t>(copy.timestamp) - s.last.timestamp,
        static_cast<std::int64_t>(copy.packetOffset) - s.last.packetOffset,
        static_cast<std::int64_t>(copy.packetNumber) - s.last.packetNumber,
    };
    // A segment's first record gets an explicit stride even if that is all zeros: the iterator
    // still carries the previous segment's stride there, and a run token would apply it.
    const bool same = s.strided && std::equal(std::begin(stride), std::end(stride), std::begin(s.stride));
    if (same && s.openRun != SIZE_MAX && s.bytes[s.openRun] + 1 < RunLimit) {
        // Timestamps 100, 140, 180 and 220, with the other fields 0, become explicit strides of
        // 100 and 40, then a single run token that grows from 0 to 1.
        ++s.bytes[s.openRun];
    } else {
        // Marks are set only where a new token begins, since decoding can't start inside one; a
        // run crossing the boundary delays the mark. The stride is saved too, because the next
        // token may be a run that relies on it.
        if (s.count >= s.nextMark) {
            Mark mark;
            mark.first = s.count;
            mark.byte = s.bytes.size();
            mark.before = s.last;
            std::copy(std::begin(s.stride), std::end(s.stride), std::begin(mark.stride));
            s.marks.push_back(mark);
            s.nextMark = s.count + MarkEvery;
        }
        if (same) {
            s.openRun = s.bytes.size();
            s.bytes.push_back(0);
        } else {
            s.openRun = SIZE_MAX;
            s.bytes.push_back(Explicit);
            for (const std::int64_t value : stride) PutVarint(s.bytes, value);
            std::copy(std::begin(stride), std::end(stride), std::begin(s.stride));
            s.strided = true;
        }
    }
    s.last = copy;
    ++s.count;
    ++m_count;
}

void IndexRecordList::Adopt(IndexRecordList&& later) {
    if (!m_segments.empty() && m_segments.back().count == 0) m_segments.pop_back();
    for (Segment& segment : later.m_segments) {
        if (segment.count == 0) continue;
        // Only the segment's own start changes; its marks count from that start and stay valid.
        segment.first = m_count;
        m_count += segment.count;
        m_segments.push_back(std::move(segment));
    }
    later.m_segments.clear();
    later.m_count = 0;
}

// `i` must be below the size. Both searches find the first start past the place and step back one,
// which needs a mark at each segment's record 0.
IndexRecordList::Copy IndexRecordList::operator[](std::size_t i) const {
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), i,
                                        [](std::size_t place, const Segment& s) { return place < s.first; });
    const Segment& s = *std::prev(after);
    const std::size_t local = i - s.first;
    const auto mark = std::prev(std::upper_bound(s.marks.begin(), s.marks.end(), local,
                                                 [](std::size_t place, const Mark& m) { return place < m.first; }));
    std::size_t at = mark->first;
    std::size_t byte = mark->byte;
    Copy current = mark->before;
    std::int64_t stride[3] = {mark->stride[0], mark->stride[1], mark->stride[2]};
    for (;;) {
        const std::uint8_t token = s.bytes[byte++];
        if (token < RunLimit) {
            const std::size_t run = std::size_t{token} + 1;
            // `current` is the record before `at`, hence the + 1: with `at` 256, a token of 99
            // covers 256 to 355, and record 300 lies 45 strides on.
            if (local < at + run) return Advance(current, stride, local - at + 1);
            current = Advance(current, stride, run);
            at += run;
            continue;
        }
        for (std::int64_t& value : stride) value = GetVarint(s.bytes, byte);
        current = Advance(current, stride);
        if (at == local) return current;
        ++at;
    }
}

IndexRecordList::Iterator IndexRecordList::end() const {
    Iterator it;
    it.m_list = this;
    it.m_place = m_count;
    return it;
}

// Counts capacity rather than size, as reserved room takes memory too.
std::size_t IndexRecordList::HeldBytes() const {
    std::size_t held = m_segments.capacity() * sizeof(Segment);
    for (const Segment& s : m_segments) held += s.bytes.capacity() + s.marks.capacity() * sizeof(Mark);
    return held;
}

IndexRecordList::Iterator::Iterator(const IndexRecordList* list) : m_list(list) {
    if (!m_list->empty()) Load();
}

void IndexRecordList::Iterator::Load() {
    if (m_runLeft > 0) {
        --m_runLeft;
        m_current = Advance(m_current, m_stride);
        return;
    }
    // A new segment starts again from the zero record its first stride was measured from.
    while (m_list->m_segments[m_segment].bytes.size() <= m_byte) {
        ++m_segment;
        m_byte = 0;
        m_current = {};
    }
    const std::vector<std::uint8_t>& bytes = m_list->m_segments[m_segment].bytes;
    const std::uint8_t token = bytes[m_byte++];
    if (token < RunLimit) {
        // A token of 5 stands for six records: one is produced below, five remain for later calls.
        m_runLeft = token;
    } else {
        for (std::int64_t& value : m_stride) value = GetVarint(bytes, m_byte);
    }
    m_current = Advance(m_current, m_stride);
}

IndexRecordList::Iterator& IndexRecordList::Iterator::operator++() {
    // The step onto the end loads nothing, as no token is left to decode there.
    if (++m_place < m_list->size()) Load();
    return *this;
}
