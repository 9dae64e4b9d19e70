// The real FFmpeg files reshaped into the legal shapes that commercial
// producers wrote (chained data chunks, one data chunk per stream with a
// logical stream, a live capture, metadata after the data) and damaged copies
// of them: what vornix-check --deep says of each, and whether --repair keeps
// every intact packet in a copy that FFmpeg and GStreamer read. The files are
// taken apart and put together by the tests' own reshaper, so what the
// program reads is checked against a reading it had no part in.

#include "CliRunner.h"
#include "RealFileShapes.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using clitest::RunChecker;
using clitest::RunProgram;
using nlohmann::json;
using realshapes::Packet;
using realshapes::RealFile;
using realshapes::Shape;
using testfiles::ReadWhole;
using testfiles::TempFolder;
using testfiles::WriteWhole;

namespace {

// Where the scan's first error belongs in a damaged file.
struct ErrorWindow {
    std::size_t from = 0;
    std::size_t to = 0;
};

using Damage = std::function<ErrorWindow(std::string& bytes, const RealFile& file)>;

// 4 KiB of zeros 47 % into a data chunk's packets, with whole packets after
// it. The first error belongs to the first zero byte of the run, which may
// begin a little before the block where the media ends in zeros.
Damage ZeroBlockInChunk(std::size_t chunk) {
    return [chunk](std::string& bytes, const RealFile& file) {
        const realshapes::DataChunk& data = file.data.at(chunk);
        const std::size_t start = data.packets.front().offset;
        const std::size_t from = start + (data.packetsEnd - start) * 47 / 100;
        const std::size_t to = from + 4096;
        EXPECT_LT(to + 1000, data.packetsEnd) << "whole packets follow the block";
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                  '\0');
        std::size_t firstZero = from;
        while (firstZero > start && bytes[firstZero - 1] == '\0') --firstZero;
        return ErrorWindow{firstZero, to};
    };
}

ErrorWindow CutInHalf(std::string& bytes, const RealFile& file) {
    bytes.resize(bytes.size() / 2);
    return ErrorWindow{file.data.front().offset, bytes.size() + 1};
}

// The second data chunk names the first as its next, or a place past the
// end of the file: nothing is lost, the chain's end is.
ErrorWindow ChainLoopsBack(std::string& bytes, const RealFile& file) {
    const std::size_t second = file.data.at(1).offset;
    realshapes::PutU32(bytes, second + 14, static_cast<std::uint32_t>(file.data.front().offset));
    return ErrorWindow{second, second + 18};
}

ErrorWindow ChainLeavesTheFile(std::string& bytes, const RealFile& file) {
    const std::size_t second = file.data.at(1).offset;
    realshapes::PutU32(bytes, second + 14, static_cast<std::uint32_t>(bytes.size() + 1000));
    return ErrorWindow{second, second + 18};
}

enum Judges : unsigned { FFprobe = 1, GStreamer = 2, Both = FFprobe | GStreamer };

// The parts of a case whose test waits for a fix of the program.
enum class Part { Scan, LossReport, Packets, Duration, FFprobe, GStreamer };

struct Pending {
    Part part;
    const char* what;  // what the program gets wrong
};

struct ShapeCase {
    const char* name;
    Shape shape;
    Damage damage;  // none for a sound file
    const char* status;
    // The finding codes: exactly these for a sound file, at least these for
    // a damaged one.
    std::set<std::string> codes;
    // The tools that read the sound reshaped file without a complaint, and
    // so judge the repaired copy.
    unsigned judges = Both;
    std::vector<Pending> pending = {};
};

// Notes: where there is no index, and where the index, as producers write
// them, leaves out keyframes within a second of one it lists.
const std::set<std::string> Unindexed = {"keyframes-not-indexed"};
const std::set<std::string> LiveNotes = {"keyframes-not-indexed", "sizes-not-recorded", "data-count",
                                         "properties-count"};
const std::set<std::string> Hole = {"zero-fill", "packets-resume"};

