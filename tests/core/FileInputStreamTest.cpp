// A stream over a file must answer every read exactly as a stream over the
// same bytes in memory does, across the edges of its blocks, past the end
// and after the file was mapped; and it must read the file no more than the
// access pattern needs.

#include "model/BlockCache.h"
#include "model/InputStream.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A file of `length` bytes with line feeds among them, removed afterwards.
class ScratchFile {
public:
    explicit ScratchFile(std::size_t length, std::uint32_t seed = 7) {
        std::mt19937 random(seed);
        m_bytes.resize(length);
        for (char& byte : m_bytes) byte = static_cast<char>(random() % 8 == 0 ? '\n' : random() & 0xFF);
        m_path = m_folder.Write("scratch", m_bytes);
    }
    const std::string& Path() const { return m_path; }
    const std::string& Bytes() const { return m_bytes; }

private:
    testfiles::TempFolder m_folder;
    std::string m_path;
    std::string m_bytes;
};

// What one operation answered, whichever it was.
struct Answer {
    std::string bytes;
    std::int64_t value = 0;
    std::int64_t tell = 0;
    bool end = false;
    bool failed = false;

    bool operator==(const Answer&) const = default;
};

// One operation drawn from `random`, applied to `stream`. Offsets stay near
// the edges of blocks often enough to cross them.
Answer Apply(InputStream& stream, std::uint32_t op, std::uint64_t target, std::size_t count) {
    Answer answer;
    std::uint8_t scratch[64];
    switch (op) {
        case 0: answer.value = stream.Get(); break;
        case 1: {
            const std::size_t n = count % 40;
            const std::uint8_t* bytes = stream.Read(n, scratch);
            answer.bytes.assign(reinterpret_cast<const char*>(bytes), n);
            break;
        }
        case 2: answer.bytes = stream.ReadBounded(count % 300); break;
        case 3: answer.bytes = stream.ReadExact(count); break;
        case 4: stream.SeekFromStart(static_cast<std::int64_t>(target)); break;
        case 5: stream.SeekFromCurrent(static_cast<std::int64_t>(count % 2000) - 1000); break;
        case 6: stream.SeekFromEnd(-static_cast<std::int64_t>(count % 1000) + 2); break;
        default: {
            std::vector<std::uint8_t> into(count);
            answer.value = static_cast<std::int64_t>(stream.ReadAt(target, into.data(), count));
            answer.bytes.assign(reinterpret_cast<const char*>(into.data()), static_cast<std::size_t>(answer.value));
            break;
        }
    }
    answer.tell = stream.Tell();
    answer.end = stream.AtEnd();
    answer.failed = stream.Failed();
    return answer;
}

struct Pattern {
    const char* name;
    // How far a seek may land from the position before it: small for a walk
    // in file order, the whole file for jumps in no order.
    std::uint64_t spread;
    int operations;
};

void PrintTo(const Pattern& p, std::ostream* out) { *out << p.name; }

class FileStreamMatchesMemory : public testing::TestWithParam<Pattern> {};

