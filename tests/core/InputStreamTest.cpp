/*
 * Pins down how the input stream behaves at its limits, over short strings in memory. Two flags
 * matter, one for the end and one for failure: both stick, a position of -1 stands for a failed
 * stream, and a read that gets only part of what it asked for may set the first without the
 * second. The tables after that run the number and text reads of the header base class on such a
 * stream and check both the value and the position left behind.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

using testsupport::StreamOver;

namespace {

// Exposes the reading primitives of the reader base.
class ProbeReader final : public VBHeader {
public:
    ProbeReader(InputStream& stream, std::int64_t position) : VBHeader(stream, position) {}
    using VBHeader::ReadNumber;
    using VBHeader::ReadText;

protected:
    // Both steps are left empty, so the only bytes taken from the stream are those a test asks
    // for.
    void CheckHeader() override {}
    void ReadFields() override {}
};

TEST(InputStream, SingleByteReadsSetBothFlagsAtTheEnd) {
    const std::string bytes = "ab";
    InputStream stream = StreamOver(bytes);
    EXPECT_EQ(stream.Get(), 'a');
    EXPECT_EQ(stream.Get(), 'b');
    EXPECT_EQ(stream.Tell(), 2);
    // Reading the last byte does not set the flags; the read after it does, and from then on the
    // position is -1.
    EXPECT_EQ(stream.Get(), InputStream::EndOfFile);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(stream.Tell(), -1);
}

TEST(InputStream, FlagsAreStickyAndAFailedStreamIgnoresSeeks) {
    const std::string bytes = "abcd";
    InputStream stream = StreamOver(bytes);
    // Position 4 is the end itself and a valid place to seek to. The failure comes from the read
    // there, and the seek back to 0 cannot undo it.
    stream.SeekFromStart(4);
    stream.Get();
    stream.SeekFromStart(0);
    EXPECT_EQ(stream.Tell(), -1);
    EXPECT_EQ(stream.Get(), InputStream::EndOfFile);
}

TEST(InputStream, EndFlagAloneKeepsThePositionButFailsTheNextRead) {
    const std::string bytes = "abc";
    InputStream stream = StreamOver(bytes);
    stream.SeekFromStart(1);
    // Two of the four bytes asked for are there: they are returned and only the end flag is set.
    EXPECT_EQ(stream.ReadBounded(4), "bc");
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.Tell(), 3);
    stream.SeekFromStart(0);  // a seek does not clear the end flag
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.Get(), InputStream::EndOfFile);
    EXPECT_EQ(stream.Tell(), -1);
}

TEST(InputStream, BoundedReadStopsBeforeALineFeed) {
    const std::string bytes = "PRO\nx";
    InputStream stream = StreamOver(bytes);
    // The line feed is left unread at position 3, so the next bounded read meets it at once.
    EXPECT_EQ(stream.ReadBounded(4), "PRO");
    EXPECT_EQ(stream.Tell(), 3);
    EXPECT_EQ(stream.ReadBounded(4), "");  // takes nothing: fails
    EXPECT_EQ(stream.Tell(), -1);
}

TEST(InputStream, SeeksRelativeToTheEndAndBeyondIt) {
    const std::string bytes = "abcdef";
    InputStream stream = StreamOver(bytes);
    stream.SeekFromEnd(0);
    EXPECT_EQ(stream.Tell(), 6);
    // 6 + 10 = 16 lies past the end. The seek itself is accepted, and only reading there fails.
    stream.SeekFromCurrent(10);
    EXPECT_EQ(stream.Tell(), 16);
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Get(), InputStream::EndOfFile);
    EXPECT_EQ(stream.Tell(), -1);
}

TEST(InputStream, SeekBeforeTheStartFailsTheStream) {
    const std::string bytes = "abcdef";
    InputStream stream = StreamOver(bytes);
    // The stream starts at 0, so this aims at -1.
    stream.SeekFromCurrent(-1);
    EXPECT_EQ(stream.Tell(), -1);
}

// A positionAfter of -1 means that the read must leave the stream failed.
struct NumberCase {
    std::string bytes;
    int width;
    std::int32_t expected;
    std::int64_t positionAfter;
};

void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << "width " << c.width << " over " << c.bytes.size() << " bytes";
}

class ReadNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ReadsBigEndian) {
    const NumberCase& c = GetParam();
    InputStream stream = StreamOver(c.bytes);
    ProbeReader reader(stream, 0);
    EXPECT_EQ(reader.ReadNumber(c.width), c.expected);
    EXPECT_EQ(stream.Tell(), c.positionAfter);
}

// One and two bytes are read as unsigned (C8 is 200, 80 00 is 32768), while four fill the whole
// signed result, so FF FF FF FE is -2. A width of 3 is not supported: it gives -9999 and takes no
// bytes. Strings with zero bytes are given their length, as the literal would otherwise end at the
// first zero.
INSTANTIATE_TEST_SUITE_P(Widths, ReadNumberTest,
                         testing::Values(NumberCase{std::string("\x00\x00\x01\x2C", 4), 4, 300, 4},
                                         NumberCase{"\xFF\xFF\xFF\xFE", 4, -2, 4},
                                         NumberCase{std::string("\x80\x00", 2), 2, 32768, 2},
                                         NumberCase{"\xC8", 1, 200, 1}, NumberCase{"abcd", 3, -9999, 0},
                                         // Bytes past the end count as 0xFF and fail the stream.
                                         NumberCase{"", 4, -1, -1},
                                         NumberCase{std::string("\x01\x02", 2), 4, 0x0102FFFF, -1}));

struct TextCase {
    std::string bytes;
    std::uint32_t length;
    std::string expected;
    std::int64_t positionAfter;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << "length " << c.length << " over " << c.bytes.size() << " bytes";
}

class ReadTextTest : public testing::TestWithParam<TextCase> {};

// The position is checked along with the text, because a zero byte shortens the result but not the
// number of bytes consumed.
TEST_P(ReadTextTest, ReadsExactlyItsLength) {
    const TextCase& c = GetParam();
    InputStream stream = StreamOver(c.bytes);
    ProbeReader reader(stream, 0);
    EXPECT_EQ(reader.ReadText(c.length), c.expected);
    EXPECT_EQ(stream.Tell(), c.positionAfter);
}

// Length 3 over three bytes reads right up to the end without failing; length 10 over the same
// bytes returns the three it found and fails.
INSTANTIATE_TEST_SUITE_P(Fields, ReadTextTest,
                         testing::Values(
                             // A line feed is ordinary text inside a field.
                             TextCase{"ab\ncdXY", 5, "ab\ncd", 5}, TextCase{"\nxyz", 3, "\nxy", 3},
                             // Only the bytes before the first zero byte are kept; all are consumed.
                             TextCase{std::string("ab\0c", 4), 4, "ab", 4},
                             // A field cut short by the end of the file fails the stream.
                             TextCase{"abc", 10, "abc", -1}, TextCase{"", 1, "", -1}, TextCase{"abc", 3, "abc", 3}));

}  // namespace
