// The metadata later producers put after the data: the RJMD properties
// (found from the RMJE footer) and a trailing ID3v1 tag, read into fields
// and added after the information report.

#include "TestSupport.h"

#include "check/file/FileCheck.h"
#include "check/file/Metadata.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Type codes written into the second field of a property. They decide how a value is shown: text
// as it is, a number in decimal, binary data as its size. A group has no line of its own and lends
// its name to the path of its members.
constexpr std::uint32_t Text = 1;
constexpr std::uint32_t Number = 4;
constexpr std::uint32_t Binary = 5;
constexpr std::uint32_t Group = 9;

// The value holds raw bytes, zeros included, whatever the type. Members nest to any depth.
struct Property {
    std::string name;
    std::uint32_t type = Text;
    std::string value;
    std::vector<Property> members;
};

// A property as the producers lay it out: the fixed fields, the name, the
// value with its length, then its members, behind a table of their offsets
// where `table` says so.
std::string Encode(const Property& property, bool table) {
    // Members are encoded first, since their sizes are needed for the offsets and for the size of
    // this property.
    std::vector<std::string> members;
    for (const Property& member : property.members) members.push_back(Encode(member, table));
    // 28 is the seven four-byte fields written before the name. For "Title" with a value of 10
    // bytes the value starts at 28 + 5 = 33 and the members at 33 + 4 + 10 = 47.
    const std::uint32_t valueOffset = 28 + static_cast<std::uint32_t>(property.name.size());
    const std::uint32_t membersOffset = valueOffset + 4 + static_cast<std::uint32_t>(property.value.size());
    std::string tail;
    // Offsets count from the start of this property, and the table takes 8 bytes per member. For
    // "Track" with its four members they start at 37 + 32 = 69, and the second, behind a first of
    // 47 bytes, at 116.
    std::uint32_t at = membersOffset + (table ? 8 * static_cast<std::uint32_t>(members.size()) : 0);
    rmwriter::Bytes offsets;
    for (const std::string& member : members) {
        offsets.U32(at).U32(1);
        at += static_cast<std::uint32_t>(member.size());
        tail += member;
    }
    rmwriter::Bytes bytes;
    // After the loop `at` is past the last member and so is the size of the whole property. That
    // is why the fixed fields are written only now.
    bytes.U32(at).U32(property.type).U32(0).U32(valueOffset).U32(membersOffset);
    bytes.U32(static_cast<std::uint32_t>(members.size())).U32(static_cast<std::uint32_t>(property.name.size()));
    bytes.Text(property.name).U32(static_cast<std::uint32_t>(property.value.size())).Text(property.value);
    return bytes.Str() + (table ? offsets.Str() : "") + tail;
}

// Puts 8 bytes before the root property and a footer of 12 bytes behind it. The footer states the
// size of the block without itself, and the reader uses this to find the start from the end. A
// statedSize of 0 stands for the true size; another value lets a case state a wrong one.
std::string RjmdBlock(const Property& root, bool table, std::uint32_t statedSize = 0) {
    rmwriter::Bytes head;
    head.Text("RJMD").U32(0);
    const std::string block = head.Str() + Encode(root, table);
    rmwriter::Bytes footer;
    footer.Text("RMJE").U32(0).U32(statedSize != 0 ? statedSize : static_cast<std::uint32_t>(block.size()));
    return block + footer.Str();
}

// Builds the fixed 128 bytes: marker 3, title, artist and album 30 each, year 4, comment 30, genre
// 1. A track of 0 leaves the comment whole.
std::string Id3v1(const std::string& title, const std::string& artist, int track, int genre) {
    std::string tag = "TAG";
    for (const std::string& field : {title, artist, std::string("Album"), std::string("1999")}) {
        // The year is told from the other fields by its value and gets 4 bytes instead of 30.
        const std::size_t width = field == "1999" ? 4 : 30;
        // The lower of the two sizes is subtracted, because a field longer than its width would
        // make the unsigned difference wrap to a huge count.
        tag += field.substr(0, width) + std::string(width - std::min(width, field.size()), '\0');
    }
    // Padded with spaces where the other fields have zeros, so the reader has to trim both.
    tag += "Comment" + std::string(23, ' ');
    if (track != 0) {
        // ID3v1.1 marks a track by a zero at byte 28 of the comment and puts the number in byte
        // 29: bytes 125 and 126 of the tag.
        tag[3 + 30 * 3 + 4 + 28] = '\0';
        tag[3 + 30 * 3 + 4 + 29] = static_cast<char>(track);
    }
    tag += static_cast<char>(genre);
    return tag;
}

