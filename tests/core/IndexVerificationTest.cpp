/*
 * Checks how the chain of index chunks is followed and its records verified, on small files that
 * rmwriter builds in memory. A Layout filled in by the build gives the position of chunks, records
 * and packets, so a test can overwrite one field and know which offset the failure must carry.
 * Walk reads the header chunks first and CheckIndex then works from what it found; whatever either
 * raises is caught as a kind, a message and an offset. The later tests run long indexes with
 * several thread counts and expect the outcome of a plain run.
 */
#include "TestSupport.h"
#include "testing/RMWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

using testsupport::Catch;
using testsupport::Checker;
using testsupport::DamageCase;
using testsupport::ExpectDamageRaises;
using testsupport::Kind;
using testsupport::Raised;
using testsupport::Walk;

namespace {

// Two streams and three packets: the first index chunk lists packets 0 and
// 2, the second chunk packet 1.
rmwriter::FileRecipe TwoIndexChunks() {
    // A recipe starts out with one stream, so this push makes two. Packets alternate between them,
    // which is why packet 1 ends up alone in the second chunk.
    rmwriter::FileRecipe recipe;
    recipe.streams.push_back(rmwriter::StreamRecipe{});
    recipe.packetCount = 3;
    return recipe;
}

// Layout offsets are unsigned, while start positions and raised offsets are signed, with -1 where
// a failure has no position. The cast keeps such comparisons between signed values.
std::int64_t At(std::uint64_t offset) { return static_cast<std::int64_t>(offset); }

// Walk runs inside the catch as well, so damage that already stops the walk comes back the same
// way as damage met by CheckIndex. The checker belongs to the caller, who can still look at the
// headers and records kept before a failure.
Raised CheckIndexOf(Checker& checker) {
    return Catch([&] {
        Walk(checker.file);
        checker.file.CheckIndex();
    });
}

TEST(IndexVerification, FollowsTheChainAndKeepsACopyOfEveryRecord) {
    rmwriter::Layout layout;
    const std::string bytes = rmwriter::Build(TwoIndexChunks(), &layout);
    Checker checker(bytes);

    EXPECT_EQ(CheckIndexOf(checker).kind, Kind::None);

    const auto& headers = checker.file.IndexHeaders();
    ASSERT_EQ(headers.size(), 2u);
    // The layout points at the chunk's four-byte tag; the header counts its start from behind it.
    EXPECT_EQ(headers[0]->StartPosition(), At(layout.indexOffsets[0] + 4));
    ASSERT_EQ(headers[0]->Records().size(), 2u);
    EXPECT_EQ(headers[0]->Records()[0].packetOffset, layout.packetOffsets[0]);
    EXPECT_EQ(headers[0]->Records()[1].packetOffset, layout.packetOffsets[2]);
    // Packet numbers count through the whole file, not per stream: the second record of this
    // stream names packet 2.
    EXPECT_EQ(headers[0]->Records()[1].packetNumber, 2u);
    ASSERT_EQ(headers[1]->Records().size(), 1u);
    EXPECT_EQ(headers[1]->Records()[0].packetOffset, layout.packetOffsets[1]);
}

TEST(IndexVerification, AcceptsThirteenBytePacketHeaders) {
    rmwriter::FileRecipe recipe = TwoIndexChunks();
    // Version 1 packets carry a header of 13 bytes where version 0 has 12, so the check must size
    // the header by its version.
    recipe.packetObjectVersion = 1;
    const std::string bytes = rmwriter::Build(recipe);
    Checker checker(bytes);
    EXPECT_EQ(CheckIndexOf(checker).kind, Kind::None);
}

TEST(IndexVerification, ZeroOrNegativeCountsReadNoRecordAndTheChainGoesOn) {
    // The count is taken as a signed 32-bit number, so 0x80000000 is the lowest negative value and
    // not two billion records.
    for (const std::uint32_t count : {0u, 0x80000000u}) {
        rmwriter::Layout layout;
        std::string bytes = rmwriter::Build(TwoIndexChunks(), &layout);
        // The count stands 10 bytes into the chunk, behind the tag (4), the size (4) and the
        // version (2). The next offset is left alone, so the second chunk is still reached with
        // its one record.
        rmwriter::PutU32(bytes, layout.indexOffsets[0] + 10, count);
        Checker checker(bytes);
        EXPECT_EQ(CheckIndexOf(checker).kind, Kind::None);
        ASSERT_EQ(checker.file.IndexHeaders().size(), 2u);
        EXPECT_TRUE(checker.file.IndexHeaders()[0]->Records().empty());
        EXPECT_EQ(checker.file.IndexHeaders()[1]->Records().size(), 1u);
    }
}

TEST(IndexVerification, ANextOffsetOfZeroEndsTheChain) {
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(TwoIndexChunks(), &layout);
    // The second chunk stays in the file, but nothing leads to it any more, so one header is all
    // that is found.
    rmwriter::PutU32(bytes, layout.NextIndexField(0), 0);
    Checker checker(bytes);
    EXPECT_EQ(CheckIndexOf(checker).kind, Kind::None);
    EXPECT_EQ(checker.file.IndexHeaders().size(), 1u);
}

TEST(IndexVerification, KeepsWhatPassedBeforeAFailure) {
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(TwoIndexChunks(), &layout);
    // The second record of the first chunk gets a version that is refused. The record before it
    // stays in the list, and the second chunk is never reached, hence one header with one record.
    rmwriter::PutU16(bytes, layout.recordOffsets[0][1], 1);
    Checker checker(bytes);
    EXPECT_EQ(CheckIndexOf(checker).kind, Kind::FailedIndex);
    ASSERT_EQ(checker.file.IndexHeaders().size(), 1u);
    EXPECT_EQ(checker.file.IndexHeaders()[0]->Records().size(), 1u);
}

TEST(IndexVerification, AFileCutInsideItsLastRecordKeepsTheLastHeaderWithoutRecords) {
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(TwoIndexChunks(), &layout);
    // The index ends the file, so dropping a single byte cuts the only record of the second chunk.
    // Its header was read whole and is kept.
    bytes.pop_back();
    Checker checker(bytes);
    const Raised raised = CheckIndexOf(checker);
    EXPECT_EQ(raised.message, "Index Record Incomplete.\nNo problem, try to rebuild the index.");
    ASSERT_EQ(checker.file.IndexHeaders().size(), 2u);
    EXPECT_TRUE(checker.file.IndexHeaders()[1]->Records().empty());
}

// Each case holds a name, the damage, the kind and message expected, and a function that works out
// the expected offset from the layout, since positions are known only once the file is built.
class IndexFailureTest : public testing::TestWithParam<DamageCase> {};

TEST_P(IndexFailureTest, EndsTheVerification) {
    ExpectDamageRaises(GetParam(), TwoIndexChunks(), [](RMFile& file) {
        Walk(file);
        file.CheckIndex();
    });
}

// Expected wherever fewer than the 20 bytes of an index header can be read at the offset given.
const char* const HeaderIncomplete = "Index Header Incomplete.\nYou'll need to rebuild the index.";
// One message stands for every way a record can point at something that is no packet: past the
// end, into a payload, at a wrong version or at a cut header. The offset raised is that of the
// record, not of the packet.
const char* const ScrewyOffset = "Media Packet Error. Screwy Offset?";

// Sets the field that the chain starts from. It is 32 bits wide, so larger offsets would be cut by
// the cast.
void SetIndexOffset(std::string& file, const rmwriter::Layout& layout, std::uint64_t offset) {
    rmwriter::PutU32(file, layout.IndexOffsetField(), static_cast<std::uint32_t>(offset));
}

// The first cases close in on the end of the file. An offset of length + 1 is past the end and
// counts as missing data; length itself is still a valid position, but no header byte follows;
// length - 19 leaves 19 bytes, one short of the 20-byte header.
INSTANTIATE_TEST_SUITE_P(
    Damage, IndexFailureTest,
    testing::Values(
        DamageCase{"IndexPastTheEnd", [](std::string& f, auto& l) { SetIndexOffset(f, l, l.length + 1); },
                   Kind::DataMissing, "", [](auto& l) { return At(l.length + 1); }},
        DamageCase{"IndexAtTheEnd", [](std::string& f, auto& l) { SetIndexOffset(f, l, l.length); }, Kind::FailedIndex,
                   HeaderIncomplete, [](auto& l) { return At(l.length); }},
        DamageCase{"IndexHeaderCut", [](std::string& f, auto& l) { SetIndexOffset(f, l, l.length - 19); },
                   Kind::FailedIndex, HeaderIncomplete, [](auto& l) { return At(l.length - 19); }},
        // Offsets are unsigned: past 2 GiB is past the end, not negative.
        DamageCase{"IndexOffsetTopBitSet", [](std::string& f, auto& l) { SetIndexOffset(f, l, 0x80000010u); },
                   Kind::DataMissing, "", [](auto&) { return At(0x80000010u); }},
        DamageCase{"NoIndex", [](std::string& f, auto& l) { SetIndexOffset(f, l, 0); }, Kind::FailedIndex,
                   "No Index found.\nYou'll need to rebuild the index.", [](auto&) { return -1; }},
        // The file ends right behind the data chunk header: the tag read
        // after it takes nothing and fails the stream.
        DamageCase{"EndsAfterDataHeader", [](std::string& f, auto& l) { f.resize(l.dataOffset + 18); },
                   Kind::DataMissing, "", [](auto& l) { return At(l.indexOffsets[0]); }},
        DamageCase{"EndsAfterDataHeaderWithoutIndex",
                   [](std::string& f, auto& l) {
                       // The failed stream is noticed before the missing index: on a whole file an
                       // offset of 0 raises "No Index found." at -1, here it is missing data at 0.
                       SetIndexOffset(f, l, 0);
                       // The data chunk header takes 18 bytes, so not one byte of a packet or a
                       // following tag is left.
                       f.resize(l.dataOffset + 18);
                   },
                   Kind::DataMissing, "", [](auto&) { return 0; }},
        // A tag read cut short by the end of the file sets the end flag only;
        // every later read then fails.
        DamageCase{"EndsTwoBytesAfterDataHeader",
                   [](std::string& f, auto& l) {
                       // The cut removes the index chunks, and their old offset would be past the
                       // end. Pointing at a chunk that survives gets the check as far as reading a
                       // header, which then fails because the end flag is already set.
                       SetIndexOffset(f, l, l.mdprOffsets[0]);
                       f.resize(l.dataOffset + 20);
                   },
                   Kind::FailedIndex, HeaderIncomplete, [](auto& l) { return At(l.mdprOffsets[0]); }},
        DamageCase{"HeaderVersion", [](std::string& f, auto& l) { rmwriter::PutU16(f, l.indexOffsets[1] + 8, 2); },
                   Kind::FailedIndex, "Object Version in Index Header isn't quite right",
                   [](auto& l) { return At(l.indexOffsets[1]); }},
        DamageCase{"RecordVersion", [](std::string& f, auto& l) { rmwriter::PutU16(f, l.recordOffsets[1][0], 1); },
                   Kind::FailedIndex, "Object Version in Index Record isn't quite right",
                   [](auto& l) { return At(l.recordOffsets[1][0]); }},
        DamageCase{"PacketOffsetPastTheEnd",
                   [](std::string& f, auto& l) { rmwriter::PutU32(f, l.PacketOffsetField(0, 1), 0xFFFFFFF0u); },
                   Kind::FailedIndex, ScrewyOffset, [](auto& l) { return At(l.recordOffsets[0][1]); }},
        DamageCase{"PacketOffsetIntoAPayload",
                   [](std::string& f, auto& l) {
                       // Packet headers here are 12 bytes long, so this offset is the first
                       // payload byte, and payload is taken for a packet header.
                       rmwriter::PutU32(f, l.PacketOffsetField(0, 0),
                                        static_cast<std::uint32_t>(l.packetOffsets[0] + 12));
                   },
                   Kind::FailedIndex, ScrewyOffset, [](auto& l) { return At(l.recordOffsets[0][0]); }},
        DamageCase{"PacketVersion", [](std::string& f, auto& l) { rmwriter::PutU16(f, l.packetOffsets[1], 2); },
                   Kind::FailedIndex, ScrewyOffset, [](auto& l) { return At(l.recordOffsets[1][0]); }},
        // Two zero bytes at the very end look like a version, but the packet
        // header is cut short.
        DamageCase{"PacketTwoBytesBeforeTheEnd",
                   [](std::string& f, auto& l) {
                       // The layout was filled in before these bytes were added, so l.length is
                       // now the position of the two zeros, and the packet header there has 2 of
                       // its 12 bytes.
                       f += std::string(2, '\0');
                       rmwriter::PutU32(f, l.PacketOffsetField(1, 0), static_cast<std::uint32_t>(l.length));
                   },
                   Kind::FailedIndex, ScrewyOffset, [](auto& l) { return At(l.recordOffsets[1][0]); }},
        DamageCase{"ChainPointsToItself",
                   [](std::string& f, auto& l) {
                       // A chain followed without remembering the chunks already seen would never
                       // end here.
                       rmwriter::PutU32(f, l.NextIndexField(1), static_cast<std::uint32_t>(l.indexOffsets[1]));
                   },
                   Kind::FailedIndex,
                   "Index chunks point back to one already checked.\nYou'll need to rebuild the index.",
                   [](auto& l) { return At(l.indexOffsets[1]); }},
        DamageCase{"ChainLoopsBack",
                   [](std::string& f, auto& l) {
                       // The offset raised is that of the chunk holding the pointer,
                       // indexOffsets[1], not of its target, indexOffsets[0]. The case before
                       // cannot tell the two apart, as there they are the same.
                       rmwriter::PutU32(f, l.NextIndexField(1), static_cast<std::uint32_t>(l.indexOffsets[0]));
                   },
                   Kind::FailedIndex,
                   "Index chunks point back to one already checked.\nYou'll need to rebuild the index.",
                   [](auto& l) { return At(l.indexOffsets[1]); }},
        // The walk ends at an unknown tag before any PROP chunk.
        DamageCase{"NoPropertiesHeader", [](std::string& f, auto& l) { rmwriter::PutText(f, l.propOffset, "JUNK"); },
                   Kind::Header, "No Properties Header found. Forget about this rm-file.", [](auto&) { return -1; }}),
    testsupport::DamageCaseName);

}  // namespace