TEST_P(FileStreamMatchesMemory, OperationByOperation) {
    const Pattern& pattern = GetParam();
    const ScratchFile file(5 * BlockCache::RunBlock + 1234);
    const std::uint64_t length = file.Bytes().size();
    // Several runs: a stream ends up failed sooner or later and then only
    // checks that it stays so.
    for (std::uint32_t run = 0; run < 40; ++run) {
        InputStream onFile = InputStream::OpenFile(file.Path());
        InputStream inMemory = InputStream::OverMemory(file.Bytes().data(), file.Bytes().size());
        ASSERT_TRUE(onFile.IsOpen());
        std::mt19937_64 random(run);
        std::uint64_t near = random() % length;
        for (int i = 0; i < pattern.operations; ++i) {
            const std::uint32_t op = static_cast<std::uint32_t>(random() % 9);
            near = (near + random() % (2 * pattern.spread + 1) + length - pattern.spread) % (length + 16);
            // Large counts now and then, to reach the reads that bypass the blocks.
            const std::size_t count = random() % 16 == 0 ? random() % (3 * BlockCache::RunBlock) : random() % 600;
            const Answer expected = Apply(inMemory, op, near, count);
            const Answer got = Apply(onFile, op, near, count);
            ASSERT_EQ(got, expected) << pattern.name << " run " << run << " operation " << i << " (" << op << ") at "
                                     << near << " count " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FileStreamMatchesMemory,
                         testing::Values(Pattern{"walk", 300, 400}, Pattern{"jumps", 1u << 30, 400},
                                         // Enough scattered reads to have the file mapped midway.
                                         Pattern{"many jumps", 1u << 30, 3000}),
                         [](const testing::TestParamInfo<Pattern>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST(FileInputStream, EmptyFileReadsAsEmpty) {
    const ScratchFile file(0);
    InputStream stream = InputStream::OpenFile(file.Path());
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Length(), 0u);
    std::uint8_t into[4];
    EXPECT_EQ(stream.ReadAt(0, into, 4), 0u);
    EXPECT_EQ(stream.Get(), InputStream::EndOfFile);
    EXPECT_EQ(stream.Tell(), -1);
}

// A file cut shorter after it was opened reads as if it ended where it was
// cut: the stream fails there, and nothing it hands out is made up.
TEST(FileInputStream, FileCutShortAfterOpeningFailsTheStreamWhereItEnds) {
    const ScratchFile file(4 * BlockCache::RunBlock);
    InputStream stream = InputStream::OpenFile(file.Path());
    ASSERT_EQ(::truncate(file.Path().c_str(), static_cast<off_t>(BlockCache::RunBlock)), 0);

    std::vector<std::uint8_t> into(2 * BlockCache::RunBlock);
    EXPECT_EQ(stream.ReadAt(0, into.data(), into.size()), BlockCache::RunBlock);
    EXPECT_EQ(stream.ReadAt(BlockCache::RunBlock - 10, into.data(), 100), 10u);

    stream.SeekFromStart(static_cast<std::int64_t>(BlockCache::RunBlock) - 2);
    EXPECT_EQ(stream.ReadExact(4), file.Bytes().substr(BlockCache::RunBlock - 2, 2));
    EXPECT_EQ(stream.Tell(), -1);

    InputStream other = InputStream::OpenFile(file.Path());
    ASSERT_EQ(::truncate(file.Path().c_str(), 10), 0);
    other.SeekFromStart(1000);
    EXPECT_EQ(other.Get(), InputStream::EndOfFile);
    EXPECT_TRUE(other.Failed());
}

// The blocks a pattern of reads costs.
class ReadCount : public testing::Test {
protected:
    ReadCount() : file(40 * BlockCache::RunBlock) {}
    BlockCache Open() const { return BlockCache(::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC), Length()); }
    std::uint64_t Length() const { return file.Bytes().size(); }
    ScratchFile file;
};

// Records in file order at the end, pointing at packets in file order at the
// start: both walks read each byte of the file once.
TEST_F(ReadCount, IndexAndPacketsInFileOrderReadEachByteOnce) {
    BlockCache blocks = Open();
    const std::uint64_t indexStart = Length() * 7 / 8;
    const std::uint64_t records = (Length() - indexStart) / 14;
    const std::uint64_t packetSpacing = indexStart / records;
    for (std::uint64_t i = 0; i < records; ++i) {
        ASSERT_NE(blocks.Holding(indexStart + i * 14, 14).length, 0u);
        ASSERT_NE(blocks.Holding(i * packetSpacing, 12).length, 0u);
    }
    EXPECT_LE(blocks.BytesRead(), Length() + BlockCache::RunBlock);
    EXPECT_EQ(blocks.ScatteredBytes(), 2 * BlockCache::Page);  // where each walk began
}

// Packets far apart, as the index of a long recording points at them: each
// costs the page it lies on, not a block.
TEST_F(ReadCount, PacketsFarApartCostTheirPageEach) {
    BlockCache blocks = Open();
    const std::uint64_t spacing = 3 * BlockCache::RunBlock + 1000;
    std::uint64_t visits = 0;
    for (std::uint64_t at = 500; at + 12 < Length(); at += spacing, ++visits)
        ASSERT_NE(blocks.Holding(at, 12).length, 0u);
    EXPECT_EQ(blocks.BytesRead(), visits * BlockCache::Page);
}

// A header across the edge of a page costs both pages, in one read.
TEST_F(ReadCount, BytesAcrossAPageEdgeComeInOneRead) {
    BlockCache blocks = Open();
    const BlockCache::Block block = blocks.Holding(5 * BlockCache::Page - 4, 12);
    EXPECT_EQ(block.start, 4 * BlockCache::Page);
    EXPECT_EQ(block.length, 2 * BlockCache::Page);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.bytes), block.length),
              file.Bytes().substr(4 * BlockCache::Page, 2 * BlockCache::Page));
}

}  // namespace
