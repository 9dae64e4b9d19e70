// The deep scan, the health status and the repaired copy over every legal
// shape of RealMedia the writer can make (several data chunks, multi-rate
// files with logical streams, live captures, metadata after the index), sound
// and damaged.

#include "TestSupport.h"

#include "check/repair/Repair.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace testsupport;
using rmwriter::Layout;

namespace {

// RMMD and RMJE as the producers' metadata sections end a file, then an
// ID3v1 tag.
std::string Metadata() {
    // The RMMD size counts its own eight bytes of tag and size as well as the text, 8 + 12 = 20,
    // and the RMJE footer carries the same 20 as its last number. Whoever changes the title must
    // change both numbers with it.
    rmwriter::Bytes rmmd;
    rmmd.Text("RMMD").U32(8 + 12).Text("Title=Radio!");
    rmwriter::Bytes footer;
    footer.Text("RMJE").U32(0).U32(20);
    // ID3v1 has fields of fixed width and a fixed length of 128 bytes, so title and artist are
    // padded to 30 each: 3 + 30 + 30 = 63 bytes, and the resize adds 65 zeros. The whole trailer
    // comes to 20 + 12 + 128 = 160 bytes.
    std::string id3 = "TAG" + std::string("Radio show") + std::string(30 - 10, '\0');
    id3 += "Artist" + std::string(24, '\0');
    id3.resize(128, '\0');
    return rmmd.Str() + footer.Str() + id3;
}

// The duration reaches one interval past the last timestamp: 40 packets end at 39 * 500 = 19500 ms
// in a recording of 20000 ms. Times expected by the tests further down rest on this spacing of 500
// ms.
rmwriter::FileRecipe TwoStreams(std::uint32_t packets = 40) {
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.streams[1].name = "Video";
    recipe.packetCount = packets;
    recipe.packetInterval = 500;
    recipe.keyframeEvery = 3;
    recipe.duration = static_cast<std::int32_t>(packets * 500);
    return recipe;
}

// The recording split in order over `chunks` chained data chunks.
rmwriter::FileRecipe InChunks(std::uint32_t chunks) {
    // The total stays at 40 packets however many chunks there are, so two chunks hold 20 each and
    // packet 25 lies in the second.
    rmwriter::FileRecipe recipe = TwoStreams();
    recipe.dataChunks = chunks;
    return recipe;
}

// As a live capture leaves it: flagged live, sizes and counts never filled
// in, no index.
rmwriter::FileRecipe LiveCapture(std::uint32_t chunks) {
    rmwriter::FileRecipe recipe = InChunks(chunks);
    recipe.flags = 0x04;
    recipe.sizesUnrecorded = true;
    recipe.writeIndex = false;
    return recipe;
}

// Rates of a multi-rate file, each in a data chunk of its own, grouped by a
// logical stream that names their chunks, and a logical stream of file info.
rmwriter::FileRecipe MultiRate(std::uint32_t rates) {
    rmwriter::FileRecipe recipe = TwoStreams(24 * rates);
    // The rates replace both streams of the base recipe and take the numbers 0 to rates - 1. The
    // group follows at index `rates`, the file info after it; with two rates the group is stream
    // 2, which a test below relies on.
    recipe.streams.assign(rates, rmwriter::StreamRecipe{});
    rmwriter::StreamRecipe group;
    group.name = "Audio group";
    group.mimeType = "logical-audio";
    group.logical = true;
    group.listsDataChunks = true;
    recipe.streams.push_back(group);
    rmwriter::StreamRecipe info;
    info.name = "File info";
    info.mimeType = "logical-fileinfo";
    info.logical = true;
    recipe.streams.push_back(info);
    // Rates are counted here, not streams: three rates make five streams but three data chunks,
    // since the two logical streams have no chunk of their own.
    recipe.dataChunks = rates;
    recipe.chunkPerStream = true;
    return recipe;
}

// Clears the half-open range from `from` up to but not including `to`. The length stays the same,
// so the offsets in a Layout still hold afterwards; both ends must lie within the bytes, as
// nothing here checks them.
void ZeroFill(std::string& bytes, std::uint64_t from, std::uint64_t to) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to), '\0');
}