// FFmpeg reads a data chunk header met after packets as a packet ("DATA tag
// in middle of chunk"): ffprobe does not get that far into the files with
// two or three chunks, but it must to reach the audio in the chunk after the
// video, so it is no judge of the multi-rate shape.
const std::vector<ShapeCase>& Cases() {
    // Commercial producers wrote an index; FFmpeg writes none. The damaged
    // files play the recording ten times over: long enough that a copy
    // stating the durations it had before is found out.
    const Shape multiRate{.chunkPerStream = true, .logicalFileInfo = true, .index = true};
    const Shape longOne{.rounds = 10};
    const Shape longTwo{.rounds = 10, .pieces = 2, .index = true};
    const Shape longMultiRate{.rounds = 10, .chunkPerStream = true, .logicalFileInfo = true, .index = true};
    const Shape longLive{.rounds = 10, .live = true};
    const Shape longWithMetadata{.rounds = 10, .index = true, .trailingMetadata = true};
    static const std::vector<ShapeCase> cases = {
        {"AsFFmpegWroteIt", Shape{}, nullptr, "index-missing", Unindexed},
        {"TwoDataChunks", Shape{.pieces = 2, .index = true}, nullptr, "intact", Unindexed},
        {"ThreeDataChunks", Shape{.pieces = 3, .index = true}, nullptr, "intact", Unindexed},
        {"ThreeDataChunksNoIndex", Shape{.pieces = 3}, nullptr, "index-missing", Unindexed},
        {"MultiRate", multiRate, nullptr, "intact", Unindexed, GStreamer},
        {"LiveCapture", Shape{.live = true}, nullptr, "index-missing", LiveNotes},
        {"MetadataAfterIndex", Shape{.index = true, .trailingMetadata = true}, nullptr, "intact", Unindexed},
        {"MetadataAfterData", Shape{.trailingMetadata = true}, nullptr, "index-missing", Unindexed},
        {"ZeroBlockAt47Percent", longOne, ZeroBlockInChunk(0), "damaged", Hole},
        {"ZeroBlockInSecondChunk", longTwo, ZeroBlockInChunk(1), "damaged", Hole},
        {"ZeroBlockInAudioOfMultiRate", longMultiRate, ZeroBlockInChunk(1), "damaged", Hole, GStreamer},
        {"ZeroBlockInLiveCapture", longLive, ZeroBlockInChunk(0), "damaged", Hole},
        {"ZeroBlockBeforeMetadata", longWithMetadata, ZeroBlockInChunk(0), "damaged", Hole},
        // The cut may leave a packet's start or only part of its header.
        {"CutInHalf", longOne, CutInHalf, "damaged", {}},
        {"TwoChunksCutInHalf", longTwo, CutInHalf, "damaged", {}},
        // The media is whole, and a repair loses nothing.
        {"DataChainLoops", longTwo, ChainLoopsBack, "index-missing", {"data-chain-loop"}},
        // Whether chunks past the end were lost is not known.
        {"DataChainLeavesTheFile", longTwo, ChainLeavesTheFile, "damaged", {"data-chain-outside"}},
    };
    return cases;
}

