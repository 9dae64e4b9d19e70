// vornix-check --deep and --repair, end to end: files from the writer, the
// real FFmpeg files and damaged copies of them, and the verdict of tools
// nobody here wrote on the repaired copies.

#include "CliRunner.h"

#include "check/header/CheckRun.h"
#include "check/scan/PacketScan.h"
#include "check/header/RMFile.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using clitest::RunChecker;
using clitest::RunProgram;
using nlohmann::json;
using testfiles::ReadWhole;
using testfiles::TempFolder;

namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Two streams, every packet a keyframe and indexed.
rmwriter::FileRecipe TwoStreams() {
    // With the values the tests below expect, each of the eight packets takes 32 bytes and they
    // lie 40 ms apart, from 0 to 280 ms.
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.packetCount = 8;
    return recipe;
}

// Builds the sound file in memory, lets the callback change its bytes with the layout at hand, and
// only then writes it. A null callback leaves the file sound. The path comes back so that a caller
// can name and create the file in one expression.
std::string WriteTwoStreams(const std::string& path,
                            const std::function<void(std::string&, const rmwriter::Layout&)>& damage = nullptr) {
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(TwoStreams(), &layout);
    if (damage) damage(bytes, layout);
    rmwriter::WriteBytes(bytes, path);
    return path;
}

// One damage and what the JSON record must say of it. The names differ from the record's: verdict
// is the header-and-index check's answer, health is compared with the record's "status" field, and
// status is the exit status of the run.
struct DeepCase {
    const char* name;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
    const char* verdict;
    int status;
    std::vector<std::string> severities;  // of the findings, in order; empty for none
    const char* health;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

class DeepJsonTest : public testing::TestWithParam<DeepCase> {};

// Runs each damage through --json --deep and checks the shape of the record as well as its values:
// the keys and their order, the types, and the findings' severities in the order they are listed.
TEST_P(DeepJsonTest, FindingsAreListedAndErrorsFailTheRun) {
    const DeepCase& c = GetParam();
    TempFolder folder;
    const std::string path = WriteTwoStreams(folder.Path("clip.rm"), c.damage);

    const auto run = RunChecker({"--json", "--deep", path});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // ordered_json keeps the keys as they were written. Plain json sorts them, and the comparison
    // of key order below would then fail.
    const nlohmann::ordered_json line = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (auto it = line.begin(); it != line.end(); ++it) keys.push_back(it.key());
    // The whole list is compared, so a key added to, dropped from or moved within the record fails
    // here. The same keys are expected when the file is not RealMedia at all.
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "verdict", "message", "offset", "packets", "findings", "status",
                                              "damage"}));
    EXPECT_EQ(line["verdict"], c.verdict);
    EXPECT_EQ(line["status"], c.health);
    // None of these cases loses media data, so the key is there but holds null.
    EXPECT_TRUE(line["damage"].is_null());

    // For a file that could not be examined, findings and packets must be null rather than an
    // empty list or zero, and there is nothing further to compare.
    if (std::string(c.verdict) == "file-problem") {
        EXPECT_TRUE(line["findings"].is_null());
        EXPECT_TRUE(line["packets"].is_null());
        return;
    }
    EXPECT_EQ(line["packets"], 8);
    std::vector<std::string> severities;
    for (const auto& finding : line["findings"]) {
        std::vector<std::string> findingKeys;
        for (auto it = finding.begin(); it != finding.end(); ++it) findingKeys.push_back(it.key());
        EXPECT_EQ(findingKeys, (std::vector<std::string>{"offset", "severity", "code", "text"}));
        EXPECT_TRUE(finding["offset"].is_number_integer());
        severities.push_back(finding["severity"]);
    }
    // Compared as a sequence: an error followed by a note does not equal a note followed by an
    // error.
    EXPECT_EQ(severities, c.severities);
}