// The root has no name and adds nothing to the paths, which therefore begin with "Track". The
// title's length of 10 takes in its closing zero, which must not show up in the text read.
const Property Song{"",
                    Group,
                    "",
                    {{"Track",
                      Group,
                      "",
                      {{"Title", Text, std::string("Blue Moon\0", 10), {}},
                       {"Artist", Text, "The Marcels", {}},
                       {"Number", Number, std::string("\0\0\0\x07", 4), {}},
                       {"Cover", Binary, std::string(12, 'x'), {}}}}}};

// Leaves in the order they are stored, with the names of the groups above them joined by slashes.
const std::vector<RjmdProperty> SongProperties = {
    {"Track/Title", "Blue Moon"}, {"Track/Artist", "The Marcels"}, {"Track/Number", "7"}, {"Track/Cover", "12 bytes"}};

struct TrailingCase {
    const char* name;
    std::string after;  // bytes after the file's index
    std::vector<RjmdProperty> rjmd;
    bool id3;
};

void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.name; }

class TrailingTest : public testing::TestWithParam<TrailingCase> {};

// The bytes under test follow a complete file, since the metadata is looked for from the end.
// Sizes are asserted first so that the loop cannot run past a shorter result.
TEST_P(TrailingTest, ReadsWhatIsThereAndNothingElse) {
    const TrailingCase& c = GetParam();
    const std::string file = rmwriter::Build(rmwriter::FileRecipe{}) + c.after;
    const InputStream stream = StreamOver(file);
    const TrailingMetadata metadata = ReadTrailingMetadata(stream);
    ASSERT_EQ(metadata.rjmd.size(), c.rjmd.size());
    for (std::size_t i = 0; i < c.rjmd.size(); ++i) {
        EXPECT_EQ(metadata.rjmd[i].name, c.rjmd[i].name) << i;
        EXPECT_EQ(metadata.rjmd[i].value, c.rjmd[i].value) << i;
    }
    EXPECT_EQ(metadata.id3v1.has_value(), c.id3);
    EXPECT_EQ(metadata.Empty(), c.rjmd.empty() && !c.id3);
}

// The damaged cases expect no properties at all rather than some of them. A stated size of 1 << 19
// (524288) would put the block before the start of the file; 40 lands inside the block, where no
// RJMD marker stands; and 128 bytes of x have the size of a tag but not its marker.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TrailingTest,
    testing::Values(TrailingCase{"Nothing", "", {}, false},
                    TrailingCase{"Id3v1Alone", Id3v1("Song", "Band", 0, 255), {}, true},
                    TrailingCase{"RjmdMembersInARow", RjmdBlock(Song, false), SongProperties, false},
                    TrailingCase{"RjmdMembersBehindATable", RjmdBlock(Song, true), SongProperties, false},
                    TrailingCase{"RjmdThenId3v1", RjmdBlock(Song, true) + Id3v1("Song", "Band", 3, 17), SongProperties,
                                 true},
                    TrailingCase{"FooterSizeReachesBeforeTheFile", RjmdBlock(Song, true, 1u << 19), {}, false},
                    TrailingCase{"FooterSizeMissesTheBlock", RjmdBlock(Song, true, 40), {}, false},
                    TrailingCase{"PropertySizeRunsPastTheBlock",
                                 [] {
                                     std::string block = RjmdBlock(Song, false);
                                     // Byte 8 is where the root property starts, with its size as
                                     // the first field; 100000 is far more than the block holds.
                                     rmwriter::PutU32(block, 8, 100000);
                                     return block;
                                 }(),
                                 {},
                                 false},
                    TrailingCase{"TagWithoutItsMarker", std::string(128, 'x'), {}, false}),
    [](const testing::TestParamInfo<TrailingCase>& info) { return std::string(info.param.name); });

