// The whole check of one file with the deep scan run beside the index
// verification, against the same check on one thread.

#include "check/FileCheck.h"
#include "check/batch/RecordJson.h"
#include "testing/RMWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vornix-filecheck-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Shape {
    const char* name;
    std::function<void(rmwriter::FileRecipe&)> recipe;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class ScanAlongside : public ::testing::TestWithParam<Shape> {};

// Everything the check reports of a file, the repair included, as the
// records of an archive run carry it.
std::string Everything(const std::string& file, const std::string& copy, unsigned threads) {
    CheckRequest request;
    request.info = true;
    request.deep = true;
    request.damageMap = true;
    request.repairTo = copy;
    request.threads = threads;
    request.threadsFrom = 0;
    std::ostringstream diagnostics;
    FileRecord record;
    record.result = CheckFile(file, request, diagnostics);
    record.result.repair->output.clear();
    return RecordToJson(record, ToolIdentity{"test", "0"}, true, true).dump(1) + diagnostics.str() + ReadBytes(copy);
}

TEST_P(ScanAlongside, ReportsWhatOneThreadReports) {
    rmwriter::FileRecipe recipe;
    recipe.streams.push_back(rmwriter::StreamRecipe{});
    recipe.packetCount = 90;
    recipe.dataChunks = 3;
    if (GetParam().recipe) GetParam().recipe(recipe);
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    if (GetParam().damage) GetParam().damage(bytes, layout);

    Folder folder;
    const std::string file = folder.path + "/file.rm";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string alone = Everything(file, folder.path + "/alone.rm", 1);
    EXPECT_EQ(Everything(file, folder.path + "/beside.rm", 2), alone);
    EXPECT_EQ(Everything(file, folder.path + "/three.rm", 3), alone);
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

}  // namespace
