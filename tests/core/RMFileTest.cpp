#include "TestSupport.h"
#include "testing/RMWriter.h"

#include <gtest/gtest.h>

using rmwriter::Bytes;
using testsupport::Catch;
using testsupport::Checker;
using testsupport::DamageCase;
using testsupport::ExpectDamageRaises;
using testsupport::Kind;
using testsupport::Raised;
using testsupport::Walk;

namespace {

rmwriter::FileRecipe TwoStreams() {
    rmwriter::FileRecipe recipe;
    rmwriter::StreamRecipe video;
    video.name = "Video";
    video.mimeType = "video/x-test";
    recipe.streams.push_back(video);
    return recipe;
}

TEST(RMFileWalk, ReadsTagsAndHeadersBackToBack) {
    rmwriter::Layout layout;
    const std::string bytes = rmwriter::Build(TwoStreams(), &layout);
    Checker checker(bytes);

    const std::vector<std::string> tags = Walk(checker.file);

    EXPECT_EQ(tags, (std::vector<std::string>{"PROP", "MDPR", "MDPR", "CONT", "DATA", ""}));
    const std::int64_t s1 = static_cast<std::int64_t>(layout.mdprOffsets[1] - layout.mdprOffsets[0]);
    const std::int64_t s2 = static_cast<std::int64_t>(layout.contOffset - layout.mdprOffsets[1]);
    const RMFile& file = checker.file;
    EXPECT_EQ(file.Properties()->StartPosition(), 22);
    ASSERT_EQ(file.MediaProperties().size(), 2u);
    EXPECT_EQ(file.MediaProperties()[0]->StartPosition(), 72);
    EXPECT_EQ(file.MediaProperties()[1]->StartPosition(), 72 + s1);
    EXPECT_EQ(file.MediaProperties()[0]->StreamName(), "Audio");
    EXPECT_EQ(file.MediaProperties()[1]->StreamName(), "Video");
    EXPECT_EQ(file.Content()->StartPosition(), 72 + s1 + s2);
    EXPECT_EQ(file.Data()->StartPosition(), static_cast<std::int64_t>(layout.dataOffset) + 4);
    // The printed position is where the last tag read left the stream.
    EXPECT_EQ(checker.diagnostics.str(), "headOffset: 22\nheadOffset: 72\nheadOffset: " + std::to_string(72 + s1) +
                                             "\nheadOffset: " + std::to_string(72 + s1 + s2) + "\n");
    // The tag after the data chunk header is read right behind its 14 bytes.
    EXPECT_EQ(file.Stream().Tell(), static_cast<std::int64_t>(layout.dataOffset) + 22);
}

TEST(RMFileWalk, HeaderPositionsComeFromChunkSizesNotFromWhereTagsWere) {
    // A file header claiming 30 bytes, followed at 18 by a PROP chunk.
    std::string bytes = rmwriter::Build({});
    rmwriter::PutU32(bytes, 4, 30);
    Checker checker(bytes);
    checker.file.Identify();
    EXPECT_EQ(checker.file.ReadTag(), "PROP");
    // The reader at 34 reads the PROP chunk's own fields as its preamble.
    const Raised raised = Catch([&] { checker.file.ReadHeader("PROP"); });
    EXPECT_EQ(checker.diagnostics.str(), "headOffset: 22\n");
    EXPECT_EQ(raised.kind, Kind::FailedCheck);
    EXPECT_EQ(raised.offset, 30);
}

TEST(RMFileWalk, ALongerChunkHasItsTailReadAsTheNextTag) {
    const std::string bytes = Bytes()
                                  .Text(".RMF")
                                  .U32(18)
                                  .U16(0)
                                  .U32(0)
                                  .U32(4)
                                  .Text("PROP")
                                  .U32(60)
                                  .U16(0)
                                  .Zeros(40)
                                  .Text("JUNKjunk..")
                                  .Str();
    Checker checker(bytes);
    EXPECT_EQ(Walk(checker.file), (std::vector<std::string>{"PROP", "JUNK", "junk"}));
}

TEST(RMFileWalk, ATagCutByALineFeedEndsTheWalk) {
    const std::string bytes = Bytes().Text(".RMF").U32(18).U16(0).U32(0).U32(4).Text("PRO\nPROP").Str();
    Checker checker(bytes);
    checker.file.Identify();
    EXPECT_EQ(checker.file.ReadTag(), "PRO");
    EXPECT_TRUE(checker.file.ReadHeader("PRO"));
    EXPECT_EQ(checker.file.Stream().Tell(), 21);
    EXPECT_EQ(checker.file.ReadTag(), "");
    EXPECT_EQ(checker.file.Stream().Tell(), -1);
}

TEST(RMFileWalk, ASecondPropReplacesTheFirst) {
    rmwriter::FileRecipe recipe;
    recipe.streams.clear();
    recipe.content.reset();
    std::string bytes = rmwriter::Build(recipe);
    // Insert a copy of PROP, with another packet count, before DATA.
    std::string second = bytes.substr(18, 50);
    rmwriter::PutU32(second, 26, 77);
    bytes.insert(68, second);
    rmwriter::PutU32(bytes, 18 + 42, 118);  // the first PROP's data offset
    rmwriter::PutU32(bytes, 68 + 42, 118);
    rmwriter::PutU32(bytes, 18 + 38, 0);
    rmwriter::PutU32(bytes, 68 + 38, 0);
    Checker checker(bytes);
    Walk(checker.file);
    EXPECT_EQ(checker.file.Properties()->PacketCount(), 77);
    EXPECT_NE(checker.file.Data(), nullptr);
}

class RMFileWalkFailureTest : public testing::TestWithParam<DamageCase> {};

TEST_P(RMFileWalkFailureTest, EndsTheWalk) {
    ExpectDamageRaises(GetParam(), {}, [](RMFile& file) { Walk(file); });
}

std::int64_t At(std::uint64_t offset) { return static_cast<std::int64_t>(offset); }

INSTANTIATE_TEST_SUITE_P(
    Damage, RMFileWalkFailureTest,
    testing::Values(
        DamageCase{"NotRealMedia", [](std::string& f, auto&) { rmwriter::PutText(f, 0, ".RMX"); }, Kind::Header,
                   "This ain't no RM-File, buddy.", [](auto&) { return 0; }},
        DamageCase{"ThreeBytes", [](std::string& f, auto&) { f = ".RM"; }, Kind::Header,
                   "This ain't no RM-File, buddy.", [](auto&) { return 0; }},
        DamageCase{"Empty", [](std::string& f, auto&) { f.clear(); }, Kind::Header, "This ain't no RM-File, buddy.",
                   [](auto&) { return 0; }},
        DamageCase{"DataBeforeProp", [](std::string& f, auto& l) { rmwriter::PutText(f, l.propOffset, "DATA"); },
                   Kind::Header, "Data Chunk comes before the Properties Header. Forget about this rm-file.",
                   [](auto& l) { return At(l.propOffset); }},
        DamageCase{"DataOffsetPastTheEnd",
                   [](std::string& f, auto& l) { rmwriter::PutU32(f, l.DataOffsetField(), 0xFFFFFF00u); }, Kind::Header,
                   "Data Chunk Header Incomplete. Forget about this rm-file.", [](auto&) { return At(0xFFFFFF00u); }},
        DamageCase{"MdprCutShortByTheEnd", [](std::string& f, auto& l) { f.resize(l.mdprOffsets[0] + 20); },
                   Kind::Header, "Media Properties Header Incomplete. Forget about this rm-file.",
                   [](auto& l) { return At(l.mdprOffsets[0]); }},
        DamageCase{"ContVersion", [](std::string& f, auto& l) { rmwriter::PutU16(f, l.contOffset + 8, 1); },
                   Kind::FailedCheck, "Object Version in Content Header isn't quite right",
                   [](auto& l) { return At(l.contOffset); }},
        // A chunk size of 0 would have the walk read the same chunk forever.
        DamageCase{"MdprSizeZero", [](std::string& f, auto& l) { rmwriter::PutU32(f, l.mdprOffsets[0] + 4, 0); },
                   Kind::Header, "Header chunk sizes lead the walk back to where it was. Forget about this rm-file.",
                   [](auto& l) { return At(l.mdprOffsets[0]); }},
        // A size smaller than the chunk's own fields places the next chunk
        // inside bytes already read.
        DamageCase{"PropSizeTooSmall", [](std::string& f, auto& l) { rmwriter::PutU32(f, l.propOffset + 4, 20); },
                   Kind::Header, "Header chunks overlap, a chunk size is too small. Forget about this rm-file.",
                   [](auto& l) { return At(l.propOffset + 20); }},
        // Sizes are unsigned: a huge one places the next chunk past the end.
        DamageCase{"PropSizeHuge", [](std::string& f, auto& l) { rmwriter::PutU32(f, l.propOffset + 4, 0xFFFFFFF0u); },
                   Kind::Header, "Media Properties Header Incomplete. Forget about this rm-file.",
                   [](auto& l) { return At(l.propOffset + 0xFFFFFFF0u); }}),
    testsupport::DamageCaseName);

}  // namespace