std::string FixtureName(const std::string& file) {
    std::string name = file.substr(0, file.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class ShapeJudgeTest : public testing::TestWithParam<std::tuple<const char*, std::size_t>> {
protected:
    void SetUp() override {
        const std::string fixture = ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + std::get<0>(GetParam()));
        ASSERT_FALSE(fixture.empty());
        const realshapes::Reshaped reshaped = realshapes::Reshape(realshapes::Parse(fixture), Case().shape);
        shaped = realshapes::Parse(reshaped.bytes);
        trailer = reshaped.trailer;
        logicalStream = reshaped.logicalStream;
        bytes = reshaped.bytes;
        if (Case().damage) errorWindow = Case().damage(bytes, shaped);
        path = folder.Path("shaped.rm");
        copyPath = folder.Path("repaired.rm");
        WriteWhole(path, bytes);
    }

    const ShapeCase& Case() const { return Cases().at(std::get<1>(GetParam())); }
    bool Damaged() const { return static_cast<bool>(Case().damage); }

    const char* PendingFix(Part part) const {
        for (const Pending& pending : Case().pending)
            if (pending.part == part) return pending.what;
        return nullptr;
    }

    // Whether the damage left the packet as it was (zeros written over zeros
    // change nothing).
    bool Intact(const Packet& packet) const {
        return packet.offset + packet.bytes.size() <= bytes.size() &&
               bytes.compare(packet.offset, packet.bytes.size(), packet.bytes) == 0;
    }

    // The packets of the reshaped file that the damage left whole, in order,
    // and those of one stream.
    std::vector<Packet> IntactPackets(const std::vector<Packet>& packets) const {
        std::vector<Packet> intact;
        std::copy_if(packets.begin(), packets.end(), std::back_inserter(intact),
                     [this](const Packet& p) { return Intact(p); });
        return intact;
    }

    // Repairs the file into the copy; false (with a failure) when that fails.
    bool Repair() {
        const auto run = RunChecker({"--json", "--repair", copyPath, path});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        repairLine = run.out.empty() ? json() : json::parse(run.out);
        return run.status == 0;
    }

    // Why the tool is no judge of this case; empty when it is one.
    std::string NoJudge(Judges judge, const char* program) const {
        if ((Case().judges & judge) == 0) return std::string(program) + " does not read this shape cleanly";
        if (RunProgram(program, {"--version"}).status == 127)
            return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
        return "";
    }

    TempFolder folder;
    RealFile shaped;  // as reshaped, before any damage
    std::string trailer;
    std::optional<std::uint16_t> logicalStream;
    std::string bytes;  // as damaged
    ErrorWindow errorWindow;
    std::string path;
    std::string copyPath;
    json repairLine;
};

json DeepScan(const std::string& file) {
    const auto run = RunChecker({"--json", "--deep", file});
    return json::parse(run.out);
}

std::vector<json> Errors(const json& line) {
    std::vector<json> errors;
    for (const json& finding : line["findings"])
        if (finding["severity"] == "error") errors.push_back(finding);
    return errors;
}

std::vector<Packet> OfStream(const std::vector<Packet>& packets, std::uint16_t stream) {
    std::vector<Packet> of;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(of),
                 [stream](const Packet& p) { return p.stream == stream; });
    return of;
}

std::string Describe(const std::vector<Packet>& packets, std::vector<Packet>::const_iterator packet) {
    if (packet == packets.end()) return "none";
    return "stream " + std::to_string(packet->stream) + " at " + std::to_string(packet->timestamp) + " ms, " +
           std::to_string(packet->bytes.size()) + " bytes, from offset " + std::to_string(packet->offset);
}

std::uint32_t LastTimestamp(const std::vector<Packet>& packets) {
    std::uint32_t last = 0;
    for (const Packet& packet : packets) last = std::max(last, packet.timestamp);
    return last;
}

// A duration the copy states for packets `kept` out of `before`, where the
// original stated `was`: unchanged when nothing was lost and it was known;
// else (data lost, or 0: not recorded) from the last packet's time to a
// second after it.
void ExpectDurationFollows(const std::string& what, std::uint32_t stated, std::uint32_t was,
                           const std::vector<Packet>& before, const std::vector<Packet>& kept) {
    if (kept.size() == before.size() && was != 0) {
        EXPECT_EQ(stated, was) << what;
        return;
    }
    const std::uint32_t last = LastTimestamp(kept);
    EXPECT_GE(stated, last) << what << ": the last packet is at " << last << " ms";
    EXPECT_LE(stated, last + 1000) << what << ": the last packet is at " << last << " ms";
}

// An index chunk for every stream with packets and none for a logical
// stream, chained; each record names a keyframe of its stream by offset,
// time and number.
void ExpectIndexPointsAtKeyframes(const RealFile& file, std::optional<std::uint16_t> logicalStream) {
    const std::vector<Packet> packets = file.Packets();
    std::set<std::uint16_t> withPackets;
    for (const Packet& packet : packets) withPackets.insert(packet.stream);
    std::set<std::uint16_t> indexed;
    for (const realshapes::IndexChunk& index : file.indexes) {
        indexed.insert(index.stream);
        EXPECT_NE(std::optional<std::uint16_t>(index.stream), logicalStream) << "index chunk at " << index.offset;
        for (const realshapes::IndexRecord& record : index.records) {
            const auto packet = std::find_if(packets.begin(), packets.end(),
                                             [&](const Packet& p) { return p.offset == record.offset; });
            ASSERT_NE(packet, packets.end()) << "a record of stream " << index.stream << " names " << record.offset;
            EXPECT_EQ(packet->stream, index.stream) << "packet at " << record.offset;
            EXPECT_EQ(packet->timestamp, record.timestamp) << "packet at " << record.offset;
            EXPECT_EQ(record.packet, packet - packets.begin()) << "packet at " << record.offset;
            EXPECT_TRUE(packet->Keyframe()) << "packet at " << record.offset << " is no keyframe";
        }
    }
    EXPECT_EQ(indexed, withPackets);
    EXPECT_TRUE(file.IndexChainedInFileOrder());
}