// The cases separate three outcomes that are easy to mix up. A note alone leaves the exit status
// at 0 and the file intact; an error in the index fails the run though the verdict stays "ok"; a
// file without the RealMedia mark is a file-problem and fails as well.
INSTANTIATE_TEST_SUITE_P(
    Files, DeepJsonTest,
    testing::Values(DeepCase{"Sound", nullptr, "ok", 0, {}, "intact"},
                    DeepCase{"OnlyANote",
                             [](std::string& b, const rmwriter::Layout& l) {
                                 // Points the record at the next keyframe of its stream;
                                 // the one it listed is then no longer indexed.
                                 rmwriter::PutU32(b, l.PacketOffsetField(0, 3),
                                                  static_cast<std::uint32_t>(l.packetOffsets[4]));
                                 // The timestamp has to move along with the offset so that the
                                 // record agrees with the packet it now names: packet 4, at 40 ms
                                 // a packet, stands at 160 ms. Otherwise the case would hold more
                                 // than the one note.
                                 rmwriter::PutU32(b, l.RecordTimestampField(0, 3), 4 * 40);
                             },
                             "ok",
                             0,
                             {"note"},
                             "intact"},
                    DeepCase{"IndexPointsIntoAPacket",
                             [](std::string& b, const rmwriter::Layout& l) {
                                 // One byte past the start of a packet, so the record no longer
                                 // points at a packet header. The damage lies in the index alone,
                                 // which is why the status is "index-missing" and not "damaged".
                                 rmwriter::PutU32(b, l.PacketOffsetField(1, 0),
                                                  static_cast<std::uint32_t>(l.packetOffsets[1] + 1));
                             },
                             "ok",
                             1,
                             {"error", "note"},
                             "index-missing"},
                    DeepCase{"NotRealMedia",
                             [](std::string& b, const rmwriter::Layout&) { rmwriter::PutText(b, 0, "JUNK"); },
                             "file-problem",
                             1,
                             {},
                             "not-realmedia"}),
    [](const testing::TestParamInfo<DeepCase>& info) { return info.param.name; });

// The data chunk header is made to claim 9 packets where 8 exist. The header-and-index check still
// says OK, so the text has to explain why the file is called damaged all the same.
TEST(DeepHuman, FindingsFollowTheVerdictWithTheirOffsets) {
    TempFolder folder;
    rmwriter::Layout layout;
    // The callback is the only place where the layout is handed out, so it is copied for the data
    // chunk's offset, which the expected text below names.
    const std::string path = WriteTwoStreams(folder.Path("clip.rm"), [&](std::string& b, const rmwriter::Layout& l) {
        rmwriter::PutU32(b, l.DataPacketCountField(), 9);
        layout = l;
    });

    const auto run = RunChecker({"--deep", path});
    EXPECT_EQ(run.status, 1);
    // The complete output is compared, so a change to the program's wording, indentation or line
    // order must be made here too.
    EXPECT_EQ(run.out, path +
                           ": damaged: the headers count more packets than the scan found, though no stretch of "
                           "the data chunks is missing\n"
                           "    header-and-index check: OK\n"
                           "    The header-and-index check reads the header chunks, the index and the headers of the "
                           "packets the index points to; the deep scan walked every packet, and found the damage the "
                           "status names.\n"
                           "    deep scan: 8 packets, 1 error, 0 notes\n"
                           "    error at offset " +
                           std::to_string(layout.dataOffset) +
                           ": The data chunk header counts 9 packets; the scan found 8.\n");
}

// Only lost media data fails a run with --fail-on=damage; a file that only
// lacks its index passes it, and fails the default.
struct FailOnCase {
    // statusAny is the exit status of a plain --deep run, statusDamage the one under
    // --fail-on=damage. The status field is no number but the word printed right after the path.
    const char* name;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
    const char* status;
    int statusAny;
    int statusDamage;
};

class FailOnTest : public testing::TestWithParam<FailOnCase> {};