// Strings the lists together in order, so that a case can put a run of repeated codes between
// single ones.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One shape and what the scan, the health status and the repair must make of it. The name becomes
// part of a test name, so it has to be unique and made of letters, digits and underscores.
// `recipe` is called more than once in a test and must give the same recipe each time; an empty
// `damage` leaves the file as built.
struct ShapeCase {
    const char* name;
    std::function<rmwriter::FileRecipe()> recipe;
    std::function<void(std::string&, const Layout&)> damage;
    // The codes of the findings, in order.
    std::vector<std::string> codes;
    HealthStatus status;
    std::size_t kept;  // packets the repaired copy keeps
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name; without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

// The table is a local static, built on the first call. In DamageInTheSecondChunk the zeros run
// from inside packet 25 to three bytes into packet 29. Those three bytes are the zero version and
// the high byte of a short length, zero already, so packet 29 stays whole: four packets go and 36
// of 40 are kept.
const std::vector<ShapeCase>& ShapeCases() {
    static const std::vector<ShapeCase> cases = {
        {"TwoChainedChunks", [] { return InChunks(2); }, nullptr, {}, HealthStatus::Intact, 40},
        {"ThreeChainedChunks", [] { return InChunks(3); }, nullptr, {}, HealthStatus::Intact, 40},
        {"MultiRateWithLogicalStreams", [] { return MultiRate(3); }, nullptr, {}, HealthStatus::Intact, 72},
        {"DamageInTheSecondChunk",
         [] { return InChunks(2); },
         [](std::string& b, const Layout& l) { ZeroFill(b, l.packetOffsets[25] + 10, l.packetOffsets[29] + 3); },
         {"zero-fill", "packets-resume", "data-count", "properties-count", "index-record-misses"},
         HealthStatus::Damaged,
         36},
        {"LoopInTheDataChain",
         [] { return InChunks(2); },
         [](std::string& b, const Layout& l) {
             // The second chunk points back at the first. Both have been walked by the time the
             // loop shows, so no packet is lost and 40 are kept.
             rmwriter::PutU32(b, l.NextDataField(1), static_cast<std::uint32_t>(l.dataOffsets[0]));
         },
         {"data-chain-loop"},
         HealthStatus::IndexMissing,
         40},
        {"ChainPointsPastTheEnd",
         [] { return InChunks(2); },
         [](std::string& b, const Layout& l) { rmwriter::PutU32(b, l.NextDataField(0), 0x7FFFFFF0); },
         {"data-chain-outside"},
         HealthStatus::IndexMissing,
         40},
        {"ChainPointsAtNoDataChunk",
         [] { return InChunks(2); },
         [](std::string& b, const Layout& l) {
             // The pointer lands inside the second chunk, on a packet instead of a chunk header.
             // The chunk itself is untouched, and the case expects its 20 packets to be found all
             // the same.
             rmwriter::PutU32(b, l.NextDataField(0), static_cast<std::uint32_t>(l.packetOffsets[25]));
         },
         {"data-chain-not-data"},
         HealthStatus::IndexMissing,
         40},
        {"ChainPointsAtNothingAndNoChunkFollows",
         [] { return InChunks(2); },
         [](std::string& b, const Layout& l) {
             // The same bad pointer as in the case before, but now the second chunk's tag is
             // overwritten too, so nothing marks where it starts. Its 20 packets are out of reach,
             // and index records that point at them miss.
             rmwriter::PutU32(b, l.NextDataField(0), static_cast<std::uint32_t>(l.packetOffsets[25]));
             rmwriter::PutText(b, l.dataOffsets[1], "JUNK");
         },
         {"data-chain-not-data", "properties-count", "index-record-misses", "index-record-misses",
          "index-record-misses", "index-record-misses", "index-record-misses", "index-record-misses",
          "index-record-misses"},
         HealthStatus::Damaged,
         20},
        {"LiveCapture",
         [] { return LiveCapture(1); },
         nullptr,
         {"sizes-not-recorded", "data-count", "properties-count", "keyframes-not-indexed", "keyframes-not-indexed"},
         HealthStatus::IndexMissing,
         40},
        {"LiveCaptureInTwoChunksCutShort",
         [] { return LiveCapture(2); },
         [](std::string& b, const Layout& l) { b.resize(l.packetOffsets[35] + 7); },
         {"sizes-not-recorded", "data-cut", "sizes-not-recorded", "data-count", "data-count", "properties-count",
          "keyframes-not-indexed", "keyframes-not-indexed"},
         HealthStatus::Damaged,
         35},
        {"MetadataAfterTheIndex",
         [] {
             // Trailing metadata is no fault: the case expects no finding, and the repair test
             // checks that these bytes end the copy.
             auto recipe = TwoStreams();
             recipe.trailer = Metadata();
             return recipe;
         },
         nullptr,
         {},
         HealthStatus::Intact,
         40},
        {"MetadataAfterDataWithoutIndex",
         [] {
             // With no index between them, the metadata directly follows the packets. The scan
             // must not take it for damaged packets; the findings expected are about keyframes
             // alone.
             auto recipe = TwoStreams();
             recipe.writeIndex = false;
             recipe.trailer = Metadata();
             return recipe;
         },
         nullptr,
         {"keyframes-not-indexed", "keyframes-not-indexed"},
         HealthStatus::IndexMissing,
         40},
        {"HoleWithPacketsAfterIt",
         [] {
             auto recipe = TwoStreams(400);
             recipe.packetPayload = 100;
             return recipe;
         },
         [](std::string& b, const Layout& l) {
             // Multiplying before dividing keeps the integer arithmetic exact. A packet takes 12 +
             // 100 = 112 bytes, so 400 take 44800, and 47 % of that is 21056, the start of packet
             // 188. The 4096 zeros reach into 37 packets, which leaves 400 - 37 = 363.
             const std::uint64_t at = l.packetOffsets[0] + (l.packetsEnd - l.packetOffsets[0]) * 47 / 100;
             ZeroFill(b, at, at + 4096);
         },
         Join({{"zero-fill", "packets-resume", "data-count", "properties-count"},
               std::vector<std::string>(10, "index-record-misses"),
               {"more-not-listed"}}),
         HealthStatus::Damaged, 363},
        // A payload of fill behind a sound header: the walk goes on, the
        // packet's media is lost.
        {"PayloadOfZeros",
         [] { return TwoStreams(); },
         [](std::string& b, const Layout& l) { ZeroFill(b, l.packetOffsets[7] + 12, l.packetOffsets[8]); },
         {"payload-fill"},
         HealthStatus::Damaged,
         39},
        {"PayloadOf0xFF",
         [] { return TwoStreams(); },
         [](std::string& b, const Layout& l) {
             // The fill starts after the 12 header bytes, so the length still leads to the next
             // packet and just this one is lost.
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(l.packetOffsets[7] + 12),
                       b.begin() + static_cast<std::ptrdiff_t>(l.packetOffsets[8]), '\xFF');
         },
         {"payload-fill"},
         HealthStatus::Damaged,
         39},
        // A few zero bytes can be a codec's empty frame.
        {"ShortZeroPayload",
         [] {
             // Seven bytes of payload are few enough that zeros in them must raise no finding,
             // unlike in the case PayloadOfZeros, which differs in the payload size alone.
             auto recipe = TwoStreams();
             recipe.packetPayload = 7;
             return recipe;
         },
         [](std::string& b, const Layout& l) { ZeroFill(b, l.packetOffsets[7] + 12, l.packetOffsets[8]); },
         {},
         HealthStatus::Intact,
         40},
        {"IndexOffsetMissesByTwoBytes",
         [] { return TwoStreams(); },
         [](std::string& b, const Layout& l) {
             // The index chunk stays where it was; the offset recorded for it is off by two. All
             // packets survive, so the status speaks of the index and not of damage.
             rmwriter::PutU32(b, l.IndexOffsetField(), static_cast<std::uint32_t>(l.indexOffsets[0] + 2));
         },
         {"index-offset-shifted"},
         HealthStatus::IndexMissing,
         40},
    };
    return cases;
}

