// The checker against what a damage checker must survive: paths that are not
// regular files, hostile files built to make the work explode, files past
// 2 GiB, and the promise never to change the file it reads.

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using rmwriter::Bytes;
using rmwriter::FileRecipe;
using rmwriter::Layout;

namespace {

using testfiles::ReadWhole;
using testfiles::TempFolder;

CheckOutcome CheckPath(const std::string& path, std::string* report = nullptr) {
    std::ostringstream diagnostics;
    RMFile checker(path, diagnostics);
    const CheckOutcome outcome = RunCheck(checker);
    if (report != nullptr && outcome.HeadersRead()) *report = checker.InfoText();
    return outcome;
}

// ---------------------------------------------------------------------------
// Only regular files are checked.

struct NotAFileCase {
    const char* name;
    // Makes the path in the folder; returns it, or "" when the case cannot be
    // set up here.
    std::function<std::string(const TempFolder&)> make;
};

void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

class NotARegularFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotARegularFile, IsTurnedAwayAsUnreadable) {
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    if (path.empty()) GTEST_SKIP() << "cannot be set up here";

    std::ostringstream diagnostics;
    RMFile checker(path, diagnostics);  // a FIFO must not block here
    EXPECT_FALSE(checker.IsOpen());
    EXPECT_FALSE(checker.OpenError().empty());
    EXPECT_EQ(RunCheck(checker).verdict, Verdict::Unreadable);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotARegularFile,
    ::testing::Values(NotAFileCase{"Missing", [](const TempFolder& f) { return f.Path("missing.rm"); }},
                      NotAFileCase{"Directory",
                                   [](const TempFolder& f) {
                                       fs::create_directory(f.Path("folder.rm"));
                                       return f.Path("folder.rm");
                                   }},
                      NotAFileCase{"Fifo",
                                   [](const TempFolder& f) {
                                       const std::string path = f.Path("pipe.rm");
                                       return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
                                   }},
                      NotAFileCase{"Socket",
                                   [](const TempFolder& f) {
                                       const std::string path = f.Path("socket.rm");
                                       sockaddr_un address{};
                                       address.sun_family = AF_UNIX;
                                       if (path.size() >= sizeof(address.sun_path)) return std::string();
                                       path.copy(address.sun_path, path.size());
                                       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                       const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                                            sizeof address) == 0;
                                       if (fd >= 0) ::close(fd);  // the socket file stays
                                       return bound ? path : std::string();
                                   }},
                      NotAFileCase{"Device", [](const TempFolder&) { return std::string("/dev/null"); }},
                      NotAFileCase{"Unreadable",
                                   [](const TempFolder& f) {
                                       if (::geteuid() == 0) return std::string();  // root reads everything
                                       const fs::path path = f.Path("locked.rm");
                                       rmwriter::WriteFile(FileRecipe{}, path.string());
                                       fs::permissions(path, fs::perms::none);
                                       return path.string();
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Hostile files: each would make the work explode without its rule (the
// overlapping chain runs for minutes, the crawl builds a reader every 23
// bytes) and must instead end with the failure of the structure concerned.

// A file whose index chunks lie 14 bytes apart, each inside the records of
// the one before: every record is also a piece of a later chunk's header.
// Each chunk claims 65536 records, so following the chain reads the same
// records again and again, about 65536 times each for a chain of `chunks`.
std::string OverlappingIndexChain(std::uint32_t chunks) {
    FileRecipe recipe;
    recipe.packetCount = 1;
    recipe.writeIndex = false;
    Layout layout;
    std::string file = rmwriter::Build(recipe, &layout);

    // Record r lies at first + 6 + 14 r. Chunk k starts at first + 14 k and
    // its records start with record k + 1; its header takes object version,
    // record count and next-chunk offset from the timestamp, packet offset
    // and packet number of record k.
    const std::uint64_t first = file.size();
    const std::uint32_t packet = static_cast<std::uint32_t>(layout.packetOffsets[0]);
    Bytes index;
    // The first chunk's size, 0x10000: the sizes of the chunks after it come
    // from the records before them and are as large; one too small for the
    // chunk's own header would end the check before the chain overlaps.
    index.Text("INDX").U16(1);
    for (std::uint32_t k = 0; k < chunks + 65536; ++k) {
        const std::uint32_t nextChunk = k + 1 < chunks ? static_cast<std::uint32_t>(first + 14 * (k + 1)) : 0;
        index
            .U16(0)  // record version
            .U16(0)
            .U16(1)  // timestamp; as header: version 0, count 0x0001....
            .U16(0)
            .U16(packet)      // packet offset; as header: ....0000, stream
            .U32(nextChunk);  // packet number; as header: next chunk
    }
    file += index.Str();
    rmwriter::PutU32(file, layout.IndexOffsetField(), static_cast<std::uint32_t>(first));
    return file;
}

// A run of MDPR chunks 23 bytes apart, each claiming a size of 23 while its
// fields take 46: every reader overlaps the one before, and the walk would
// crawl through the run building a reader every 23 bytes.
std::string CrawlingHeaderChunks() {
    FileRecipe recipe;
    recipe.streams.clear();
    recipe.content.reset();
    Layout layout;
    const std::string sound = rmwriter::Build(recipe, &layout);
    std::string file = sound.substr(0, layout.dataOffset);
    Bytes run;
    run.Text("MDPR");
    for (int k = 0; k < 1000; ++k) run.U32(23).U16(0).Zeros(7).Zeros(6).Text("MDPR");
    file += run.Str();
    return file;
}

struct HostileCase {
    const char* name;
    std::function<std::string()> build;
    Verdict verdict;
    const char* message;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, EndsWithTheFailureOfItsStructure) {
    const CheckOutcome outcome = testsupport::CheckBytes(GetParam().build());
    EXPECT_EQ(outcome.verdict, GetParam().verdict) << VerdictName(outcome.verdict) << ": " << outcome.message;
    EXPECT_EQ(outcome.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Blowups, HostileFile,
    ::testing::Values(
        HostileCase{"IndexChunksOverlap", [] { return OverlappingIndexChain(60000); }, Verdict::IndexProblem,
                    "Index chunks overlap, records are read more than once.\nYou'll need to rebuild the index."},
        HostileCase{"HeaderChunksCrawl", CrawlingHeaderChunks, Verdict::FileProblem,
                    "Header chunks overlap, a chunk size is too small. Forget about this rm-file."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Files between 2 and 4 GiB.

// A sparse file of about 3 GiB: the header chunks at the start, then a hole,
// then the packets and two index chunks past 2 GiB.
TEST(LargeFile, SparseFileWithIndexPastTwoGiBChecksOut) {
    FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.packetCount = 6;
    Layout layout;
    const std::string small = rmwriter::Build(recipe, &layout);
    const std::uint64_t head = layout.dataOffset + 18;  // .RMF up to the end of the DATA chunk header
    const std::uint64_t shift = (std::uint64_t{3} << 30) - small.size() - 4096;
    const auto moved = [&](std::uint64_t offset) { return static_cast<std::uint32_t>(offset + shift); };

    // Every offset that points past the hole moves with it.
    std::string file = small;
    const auto shiftField = [&](std::uint64_t field) {
        rmwriter::PutU32(file, field, rmwriter::GetU32(file, field) + static_cast<std::uint32_t>(shift));
    };
    shiftField(layout.IndexOffsetField());
    shiftField(layout.dataOffset + 4);  // DATA chunk size
    shiftField(layout.NextIndexField(0));
    for (std::size_t chunk = 0; chunk < layout.recordOffsets.size(); ++chunk)
        for (std::size_t record = 0; record < layout.recordOffsets[chunk].size(); ++record)
            shiftField(layout.PacketOffsetField(chunk, record));

    TempFolder folder;
    const std::string path = folder.Path("large.rm");
    struct statvfs space {};
    if (::statvfs(fs::path(path).parent_path().c_str(), &space) != 0 ||
        std::uint64_t{space.f_bavail} * space.f_frsize < (std::uint64_t{256} << 20))
        GTEST_SKIP() << "not enough free space";

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::uint64_t length = small.size() + shift;
    const bool written = ::ftruncate(fd, static_cast<off_t>(length)) == 0 &&
                         ::pwrite(fd, file.data(), head, 0) == static_cast<ssize_t>(head) &&
                         ::pwrite(fd, file.data() + head, file.size() - head, static_cast<off_t>(head + shift)) ==
                             static_cast<ssize_t>(file.size() - head);
    struct stat info {};
    ::fstat(fd, &info);
    ::close(fd);
    ASSERT_TRUE(written);
    if (std::uint64_t(info.st_blocks) * 512 > (std::uint64_t{64} << 20)) GTEST_SKIP() << "no sparse files here";
    ASSERT_GT(layout.packetOffsets[0] + shift, std::uint64_t{1} << 31);

    std::ostringstream diagnostics;
    RMFile checker(path, diagnostics);
    const CheckOutcome outcome = RunCheck(checker);
    EXPECT_EQ(outcome.verdict, Verdict::Ok) << outcome.message;
    ASSERT_EQ(checker.IndexHeaders().size(), 2u);
    ASSERT_EQ(checker.IndexHeaders()[1]->Records().size(), 3u);
    EXPECT_EQ(checker.IndexHeaders()[1]->Records()[2].packetOffset, moved(layout.packetOffsets[5]));
}

// ---------------------------------------------------------------------------
// The checked file is only read.

TEST(ReadOnly, CheckLeavesBytesAndModificationTimeAlone) {
    TempFolder folder;
    const fs::path path = folder.Path("sound.rm");
    rmwriter::WriteFile(FileRecipe{}, path.string());
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string bytes = ReadWhole(path.string());

    std::string report;
    EXPECT_EQ(CheckPath(path.string(), &report).verdict, Verdict::Ok);
    EXPECT_FALSE(report.empty());

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(ReadWhole(path.string()), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
}

}  // namespace
