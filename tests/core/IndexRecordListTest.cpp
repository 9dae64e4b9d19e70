/*
 * Checks that a packed list of index records gives back exactly what was put in, and that it packs
 * well. Each round-trip test keeps a plain vector of copies beside the list and hands both to one
 * helper, which compares them field by field, walking forward and then by index. Lists are built
 * by appending or by adopting other lists. The last test looks only at memory held, so it needs no
 * vector.
 */
#include "model/IndexRecordList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Copy = IndexRecord::Copy;

// A failed ASSERT returns from this helper only, so the calling test carries on after it.
void ExpectListHolds(const IndexRecordList& list, const std::vector<Copy>& want) {
    ASSERT_EQ(list.size(), want.size());
    EXPECT_EQ(list.empty(), want.empty());
    std::size_t i = 0;
    for (const Copy got : list) {
        // Stops before `want[i]` is read out of bounds if iteration yields more records than
        // `size()` reports.
        ASSERT_LT(i, want.size());
        EXPECT_EQ(got.timestamp, want[i].timestamp) << "in order, record " << i;
        EXPECT_EQ(got.packetOffset, want[i].packetOffset) << "in order, record " << i;
        EXPECT_EQ(got.packetNumber, want[i].packetNumber) << "in order, record " << i;
        ++i;
    }
    // Catches the opposite case, an iteration that ends early.
    EXPECT_EQ(i, want.size());
    // By place, from the last to the first, so that every read starts anew.
    for (std::size_t k = want.size(); k-- > 0;) {
        const Copy got = list[k];
        EXPECT_EQ(got.timestamp, want[k].timestamp) << "by place, record " << k;
        EXPECT_EQ(got.packetOffset, want[k].packetOffset) << "by place, record " << k;
        EXPECT_EQ(got.packetNumber, want[k].packetNumber) << "by place, record " << k;
    }
}

// The shapes an index takes: strides that repeat for longer than a run
// token holds, strides that change with every record, values that jump to
// the ends of their range and back, and nothing at all.
TEST(IndexRecordList, GivesBackEveryCopyInOrderAndByPlace) {
    struct Case {
        const char* name;
        std::vector<Copy> copies;
    };
    std::vector<Case> cases;
    cases.push_back({"none", {}});
    cases.push_back({"one", {{7, 8, 9}}});
    {
        Case c{"a constant stride, runs longer than a token and marks inside them", {}};
        for (std::uint32_t i = 0; i < 1000; ++i) c.copies.push_back({i * 40, 500 + i * 100, i});
        cases.push_back(c);
    }
    {
        Case c{"strides that change at every record", {}};
        std::uint32_t offset = 1000;
        for (std::uint32_t i = 0; i < 700; ++i) {
            // Successive steps differ: 12, 2931, 850 and so on, which puts the first offsets at
            // 1012, 3943 and 4793.
            offset += 12 + (i * 7919) % 5000;
            c.copies.push_back({i * 1000 + (i % 3) * 17, offset, i * 3});
        }
        cases.push_back(c);
    }
    {
        Case c{"values at the ends of their range, and back", {}};
        const std::uint32_t values[] = {0, 0xFFFFFFFFu, 1, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0};
        // The offset runs three places ahead of the timestamp, so the two fields jump at different
        // records. The number mostly counts up, but every fifth record breaks it: record 5 holds
        // 0xFFFFFFFF between 4 and 6.
        for (std::uint32_t i = 0; i < 600; ++i)
            c.copies.push_back({values[i % 7], values[(i + 3) % 7], i % 5 == 0 ? values[i % 7] : i});
        cases.push_back(c);
    }
    {
        Case c{"runs broken by single records", {}};
        std::uint32_t t = 0;
        for (std::uint32_t i = 0; i < 900; ++i) {
            // Record 128 has timestamp 5160 and record 129 has 10160; the stride of 40 then
            // resumes. The offset jumps with it, while the number keeps its stride of 1.
            t += i % 130 == 129 ? 5000 : 40;
            c.copies.push_back({t, t * 2, i});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexRecordList list;
        for (const Copy& copy : c.copies) list.push_back(copy);
        ExpectListHolds(list, c.copies);
    }
}

// Records checked apart (by several threads) and then adopted read as one
// list, whatever was appended before and after.
TEST(IndexRecordList, AdoptedListsReadAsOne) {
    std::vector<Copy> want;
    IndexRecordList list;
    for (std::uint32_t i = 0; i < 300; ++i) {
        want.push_back({i * 10, i * 20, i});
        list.push_back(want.back());
    }
    for (const std::uint32_t part : {1u, 2u, 3u}) {
        IndexRecordList later;
        for (std::uint32_t i = 0; i < 200 * part; ++i) {
            want.push_back({part * 100000 + i * 7, part * 1000 + i * 13, i + part});
            later.push_back(want.back());
        }
        list.Adopt(std::move(later));
        EXPECT_TRUE(later.empty());
    }
    // Adopting an empty list must leave the records already held, and later appends, undisturbed.
    list.Adopt(IndexRecordList{});
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Starts again from zero, so the first append after adoption steps backwards, from
        // timestamp 304193 to 0.
        want.push_back({i, i, i});
        list.push_back(want.back());
    }
    ExpectListHolds(list, want);
}

TEST(IndexRecordList, PacksAConstantStrideIntoLittle) {
    IndexRecordList list;
    for (std::uint32_t i = 0; i < 1'000'000; ++i) list.push_back({i * 40, 500 + i * 100, i});
    // The limit allows 0.3 bytes a record, against 12 for a plain copy.
    EXPECT_LT(list.HeldBytes(), 300'000u);  // plain copies: 12 MB
}

}  // namespace