namespace {

// A chunk long enough for the index verification to share its records out
// among threads, with damage at chosen records: on the first stretch, on the
// boundary between two, on a later one, and on the last record, which the
// walk on the checker's own stream always checks.
struct SharedCase {
    // Also becomes the last part of the test's name, so it may hold only letters and digits and
    // must differ between cases.
    const char* name;
    // Changes the bytes in place. Offsets in the layout stay valid only while nothing is inserted
    // or removed before them.
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
};

// GoogleTest finds this by its argument type; without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }

// Cases below name records up to 60000 directly, so this must stay above that number.
constexpr std::uint32_t LongIndex = 70000;

// The version is the first field of a record, so the record's offset is the place to write. A
// value of 1 is refused, as the RecordVersion case above shows.
void RecordVersion(std::string& f, const rmwriter::Layout& l, std::size_t record) {
    rmwriter::PutU16(f, l.recordOffsets[0][record], 1);
}

class SharedRecords : public ::testing::TestWithParam<SharedCase> {};

// The expected outcome is not written down but taken from a checker whose thread count is left
// unset. Every combination of threads and copies must then agree with it on kind, message, offset,
// stream state and headers.
TEST_P(SharedRecords, CheckAndFailAsOneThreadDoes) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = LongIndex;
    // Four bytes of payload and 12 of header make 16 per packet, so 70000 packets stay near 1.1
    // MB.
    recipe.packetPayload = 4;
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // With one stream all records must share chunk 0, or the record numbers used by the cases
    // would point elsewhere.
    ASSERT_EQ(layout.recordOffsets[0].size(), LongIndex);
    GetParam().damage(bytes, layout);