// Checks the same file twice, so that the two exit statuses differ only through the options given.
TEST_P(FailOnTest, OnlyDamageFailsWhenAskedSo) {
    const FailOnCase& c = GetParam();
    TempFolder folder;
    const std::string path = WriteTwoStreams(folder.Path("clip.rm"), c.damage);
    EXPECT_EQ(RunChecker({"--deep", path}).status, c.statusAny);
    const auto run = RunChecker({"--fail-on=damage", path});
    EXPECT_EQ(run.status, c.statusDamage) << run.out;
    // It takes the deep scan to tell, so it runs one.
    EXPECT_EQ(run.out.rfind(path + ": " + c.status, 0), 0u) << run.out;
}

// IndexMissing is the one case where the two runs part: 1 by default, 0 when only damage counts.
// CutShort ends where the sixth packet would begin, which leaves five of eight packets.
// NotRealMedia fails both ways, although no lost packets can be named for it.
INSTANTIATE_TEST_SUITE_P(
    Files, FailOnTest,
    testing::Values(FailOnCase{"Sound", nullptr, "intact", 0, 0},
                    FailOnCase{"IndexMissing",
                               [](std::string& b, const rmwriter::Layout& l) {
                                   // The header's index offset is zeroed together with cutting off
                                   // the index, so that the header does not point past the end of
                                   // the file. Each packet stays whole.
                                   rmwriter::PutU32(b, l.IndexOffsetField(), 0);
                                   b.resize(l.packetsEnd);
                               },
                               "index-missing", 1, 0},
                    FailOnCase{"CutShort",
                               [](std::string& b, const rmwriter::Layout& l) { b.resize(l.packetOffsets[5]); },
                               "damaged", 1, 1},
                    FailOnCase{"NotRealMedia",
                               [](std::string& b, const rmwriter::Layout&) { rmwriter::PutText(b, 0, "JUNK"); },
                               "not-realmedia", 1, 1}),
    [](const testing::TestParamInfo<FailOnCase>& info) { return info.param.name; });

// A repair run over one file, and what it must leave behind.
TEST(Repair, WritesACopyThatChecksOutAndLeavesTheFileAlone) {
    TempFolder folder;
    const std::string path = WriteTwoStreams(folder.Path("clip.rm"), [](std::string& b, const rmwriter::Layout& l) {
        b.resize(l.packetOffsets[6] + 5);  // cut in the seventh packet's header
    });
    // Content and modification time are both recorded before the run. The time, taken down to the
    // nanosecond, would also show a rewrite that put back the same bytes.
    const std::string before = ReadWhole(path);
    struct stat statBefore {};
    ASSERT_EQ(stat(path.c_str(), &statBefore), 0);
    const std::string out = folder.Path("fixed.rm");

    const auto run = RunChecker({"--repair", out, path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("    repaired copy written: " + out + " ("), std::string::npos) << run.out;
    // The cut leaves packets 0 to 5 whole: 6 times 32 bytes is 192, and the last of them stands at
    // 5 times 40, or 200 ms. The five bytes of the seventh packet are not kept.
    EXPECT_NE(run.out.find("    kept 6 packets, 192 bytes, 00:00:00:00.000 to 00:00:00:00.200\n"), std::string::npos)
        << run.out;
    // Each packet is a keyframe, so each of the six kept gets a record, spread over one chunk for
    // each of the two streams.
    EXPECT_NE(run.out.find("    new index: 2 chunks, 6 records\n"), std::string::npos) << run.out;

    // The copy goes back through the deep scan, and the whole text is compared, so even a single
    // note on it would fail the test.
    const auto again = RunChecker({"--deep", out});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, out +
                             ": intact: the packet structure and the index check out\n"
                             "    header-and-index check: OK\n    deep scan: 6 packets, 0 errors, 0 notes\n");

    struct stat statAfter {};
    ASSERT_EQ(stat(path.c_str(), &statAfter), 0);
    EXPECT_EQ(ReadWhole(path), before);
    EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
    EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
    // Nothing but the file and its copy: the temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("")), {}), 2);
}

