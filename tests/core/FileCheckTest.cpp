// The whole check of one file with the deep scan run beside the index
// verification, and gone on from a check run first on its own, against the
// same check on one thread; and the ticks of the damage map.

#include "check/file/FileCheck.h"
#include "check/scan/PacketSearch.h"
#include "check/batch/RecordJson.h"
#include "testing/RAWriter.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using testfiles::ReadWhole;
using testfiles::TempFolder;

struct Shape {
    const char* name;
    std::function<void(rmwriter::FileRecipe&)> recipe;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class ScanAlongside : public ::testing::TestWithParam<Shape> {};

// Everything asked of a file, the repair included.
CheckRequest EverythingAsked(const std::string& copy) {
    CheckRequest request;
    request.info = true;
    request.deep = true;
    request.damageMap = true;
    request.repairTo = copy;
    return request;
}

// What the check reported, as the records of an archive run carry it.
std::string Reported(FileResult result, const std::ostringstream& diagnostics, const std::string& copy) {
    FileRecord record;
    record.result = std::move(result);
    record.result.repair->output.clear();
    return RecordToJson(record, ToolIdentity{"test", "0"}, true, true).dump(1) + diagnostics.str() + ReadWhole(copy);
}

std::string Everything(const std::string& file, const std::string& copy, unsigned threads) {
    CheckRequest request = EverythingAsked(copy);
    request.threads = threads;
    request.threadsFrom = 0;
    std::ostringstream diagnostics;
    return Reported(CheckFile(file, request, diagnostics), diagnostics, copy);
}

// The same, the check run first and everything else gone on from it, as
// the desktop program goes on from its File > Open check.
std::string EverythingAfterTheCheck(const std::string& file, const std::string& copy) {
    std::ostringstream diagnostics;
    CheckRequest check;
    check.keep = true;
    const FileResult checked = CheckFile(file, check, diagnostics);
    return Reported(CheckFile(*checked.checked, EverythingAsked(copy)), diagnostics, copy);
}

std::string Shaped(const Shape& shape, const std::string& file) {
    rmwriter::FileRecipe recipe;
    recipe.streams.push_back(rmwriter::StreamRecipe{});
    recipe.packetCount = 90;
    recipe.dataChunks = 3;
    if (shape.recipe) shape.recipe(recipe);
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    if (shape.damage) shape.damage(bytes, layout);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

TEST_P(ScanAlongside, GoingOnFromTheCheckReportsWhatTheWholeCheckReports) {
    TempFolder folder;
    const std::string file = Shaped(GetParam(), folder.Path("file.rm"));
    EXPECT_EQ(EverythingAfterTheCheck(file, folder.Path("after.rm")), Everything(file, folder.Path("whole.rm"), 1));
}

TEST_P(ScanAlongside, ReportsWhatOneThreadReports) {
    TempFolder folder;
    const std::string file = Shaped(GetParam(), folder.Path("file.rm"));
    const std::string alone = Everything(file, folder.Path("alone.rm"), 1);
    EXPECT_EQ(Everything(file, folder.Path("beside.rm"), 2), alone);
    EXPECT_EQ(Everything(file, folder.Path("three.rm"), 3), alone);
}

INSTANTIATE_TEST_SUITE_P(
    FileCheck, ScanAlongside,
    ::testing::Values(
        Shape{"Sound", nullptr, nullptr}, Shape{"WithoutIndex", [](auto& r) { r.writeIndex = false; }, nullptr},
        Shape{"CutInHalf", nullptr, [](std::string& b, auto&) { b.resize(b.size() / 2); }},
        Shape{"ZerosInTheSecondChunk", nullptr,
              [](std::string& b, const rmwriter::Layout& l) {
                  b.replace(l.packetOffsets[40] + 3, 300, std::string(300, '\0'));
              }},
        Shape{"IndexPointsAtNoPacket", nullptr,
              [](std::string& b, const rmwriter::Layout& l) { rmwriter::PutU32(b, l.PacketOffsetField(0, 3), 7); }},
        // The walk over the headers fails: no scan starts beside the check.
        Shape{"PropertiesBroken", nullptr,
              [](std::string& b, const rmwriter::Layout& l) { rmwriter::PutU16(b, l.propOffset + 8, 3); }}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// A picture has room for DamageMap::MostTicks index ticks: of more records,
// every n-th from the first is drawn, n as small as keeps within that.
TEST(DamageMapTicks, AreEveryRecordOrEveryNthFromTheFirst) {
    struct Case {
        std::uint32_t records;
        std::size_t step;
    };
    const Case cases[] = {{10, 1}, {2000, 1}, {2001, 2}, {4500, 3}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        rmwriter::FileRecipe recipe;
        recipe.packetCount = c.records;  // every packet a keyframe, every keyframe indexed
        recipe.packetPayload = 4;
        rmwriter::Layout layout;
        const std::string file = folder.Path(std::to_string(c.records) + ".rm");
        std::ofstream(file, std::ios::binary) << rmwriter::Build(recipe, &layout);
        CheckRequest request;
        request.deep = true;
        request.damageMap = true;
        std::ostringstream diagnostics;
        const FileResult result = CheckFile(file, request, diagnostics);
        ASSERT_TRUE(result.damageMap);
        std::vector<std::uint64_t> expected;
        for (std::size_t i = 0; i < c.records; i += c.step) expected.push_back(layout.packetOffsets[i]);
        EXPECT_EQ(result.damageMap->indexTargets, expected);
    }
}

// Where the headers are gone, the search for the packets hears the progress
// callback like the scan does: it tells how far it came and stops when told.
TEST(PacketSearchProgress, ReportsItsWayAndStopsWhenTold) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 10000;
    recipe.packetPayload = 4;
    std::string bytes = rmwriter::Build(recipe);
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.find("DATA") + 18), '\0');
    TempFolder folder;
    const std::string file = folder.Path("headless.rm");
    std::ofstream(file, std::ios::binary) << bytes;

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "let run");
        std::size_t reports = 0;
        bool withinFile = true;
        CheckRequest request;
        request.deep = true;
        request.progress = [&](std::uint64_t done, std::uint64_t total) {
            ++reports;
            withinFile = withinFile && done <= total && total == bytes.size();
            return !stop;
        };
        std::ostringstream diagnostics;
        const FileResult result = CheckFile(file, request, diagnostics);
        EXPECT_TRUE(withinFile);
        EXPECT_EQ(result.cancelled, stop);
        if (stop) {
            EXPECT_EQ(reports, 1u);
            EXPECT_FALSE(result.health);
        } else {
            // The run of 10000 packets is followed with a report every few
            // thousand of them.
            EXPECT_GE(reports, 3u);
            ASSERT_TRUE(result.health);
            EXPECT_EQ(result.health->status, HealthStatus::Damaged);
        }
    }
}