// Holds the bytes next to their layout because a Checker reads them in place: an Examined must
// outlive the Checker made over it. The layout describes the file as built, before the damage.
struct Examined {
    std::string bytes;
    Layout layout;
};

Examined Make(const ShapeCase& c) {
    Examined made;
    made.bytes = rmwriter::Build(c.recipe(), &made.layout);
    // Damage comes after the build because it is aimed by the layout. It may also shorten the
    // bytes, as the live capture cut short does.
    if (c.damage) c.damage(made.bytes, made.layout);
    return made;
}

std::string Repaired(const RMFile& file, const PacketScan& scan) {
    std::string copy;
    // Write hands the copy over in pieces; appending them in the order they arrive gives the whole
    // file in memory.
    RepairedCopy(file, scan).Write([&](const std::uint8_t* bytes, std::size_t count) {
        copy.append(reinterpret_cast<const char*>(bytes), count);
    });
    return copy;
}

// One line per finding, attached to the expectations so that a failing case shows what the scan
// reported.
std::string Listing(const PacketScan& scan) {
    std::string all;
    for (const Finding& f : scan.findings) all += std::to_string(f.offset) + " " + f.code + ": " + f.text + "\n";
    return all;
}

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, ScanSaysWhatTheShapeIs) {
    const ShapeCase& c = GetParam();
    const Examined made = Make(c);
    Checker checker(made.bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    ASSERT_TRUE(CanScanPackets(checker.file));
    const PacketScan scan = ScanPackets(checker.file);

    std::vector<std::string> codes;
    for (const Finding& f : scan.findings) codes.push_back(f.code);
    // Comparing whole lists makes order, repeats and surplus findings count, not just the presence
    // of a code.
    EXPECT_EQ(codes, c.codes) << Listing(scan);
    EXPECT_EQ(AssessHealth(outcome, checker.file, &scan).status, c.status) << Listing(scan);
}

TEST_P(ShapeTest, RepairedCopyKeepsEveryIntactPacketAndTheShape) {
    const ShapeCase& c = GetParam();
    const Examined made = Make(c);
    Checker checker(made.bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    const PacketScan scan = ScanPackets(checker.file);
    // An empty refusal means the repair may go ahead. The assertion stops the test here otherwise,
    // before a copy is planned.
    ASSERT_EQ(RepairedCopy::Refusal(outcome, checker.file, &scan), std::nullopt);
    const RepairedCopy plan(checker.file, scan);
    const std::string copy = Repaired(checker.file, scan);
    // The length announced by one plan must match what a second plan over the same scan writes.
    EXPECT_EQ(copy.size(), plan.Summary().copyLength);

    Checker again(copy);
    const CheckOutcome copyOutcome = RunCheck(again.file);
    EXPECT_EQ(copyOutcome.verdict, Verdict::Ok) << copyOutcome.message;
    const PacketScan copyScan = ScanPackets(again.file);
    // The copy is read by a fresh checker, as a file in its own right, and must come out without
    // errors even where the source was damaged.
    EXPECT_EQ(copyScan.ErrorCount(), 0u) << Listing(copyScan);
    EXPECT_EQ(AssessHealth(copyOutcome, again.file, &copyScan).status, HealthStatus::Intact) << Listing(copyScan);

    // Exactly the packets the scan found whole, byte for byte and in order.
    std::vector<std::string> expected;
    // The expected bytes are cut from the damaged input, not from a sound build, so the copy is
    // held to what was really there.
    for (std::size_t i = 0; i < scan.packets.size(); ++i)
        if (scan.Keeps(i)) expected.push_back(made.bytes.substr(scan.packets[i].offset, scan.packets[i].length));
    std::vector<std::string> kept;
    for (const ScannedPacket& p : copyScan.packets) kept.push_back(copy.substr(p.offset, p.length));
    EXPECT_EQ(kept, expected);
    // The comparison above trusts the scan's own choice of packets; this fixed number catches a
    // scan that drops too many or keeps broken ones.
    EXPECT_EQ(kept.size(), c.kept);

    // The chain of data chunks as it was walked.
    EXPECT_EQ(copyScan.chunks.size(), scan.chunks.size());

    // Durations within a second of the last packet kept.
    std::uint32_t last = 0;
    // Takes the largest timestamp instead of the final packet's, so the result doesn't depend on
    // packets being in time order.
    for (const ScannedPacket& p : copyScan.packets) last = std::max(last, p.timestamp);
    const auto duration = static_cast<std::uint32_t>(again.file.Properties()->Duration());
    // With a last packet at 19500 ms, durations from 19500 to 20500 pass. A negative duration
    // would wrap to a huge unsigned number and fail the upper bound.
    EXPECT_GE(duration, last);
    EXPECT_LE(duration, last + 1000);

    // Index chunks for the streams with packets only.
    const AnnouncedStreams streams(again.file);
    // An index chunk left over for a stream whose packets are all gone would fail here.
    for (const auto& index : again.file.IndexHeaders()) {
        const auto number = static_cast<std::uint32_t>(index->StreamNumber());
        EXPECT_TRUE(std::any_of(copyScan.packets.begin(), copyScan.packets.end(),
                                [&](const ScannedPacket& p) { return p.stream == number; }))
            << "index chunk of stream " << number;
    }

    // Metadata after the data stays, byte for byte, at the end.
    const std::string& trailer = c.recipe().trailer;
    // The length is asserted first because the subtraction below would wrap on a shorter copy and
    // substr would throw.
    if (!trailer.empty()) {
        ASSERT_GE(copy.size(), trailer.size());
        EXPECT_EQ(copy.substr(copy.size() - trailer.size()), trailer);
    }
}

// The last argument names each instance after its case instead of its position in the table.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, testing::ValuesIn(ShapeCases()),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(Shapes, ALogicalStreamNamesTheNewDataChunks) {
    rmwriter::FileRecipe recipe = MultiRate(2);
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // The first rate loses a packet, so the second chunk moves.
    ZeroFill(bytes, layout.packetOffsets[4], layout.packetOffsets[4] + 32);
    Checker checker(bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    const PacketScan scan = ScanPackets(checker.file);
    ASSERT_EQ(RepairedCopy::Refusal(outcome, checker.file, &scan), std::nullopt);
    const std::string copy = Repaired(checker.file, scan);

    Checker again(copy);
    RunCheck(again.file);
    const PacketScan copyScan = ScanPackets(again.file);
    ASSERT_EQ(copyScan.chunks.size(), 2u);
    // The logical stream's type-specific data: size, version, count, the
    // stream numbers, then one data chunk offset per stream.
    const std::uint64_t mdpr = layout.mdprOffsets[2];
    // Forty bytes of fixed fields, two strings with a length byte each, the 4-byte length of the
    // type-specific data, its 8-byte head and two 2-byte stream numbers: 40 + 12 + 14 + 4 + 8 + 4
    // = 82 bytes past the chunk's start. The same position serves for source and copy, so the
    // headers before it must keep their lengths.
    const std::uint64_t offsets =
        mdpr + 40 + 1 + recipe.streams[2].name.size() + 1 + recipe.streams[2].mimeType.size() + 4 + 8 + 2 * 2;
    // Reading the source first proves the position right before the copy is judged by it.
    EXPECT_EQ(rmwriter::GetU32(bytes, offsets + 4), layout.dataOffsets[1]);
    EXPECT_EQ(rmwriter::GetU32(copy, offsets), copyScan.chunks[0].offset);
    EXPECT_EQ(rmwriter::GetU32(copy, offsets + 4), copyScan.chunks[1].offset);
    // Shows that the chunk really moved; otherwise an offset carried over unchanged would satisfy
    // the line above.
    EXPECT_NE(copyScan.chunks[1].offset, layout.dataOffsets[1]);
}

TEST(Shapes, DamageIsMeasuredInTimeAndShare) {
    rmwriter::FileRecipe recipe = TwoStreams(100);
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // Packets 50 to 59 are gone: 5 s of a 50 s recording.
    ZeroFill(bytes, layout.packetOffsets[50], layout.packetOffsets[60]);
    Checker checker(bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    const PacketScan scan = ScanPackets(checker.file);
    const Health health = AssessHealth(outcome, checker.file, &scan);
    ASSERT_EQ(health.status, HealthStatus::Damaged);
    ASSERT_EQ(health.damage.ranges.size(), 1u);
    const LostRange& range = health.damage.ranges[0];
    EXPECT_EQ(range.offset, layout.packetOffsets[50]);
    EXPECT_EQ(range.length, layout.packetOffsets[60] - layout.packetOffsets[50]);
    EXPECT_TRUE(range.timeKnown);
    // The gap is measured between the packets around it, 49 and 60: 24500 to 30000 ms. That is
    // 5500 of 50000 ms, hence a share of 0.11 and the 11.0% in the summary, though the ten packets
    // alone span 5 s.
    EXPECT_EQ(range.fromMs, 49u * 500);
    EXPECT_EQ(range.toMs, 60u * 500);
    EXPECT_NEAR(health.damage.share, 5500.0 / 50000, 1e-9);
    EXPECT_NE(health.Summary().find("11.0% of the recording"), std::string::npos) << health.Summary();
}

TEST(Shapes, AFileCutShortIsDamagedUpToItsRecordedEnd) {
    rmwriter::FileRecipe recipe = TwoStreams(100);
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // Cutting exactly at a packet's start leaves no partial packet, so the one range expected
    // begins at the cut.
    bytes.resize(layout.packetOffsets[80]);
    Checker checker(bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    const PacketScan scan = ScanPackets(checker.file);
    const Health health = AssessHealth(outcome, checker.file, &scan);
    ASSERT_EQ(health.status, HealthStatus::Damaged);
    ASSERT_EQ(health.damage.ranges.size(), 1u);
    EXPECT_TRUE(health.damage.ranges[0].missing);
    EXPECT_EQ(health.damage.ranges[0].offset, layout.packetOffsets[80]);
    EXPECT_EQ(health.damage.ranges[0].length, layout.packetsEnd - layout.packetOffsets[80]);
    EXPECT_EQ(health.damage.ranges[0].fromMs, 79u * 500);
    // The lost time ends at the recorded duration of 50000 ms, not at the last packet's timestamp
    // of 49500.
    EXPECT_EQ(health.damage.ranges[0].toMs, 50000u);
}

TEST(Shapes, HealthOfFilesTheScanCannotReach) {
    const std::string notRealMedia = "JUNK" + std::string(100, 'x');
    Checker junk(notRealMedia);
    // No scan is made here, and the null pointer tells the assessment so; it has to judge by the
    // check's outcome and the headers.
    EXPECT_EQ(AssessHealth(RunCheck(junk.file), junk.file, nullptr).status, HealthStatus::NotRealMedia);

    rmwriter::FileRecipe recipe = TwoStreams();
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // The version follows the four bytes of tag and four of size, hence + 8.
    rmwriter::PutU16(bytes, layout.propOffset + 8, 3);  // the properties header's version
    Checker broken(bytes);
    const Health health = AssessHealth(RunCheck(broken.file), broken.file, nullptr);
    EXPECT_EQ(health.status, HealthStatus::Damaged);
    EXPECT_TRUE(health.damage.headersBroken);
}

}  // namespace

namespace {

TEST(Shapes, ADataChunkTheCutTookWholeIsCountedUpToTheIndex) {
    rmwriter::FileRecipe recipe = TwoStreams();
    recipe.dataChunks = 2;
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // The cut removes the second chunk with its header, and the index behind it. The missing range
    // therefore starts at the chunk header, not at a packet, and runs to where the index began.
    bytes.resize(layout.dataOffsets[1]);
    Checker checker(bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    const PacketScan scan = ScanPackets(checker.file);
    const Health health = AssessHealth(outcome, checker.file, &scan);
    ASSERT_EQ(health.status, HealthStatus::Damaged);
    ASSERT_EQ(health.damage.ranges.size(), 1u);
    EXPECT_TRUE(health.damage.ranges[0].missing);
    EXPECT_EQ(health.damage.ranges[0].offset, layout.dataOffsets[1]);
    EXPECT_EQ(health.damage.ranges[0].length, layout.indexOffsets[0] - layout.dataOffsets[1]);
}

}  // namespace