// One packet in the middle is given up while those after it stay, so kept and dropped can be told
// apart by their packets, bytes and times.
TEST(Repair, JsonGivesWhatWasKeptAndDropped) {
    TempFolder folder;
    const std::string path = WriteTwoStreams(folder.Path("clip.rm"), [](std::string& b, const rmwriter::Layout& l) {
        rmwriter::PutU16(b, l.PacketStreamField(2), 7);  // a packet of a stream nobody announced
    });
    const std::string out = folder.Path("fixed.rm");

    const auto run = RunChecker({"--json", "--repair", out, path});
    // Dropping a packet does not fail the run: the exit status tells whether the copy was written.
    EXPECT_EQ(run.status, 0) << run.out;
    const json repair = json::parse(run.out)["repair"];
    EXPECT_EQ(repair["output"], out);
    EXPECT_EQ(repair["written"], true);
    EXPECT_TRUE(repair["reason"].is_null());
    // Seven packets of 32 bytes make 224, and the last one is still packet 7 at 7 times 40, or 280
    // ms. The dropped packet is number 2, hence 80 ms. Plain json compares objects whatever the
    // order of their keys.
    EXPECT_EQ(repair["kept"], json({{"packets", 7}, {"bytes", 224}, {"first_ms", 0}, {"last_ms", 280}}));
    EXPECT_EQ(repair["dropped"], json({{"packets", 1}, {"bytes", 32}, {"first_ms", 80}, {"last_ms", 80}}));
    EXPECT_EQ(repair["index_records"], 7);
}

// A situation in which --repair must refuse, and the words it must give as the reason.
struct RefusalCase {
    const char* name;
    // Prepares the folder; answers the arguments. FILE and OUT stand for the
    // paths of the damaged file and the copy.
    std::function<std::vector<std::string>(const TempFolder&)> arrange;
    const char* says;
    bool outKept;  // OUT existed before and must be unchanged after
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RepairRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Arranges the folder, records its state, runs the repair and compares. Besides the message, it
// checks that the input keeps its bytes, that whatever stood at OUT is still the same object, and
// that no entry was added to or removed from the folder.
TEST_P(RepairRefusalTest, WritesNothing) {
    const RefusalCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.Path("clip.rm");
    const std::string out = folder.Path("fixed.rm");
    WriteTwoStreams(path);
    // Runs once the sound clip.rm exists, since some cases rewrite that file or make a hard link
    // to it.
    std::vector<std::string> args = c.arrange(folder);
    // Only an argument that is exactly FILE or OUT is replaced, so a path a case builds itself
    // passes unchanged.
    for (std::string& arg : args) arg = arg == "FILE" ? path : arg == "OUT" ? out : arg;
    // Recorded after the arranging, so that a change made by the case itself does not count as one
    // made by the program.
    const std::string fileBefore = ReadWhole(path);
    const bool outBefore = Exists(out);
    struct stat outStatBefore {};
    // lstat looks at a link itself and not at its target. If nothing is there the struct stays
    // zeroed, and outRegular below is false through outBefore.
    lstat(out.c_str(), &outStatBefore);
    // A FIFO at OUT would block a read.
    const bool outRegular = outBefore && S_ISREG(outStatBefore.st_mode);
    const std::string outBytesBefore = outRegular ? ReadWhole(out) : "";
    // Counts the entries the case created as well, so a temporary file left behind by a refused
    // repair shows up as one too many.
    const std::size_t entriesBefore =
        static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.Path("")), {}));

    const auto run = RunChecker(args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Nothing was written."), std::string::npos) << run.out;
    EXPECT_EQ(Exists(out), c.outKept);
    if (c.outKept) {
        struct stat outStatAfter {};
        ASSERT_EQ(lstat(out.c_str(), &outStatAfter), 0);
        // The same inode means that no new file was moved over the old one. The mode also holds
        // the type, so a FIFO, folder or link must still be one.
        EXPECT_EQ(outStatAfter.st_ino, outStatBefore.st_ino);
        EXPECT_EQ(outStatAfter.st_mode, outStatBefore.st_mode);
        if (outRegular) {
            EXPECT_EQ(ReadWhole(out), outBytesBefore);
        }
    }
    // Whatever OUT was aimed at, the device stays a device.
    struct stat null {};
    // Replacing the path instead of writing to it would leave a regular file where the device was.
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    EXPECT_EQ(ReadWhole(path), fileBefore);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.Path("")), {})),
              entriesBefore);
}

