// The deep scan over files from the writer, damaged one way at a time, and
// the repaired copy of each.

#include "TestSupport.h"

#include "check/scan/PacketScan.h"
#include "check/repair/Repair.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testsupport;
using rmwriter::Layout;

namespace {

// Two streams taking turns, every packet a keyframe and indexed; each packet
// is 32 bytes.
rmwriter::FileRecipe TwoStreams() {
    // Both streams come from the recipe's defaults, so a case changes just the fields it is about.
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.streams[1].name = "Video";
    // Eight packets in turn give each stream four: stream 0 has packets 0, 2, 4, 6 and stream 1
    // has 1, 3, 5, 7. Record r of stream s therefore points at packet 2r + s, which is how the
    // cases below pair the two. Record(1, 2), for example, belongs to Packet(5).
    recipe.packetCount = 8;
    return recipe;
}

// A finding the scan should give. The text is matched by a part of it, so wording around the
// phrase may change without touching the table.
struct Expected {
    Severity severity;
    // A function instead of a number, since the table is written before a file is built and the
    // layout is known only afterwards.
    std::function<std::uint64_t(const Layout&)> offset;
    std::string phrase;  // a part of the text
};

// One way to damage the two-stream file, with what the scan and the repair should make of it. The
// name becomes part of the test's name, so it must be unique in the table and hold nothing but
// letters, digits and underscores.
struct ScanCase {
    const char* name;
    // Changes the recipe before the file is built; null leaves it as TwoStreams made it.
    std::function<void(rmwriter::FileRecipe&)> shape;
    // Changes the built bytes, with the layout of the undamaged file to find its way; null leaves
    // them as built.
    std::function<void(std::string&, const Layout&)> damage;
    // In the order the scan gives them, because the test compares the two lists place by place.
    std::vector<Expected> findings;
    // Differs from kept when a packet is listed but is not fit to copy. In
    // LengthRunsIntoAnotherPacket, packet 3 claims 40 bytes instead of 32 and ends 8 bytes into
    // packet 4: the walk still lists all 8 packets, but the copy holds 7.
    std::size_t found;  // whole packets the walk found, also after damage it stepped over
    std::size_t kept;   // packets a repaired copy keeps
};

// GoogleTest finds this overload by the argument's type and prints a failing parameter by its
// name; without it the struct would be shown as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

// Gives the offset of packet i once a layout is there to ask. The index is checked by at(), so a
// wrong number in the table throws instead of reading past the end.
auto Packet(std::size_t i) {
    return [i](const Layout& layout) { return layout.packetOffsets.at(i); };
}
// Like Packet, for index record i of one index chunk. The chunks are in stream order here, so the
// first number is also the stream's.
auto Record(std::size_t chunk, std::size_t i) {
    return [chunk, i](const Layout& layout) { return layout.recordOffsets.at(chunk).at(i); };
}
// Moves another place by delta bytes. The base is taken by value because the returned function
// outlives this call.
auto At(std::function<std::uint64_t(const Layout&)> base, std::int64_t delta) {
    return [base, delta](const Layout& layout) { return base(layout) + delta; };
}
// These four already have the form Expected::offset wants, so the table names them without calling
// them, unlike Packet(i) and Record(chunk, i), which are called to make such a function.
const auto DataChunk = [](const Layout& layout) { return layout.dataOffset; };
const auto PacketsEnd = [](const Layout& layout) { return layout.packetsEnd; };
const auto PropChunk = [](const Layout& layout) { return layout.propOffset; };
const auto FirstIndexChunk = [](const Layout& layout) { return layout.indexOffsets.at(0); };

// Expects a length below the present size; resize would otherwise make the file longer with zero
// bytes.
void Truncate(std::string& bytes, std::uint64_t length) { bytes.resize(length); }

// When packets are lost, both headers still count the 8 that were written, so two findings come
// together, the data chunk's before the properties header's.
std::vector<Expected> Counts(const std::string& found) {
    return {{Severity::Error, DataChunk, "counts 8 packets; the scan found " + found},
            {Severity::Error, PropChunk, "counts 8 packets; the scan found " + found}};
}

// The index lay in the part of the file that is gone.
std::vector<Expected> IndexCutOff() { return {{Severity::Error, FirstIndexChunk, "but the file ends at"}}; }

// Each note stands at its stream's first packet, and as the streams take turns these are packets 0
// and 1.
std::vector<Expected> NoIndex() {
    return {{Severity::Note, Packet(0), "No index chunk of stream 0 was found"},
            {Severity::Note, Packet(1), "No index chunk of stream 1 was found"}};
}

// Strings groups of findings together in the order given, which has to be the order in which the
// scan reports them.
std::vector<Expected> Join(std::initializer_list<std::vector<Expected>> parts) {
    std::vector<Expected> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<ScanCase>& ScanCases() {
    using rmwriter::GetU32;
    using rmwriter::PutU16;
    using rmwriter::PutU32;
    using rmwriter::PutU8;
    // The offsets and sizes in the phrases follow from 32-byte packets. A cut at packet 5 leaves 3
    // x 32 = 96 bytes of the data chunk missing. A data size 10 too small leaves 22 bytes of
    // packet 7 inside the chunk. A length of 96 in packet 3 covers packets 4 and 5 as well, so
    // their index records point 32 and 64 bytes into it.
    static const std::vector<ScanCase> cases = {
        {"Sound", nullptr, nullptr, {}, 8, 8},
        {"SoundVersion1Headers", [](rmwriter::FileRecipe& s) { s.packetObjectVersion = 1; }, nullptr, {}, 8, 8},
        {"FFmpegSizeAndTail",
         [](rmwriter::FileRecipe& s) {
             // With no index, this tail of 8 zeros directly follows the packets. The size field is
             // then raised by 18, so it reaches 10 bytes past the end of the file, and the scan
             // answers with a note instead of an error.
             s.writeIndex = false;
             s.trailer = std::string(8, '\0');
         },
         [](std::string& b, const Layout& l) { PutU32(b, l.DataSizeField(), GetU32(b, l.DataSizeField()) + 18); },
         Join({{{Severity::Note, PacketsEnd, "FFmpeg writes every file this way"}}, NoIndex()}), 8, 8},
        {"FFmpegSizeAndTailThenATag",
         [](rmwriter::FileRecipe& s) {
             // The same 8 zeros, but now 128 more bytes follow them, so the size raised by 18 ends
             // 10 bytes into the tag instead of past the end of the file. It is still to be a
             // note.
             s.writeIndex = false;
             s.trailer = std::string(8, '\0') + "TAG" + std::string(125, 'x');
         },
         [](std::string& b, const Layout& l) { PutU32(b, l.DataSizeField(), GetU32(b, l.DataSizeField()) + 18); },
         Join({{{Severity::Note, PacketsEnd, "and the 8 bytes after the last packet are zeros"}}, NoIndex()}), 8, 8},
        {"CutInsidePacket", nullptr, [](std::string& b, const Layout& l) { Truncate(b, l.packetOffsets[5] + 20); },
         Join({{{Severity::Error, Packet(5), "past the end of the file"},
                {Severity::Note, Packet(5), "No packet could be found in the 20 bytes"}},
               Counts("5"),
               IndexCutOff(),
               NoIndex()}),
         5, 5},
        {"Version1HeaderCutByTheEnd", [](rmwriter::FileRecipe& s) { s.packetObjectVersion = 1; },
         [](std::string& b, const Layout& l) { Truncate(b, l.packetOffsets[7] + 12); },
         Join({{{Severity::Error, Packet(7), "The file ends 12 bytes into a packet header: it is cut short."}},
               Counts("7"),
               IndexCutOff(),
               NoIndex()}),
         7, 7},
        {"CutBetweenPackets", nullptr, [](std::string& b, const Layout& l) { Truncate(b, l.packetOffsets[5]); },
         Join({{{Severity::Error, Packet(5), "The file ends here, 96 bytes before the end of its data chunk"}},
               Counts("5"),
               IndexCutOff(),
               NoIndex()}),
         5, 5},
        {"ZerosFromInsideAPacket", nullptr,
         [](std::string& b, const Layout& l) {
             // Starts 16 bytes into packet 5, behind its 12-byte header, so that packet is still
             // listed but not kept: 6 found, 5 kept. The zeros run for 16 + 2 x 32 = 80 bytes.
             // Packets 6 and 7 are gone, which leaves the last record of each stream pointing at
             // nothing.
             for (std::uint64_t i = l.packetOffsets[5] + 16; i < l.packetsEnd; ++i) b[i] = '\0';
         },
         Join({{{Severity::Error, At(Packet(5), 16), "80 bytes of zeros from here, inside the packet at offset"}},
               Counts("6"),
               {{Severity::Error, Record(0, 3), "where the scan found no packet"},
                {Severity::Error, Record(1, 3), "where the scan found no packet"}}}),
         6, 5},
        {"0xFFToTheEnd", nullptr,
         [](std::string& b, const Layout& l) {
             // Runs to the end of the file and not just of the packets, so the index chunks are
             // overwritten too. Packets 6 and 7 make the 64 bytes in the first finding, and the
             // lost index brings the rest.
             for (std::uint64_t i = l.packetOffsets[6]; i < b.size(); ++i) b[i] = '\xFF';
         },
         Join({{{Severity::Error, Packet(6), "64 bytes of 0xFF from here where packets should go on, up to the end"}},
               Counts("6"),
               {{Severity::Error, FirstIndexChunk, "nor close by: its records cannot be read"}},
               NoIndex()}),
         6, 6},
        // A length that swallows whole packets and lands on the start of the
        // next cannot be told from the packets alone: the counts and the
        // index records into the long packet give it away.
        {"LengthSwallowsTwoPacketsExactly", nullptr,
         [](std::string& b, const Layout& l) { PutU16(b, l.PacketLengthField(3), 96); },
         Join({Counts("6"),
               {{Severity::Error, Record(0, 2), "points 32 bytes into the packet at offset"},
                {Severity::Error, Record(1, 2), "points 64 bytes into the packet at offset"}}}),
         6, 6},
        {"LengthRunsIntoAnotherPacket",
         nullptr,
         [](std::string& b, const Layout& l) { PutU16(b, l.PacketLengthField(3), 40); },
         {{Severity::Error, Packet(3), "whole packets start again at offset"}},
         8,
         7},
        {"LengthTooShort",
         nullptr,
         [](std::string& b, const Layout& l) { PutU16(b, l.PacketLengthField(3), 16); },
         {{Severity::Error, At(Packet(3), 16), "its object version is 17219"},
          {Severity::Note, Packet(4), "Packets go on here, 16 bytes after the damage"}},
         8,
         7},
        {"VersionNeitherZeroNorOne", nullptr,
         [](std::string& b, const Layout& l) { PutU16(b, l.PacketVersionField(3), 2); },
         Join({{{Severity::Error, Packet(3), "its object version is 2 (only 0 and 1 exist)"},
                {Severity::Note, Packet(4), "Packets go on here, 32 bytes after the damage"}},
               Counts("7"),
               {{Severity::Error, Record(1, 1), "where the scan found no packet"}}}),
         7, 7},
        {"LengthBelowHeader", nullptr, [](std::string& b, const Layout& l) { PutU16(b, l.PacketLengthField(3), 4); },
         Join({{{Severity::Error, Packet(3), "less than its own 12-byte header"},
                {Severity::Note, Packet(4), "Packets go on here, 32 bytes after the damage"}},
               Counts("7"),
               {{Severity::Error, Record(1, 1), "where the scan found no packet"}}}),
         7, 7},
        {"UnannouncedStream",
         nullptr,
         [](std::string& b, const Layout& l) { PutU16(b, l.PacketStreamField(3), 9); },
         {{Severity::Error, Packet(3), "stream 9, which no media properties header announces"},
          {Severity::Error, Record(1, 1), "points at a packet of stream 9"}},
         8,
         7},
        {"PacketPastDataChunk", nullptr,
         [](std::string& b, const Layout& l) { PutU32(b, l.DataSizeField(), GetU32(b, l.DataSizeField()) - 10); },
         Join({{{Severity::Error, Packet(7), "past the end of the data chunk"},
                {Severity::Note, Packet(7), "No packet could be found in the 22 bytes"}},
               Counts("7"),
               {{Severity::Error, Record(1, 3), "where the scan found no packet"}}}),
         7, 7},
        {"DataSizeOvershoots",
         nullptr,
         [](std::string& b, const Layout& l) { PutU32(b, l.DataSizeField(), GetU32(b, l.DataSizeField()) + 40); },
         {{Severity::Error, PacketsEnd,
           "The data chunk's size counts 40 bytes more than its packets take: a chunk tagged INDX starts here"}},
         8,
         8},
        {"DataCountWrong",
         nullptr,
         [](std::string& b, const Layout& l) { PutU32(b, l.DataPacketCountField(), 9); },
         {{Severity::Error, DataChunk, "The data chunk header counts 9 packets; the scan found 8."}},
         8,
         8},
        {"PropertiesCountWrong",
         nullptr,
         [](std::string& b, const Layout& l) { PutU32(b, l.PropertiesPacketCountField(), 3); },
         {{Severity::Error, PropChunk, "The properties header counts 3 packets; the scan found 8."}},
         8,
         8},
        {"RecordInsideAPacket",
         nullptr,
         [](std::string& b, const Layout& l) {
             // Record 1 of stream 0 should point at packet 2. Once it is off by a byte, that
             // keyframe has no record of its own, so one change brings two findings: the error at
             // the record and the note at the packet.
             PutU32(b, l.PacketOffsetField(0, 1), GetU32(b, l.PacketOffsetField(0, 1)) + 1);
         },
         {{Severity::Error, Record(0, 1), "points 1 byte into the packet at offset"},
          {Severity::Note, Packet(2), "1 of the 4 keyframes of stream 0 are not in its index"}},
         8,
         8},
        {"RecordOfAnotherStream",
         nullptr,
         [](std::string& b, const Layout& l) { PutU32(b, l.PacketOffsetField(0, 1), l.packetOffsets[3]); },
         {{Severity::Error, Record(0, 1), "The index record of stream 0 points at a packet of stream 1"},
          {Severity::Note, Packet(2), "1 of the 4 keyframes of stream 0 are not in its index"}},
         8,
         8},
        {"RecordTimestampWrong",
         nullptr,
         [](std::string& b, const Layout& l) { PutU32(b, l.RecordTimestampField(1, 2), 999); },
         {{Severity::Error, Record(1, 2), "gives timestamp 999 ms; the packet it points at"},
          {Severity::Note, Packet(5), "1 of the 4 keyframes of stream 1 are not in its index"}},
         8,
         8},
        {"RecordsAfterOneTheCheckStoppedAt",
         nullptr,
         [](std::string& b, const Layout& l) {
             PutU16(b, l.recordOffsets[0][1], 5);  // the check stops at this record's version
             // Shows that the scan reads on past the record where the check stopped. Just this
             // record, which should point at packet 4, is reported, and a single keyframe counts
             // as missing: packet 2, whose record has the odd version, still counts as indexed.
             PutU32(b, l.PacketOffsetField(0, 2), GetU32(b, l.PacketOffsetField(0, 2)) + 2);
         },
         {{Severity::Error, Record(0, 2), "points 2 bytes into the packet at offset"},
          {Severity::Note, Packet(4), "1 of the 4 keyframes of stream 0 are not in its index"}},
         8,
         8},
        {"KeyframeLeftOutOfTheIndex",
         [](rmwriter::FileRecipe& s) { s.keyframeEvery = 2; },
         [](std::string& b, const Layout& l) { PutU8(b, l.PacketFlagsField(3), 0x02); },
         {{Severity::Note, Packet(3), "1 of the 1 keyframes of stream 1 are not in its index"}},
         8,
         8},
    };
    return cases;
}

// What the check and the scan said of the same file; the repair needs both.
struct Scanned {
    CheckOutcome outcome;
    PacketScan scan;
};

// Runs the check before the scan, as the tests here do throughout. If the file cannot be scanned,
// the test is marked as failed and the scan stays empty. EXPECT is used because ASSERT returns
// without a value and so cannot stand in a function that returns one.
Scanned CheckAndScan(Checker& checker) {
    Scanned result;
    result.outcome = RunCheck(checker.file);
    EXPECT_TRUE(CanScanPackets(checker.file));
    if (CanScanPackets(checker.file)) result.scan = ScanPackets(checker.file);
    return result;
}

// Collects the copy in memory. Write hands its output over in pieces, which are appended as they
// come, so the string is the file as it would lie on disk. The scan must be the one made of this
// same file.
std::string Repaired(const RMFile& file, const PacketScan& scan) {
    std::string copy;
    RepairedCopy(file, scan).Write([&](const std::uint8_t* bytes, std::size_t count) {
        copy.append(reinterpret_cast<const char*>(bytes), count);
    });
    return copy;
}

// The file of a case: two streams, shaped and damaged as the case says.
std::string Damaged(const ScanCase& c, Layout& layout) {
    // The order matters: the shape must change the recipe before Build, and the damage needs the
    // offsets that Build fills in. The layout is not changed by the damage, so it goes on telling
    // where things lay in the intact file, even past a cut.
    rmwriter::FileRecipe recipe = TwoStreams();
    if (c.shape) c.shape(recipe);
    std::string bytes = rmwriter::Build(recipe, &layout);
    if (c.damage) c.damage(bytes, layout);
    return bytes;
}

// Runs each test below once for each row of the table.
class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, FindsWhatIsDamagedAndWhere) {
    const ScanCase& c = GetParam();
    Layout layout;
    const std::string bytes = Damaged(c, layout);

