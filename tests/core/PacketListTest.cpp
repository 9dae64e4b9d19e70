#include "check/scan/PacketList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

ScannedPacket Packet(std::uint64_t offset, std::uint32_t timestamp, std::uint16_t length, std::uint16_t stream,
                     std::uint8_t flags = 0) {
    ScannedPacket p;
    p.offset = offset;
    p.timestamp = timestamp;
    p.length = length;
    p.stream = stream;
    p.flags = flags;
    p.announced = stream < 100;
    p.version1 = (offset & 1) != 0;
    return p;
}

void ExpectSame(const ScannedPacket& got, const ScannedPacket& want, std::size_t place) {
    SCOPED_TRACE("packet " + std::to_string(place));
    EXPECT_EQ(got.offset, want.offset);
    EXPECT_EQ(got.timestamp, want.timestamp);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.stream, want.stream);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.announced, want.announced);
    EXPECT_EQ(got.version1, want.version1);
    EXPECT_EQ(got.lengthDamaged, want.lengthDamaged);
    EXPECT_EQ(got.suspect, want.suspect);
    EXPECT_EQ(got.filled, want.filled);
    EXPECT_EQ(got.payloadBroken, want.payloadBroken);
}

// Packets of every shape the list must give back as they came: the common
// ones it packs small, and those that take more bytes (far apart, far in
// time, many streams, unusual flags), across the edges of its blocks.
TEST(PacketList, GivesBackEveryPacketAsListed) {
    struct Case {
        const char* name;
        std::vector<ScannedPacket> packets;
    };
    std::vector<Case> cases;
    {
        Case c{"contiguous, two streams, keyframes", {}};
        std::uint64_t at = 100;
        for (std::uint32_t i = 0; i < 300; ++i) {
            const auto length = static_cast<std::uint16_t>(12 + (i * 37) % 4000);
            c.packets.push_back(
                Packet(at, i * 40 - (i % 2) * 5, length, static_cast<std::uint16_t>(i % 2), i % 10 == 0 ? 0x02 : 0x00));
            at += length;
        }
        cases.push_back(c);
    }
    {
        Case c{"largest lengths and offsets past 4 GiB", {}};
        std::uint64_t at = (std::uint64_t{5} << 32) + 3;
        for (std::uint32_t i = 0; i < 200; ++i) {
            c.packets.push_back(Packet(at, 0xFFFFFF00u + i, 0xFFFF, 0, 0x03));
            at += 0xFFFF;
        }
        cases.push_back(c);
    }
    {
        Case c{"jumps in place and time, backwards too", {}};
        const std::uint64_t offsets[] = {50, 9'000'000, 60, 8'388'700, 1, ScannedPacket::OffsetRange - 20, 70};
        const std::uint32_t times[] = {0, 40'000, 3, 0xFFFFFFFFu, 32'767, 0, 100'000};
        for (std::uint32_t i = 0; i < 140; ++i)
            c.packets.push_back(Packet(offsets[i % 7] + i, times[i % 7], static_cast<std::uint16_t>(i), 1));
        cases.push_back(c);
    }
    {
        Case c{"more streams than codes, odd flags", {}};
        for (std::uint32_t i = 0; i < 130; ++i)
            c.packets.push_back(Packet(1000 + i * 20, i, 20, static_cast<std::uint16_t>((i * 7) % 12 + (i % 3) * 100),
                                       static_cast<std::uint8_t>(i * 13)));
        cases.push_back(c);
    }
    {
        Case c{"marks set as listed", {}};
        for (std::uint32_t i = 0; i < 70; ++i) {
            ScannedPacket p = Packet(i * 30, i, 30, 0);
            p.lengthDamaged = i % 5 == 1;
            p.suspect = i % 7 == 2;
            p.filled = i % 3 == 0;
            p.payloadBroken = i == 69;
            c.packets.push_back(p);
        }
        cases.push_back(c);
    }
    {
        // Random timestamps, as a hostile file has them: every step in time
        // takes the longest form, across several chunks of bytes.
        Case c{"random timestamps", {}};
        std::uint32_t state = 12345;
        for (std::uint32_t i = 0; i < 20'000; ++i) {
            state = state * 1103515245u + 12345u;
            ScannedPacket p = Packet(100 + std::uint64_t{i} * 30, i % 3 == 0 ? i : state, 30, 0);
            p.suspect = i % 1000 == 7;
            c.packets.push_back(p);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        // Held as they are, packed from the first, packed part way.
        for (const std::size_t plainMost : {PacketList::PlainMost, std::size_t{0}, std::size_t{100}}) {
            SCOPED_TRACE(std::string(c.name) + ", packed past " + std::to_string(plainMost));
            PacketList list(plainMost);
            for (const ScannedPacket& p : c.packets) list.push_back(p);
            ASSERT_EQ(list.size(), c.packets.size());
            // Backwards first, so that no block is met as the list wrote it.
            for (std::size_t i = c.packets.size(); i-- > 0;) ExpectSame(list[i], c.packets[i], i);
            for (std::size_t i = 0; i < c.packets.size(); ++i) ExpectSame(list[i], c.packets[i], i);
            std::size_t i = 0;
            for (const ScannedPacket& p : list) ExpectSame(p, c.packets[i], i), ++i;
            // About what plain packets would take at most, whatever the shape
            // (a list grown by doubling may hold twice what it needs).
            EXPECT_LE(list.HeldBytes(), 2 * c.packets.size() * sizeof(ScannedPacket) + 65536);
        }
    }
}

// A long recording's packets (audio and video, lengths of some hundred
// bytes, keyframes now and then) take a few bytes each, blocks' heads and
// the room of the last chunk of bytes included.
TEST(PacketList, PacksALongRecordingSmall) {
    constexpr std::uint32_t Count = 1'000'000;
    PacketList list(0);
    std::uint64_t at = 5000;
    for (std::uint32_t i = 0; i < Count; ++i) {
        const auto length = static_cast<std::uint16_t>(200 + (i * 37) % 900);
        ScannedPacket p =
            Packet(at, i * 20 + (i % 2) * 7, length, static_cast<std::uint16_t>(i % 2), i % 30 == 0 ? 2 : 0);
        p.version1 = false;
        list.push_back(p);
        at += length;
    }
    EXPECT_LE(list.HeldBytes(), std::size_t{Count} * 7);
    EXPECT_EQ(list[Count - 1].offset, at - list[Count - 1].length);
}

TEST(PacketList, MarksChangeOnlyTheirPacket) {
    for (const std::size_t plainMost : {PacketList::PlainMost, std::size_t{0}}) {
        SCOPED_TRACE(plainMost);
        PacketList list(plainMost);
        std::vector<ScannedPacket> want;
        for (std::uint32_t i = 0; i < 100; ++i) {
            want.push_back(Packet(i * 50, i * 10, 50, static_cast<std::uint16_t>(i % 3), i % 4 == 0 ? 2 : 0));
            list.push_back(want.back());
            if (i == 40) {  // marks met while the list still grows
                list.Mark(40, PacketMark::Suspect);
                want[40].suspect = true;
            }
        }
        list.Mark(3, PacketMark::PayloadBroken);
        list.Mark(4, PacketMark::PayloadBroken);
        list.Mark(99, PacketMark::Filled);
        list.Mark(0, PacketMark::LengthDamaged);
        list.Mark(40, PacketMark::Suspect, false);
        want[3].payloadBroken = want[4].payloadBroken = true;
        want[99].filled = true;
        want[0].lengthDamaged = true;
        want[40].suspect = false;
        for (std::size_t i = 0; i < want.size(); ++i) ExpectSame(list[i], want[i], i);

        list.Unmark(PacketMark::PayloadBroken);
        want[3].payloadBroken = want[4].payloadBroken = false;
        for (std::size_t i = 0; i < want.size(); ++i) ExpectSame(list[i], want[i], i);
    }
}

// A list is read while it grows (the walk looks back at packets it has
// listed), and after it is copied or moved.
TEST(PacketList, ReadsWhileGrowingAndAfterCopiesAndMoves) {
    // Packed, so that a copy must take the packed bytes with it.
    const auto listOf = [](std::uint32_t count, std::uint64_t start) {
        PacketList list(0);
        for (std::uint32_t i = 0; i < count; ++i) list.push_back(Packet(start + i * 10, i, 10, 1));
        return list;
    };
    PacketList growing(100);  // packed part way
    for (std::uint32_t i = 0; i < 150; ++i) {
        growing.push_back(Packet(i * 10, i, 10, 1));
        EXPECT_EQ(growing.back().offset, i * 10u);
        EXPECT_EQ(growing[i / 2].offset, (i / 2) * 10u);
    }

    PacketList first = listOf(70, 0);
    PacketList second = listOf(3, 900);
    second = std::move(first);
    EXPECT_EQ(second[5].offset, 50u);
    EXPECT_EQ(second.size(), 70u);
    // Emptied, then used anew.
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move)
    first.push_back(Packet(7777, 0, 10, 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].offset, 7777u);
    EXPECT_EQ(second[0].offset, 0u);

    PacketList copy = second;
    EXPECT_EQ(copy[69].offset, 690u);
    copy = listOf(70, 5000);
    EXPECT_EQ(copy[69].offset, 5690u);
    EXPECT_EQ(second[69].offset, 690u);
}

TEST(PacketList, FindsPacketsByOffset) {
    for (const std::size_t plainMost : {PacketList::PlainMost, std::size_t{0}}) {
        SCOPED_TRACE(plainMost);
        PacketList list(plainMost);
        for (std::uint32_t i = 0; i < 200; ++i) list.push_back(Packet(1000 + i * 100, i, 100, 0));
        EXPECT_TRUE(list.InFileOrder());
        EXPECT_EQ(list.UpperBoundByOffset(999), 0u);
        EXPECT_EQ(list.UpperBoundByOffset(1000), 1u);
        EXPECT_EQ(list.UpperBoundByOffset(1099), 1u);
        EXPECT_EQ(list.UpperBoundByOffset(1000 + 64 * 100 - 1), 64u);  // the edges of a block
        EXPECT_EQ(list.UpperBoundByOffset(1000 + 64 * 100), 65u);
        EXPECT_EQ(list.UpperBoundByOffset(1100 + 150 * 100), 152u);
        EXPECT_EQ(list.UpperBoundByOffset(1'000'000), 200u);
        list.push_back(Packet(10, 0, 20, 0));
        EXPECT_FALSE(list.InFileOrder());
    }
}

}  // namespace