// The first three cases run without --force and the others with it: the option lifts the refusal
// to replace an existing copy, but none of the others. outKept is false where nothing ever stands
// at OUT, as when the arguments name FILE twice or /dev/null.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairRefusalTest,
    testing::Values(
        RefusalCase{"HeadersBroken",
                    [](const TempFolder& f) {
                        std::string bytes = ReadWhole(f.Path("clip.rm"));
                        rmwriter::PutU32(bytes, 14, 1);  // the file header's header count
                        rmwriter::WriteBytes(bytes, f.Path("clip.rm"));
                        return std::vector<std::string>{"--repair", "OUT", "FILE"};
                    },
                    "not repaired: The header chunks themselves are broken, so this file cannot be repaired.", false},
        RefusalCase{"OutExists",
                    [](const TempFolder& f) {
                        rmwriter::WriteBytes("keep me", f.Path("fixed.rm"));
                        return std::vector<std::string>{"--repair", "OUT", "FILE"};
                    },
                    "exists already; give --force to replace it.", true},
        RefusalCase{"OutFolderMissing",
                    [](const TempFolder& f) {
                        return std::vector<std::string>{"--repair", f.Path("gone/fixed.rm"), "FILE"};
                    },
                    "not repaired: cannot create a file in", false},
        RefusalCase{"OutIsTheFile",
                    [](const TempFolder&) {
                        return std::vector<std::string>{"--force", "--repair", "FILE", "FILE"};
                    },
                    "is the file being repaired; the copy must go elsewhere.", false},
        RefusalCase{"OutIsTheFileByAnotherName",
                    [](const TempFolder& f) {
                        // Both names lead to one inode, so comparing the paths as text would not
                        // reveal that the copy would overwrite its own source.
                        std::filesystem::create_hard_link(f.Path("clip.rm"), f.Path("fixed.rm"));
                        return std::vector<std::string>{"--force", "--repair", "OUT", "FILE"};
                    },
                    "is the file being repaired; the copy must go elsewhere.", true},
        RefusalCase{"OutIsAFifo",
                    [](const TempFolder& f) {
                        // Opening a FIFO for writing normally blocks until a reader comes, so the
                        // program has to recognise it and refuse rather than hang the test.
                        mkfifo(f.Path("fixed.rm").c_str(), 0644);
                        return std::vector<std::string>{"--force", "--repair", "OUT", "FILE"};
                    },
                    "fixed.rm is a FIFO; a copy goes only to a regular file or a new name.", true},
        RefusalCase{"OutIsAFolder",
                    [](const TempFolder& f) {
                        std::filesystem::create_directory(f.Path("fixed.rm"));
                        return std::vector<std::string>{"--force", "--repair", "OUT", "FILE"};
                    },
                    "fixed.rm is a folder.", true},
        RefusalCase{"OutIsADevice",
                    [](const TempFolder&) {
                        return std::vector<std::string>{"--force", "--repair", "/dev/null", "FILE"};
                    },
                    "/dev/null is a device; a copy goes only to a regular file or a new name.", false},
        RefusalCase{"OutLinksToADevice",
                    [](const TempFolder& f) {
                        // The link itself is no device, only its target is, so the type that
                        // counts is the one found by following it.
                        symlink("/dev/null", f.Path("fixed.rm").c_str());
                        return std::vector<std::string>{"--force", "--repair", "OUT", "FILE"};
                    },
                    "fixed.rm is a device; a copy goes only to a regular file or a new name.", true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The old content is no RealMedia file, so the check of OUT can only pass if the copy really took
// its place.
TEST(Repair, ForceReplacesAnExistingCopy) {
    TempFolder folder;
    const std::string path = WriteTwoStreams(folder.Path("clip.rm"));
    const std::string out = folder.Path("fixed.rm");
    rmwriter::WriteBytes("old", out);

    const auto run = RunChecker({"--repair", out, "--force", path});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(RunChecker({out}).status, 0);
}

// ---------------------------------------------------------------------------
// Real files from FFmpeg and damaged copies of them.

struct RealDamage {
    // A way to spoil a real file. The callback gets the packets of the sound file, so it can aim
    // at one by its offset; a null callback leaves the bytes as they are.
    const char* name;
    std::function<void(std::string& bytes, const std::vector<ScannedPacket>& packets)> damage;
    const char* errorSays;  // a part of the first error's text; nullptr for none
};

// The position in this list is a test parameter: entry 0 must stay the undamaged file, which
// Damaged() relies on, and a new entry also needs a higher end of the Range below. In
// PacketLengthFlipped the bit 0x08 of the length's high byte is worth 2048, so the length is off
// by that much and the next packet is not where it says.
const std::vector<RealDamage>& RealDamages() {
    static const std::vector<RealDamage> damages = {
        {"AsWritten", nullptr, nullptr},
        {"CutInHalf", [](std::string& b, const std::vector<ScannedPacket>&) { b.resize(b.size() / 2); },
         "past the end of the file"},
        {"PacketLengthFlipped",
         [](std::string& b, const std::vector<ScannedPacket>& packets) {
             // The third packet's length, with a bit of its high byte flipped.
             b[packets.at(2).offset + 2] = static_cast<char>(b[packets.at(2).offset + 2] ^ 0x08);
         },
         "whole packets start again at offset"},
        {"SecondHalfZeroed",
         [](std::string& b, const std::vector<ScannedPacket>&) {
             // Fills from the middle to the end and keeps the size, so unlike CutInHalf the file
             // does not end early.
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end(), '\0');
         },
         "bytes of zeros from here, inside the packet at offset"},
    };
    return damages;
}

// Calls the checker's own scanner in this process instead of starting the program, to learn where
// the packets lie.
std::vector<ScannedPacket> PacketsOf(const std::string& bytes) {
    std::ostringstream diagnostics;
    // The stream reads from the caller's bytes, which outlive it here. Diagnostics go to a local
    // stream and stay out of the test's output.
    RMFile file(InputStream::OverMemory(bytes.data(), bytes.size()), diagnostics);
    RunCheck(file);
    // An empty list makes packets.at(2) in the damage throw, so the test fails instead of writing
    // outside the file.
    if (!CanScanPackets(file)) return {};
    const PacketList packets = ScanPackets(file).packets;
    return {packets.begin(), packets.end()};
}

// The parameter pairs the name of a fixture with a position in RealDamages(). Each test gets its
// own folder with a fresh damaged file, so every test has to make the repaired copy for itself.
class RealFileTest : public testing::TestWithParam<std::tuple<const char*, std::size_t>> {
protected:
    void SetUp() override {
        const std::string bytes = ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + std::get<0>(GetParam()));
        // A fatal failure here keeps GoogleTest from running the test body, so a missing fixture
        // is reported once and not as a string of odd findings.
        ASSERT_FALSE(bytes.empty());
        std::string damaged = bytes;
        const RealDamage& damage = RealDamages().at(std::get<1>(GetParam()));
        // The packets are taken from the sound bytes, before anything is changed, and only when
        // there is a damage to apply.
        if (damage.damage) damage.damage(damaged, PacketsOf(bytes));
        damagedPath = folder.Path("damaged.rm");
        repairedPath = folder.Path("repaired.rm");
        rmwriter::WriteBytes(damaged, damagedPath);
    }

    bool Damaged() const { return std::get<1>(GetParam()) != 0; }

    TempFolder folder;
    std::string damagedPath;
    std::string repairedPath;
};