TEST_P(ShapeJudgeTest, DeepScanNamesTheShapeOrItsDamage) {
    if (const char* what = PendingFix(Part::Scan)) GTEST_SKIP() << "pending: " << what;
    const json line = DeepScan(path);
    EXPECT_EQ(line["status"], Case().status) << line.dump(2);
    std::set<std::string> codes;
    for (const json& finding : line["findings"]) codes.insert(finding["code"].get<std::string>());
    const std::vector<json> errors = Errors(line);
    if (!Damaged()) {
        EXPECT_EQ(codes, Case().codes) << line.dump(2);
        EXPECT_TRUE(errors.empty()) << line.dump(2);
        return;
    }
    for (const std::string& code : Case().codes) EXPECT_TRUE(codes.count(code)) << code << "\n" << line.dump(2);
    ASSERT_FALSE(errors.empty()) << line.dump(2);
    const std::size_t offset = errors.front()["offset"].get<std::size_t>();
    EXPECT_GE(offset, errorWindow.from) << line.dump(2);
    EXPECT_LT(offset, errorWindow.to) << line.dump(2);
}

TEST_P(ShapeJudgeTest, DamageCountsEveryLostPacket) {
    if (const char* what = PendingFix(Part::LossReport)) GTEST_SKIP() << "pending: " << what;
    const json line = DeepScan(path);
    std::size_t lostBytes = 0;
    for (const Packet& packet : shaped.Packets())
        if (!Intact(packet)) lostBytes += packet.bytes.size();
    if (line["status"] != "damaged") {
        EXPECT_EQ(lostBytes, 0u) << line.dump(2);
        EXPECT_TRUE(line["damage"].is_null()) << line.dump(2);
        return;
    }
    EXPECT_GE(line["damage"]["bytes"].get<std::size_t>(), lostBytes) << line["damage"].dump(2);
}

TEST_P(ShapeJudgeTest, RepairKeepsEveryIntactPacketInItsChunk) {
    if (const char* what = PendingFix(Part::Packets)) GTEST_SKIP() << "pending: " << what;
    ASSERT_TRUE(Repair());
    const json again = DeepScan(copyPath);
    EXPECT_EQ(again["status"], "intact") << again.dump(2);
    EXPECT_TRUE(Errors(again).empty()) << again.dump(2);

    const std::string copyBytes = ReadWhole(copyPath);
    const RealFile copy = realshapes::Parse(copyBytes);
    // Every data chunk that still holds a whole packet.
    std::vector<std::vector<Packet>> intactChunks;
    for (const realshapes::DataChunk& chunk : shaped.data)
        if (auto intact = IntactPackets(chunk.packets); !intact.empty()) intactChunks.push_back(std::move(intact));
    ASSERT_EQ(copy.data.size(), intactChunks.size()) << "the copy keeps the data chunks";
    EXPECT_TRUE(copy.ChainedInFileOrder());
    for (std::size_t chunk = 0; chunk < copy.data.size(); ++chunk) {
        const std::vector<Packet>& kept = copy.data[chunk].packets;
        const std::vector<Packet>& intact = intactChunks[chunk];
        const auto differ = std::mismatch(kept.begin(), kept.end(), intact.begin(), intact.end(),
                                          [](const Packet& a, const Packet& b) { return a.bytes == b.bytes; });
        EXPECT_TRUE(differ.first == kept.end() && differ.second == intact.end())
            << "data chunk " << chunk << " of the copy keeps " << kept.size() << " packets, " << intact.size()
            << " were intact; the first that differs is packet " << differ.first - kept.begin() << ": "
            << Describe(kept, differ.first) << " in the copy, " << Describe(intact, differ.second)
            << " in the file repaired\n"
            << repairLine.dump(2);
        EXPECT_EQ(copy.data[chunk].count, kept.size()) << "data chunk " << chunk;
        EXPECT_EQ(copy.data[chunk].size, copy.data[chunk].packetsEnd - copy.data[chunk].offset)
            << "data chunk " << chunk;
    }
    EXPECT_EQ(copy.PacketCount(), copy.Packets().size());
    EXPECT_EQ(repairLine["repair"]["kept"]["packets"], copy.Packets().size()) << repairLine.dump(2);

    EXPECT_EQ(copy.Streams(), shaped.Streams());
    EXPECT_EQ(copy.StreamCount(), shaped.StreamCount());
    ExpectIndexPointsAtKeyframes(copy, logicalStream);
    if (logicalStream) {
        EXPECT_EQ(copy.MimeType(*logicalStream), "logical-fileinfo");
    }
    if (!trailer.empty()) {
        ASSERT_GE(copyBytes.size(), trailer.size());
        EXPECT_EQ(copyBytes.substr(copyBytes.size() - trailer.size()), trailer);
    }
}