TEST(Id3v1Tag, FieldsTrimmedWithTrackAndGenre) {
    const std::string file = rmwriter::Build(rmwriter::FileRecipe{}) + Id3v1("Song", "Band", 3, 17);
    const InputStream stream = StreamOver(file);
    const auto tag = ReadTrailingMetadata(stream).id3v1;
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title, "Song");
    EXPECT_EQ(tag->artist, "Band");
    EXPECT_EQ(tag->album, "Album");
    EXPECT_EQ(tag->year, "1999");
    EXPECT_EQ(tag->comment, "Comment");
    EXPECT_EQ(tag->track, 3);
    EXPECT_EQ(tag->genre, 17);
    // ID3v1.0: the comment runs to its end, and there is no track.
    const std::string plain = rmwriter::Build(rmwriter::FileRecipe{}) + Id3v1("Song", "Band", 0, 255);
    // Byte 125 is a space here and not zero, so the space in byte 126 is part of the comment.
    // Taken for a track it would read 32.
    const InputStream plainStream = StreamOver(plain);
    EXPECT_EQ(ReadTrailingMetadata(plainStream).id3v1->track, 0);
}

// The whole check of `file` with the information report, and the report the
// headers alone give (as File Info always showed it).
struct InfoOf {
    explicit InfoOf(const std::string& file) {
        // A folder of its own: the tests run at once in several processes.
        const testfiles::TempFolder folder;
        const std::string path = folder.Write("metadata.rm", file);
        CheckRequest request;
        request.info = true;
        std::ostringstream diagnostics;
        // Runs the check on a file on disk, whereas the checker below works on the same bytes in
        // memory.
        result = CheckFile(path, request, diagnostics);
        Checker plain(file);
        // The headers must have been checked before their report can be asked for. The verdict
        // also shows that metadata behind the index does not count as damage.
        EXPECT_EQ(RunCheck(plain.file).verdict, Verdict::Ok);
        headers = plain.file.InfoText();
    }
    FileResult result;
    std::string headers;
};

// The report as it always was, then the additions.
TEST(InfoReport, AddsTheTrailingMetadataAfterTheReport) {
    // The tag goes last, as it is looked for in the final 128 bytes; the RJMD footer is then found
    // in front of it.
    const InfoOf info(rmwriter::Build(rmwriter::FileRecipe{}) + RjmdBlock(Song, true) + Id3v1("Song", "Band", 3, 17));
    ASSERT_TRUE(info.result.info);
    // Asserted, because the comparisons below cut the report at this length and mean nothing if
    // the first part differs.
    ASSERT_EQ(info.result.info->substr(0, info.headers.size()), info.headers);
    const std::string trailing =
        "RJMD Metadata:\n\nTrack/Title: Blue Moon\nTrack/Artist: The Marcels\nTrack/Number: 7\n"
        "Track/Cover: 12 bytes\n\n\n"
        "ID3v1 Tag:\n\nTitle: Song\nArtist: Band\nAlbum: Album\nYear: 1999\nComment: Comment\nTrack: 3\n"
        "Genre: 17\n\n\n";
    EXPECT_EQ(info.result.info->substr(info.headers.size(), trailing.size()), trailing);
    // What FFmpeg tells of the streams comes last.
    EXPECT_EQ(info.result.info->substr(info.headers.size() + trailing.size()),
              TechnicalText(*info.result.metadata->technical));
    ASSERT_TRUE(info.result.metadata);
    // Four leaves: the two groups around them are not counted.
    EXPECT_EQ(info.result.metadata->trailing.rjmd.size(), 4u);
    EXPECT_EQ(info.result.metadata->streams.size(), 1u);
}

TEST(InfoReport, WithoutTrailingMetadataStaysAsItWasBeforeFFmpegsFacts) {
    const InfoOf info(rmwriter::Build(rmwriter::FileRecipe{}));
    // All three are asserted together, as the next line reads through each of them.
    ASSERT_TRUE(info.result.info && info.result.metadata && info.result.metadata->technical);
    // Nothing stands between the two parts: with no metadata behind the data, not even the section
    // titles are written.
    EXPECT_EQ(*info.result.info, info.headers + TechnicalText(*info.result.metadata->technical));
}

}  // namespace