    Checker alone(bytes);
    const Raised expected = CheckIndexOf(alone);
    // A reference into the first checker, which therefore has to outlive the loop. The header is
    // there even when a record fails, because it is kept before its records are read.
    const auto& kept = alone.file.IndexHeaders()[0]->Records();
    // With the copies kept or not (a check that draws no damage map).
    for (const auto& [threads, keep] :
         {std::pair{2u, true}, std::pair{3u, true}, std::pair{1u, false}, std::pair{2u, false}, std::pair{3u, false}}) {
        SCOPED_TRACE(std::to_string(threads) + (keep ? " threads, copies kept" : " threads, no copies"));
        // Stream flags stick and headers stay with their checker, so each combination starts from
        // a new one.
        Checker shared(bytes);
        shared.file.SetIndexThreads(threads);
        shared.file.KeepIndexRecords(keep);
        const Raised raised = CheckIndexOf(shared);
        EXPECT_EQ(raised.kind, expected.kind);
        EXPECT_EQ(raised.message, expected.message);
        EXPECT_EQ(raised.offset, expected.offset);
        // Work done by other threads must leave the checker's own stream as a plain run leaves it,
        // for instance failed when the count runs past the end.
        EXPECT_EQ(shared.file.Stream().Failed(), alone.file.Stream().Failed());
        ASSERT_EQ(shared.file.IndexHeaders().size(), alone.file.IndexHeaders().size());
        const auto& records = shared.file.IndexHeaders()[0]->Records();
        if (!keep) {
            // The header itself is still listed without copies, which the size comparison above
            // has checked; only its records are left out.
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), kept.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Asserts rather than expects, so that one wrong record ends the test instead of
            // reporting up to 70000 of them.
            ASSERT_EQ(records[i].packetOffset, kept[i].packetOffset) << i;
            ASSERT_EQ(records[i].timestamp, kept[i].timestamp) << i;
            ASSERT_EQ(records[i].packetNumber, kept[i].packetNumber) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    IndexVerification, SharedRecords,
    ::testing::Values(
        SharedCase{"Sound", [](std::string&, const rmwriter::Layout&) {}},
        SharedCase{"RecordOnTheFirstStretch", [](std::string& f, auto& l) { RecordVersion(f, l, 100); }},
        SharedCase{"RecordsAroundTheMiddle",
                   [](std::string& f, auto& l) {
                       // Records 34999 and 35000 lie on either side of the middle. A plain run
                       // stops at 34999, so that one must be reported even if 35000 is found
                       // sooner.
                       RecordVersion(f, l, LongIndex / 2);
                       RecordVersion(f, l, LongIndex / 2 - 1);
                   }},
        SharedCase{"RecordOnALaterStretch", [](std::string& f, auto& l) { RecordVersion(f, l, 60000); }},
        SharedCase{"TwoStretchesFail",
                   [](std::string& f, auto& l) {
                       // Both stretches may fail at the same time; the failure at record 20000 has
                       // to win whichever is finished first.
                       RecordVersion(f, l, 20000);
                       RecordVersion(f, l, 60000);
                   }},
        SharedCase{"TheLastRecord", [](std::string& f, auto& l) { RecordVersion(f, l, LongIndex - 1); }},
        SharedCase{"PacketOffsetPastTheEnd",
                   [](std::string& f, auto& l) { rmwriter::PutU32(f, l.PacketOffsetField(0, 50000), 0xFFFFFFF0u); }},
        SharedCase{"PacketVersion", [](std::string& f, auto& l) { rmwriter::PutU16(f, l.packetOffsets[45000], 2); }},
        // Every stretch jumps about the file, as a shuffled index makes it.
        SharedCase{"RecordsInNoOrder",
                   [](std::string& f, auto& l) {
                       // Swaps the four-byte packet offset of every third record in the first half
                       // with that of its mirror image: 0 with 69999, 3 with 69996, up to 34998
                       // with 35001. The two halves never overlap, and versions, timestamps and
                       // packet numbers stay where they are.
                       for (std::size_t i = 0; i < LongIndex / 2; i += 3)
                           std::swap_ranges(
                               f.begin() + static_cast<std::ptrdiff_t>(l.PacketOffsetField(0, i)),
                               f.begin() + static_cast<std::ptrdiff_t>(l.PacketOffsetField(0, i) + 4),
                               f.begin() + static_cast<std::ptrdiff_t>(l.PacketOffsetField(0, LongIndex - 1 - i)));
                   }},
        // More records than the file holds: the walk meets the end.
        SharedCase{"CountPastTheEnd",
                   [](std::string& f, auto& l) { rmwriter::PutU32(f, l.indexOffsets[0] + 10, LongIndex + 5); }}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

}  // namespace