TEST_P(RealFileTest, DeepScanSaysWhatIsWrong) {
    const auto run = RunChecker({"--json", "--deep", damagedPath});
    const json line = json::parse(run.out);
    std::size_t errors = 0;
    bool ffmpegNoted = false;
    const char* errorSays = RealDamages().at(std::get<1>(GetParam())).errorSays;
    for (const auto& finding : line["findings"]) {
        // The order of the conditions matters. errors++ is reached for each error finding and so
        // counts them all, while its old value lets only the first one through to the text
        // comparison; with errorSays tested first, cases without a text would count nothing.
        if (finding["severity"] == "error" && errors++ == 0 && errorSays != nullptr) {
            EXPECT_NE(finding["text"].get<std::string>().find(errorSays), std::string::npos) << finding["text"];
        }
        if (finding["text"].get<std::string>().find("FFmpeg writes every file this way") != std::string::npos)
            ffmpegNoted = true;
    }
    // FFmpeg's data chunk size is a known quirk, not damage.
    if (Damaged()) {
        EXPECT_GT(errors, 0u) << run.out;
    } else {
        // For the file as FFmpeg wrote it, the oddity must still be mentioned in some finding, but
        // not as an error.
        EXPECT_EQ(errors, 0u) << run.out;
        EXPECT_TRUE(ffmpegNoted) << run.out;
    }
}