    Checker checker(bytes);
    const Scanned scanned = CheckAndScan(checker);
    const std::vector<Finding>& found = scanned.scan.findings;
    // Must end the test on a mismatch, since the loop below uses one index for both lists. The
    // lambda runs only on failure and lists what the scan did find, which is what one needs to
    // correct a row.
    ASSERT_EQ(found.size(), c.findings.size()) << [&] {
        std::string all;
        for (const Finding& f : found) all += std::to_string(f.offset) + " " + f.text + "\n";
        return all;
    }();
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(found[i].text);
        EXPECT_EQ(found[i].severity, c.findings[i].severity);
        // Findings hold signed offsets and the layout unsigned ones, hence the cast.
        EXPECT_EQ(found[i].offset, static_cast<std::int64_t>(c.findings[i].offset(layout)));
        EXPECT_NE(found[i].text.find(c.findings[i].phrase), std::string::npos);
    }
    EXPECT_EQ(scanned.scan.packets.size(), c.found);
}

TEST_P(ScanTest, RepairedCopyChecksOutAndKeepsEveryIntactPacket) {
    const ScanCase& c = GetParam();
    Layout layout;
    const std::string bytes = Damaged(c, layout);

    Checker checker(bytes);
    const Scanned original = CheckAndScan(checker);
    // No refusal means that a copy may be written, so this is asked before Repaired is called.
    ASSERT_EQ(RepairedCopy::Refusal(original.outcome, checker.file, &original.scan), std::nullopt);
    const std::string copy = Repaired(checker.file, original.scan);

    // The copy goes through the same check and scan as any other file, instead of being compared
    // with an expected one.
    Checker again(copy);
    const Scanned repaired = CheckAndScan(again);
    EXPECT_EQ(repaired.outcome.verdict, Verdict::Ok) << repaired.outcome.message;
    // Notes count as failures here too. A file that came without an index must therefore get one
    // in its copy, or the notes of NoIndex would turn up again.
    for (const Finding& f : repaired.scan.findings) ADD_FAILURE() << f.offset << ": " << f.text;

    // The packets kept are those of the original that the scan found intact,
    // byte for byte and in order.
    std::vector<std::string> expected;
    // Takes the packets out of the damaged bytes by the scan's own offsets and lengths, so a
    // packet the repair altered, dropped or moved out of order shows up as a difference.
    for (std::size_t i = 0; i < original.scan.packets.size(); ++i)
        if (original.scan.Keeps(i))
            expected.push_back(bytes.substr(original.scan.packets[i].offset, original.scan.packets[i].length));
    std::vector<std::string> kept;
    for (const ScannedPacket& p : repaired.scan.packets) kept.push_back(copy.substr(p.offset, p.length));
    EXPECT_EQ(kept, expected);
    // The comparison above relies on Keeps for both sides, so it would also hold if Keeps turned
    // away too many packets. The number from the table guards against that.
    EXPECT_EQ(kept.size(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Damage, ScanTest, testing::ValuesIn(ScanCases()),
                         [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(ScanFindings, ARepeatedKindIsListedTenTimesThenCounted) {
    rmwriter::FileRecipe recipe = TwoStreams();
    // 60 packets in turn give each stream 30, all keyframes, so the index of stream 0 has the 30
    // records that are changed below.
    recipe.packetCount = 60;
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // Gives the 30 records the same wrong timestamp, so that one kind of finding comes up 30
    // times: 10 are to be listed and the other 20 summed up in one line.
    for (std::size_t i = 0; i < 30; ++i) rmwriter::PutU32(bytes, layout.RecordTimestampField(0, i), 7);

    Checker checker(bytes);
    const Scanned scanned = CheckAndScan(checker);
    std::size_t listed = 0;
    for (const Finding& f : scanned.scan.findings)
        if (f.text.find("gives timestamp 7 ms") != std::string::npos) ++listed;
    EXPECT_EQ(listed, 10u);
    // Looks for the summary at the start of the text, not just anywhere in it. The position is
    // kept because the finding before it is looked at as well.
    const auto summary = std::find_if(scanned.scan.findings.begin(), scanned.scan.findings.end(),
                                      [](const Finding& f) { return f.text.find("20 more findings") == 0; });
    ASSERT_NE(summary, scanned.scan.findings.end());
    // The summary stands at the first finding it stands for: records 0 to 9 are listed, so that is
    // record 10.
    EXPECT_EQ(summary->offset, static_cast<std::int64_t>(layout.recordOffsets[0][10]));
    // It follows the last one listed.
    EXPECT_NE((summary - 1)->text.find("gives timestamp 7 ms"), std::string::npos);
    EXPECT_EQ((summary - 1)->offset, static_cast<std::int64_t>(layout.recordOffsets[0][9]));
}

TEST(ScanFindings, AHoleInTheMiddleIsCrossedAndWhatFollowsIsScanned) {
    rmwriter::FileRecipe recipe = TwoStreams();
    recipe.packetCount = 20;
    Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // Wipes packets 5 to 8, which are 4 x 32 = 128 bytes. The scan counts 131, because the three
    // zero bytes that begin packet 9 cannot be told from the hole.
    for (std::uint64_t i = layout.packetOffsets[5]; i < layout.packetOffsets[9]; ++i) bytes[i] = '\0';
    // A second kind of damage well behind the hole; finding it shows that the scan really went on
    // reading there.
    rmwriter::PutU16(bytes, layout.PacketStreamField(15), 9);

    Checker checker(bytes);
    const Scanned scanned = CheckAndScan(checker);
    // Asks for a single finding by place and phrase. The whole list is not compared, since the
    // damage brings others as well, such as those about the packet counts.
    const auto has = [&](std::uint64_t offset, const std::string& phrase) {
        return std::any_of(scanned.scan.findings.begin(), scanned.scan.findings.end(), [&](const Finding& f) {
            return f.offset == static_cast<std::int64_t>(offset) && f.text.find(phrase) != std::string::npos;
        });
    };
    // The packet after the hole starts with zero bytes too.
    EXPECT_TRUE(has(layout.packetOffsets[5], "131 bytes of zeros from here where packets should go on."));
    EXPECT_TRUE(has(layout.packetOffsets[9], "Packets go on here"));
    EXPECT_TRUE(has(layout.packetOffsets[15], "stream 9"));
    EXPECT_EQ(scanned.scan.packets.size(), 16u);
    // The copy keeps the packets on both sides of the hole; only the one of
    // a stream nobody announced is left out.
    std::size_t kept = 0;
    // 20 packets less the 4 in the hole are 16 found, and less the one of stream 9 are 15 kept.
    for (std::size_t i = 0; i < scanned.scan.packets.size(); ++i) kept += scanned.scan.Keeps(i) ? 1 : 0;
    EXPECT_EQ(kept, 15u);
}

// Damage that leaves nothing to build a copy from, and the reason to be given for it.
struct RefusalCase {
    const char* name;
    std::function<void(std::string&, const Layout&)> damage;
    RepairRefusal reason;
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NothingIsWrittenForAFileThatCannotBeRepaired) {
    Layout layout;
    std::string bytes = rmwriter::Build(TwoStreams(), &layout);
    GetParam().damage(bytes, layout);
    Checker checker(bytes);
    const CheckOutcome outcome = RunCheck(checker.file);
    // Empty when the file cannot be scanned at all. Refusal then gets a null pointer, so it must
    // be able to answer from the check and the file alone.
    std::optional<PacketScan> scan;
    if (CanScanPackets(checker.file)) scan = ScanPackets(checker.file);
    EXPECT_EQ(RepairedCopy::Refusal(outcome, checker.file, scan ? &*scan : nullptr), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    testing::Values(RefusalCase{"NotRealMedia", [](std::string& b, const Layout&) { rmwriter::PutText(b, 0, ".RMX"); },
                                RepairRefusal::HeadersBroken},
                    RefusalCase{"PropertiesVersion",
                                [](std::string& b, const Layout& l) { rmwriter::PutU16(b, l.propOffset + 8, 3); },
                                RepairRefusal::HeadersBroken},
                    RefusalCase{"NoDataChunk",
                                [](std::string& b, const Layout& l) { rmwriter::PutText(b, l.dataOffset, "JUNK"); },
                                RepairRefusal::NoDataChunk},
                    RefusalCase{"NoWholePacket",
                                [](std::string& b, const Layout& l) {
                                    // The headers stay as they were built and just the packets are
                                    // wiped, so the reason has to come from the scan finding none,
                                    // not from the headers.
                                    for (std::uint64_t i = l.packetOffsets[0]; i < l.packetsEnd; ++i) b[i] = '\0';
                                },
                                RepairRefusal::NothingToKeep}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Holding a long index against the packets takes a while after the walk,
// and a cancel given then ends the scan there, with every packet listed.
TEST(PacketScanCancel, IsHeardWhileTheIndexIsHeldAgainstThePackets) {
    // The reports that come once every packet is read: the walk's last, the
    // index check's asks, one every 65,536 records, and the scan's own last.
    const auto asksAtTheEnd = [](bool indexed) {
        // Built once with and once without an index, so that the difference in asks is down to the
        // index check alone.
        rmwriter::FileRecipe recipe;
        recipe.packetCount = 150'000;  // every packet a keyframe
        recipe.writeIndex = indexed;
        const std::string bytes = rmwriter::Build(recipe);
        Checker checker(bytes);
        RunCheck(checker.file);
        std::size_t asks = 0;
        ScanPackets(checker.file, [&](std::uint64_t done, std::uint64_t total) {
            // Before the last packet is read, done is below total, so those reports are not
            // counted. Returning true lets the scan go on.
            if (done == total) ++asks;
            return true;
        });
        return asks;
    };
    const std::size_t withIndex = asksAtTheEnd(true);
    // The 150,000 records hold two full runs of 65,536, which make 131,072, so the index check
    // asks twice.
    EXPECT_EQ(withIndex - asksAtTheEnd(false), 2u);

    rmwriter::FileRecipe recipe;
    recipe.packetCount = 150'000;
    const std::string bytes = rmwriter::Build(recipe);
    Checker checker(bytes);
    RunCheck(checker.file);
    // No at the index check's last ask.
    std::size_t asks = 0;
    // Counts asks at the end only, as above, and says no at the last but one. With four of them,
    // ++asks < 3 holds for the walk's last and the index check's first, and fails at the index
    // check's second; the fourth would be the scan's own.
    const PacketScan scan = ScanPackets(
        checker.file, [&](std::uint64_t done, std::uint64_t total) { return done != total || ++asks < withIndex - 1; });
    EXPECT_TRUE(scan.cancelled);
    // The walk was over before the cancel came, so its list must be complete.
    EXPECT_EQ(scan.packets.size(), recipe.packetCount);
}

}  // namespace
