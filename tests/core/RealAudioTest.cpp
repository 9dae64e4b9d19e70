// RealAudio files, the family's audio files before RealMedia: recognised by
// their first bytes, their audio measured against the header, decoded, and
// mended; metafiles named for what they are.

#include "check/batch/RecordJson.h"
#include "check/file/FileCheck.h"
#include "testing/RAWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace {

// Has no trailing slash that the tests rely on: they append paths that begin with one, such as
// "/ffmpeg-rv20-ac3.rm".
const std::string Fixtures = VORNIX_FIXTURES_DIR;

using testfiles::ReadWhole;
using testfiles::TempFolder;

// Runs the checker as the tests here need it, with the information, the deep check and the damage
// map on. Decoding, a repaired copy and a reference file are opt-in, so a test that leaves
// `decode` false sees what the headers and frame layout alone can tell.
FileResult Check(const std::string& path, bool decode = false, std::optional<std::string> repairTo = std::nullopt,
                 std::optional<std::string> reference = std::nullopt) {
    CheckRequest request;
    request.reference = std::move(reference);
    request.info = true;
    request.deep = true;
    request.decode = decode;
    request.damageMap = true;
    request.repairTo = std::move(repairTo);
    // Collects the checker's messages so that they stay out of the test output; the tests judge by
    // the returned result.
    std::ostringstream diagnostics;
    return CheckFile(path, request, diagnostics);
}

// Gives the first finding with that code, or null when there is none or no deep check was made.
// The pointer leads into `result`, so it must not outlive it: pass a named result, not a
// temporary.
const Finding* FindingCoded(const FileResult& result, const std::string& code) {
    if (!result.deep) return nullptr;
    for (const Finding& finding : result.deep->findings)
        if (finding.code == code) return &finding;
    return nullptr;
}

// Writes big-endian, the byte order of the header's numbers, and overwrites in place so the file
// keeps its length. For example 5000 (0x1388) becomes 00 00 13 88. The caller makes sure that four
// bytes exist at `at`.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would be
    // sign-extended and set all the higher bits of the value.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What the writer makes FFmpeg reads and decodes, whatever the version, and
// the check calls it intact with every frame decoded.
TEST(RealAudioFiles, WhatTheWriterMakesIsIntactAndDecodes) {
    TempFolder folder;
    // The same expectations hold for the three versions; only the source of the audio and the
    // codec names differ. The trace names the version when one fails.
    for (const std::uint16_t version : {3, 4, 5}) {
        SCOPED_TRACE(version);
        const rawriter::Audio audio =
            version == 3 ? rawriter::Version3Audio(Fixtures) : rawriter::DnetAudio(Fixtures, version);
        // Enough frames for a meaningful decode, and it keeps the `size() - 2` below from wrapping
        // round to a huge unsigned number.
        ASSERT_GT(audio.frames.size(), 50u);
        const FileResult result = Check(folder.Write("sine.ra", rawriter::Write(audio)), true);
        EXPECT_EQ(result.format.family, FormatFamily::RealAudio);
        EXPECT_EQ(result.format.version, version);
        EXPECT_FALSE(result.realMedia);
        ASSERT_TRUE(result.health);
        EXPECT_EQ(result.health->status, HealthStatus::Intact) << result.health->Summary();
        EXPECT_TRUE(result.Passed());
        ASSERT_TRUE(result.deep);
        EXPECT_EQ(result.deep->packets, audio.frames.size());
        EXPECT_EQ(result.deep->Errors(), 0u);
        ASSERT_TRUE(result.decode);
        EXPECT_EQ(result.decode->notDecoded, "");
        ASSERT_EQ(result.decode->streams.size(), 1u);
        EXPECT_TRUE(result.decode->streams[0].decoded);
        EXPECT_EQ(result.decode->streams[0].codec, version == 3 ? "ra_144" : "ac3");
        // Allows the decoder to give up to two frames fewer than were written, while the packet
        // count above must match exactly.
        EXPECT_GE(result.decode->streams[0].frames, audio.frames.size() - 2);
        EXPECT_EQ(result.decode->Errors(), 0u);
        EXPECT_EQ(result.health->decoded, FramesDecoded::All);
        ASSERT_TRUE(result.metadata && result.metadata->realAudio);
        EXPECT_EQ(result.metadata->title.value_or(""), audio.title);
        EXPECT_EQ(result.metadata->author.value_or(""), audio.author);
        EXPECT_EQ(result.metadata->realAudio->codec, version == 3 ? "lpcJ" : "dnet");
        // The duration reported must be the one measured from the audio in the file, and the next
        // check keeps both from being zero together.
        EXPECT_EQ(result.metadata->durationMs, result.metadata->realAudio->measuredMs);
        EXPECT_GT(result.metadata->durationMs, 2000);
        EXPECT_NE(result.described.find("RealAudio version " + std::to_string(version) + " file ("), std::string::npos);
    }
}