TEST_P(RealFileTest, RepairedCopyPassesEveryCheck) {
    const auto repair = RunChecker({"--repair", repairedPath, damagedPath});
    ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
    const auto check = RunChecker({"--deep", repairedPath});
    EXPECT_EQ(check.status, 0) << check.out;
    // The OK line must be followed directly by the deep scan's line. Where the two disagree, as in
    // DeepHuman above, an explanation stands between them and this search finds nothing.
    EXPECT_NE(check.out.find(": OK\n    deep scan: "), std::string::npos) << check.out;
}

TEST_P(RealFileTest, RepairedCopyIsCleanForFFprobe) {
    ASSERT_EQ(RunChecker({"--repair", repairedPath, damagedPath}).status, 0);
    // At this level ffprobe prints nothing but errors, so any text at all is a complaint about the
    // copy.
    const auto probe = RunProgram("ffprobe", {"-v", "error", repairedPath});
    // 127 is what Exec leaves with when a program cannot be started, so a machine without the tool
    // skips the test instead of failing it.
    if (probe.status == 127) GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh installs it)";
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "");
    EXPECT_EQ(probe.err, "");
}

TEST_P(RealFileTest, RepairedCopyIsSeekableForGStreamer) {
    ASSERT_EQ(RunChecker({"--repair", repairedPath, damagedPath}).status, 0);
    const auto discover = RunProgram("gst-discoverer-1.0", {repairedPath});
    if (discover.status == 127)
        GTEST_SKIP() << "gst-discoverer-1.0 is not installed (scripts/install-deps.sh installs it)";
    EXPECT_EQ(discover.status, 0) << discover.out << discover.err;
    // The exit status alone does not tell whether the copy can be sought in, so the printed report
    // is searched as well, also for the video stream.
    EXPECT_NE(discover.out.find("Seekable: yes"), std::string::npos) << discover.out;
    EXPECT_NE(discover.out.find("video"), std::string::npos) << discover.out;
}

// Two fixtures times four damages give eight runs of each test; the end of the Range, 4, is not
// itself included.
INSTANTIATE_TEST_SUITE_P(FFmpeg, RealFileTest,
                         testing::Combine(testing::Values("ffmpeg-rv10-real144.rm", "ffmpeg-rv20-ac3.rm"),
                                          testing::Range<std::size_t>(0, 4)),
                         [](const testing::TestParamInfo<RealFileTest::ParamType>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so the
                             // extension goes and hyphens are replaced: "ffmpeg-rv20-ac3.rm" with
                             // damage 1 becomes "ffmpeg_rv20_ac3_CutInHalf".
                             std::string name = std::get<0>(info.param);
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_" + RealDamages().at(std::get<1>(info.param)).name;
                         });

}  // namespace