TEST_P(ShapeJudgeTest, RepairedCopyStatesItsDurations) {
    if (const char* what = PendingFix(Part::Duration)) GTEST_SKIP() << "pending: " << what;
    ASSERT_TRUE(Repair());
    const RealFile copy = realshapes::Parse(ReadWhole(copyPath));
    const std::vector<Packet> before = shaped.Packets();
    const std::vector<Packet> kept = IntactPackets(before);
    ASSERT_FALSE(kept.empty());
    ExpectDurationFollows("PROP", copy.Duration(), shaped.Duration(), before, kept);
    for (std::uint16_t stream : shaped.Streams()) {
        if (OfStream(before, stream).empty()) continue;  // a logical stream
        ExpectDurationFollows("stream " + std::to_string(stream), copy.StreamDuration(stream),
                              shaped.StreamDuration(stream), OfStream(before, stream), OfStream(kept, stream));
    }
}

// Each tool first reads the reshaped file, where it is sound, to show the
// shape is one it takes; then the repaired copy.
TEST_P(ShapeJudgeTest, RepairedCopyIsCleanForFFprobe) {
    if (const std::string why = NoJudge(FFprobe, "ffprobe"); !why.empty()) GTEST_SKIP() << why;
    if (const char* what = PendingFix(Part::FFprobe)) GTEST_SKIP() << "pending: " << what;
    if (!Damaged()) {
        const auto probe = RunProgram("ffprobe", {"-v", "error", path});
        ASSERT_EQ(probe.out + probe.err, "") << "the reshaped file itself";
    }
    ASSERT_TRUE(Repair());
    const auto probe = RunProgram("ffprobe", {"-v", "error", copyPath});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out + probe.err, "");
}

TEST_P(ShapeJudgeTest, RepairedCopyIsSeekableForGStreamer) {
    if (const std::string why = NoJudge(GStreamer, "gst-discoverer-1.0"); !why.empty()) GTEST_SKIP() << why;
    if (const char* what = PendingFix(Part::GStreamer)) GTEST_SKIP() << "pending: " << what;
    if (!Damaged()) {
        const auto discover = RunProgram("gst-discoverer-1.0", {path});
        ASSERT_NE(discover.out.find("Seekable: yes"), std::string::npos) << "the reshaped file itself\n"
                                                                         << discover.out;
    }
    ASSERT_TRUE(Repair());
    const auto discover = RunProgram("gst-discoverer-1.0", {copyPath});
    EXPECT_EQ(discover.status, 0) << discover.out << discover.err;
    EXPECT_NE(discover.out.find("Seekable: yes"), std::string::npos) << discover.out;
}

INSTANTIATE_TEST_SUITE_P(FFmpeg, ShapeJudgeTest,
                         testing::Combine(testing::Values("ffmpeg-rv10-real144.rm", "ffmpeg-rv20-ac3.rm"),
                                          testing::Range<std::size_t>(0, Cases().size())),
                         [](const testing::TestParamInfo<ShapeJudgeTest::ParamType>& info) {
                             return FixtureName(std::get<0>(info.param)) + "_" +
                                    Cases().at(std::get<1>(info.param)).name;
                         });

}  // namespace