// A file without its start counts as RealMedia where its packets end as a
// data chunk's do; a stretch that chains and then runs into other bytes is
// a table in some other file.
struct EndingCase {
    const char* name;
    std::function<void(rmwriter::FileRecipe&)> recipe;
    std::function<void(std::string&)> ending;
    bool counts;
};

class HeadlessEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(HeadlessEnding, DecidesWhetherAFileWithoutTheTagIsRealMedia) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 200;
    recipe.packetPayload = 100;
    recipe.writeIndex = false;
    GetParam().recipe(recipe);
    std::string bytes = rmwriter::Build(recipe);
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.find("DATA") + 18), '\0');
    GetParam().ending(bytes);
    const InputStream stream = InputStream::OverMemory(bytes.data(), bytes.size());
    const FoundPackets found = FindPackets(stream);
    ASSERT_FALSE(found.Empty());
    EXPECT_EQ(FoundEnoughWithoutTag(found, bytes.size()), GetParam().counts);
}

const auto AsWritten = [](rmwriter::FileRecipe&) {};
const auto AsItEnds = [](std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Endings, HeadlessEnding,
    testing::Values(
        EndingCase{"AtTheEndOfTheFile", AsWritten, AsItEnds, true},
        EndingCase{"BeforeTheIndex", [](rmwriter::FileRecipe& r) { r.writeIndex = true; }, AsItEnds, true},
        EndingCase{"BeforeMetadata",
                   [](rmwriter::FileRecipe& r) { r.trailer = std::string("RMMD\0\0\0\x0c\0\0\0\0", 12); }, AsItEnds,
                   true},
        EndingCase{"CutInAPacket", AsWritten, [](std::string& b) { b.resize(b.size() - 50); }, true},
        EndingCase{"BeforeZerosToTheEnd", AsWritten, [](std::string& b) { b.append(5000, '\0'); }, true},
        EndingCase{"Before0xFFToTheEnd", AsWritten, [](std::string& b) { b.append(5000, '\xff'); }, true},
        // Times that stand still, as FFmpeg's audio alone has them.
        EndingCase{"StillTimesAtTheEnd", [](rmwriter::FileRecipe& r) { r.packetInterval = 0; }, AsItEnds, true},
        EndingCase{"BeforeOtherBytes", AsWritten,
                   [](std::string& b) {
                       for (unsigned i = 0; i < 5000; ++i) b += static_cast<char>((i * 2654435761u) >> 13);
                   },
                   false},
        EndingCase{"BeforeZerosThenOtherBytes", AsWritten,
                   [](std::string& b) { b += std::string(100, '\0') + "other bytes, not a chunk"; }, false}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Packets whose times stand still count only as audio does: every one a
// keyframe, the payloads differing at both ends.
TEST(PacketSearch, StillTimesNeedKeyframesAndPayloadsThatDiffer) {
    const struct {
        const char* name;
        std::uint32_t keyframeEvery;
        bool payloadsAlike;
        bool found;
    } cases[] = {
        {"Audio", 1, false, true},
        {"NotEveryOneAKeyframe", 2, false, false},
        {"PayloadsAlike", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rmwriter::FileRecipe recipe;
        recipe.packetCount = 200;
        recipe.packetPayload = 100;
        recipe.packetInterval = 0;
        recipe.keyframeEvery = c.keyframeEvery;
        recipe.writeIndex = false;
        rmwriter::Layout layout;
        std::string bytes = rmwriter::Build(recipe, &layout);
        if (c.payloadsAlike)
            for (const std::uint64_t packet : layout.packetOffsets) bytes.replace(packet + 12, 100, 100, 'x');
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.find("DATA") + 18), '\0');
        const InputStream stream = InputStream::OverMemory(bytes.data(), bytes.size());
        EXPECT_EQ(!FindPackets(stream).Empty(), c.found);
    }
}

// A copy the health asks for, given up on request while it is written:
// nothing of it is left, and the check is cancelled rather than refused.
// Each kind of copy: a repair, a salvage and a mended RealAudio file.
TEST(RepairWhereNeeded, AStoppedCopyLeavesNothingAndIsCancelled) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 40;  // enough for the packet search to trust what it finds
    const std::string sound = rmwriter::Build(recipe);
    const std::string reference = folder.Path("reference.rm");
    rmwriter::WriteBytes(sound, reference);
    std::string headless = sound;
    std::fill(headless.begin(), headless.begin() + static_cast<std::ptrdiff_t>(headless.find("DATA") + 18), '\0');
    recipe.writeIndex = false;
    const rawriter::Audio audio = rawriter::DnetAudio(VORNIX_FIXTURES_DIR, 4);
    const std::string wholeAudio = rawriter::Write(audio);
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> reference;
    } cases[] = {
        {"without its index: repaired", rmwriter::Build(recipe), std::nullopt},
        {"header chunks gone: salvaged", headless, reference},
        {"RealAudio cut short: mended", wholeAudio.substr(0, wholeAudio.size() - audio.frames[0].size() * 3 / 2),
         std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stopped ? ", stopped" : ""));
            const std::string in = folder.Path("in" + std::to_string(n) + ".rm");
            const std::string out = folder.Path("copies" + std::to_string(n++));
            std::filesystem::create_directories(out);
            rmwriter::WriteBytes(c.bytes, in);
            std::atomic<bool> stop{false};
            CheckRequest request;
            request.deep = true;
            request.reference = c.reference;
            request.stop = &stop;
            request.repairWhereNeeded = [&](const char* ending) {
                stop = stopped;  // set as the copy is about to be written
                return CopyPlace{out + "/copy" + ending, {}};
            };
            std::ostream discard(nullptr);
            const FileResult result = CheckFile(in, request, discard);
            ASSERT_TRUE(result.repair.has_value());
            EXPECT_EQ(result.repair->Written(), !stopped) << result.repair->reason;
            EXPECT_EQ(result.cancelled, stopped);
            const auto left = std::distance(std::filesystem::directory_iterator(out), {});
            EXPECT_EQ(left, stopped ? 0 : 1);
        }
    }
}

}  // namespace