// One row of the table below: a way to damage a sound file and what the check must say of it. A
// fault may leave the file Intact and still have to yield a finding, as when a size in the header
// is wrong but the audio is whole.
struct Fault {
    const char* name;
    std::uint16_t version;
    // Damages the bytes; `start` is where the audio starts, `frame` its frame size.
    std::function<void(std::string& bytes, std::size_t start, std::size_t frame)> damage;
    // Needed where the damage shows only inside a frame. Rows without it must be recognised from
    // the header and the layout of the frames.
    bool decode;
    HealthStatus status;
    const char* code;  // the finding that says where, "" for none
    // Where that finding stands, from the bytes as damaged.
    std::function<std::int64_t(const std::string& bytes, std::size_t start, std::size_t frame)> at;
    // Compared only for a Damaged file whose header can still be read; in the other rows the value
    // goes unused.
    double share;  // of the recording lost, for a damaged file
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Fault.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class RealAudioFaults : public testing::TestWithParam<Fault> {};

// Writes a sound file, damages its bytes in memory, checks the result and compares status, finding
// and loss with the row. The writer's audio says where the frames lie, so the expected places do
// not depend on the checker's own reading of the header.
TEST_P(RealAudioFaults, AreFoundWhereTheyAre) {
    const Fault& fault = GetParam();
    TempFolder folder;
    const rawriter::Audio audio =
        fault.version == 3 ? rawriter::Version3Audio(Fixtures) : rawriter::DnetAudio(Fixtures, fault.version);
    std::string bytes = rawriter::Write(audio);
    // Taken from the audio and not from the bytes, so that a fault in the header fields does not
    // move the places the row computes.
    const std::size_t start = rawriter::AudioStart(audio);
    const std::size_t frame = audio.frames.front().size();
    fault.damage(bytes, start, frame);
    const FileResult result = Check(folder.Write("fault.ra", bytes), fault.decode);
    EXPECT_EQ(result.format.family, FormatFamily::RealAudio);
    ASSERT_TRUE(result.health);
    EXPECT_EQ(result.health->status, fault.status) << result.health->Summary();
    // A RealAudio file has no index to miss.
    EXPECT_NE(result.health->status, HealthStatus::IndexMissing);
    if (*fault.code != '\0') {
        const Finding* finding = FindingCoded(result, fault.code);
        ASSERT_NE(finding, nullptr) << fault.code;
        // `at` gets the damaged bytes, because some places depend on their new length.
        // HeaderSizePastTheEnd, for one, expects the finding at the very end of the file.
        EXPECT_EQ(finding->offset, fault.at(bytes, start, frame)) << finding->text;
        // Severity and status must agree both ways: an error for a Damaged file, something milder
        // for one that stays Intact.
        EXPECT_EQ(finding->severity == Severity::Error, fault.status == HealthStatus::Damaged) << finding->text;
    }
    if (fault.status == HealthStatus::Damaged) {
        EXPECT_FALSE(result.Passed());
        EXPECT_TRUE(result.Damaged());
        // With a broken header the frames cannot be measured against it, so neither the share nor
        // the map is compared.
        if (!result.health->damage.headersBroken) {
            // The tolerance is slightly more than one frame of 63, which is 0.016; the exact place
            // is held by the offset above.
            EXPECT_NEAR(result.health->damage.share, fault.share, 0.02);
            ASSERT_TRUE(result.damageMap);
            EXPECT_FALSE(result.damageMap->lost.empty());
        }
    } else {
        EXPECT_TRUE(result.Passed()) << result.health->Summary();
    }
}

// 63 frames of 384 bytes in the version 4 and 5 files, 200 of 20 bytes in
// the version 3 file.
const Fault Faults[] = {
    {"CutInTheFields", 4, [](std::string& b, std::size_t, std::size_t) { b.resize(30); }, false, HealthStatus::Damaged,
     "realaudio-header", [](const std::string&, std::size_t, std::size_t) { return 30; }, 1},
    {"CutInTheTexts", 4, [](std::string& b, std::size_t, std::size_t) { b.resize(70); }, false, HealthStatus::Damaged,
     "data-cut", [](const std::string&, std::size_t, std::size_t) { return 70; }, 1},
    {"CutInTheAudio", 4, [](std::string& b, std::size_t s, std::size_t f) { b.resize(s + 21 * f + 100); }, false,
     HealthStatus::Damaged, "data-cut",
     [](const std::string&, std::size_t s, std::size_t f) { return static_cast<std::int64_t>(s + 21 * f); }, 42.0 / 63},
    {"Version3CutInTheAudio", 3, [](std::string& b, std::size_t s, std::size_t f) { b.resize(s + 150 * f + 7); }, false,
     HealthStatus::Damaged, "data-cut",
     [](const std::string&, std::size_t s, std::size_t f) { return static_cast<std::int64_t>(s + 150 * f); },
     50.0 / 200},
    {"Version5CutInTheAudio", 5, [](std::string& b, std::size_t s, std::size_t f) { b.resize(s + 42 * f); }, false,
     HealthStatus::Damaged, "data-cut",
     [](const std::string&, std::size_t s, std::size_t f) { return static_cast<std::int64_t>(s + 42 * f); }, 21.0 / 63},
    {"DataSizeLies", 4, [](std::string& b, std::size_t, std::size_t) { PutU32(b, 12, GetU32(b, 12) + 5000); }, false,
     HealthStatus::Intact, "data-count", [](const std::string&, std::size_t, std::size_t) { return 12; }, 0},
    {"AudioCountLiesInAWholeFile", 4,
     [](std::string& b, std::size_t, std::size_t) { PutU32(b, 28, GetU32(b, 28) + 3840); }, false, HealthStatus::Intact,
     "data-count", [](const std::string&, std::size_t, std::size_t) { return 28; }, 0},
    {"HeaderSizePastTheEnd", 4,
     [](std::string& b, std::size_t, std::size_t) { PutU32(b, 18, static_cast<std::uint32_t>(b.size()) + 100); }, false,
     HealthStatus::Damaged, "data-cut",
     [](const std::string& b, std::size_t, std::size_t) { return static_cast<std::int64_t>(b.size()); }, 1},
    {"VersionsDisagree", 4, [](std::string& b, std::size_t, std::size_t) { b[17] = 5; }, false, HealthStatus::Damaged,
     "realaudio-header", [](const std::string&, std::size_t, std::size_t) { return 16; }, 1},
    {"NoChannels", 4, [](std::string& b, std::size_t, std::size_t) { b[55] = 0; }, false, HealthStatus::Damaged,
     "realaudio-header", [](const std::string&, std::size_t, std::size_t) { return 54; }, 1},
    {"NothingCountedAfterACutHeader", 4,
     [](std::string& b, std::size_t, std::size_t) {
         // Cuts to the same 70 bytes as CutInTheTexts, but first clears both counts. With nothing
         // promised, no audio can be called missing, so the finding is expected against the header
         // instead of as a data cut.
         PutU32(b, 12, 0);
         PutU32(b, 28, 0);
         b.resize(70);
     },
     false, HealthStatus::Damaged, "realaudio-header", [](const std::string&, std::size_t, std::size_t) { return 70; },
     1},
    {"NoFrameSize", 4, [](std::string& b, std::size_t, std::size_t) { PutU32(b, 24, 0); }, false, HealthStatus::Damaged,
     "realaudio-header", [](const std::string&, std::size_t, std::size_t) { return 24; }, 1},
    {"BytesAfterTheLastFrame", 4, [](std::string& b, std::size_t, std::size_t) { b += std::string(24, 'x'); }, true,
     HealthStatus::Intact, "bytes-after-frames",
     [](const std::string& b, std::size_t, std::size_t) { return static_cast<std::int64_t>(b.size() - 24); }, 0},
    {"ZeroedFrames", 4,
     [](std::string& b, std::size_t s, std::size_t f) {
         // Blanks nine whole frames from the twentieth on, counted from zero: 9 * 384 = 3456
         // bytes, beginning 7680 bytes into the audio. The length and the header stay right, so
         // only the content of the frames gives the loss away.
         std::fill_n(b.begin() + static_cast<long>(s + 20 * f), 9 * f, '\0');
     },
     false, HealthStatus::Damaged, "zero-fill",
     [](const std::string&, std::size_t s, std::size_t f) { return static_cast<std::int64_t>(s + 20 * f); }, 9.0 / 63},
    {"ZeroedFramesDecoded", 4,
     [](std::string& b, std::size_t s, std::size_t f) {
         // The same damage as in the row above, now with the decode on. The share expected is
         // still 9 of 63: frames found blank and then met by the decoder must not be counted
         // twice.
         std::fill_n(b.begin() + static_cast<long>(s + 20 * f), 9 * f, '\0');
     },
     true, HealthStatus::Damaged, "zero-fill",
     [](const std::string&, std::size_t s, std::size_t f) { return static_cast<std::int64_t>(s + 20 * f); }, 9.0 / 63},
    {"FlippedFrame", 4,
     [](std::string& b, std::size_t s, std::size_t f) {
         // Inverts bytes 128 to 191 of frame 30 and leaves the start of the frame alone, so it
         // still looks like a frame from outside. The finding is expected at the start of the
         // frame, not at the first inverted byte.
         for (std::size_t i = s + 30 * f + f / 3; i < s + 30 * f + f / 2; ++i) b[i] = static_cast<char>(~b[i]);
     },
     true, HealthStatus::Damaged, "decode-error",
     [](const std::string&, std::size_t s, std::size_t f) { return static_cast<std::int64_t>(s + 30 * f); }, 1.0 / 63},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writer, RealAudioFaults, testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

// Interleaved audio is whole in blocks of subPacketHeight frames: an end
// that cuts through a block loses all of it, and a whole file of blocks
// leaves no trailing bytes.
TEST(RealAudioFiles, InterleavedAudioIsMeasuredInWholeBlocks) {
    TempFolder folder;
    rawriter::Audio audio = rawriter::DnetAudio(Fixtures, 4);
    // The frames stay as they were; only the header now declares them interleaved, which changes
    // the unit they are measured in.
    audio.interleaver = "Int4";
    audio.subPacketHeight = 3;  // 63 frames: 21 blocks of 3 * 384 bytes
    std::string bytes = rawriter::Write(audio);
    const FileResult whole = Check(folder.Write("whole.ra", bytes));
    ASSERT_TRUE(whole.health && whole.deep);
    EXPECT_EQ(whole.health->status, HealthStatus::Intact) << whole.health->Summary();
    // Packets are counted in blocks here, so 63 frames make 21 and not 63.
    EXPECT_EQ(whole.deep->packets, 21u);
    EXPECT_EQ(FindingCoded(whole, "bytes-after-frames"), nullptr);

    const std::size_t start = rawriter::AudioStart(audio);
    // Leaves 3940 bytes of audio. Three blocks take 3456 of them, and the 484 left hold one whole
    // frame and 100 bytes of the next, all of which belongs to the incomplete fourth block.
    bytes.resize(start + 10 * 384 + 100);  // into the fourth block
    const FileResult cut = Check(folder.Write("cut.ra", bytes));
    ASSERT_TRUE(cut.health && cut.deep);
    EXPECT_EQ(cut.health->status, HealthStatus::Damaged);
    EXPECT_EQ(cut.deep->packets, 3u);
    const Finding* end = FindingCoded(cut, "data-cut");
    ASSERT_NE(end, nullptr);
    // The cut is reported where the last whole block ends, after nine frames, although the tenth
    // frame is complete in the file.
    EXPECT_EQ(end->offset, static_cast<std::int64_t>(start + 9 * 384));
    EXPECT_NE(end->text.find("of the interleave block the end cut through"), std::string::npos) << end->text;
    // 18 of 21 blocks is 0.857, while counting single frames would give 53 of 63, or 0.841. The
    // tolerance of 0.01 is narrow enough to tell the two apart.
    EXPECT_NEAR(cut.health->damage.share, 18.0 / 21, 0.01);
}

// A flipped frame is found by the decode only: the check of the frames
// alone cannot see inside one.
TEST(RealAudioFiles, AFlippedFrameNeedsTheDecode) {
    TempFolder folder;
    const rawriter::Audio audio = rawriter::DnetAudio(Fixtures, 4);
    std::string bytes = rawriter::Write(audio);
    const std::size_t at = rawriter::AudioStart(audio) + 30 * 384;
    // Inverts 100 bytes well inside frame 30, so the start of the frame and the length of the file
    // are untouched.
    for (std::size_t i = at + 100; i < at + 200; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    const FileResult result = Check(folder.Write("flipped.ra", bytes));
    ASSERT_TRUE(result.health);
    EXPECT_EQ(result.health->status, HealthStatus::Intact);
    // Nothing was decoded in this run, so the summary must not speak of decoding at all.
    EXPECT_EQ(result.health->Summary().find("decodes"), std::string::npos) << result.health->Summary();
}

// FFmpeg's AC-3 parser gathers everything up to the next sync word into the
// frame before; megabytes of noise without one must not become one packet
// held whole, yet the frames around it decode as before.
TEST(RealAudioFiles, NoiseWithoutAFrameIsHandedOverInBoundedPieces) {
    TempFolder folder;
    rawriter::Audio audio = rawriter::DnetAudio(Fixtures, 4);
    // A copy is needed because `audio.frames` is overwritten below from these very frames.
    const std::vector<std::string> sound = audio.frames;
    // Makes sure that there are frames on both sides of the split at 20, so that the decoder has
    // to recover after the noise as well as start before it.
    ASSERT_GT(sound.size(), 40u);
    constexpr std::size_t NoiseFrames = 8192;  // 3 MiB of 384-byte frames
    audio.frames.assign(sound.begin(), sound.begin() + 20);
    // A run of the letter x holds no AC-3 sync word (0x0B77), so the parser finds no place of its
    // own to end a packet.
    audio.frames.insert(audio.frames.end(), NoiseFrames, std::string(384, 'x'));
    audio.frames.insert(audio.frames.end(), sound.begin() + 20, sound.end());
    const FileResult result = Check(folder.Write("noise.ra", rawriter::Write(audio)), true);
    ASSERT_TRUE(result.decode);
    ASSERT_FALSE(result.decode->failures.empty());
    std::size_t rejected = 0;
    for (const UndecodedFrames& failure : result.decode->failures) {
        // A piece is at most what the parser may hold, and the frame before.
        EXPECT_LE(failure.packets, (std::size_t{1} << 20) / 384 + 2) << failure.from;
        rejected += failure.packets;
    }
    // All the noise must be rejected, and at most two sound frames along with it, those at the
    // borders.
    EXPECT_GE(rejected, NoiseFrames);
    EXPECT_LE(rejected, NoiseFrames + 2);
    EXPECT_GE(result.decode->streams.front().frames, sound.size() - 2);
}

// Cuts a file inside a frame, has a copy made, compares that copy with the damaged bytes and then
// checks it afresh with the decode on.
TEST(RealAudioFiles, ACutFileIsMendedIntoOneThatChecksIntactAndDecodes) {
    TempFolder folder;
    const rawriter::Audio audio = rawriter::DnetAudio(Fixtures, 4);
    std::string bytes = rawriter::Write(audio);
    const std::size_t start = rawriter::AudioStart(audio);
    // Keeps 40 whole frames and 200 bytes of the next one. The copy should end after the 40
    // frames, 15360 bytes into the audio, and drop the 200 bytes.
    bytes.resize(start + 40 * 384 + 200);
    const std::string cut = folder.Write("cut.ra", bytes);
    const std::string mended = folder.Path("cut.repaired.ra");
    const FileResult result = Check(cut, false, mended);
    ASSERT_TRUE(result.repair);
    ASSERT_TRUE(result.repair->Written()) << result.repair->reason;
    EXPECT_EQ(result.repair->summary.keptPackets, 40u);
    EXPECT_EQ(result.repair->summary.copyLength, start + 40 * 384);
    EXPECT_EQ(std::filesystem::file_size(mended), start + 40 * 384);
    const FileResult copy = Check(mended, true);
    ASSERT_TRUE(copy.health);
    EXPECT_EQ(copy.health->status, HealthStatus::Intact) << copy.health->Summary();
    ASSERT_TRUE(copy.decode);
    EXPECT_EQ(copy.decode->Errors(), 0u);
    EXPECT_GE(copy.decode->streams.at(0).frames, 38u);
    // Only the sizes changed: the rest of the header and the frames are the file's.
    const std::string written = ReadWhole(mended);
    // The comparison starts at 40 because both rewritten sizes, at 12 and at 28, lie before it.
    EXPECT_EQ(written.substr(40, start - 40), bytes.substr(40, start - 40));
    EXPECT_EQ(written.substr(start), bytes.substr(start, 40 * 384));
    EXPECT_EQ(GetU32(written, 28), 40u * 384);
    // The two sizes count different things: the one at 28 covers the frames alone, the one at 12
    // everything after the first 40 bytes, the rest of the header included.
    EXPECT_EQ(GetU32(written, 12), written.size() - 40);
}

// A broken header takes the header of a sound file of its codec; a file of
// another codec, or one whose header describes the frames otherwise, makes
// no copy.
TEST(RealAudioFiles, ABrokenHeaderIsSalvagedOnlyWithAReferenceThatFitsItsFrames) {
    TempFolder folder;
    const rawriter::Audio audio = rawriter::DnetAudio(Fixtures, 4);
    std::string broken = rawriter::Write(audio);
    broken[17] = 5;  // the second version disagrees
    // Neither the codec's name nor the interleaver's can be read.
    std::string nameless = broken;
    // Overwrites the two names with zeros and does not remove them, so the file keeps its length
    // and the audio its place.
    std::fill_n(nameless.begin() + 56, 10, '\0');
    rawriter::Audio otherRate = audio;
    // Only the header of this reference is changed; its frames are still those of the original.
    // With the names unreadable in the broken file, the refusal has to come from the rate and
    // channels not fitting the frames.
    otherRate.sampleRate = 16000;
    otherRate.channels = 2;
    struct Case {
        const char* name;
        std::string file;
        std::string reference;
        bool written;
    };
    // The first case mends a version 4 file with a version 5 reference: the codec has to match,
    // not the version. The last two share a broken file without names and differ only in the
    // reference, so the outcome rests on how it fits the frames.
    const Case cases[] = {
        {"SameCodec", broken, rawriter::Write(rawriter::DnetAudio(Fixtures, 5)), true},
        {"OtherCodec", broken, rawriter::Write(rawriter::Version3Audio(Fixtures)), false},
        {"OtherRateNamesUnread", nameless, rawriter::Write(otherRate), false},
        {"SameCodecNamesUnread", nameless, rawriter::Write(audio), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a copy of its own name, since the folder is shared: a copy left by an
        // earlier case would otherwise make the check for existence meaningless.
        const std::string copy = folder.Path(std::string(c.name) + ".repaired.ra");
        const FileResult result =
            Check(folder.Write("broken.ra", c.file), false, copy, folder.Write("reference.ra", c.reference));
        ASSERT_TRUE(result.health);
        EXPECT_TRUE(result.health->damage.headersBroken);
        ASSERT_TRUE(result.repair);
        EXPECT_EQ(result.repair->Written(), c.written) << result.repair->reason;
        EXPECT_EQ(std::filesystem::exists(copy), c.written);
        // A refused repair leaves no copy to check; the lines below are for the mended files.
        if (!c.written) continue;
        // Only the header was broken, so a salvaged file must keep all the frames.
        EXPECT_EQ(result.repair->summary.keptPackets, audio.frames.size());
        const FileResult salvaged = Check(copy, true);
        ASSERT_TRUE(salvaged.health);
        EXPECT_EQ(salvaged.health->status, HealthStatus::Intact) << salvaged.health->Summary();
        ASSERT_TRUE(salvaged.decode);
        EXPECT_EQ(salvaged.decode->Errors(), 0u);
        EXPECT_GE(salvaged.decode->streams.at(0).frames, audio.frames.size() - 2);
    }
}

TEST(RealAudioFiles, NothingLeftIsNotMended) {
    TempFolder folder;
    std::string bytes = rawriter::Write(rawriter::DnetAudio(Fixtures, 4));
    // 100 bytes are less than the first frame of 384, so no whole frame is left to copy. The
    // repair must then decline and leave no file behind.
    bytes.resize(rawriter::AudioStart(rawriter::DnetAudio(Fixtures, 4)) + 100);
    const FileResult result = Check(folder.Write("cut.ra", bytes), false, folder.Path("copy.ra"));
    ASSERT_TRUE(result.repair);
    EXPECT_FALSE(result.repair->Written());
    EXPECT_FALSE(std::filesystem::exists(folder.Path("copy.ra")));
}

TEST(RealAudioFiles, TheRecordKeepsTheFormatAndTheWords) {
    TempFolder folder;
    std::string bytes = rawriter::Write(rawriter::DnetAudio(Fixtures, 5));
    // Takes off two whole frames and part of a third, so that the record carries damage and its
    // summary has something to lose on the way through JSON.
    bytes.resize(bytes.size() - 1000);
    FileRecord record;
    record.path = folder.Write("cut.ra", bytes);
    record.result = Check(record.path);
    const nlohmann::ordered_json json = RecordToJson(record, {"vornix-check", "test"}, true, true);
    EXPECT_EQ(json.at("format").at("family"), "RealAudio");
    EXPECT_EQ(json.at("format").at("version"), 5);
    // The key must be there with a null value; `at` throws when a key is missing.
    EXPECT_TRUE(json.at("format").at("pronom").is_null());
    EXPECT_EQ(json.at("format").at("mime"), "audio/x-pn-realaudio");
    EXPECT_EQ(json.at("status"), "damaged");
    EXPECT_EQ(json.at("metadata").at("realaudio").at("codec"), "dnet");
    FileRecord back;
    // Goes through text, as a stored record would, and not straight from the JSON object, so
    // writing and parsing are tested too.
    RecordFromJson(nlohmann::json::parse(json.dump()), back);
    EXPECT_EQ(back.result.format.family, FormatFamily::RealAudio);
    EXPECT_EQ(back.result.described, record.result.described);
    ASSERT_TRUE(back.result.health);
    // The summary is built from the health that was read back, so equal words show that what it
    // draws on survived the round trip.
    EXPECT_EQ(back.result.health->Summary(), record.result.health->Summary());
    ASSERT_TRUE(back.result.metadata && back.result.metadata->realAudio);
    EXPECT_EQ(back.result.metadata->realAudio->sampleRate, 32000);
}

// The fuzzer's find: a header whose codec "name" runs for 230 bytes over
// the chunks of a RealMedia file. Neither the words nor the records carry it.
TEST(RealAudioFiles, AGarbledCodecNameBreaksTheHeader) {
    const FileResult result = Check(Fixtures + "/fuzz/realaudio-garbled-codec-name.ra");
    // The description stops after "file": the details in brackets that a readable header gets are
    // left out, and so is the garbled name.
    EXPECT_EQ(result.described, "RealAudio version 4 file");
    ASSERT_TRUE(result.health);
    EXPECT_EQ(result.health->status, HealthStatus::Damaged);
    EXPECT_TRUE(result.health->damage.headersBroken);
    ASSERT_NE(FindingCoded(result, "realaudio-header"), nullptr);
    // Byte 56 is where the names begin, the same place that the salvage test above fills with
    // zeros.
    EXPECT_EQ(FindingCoded(result, "realaudio-header")->offset, 56);
    ASSERT_TRUE(result.metadata && result.metadata->realAudio);
    EXPECT_EQ(result.metadata->realAudio->codec, "");
}

// Another: a header that gives 25,700 channels and puts its audio 100 MB
// past the end, while counting none.
TEST(RealAudioFiles, ImpossibleChannelsBreakTheHeader) {
    const FileResult result = Check(Fixtures + "/fuzz/realaudio-impossible-channels.ra");
    ASSERT_TRUE(result.health);
    EXPECT_TRUE(result.health->damage.headersBroken);
    ASSERT_NE(FindingCoded(result, "realaudio-header"), nullptr);
    // The same place as in the NoChannels row: too many channels and none at all are both held
    // against the field at 54.
    EXPECT_EQ(FindingCoded(result, "realaudio-header")->offset, 54);
}

// RealProducer G2 and later wrote RealMedia files named .ra: the first
// bytes decide.
TEST(RealAudioFiles, ARealMediaFileNamedRaStaysRealMedia) {
    TempFolder folder;
    const FileResult result = Check(folder.Write("song.ra", ReadWhole(Fixtures + "/ffmpeg-rv20-ac3.rm")));
    EXPECT_EQ(result.format.family, FormatFamily::RealMedia);
    EXPECT_TRUE(result.realMedia);
    // The description in words stays empty for RealMedia; the RealAudio and metafile tests are
    // where it is filled.
    EXPECT_EQ(result.described, "");
    ASSERT_TRUE(result.health);
    // Shows that the RealMedia checks ran on it despite the name, since a RealAudio file is never
    // expected to have this status.
    EXPECT_EQ(result.health->status, HealthStatus::IndexMissing);
}

TEST(Metafiles, AreNamedForWhatTheyAre) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string text;
        FormatFamily family;
        const char* words;
    };
    // Name and content both count. In show.rpm the comment, the blank line and --stop-- are not
    // addresses, which leaves two: the first is quoted and the other counted. links.txt has a
    // fitting text but the wrong ending, and notes.ram has the ending but one line that is no
    // address.
    const Case cases[] = {
        {"clip.ram", "rtsp://media.example/clip.rm\n", FormatFamily::Metafile,
         "a RealMedia metafile that points to rtsp://media.example/clip.rm"},
        {"show.rpm", "# a show\r\npnm://a.example/1.ra\r\n\r\nhttp://a.example/2.rm\r\n--stop--\r\n",
         FormatFamily::Metafile, "a RealMedia metafile that points to pnm://a.example/1.ra and 1 more address"},
        {"song.ra", "http://old.example/song.ra", FormatFamily::Metafile,
         "a RealMedia metafile that points to http://old.example/song.ra"},
        {"links.txt", "rtsp://media.example/clip.rm\n", FormatFamily::Unknown, ""},
        {"notes.ram", "rtsp://media.example/clip.rm\nsee you\n", FormatFamily::Unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileResult result = Check(folder.Write(c.name, c.text));
        EXPECT_EQ(result.format.family, c.family);
        EXPECT_EQ(result.described, c.words);
        ASSERT_TRUE(result.health);
        // Recognising a metafile does not make it pass: it gets the same status and verdict as the
        // unknown files in the table.
        EXPECT_EQ(result.health->status, HealthStatus::NotRealMedia);
        EXPECT_EQ(result.verdict, Verdict::FileProblem);
    }
}

// The name's ending against the content, as siegfried warns of it; the
// endings RealMedia files were given in earnest pass.
TEST(FileNames, ThatDoNotFitTheContentGetANote) {
    TempFolder folder;
    const std::string realMedia = ReadWhole(Fixtures + "/ffmpeg-rv20-ac3.rm");
    const std::string realAudio = rawriter::Write(rawriter::DnetAudio(Fixtures, 4));
    // Covers endings in capitals, a name without an ending, and a text file whose ending claims
    // nothing about RealMedia; none of them may draw a warning.
    const std::pair<std::string, std::string> fits[] = {{"a.rm", realMedia},
                                                        {"a.RMVB", realMedia},
                                                        {"g2.ra", realMedia},
                                                        {"a.ra", realAudio},
                                                        {"noending", realAudio},
                                                        {"notes.txt", "plain text"},
                                                        {"list.ram", "rtsp://a.example/b.rm\n"}};
    for (const auto& [name, bytes] : fits) {
        const FileResult result = Check(folder.Write(name, bytes));
        EXPECT_EQ(result.format.nameWarning, "") << name;
    }
    // The wording depends on what is known: the content is named when it was recognised, otherwise
    // the note says what the ending led one to expect.
    const std::tuple<std::string, std::string, std::string> misfits[] = {
        {"song.mp3", realMedia, "the name ends .mp3, but the content is a RealMedia file"},
        {"song.rm", realAudio, "the name ends .rm, but the content is a RealAudio file"},
        {"photo.rm", std::string(200, 'x'),
         "the name ends .rm, but the file does not start as a RealMedia or "
         "RealAudio file does"},
        {"list.ram", "not an address\n", "the name ends .ram, but the content is no list of stream addresses"},
    };
    for (const auto& [name, bytes, warning] : misfits) {
        const FileResult result = Check(folder.Write(name, bytes));
        EXPECT_EQ(result.format.nameWarning, warning) << name;
    }
    EXPECT_EQ(Check(folder.Write("a.ra", realAudio)).format.basis, "byte match at 0: .ra 0xFD, version 4");
}

// Real files of 1996 and later, where the folder beside the project holds them.
class RealAudioRealFiles : public testing::Test {
protected:
    void SetUp() override {
        // One file stands for the whole folder. Skipping in SetUp keeps the test body from
        // running, so a machine without the files reports a skip and not a failure.
        if (!std::filesystem::exists(Folder() + "/realaudio-3.0-1996.ra"))
            GTEST_SKIP() << "the real files are not in " << Folder();
    }
    static std::string Folder() { return VORNIX_REALFILES_DIR; }
};

TEST_F(RealAudioRealFiles, TheFileOf1996IsIntactWithTwentyFourBytesAfterItsFrames) {
    const FileResult result = Check(Folder() + "/realaudio-3.0-1996.ra", true);
    EXPECT_EQ(result.described, "RealAudio version 4 file (dnet, 16 kHz, stereo)");
    ASSERT_TRUE(result.health);
    EXPECT_EQ(result.health->status, HealthStatus::Intact) << result.health->Summary();
    const Finding* after = FindingCoded(result, "bytes-after-frames");
    ASSERT_NE(after, nullptr);
    // Together with the 24 bytes in the text this fixes where the frames end, so a change in how
    // they are measured shows here.
    EXPECT_EQ(after->offset, 60140);
    // `rfind` with position 0 looks only at the start of the text, so this asks whether the
    // finding begins with these words.
    EXPECT_EQ(after->text.rfind("24 bytes follow the last whole frame", 0), 0u) << after->text;
    ASSERT_TRUE(result.decode);
    EXPECT_EQ(result.decode->Errors(), 0u);
    EXPECT_EQ(result.decode->streams.at(0).frames, 125u);
    ASSERT_TRUE(result.metadata);
    EXPECT_EQ(result.metadata->title.value_or(""), "Welcome to RealAudio 3.0");
    EXPECT_EQ(result.metadata->author.value_or(""), "The RealAudio Team");
    // Agrees with the decode: 125 AC-3 frames of 1536 samples at 16 kHz last 96 ms each, 12000 ms
    // together.
    EXPECT_EQ(result.metadata->durationMs, 12000);
}

TEST_F(RealAudioRealFiles, TheFileCutAfterItsHeaderLostAllItsAudio) {
    const FileResult result = Check(Folder() + "/realaudio-v4-header-only.ra", true);
    ASSERT_TRUE(result.health);
    EXPECT_EQ(result.health->status, HealthStatus::Damaged);
    EXPECT_EQ(result.health->damage.share, 1.0);
    // The file holds none of this audio, so the number lost can come only from what the header
    // promises.
    EXPECT_EQ(result.health->damage.bytes, 704352u);
    EXPECT_EQ(result.health->damage.lostMs, result.health->damage.durationMs);
    EXPECT_GT(result.health->damage.durationMs, 140000u);
    ASSERT_TRUE(result.metadata);
    EXPECT_EQ(result.metadata->title.value_or(""), "The Sewing Girls");
    // Latin-1 in the file, UTF-8 in the record.
    EXPECT_NE(result.metadata->copyright.value_or("").find("f\xC3\xBCr"), std::string::npos);
}

}  // namespace
