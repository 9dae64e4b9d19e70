// Writes the fuzzer's seed corpus into the folder given: small files made
// with the project's RealMedia writer, sound ones of each shape and a few
// damaged ones, so the fuzzer starts from every path of the check.

#include "testing/RAWriter.h"
#include "testing/RMWriter.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

using rmwriter::FileRecipe;

std::vector<std::pair<std::string, std::string>> Seeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    const auto add = [&](const std::string& name, const FileRecipe& recipe) {
        seeds.emplace_back(name, rmwriter::Build(recipe));
    };

    add("sound", FileRecipe{});

    FileRecipe multi;
    multi.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    multi.streams[1].name = "Video";
    multi.streams[1].mimeType = "video/x-test";
    multi.packetCount = 9;
    multi.keyframeEvery = 2;
    add("multi-stream", multi);

    FileRecipe noIndex;
    noIndex.writeIndex = false;
    add("no-index", noIndex);

    FileRecipe version1;
    version1.packetObjectVersion = 1;
    add("packets-v1", version1);

    FileRecipe noContent;
    noContent.content.reset();
    noContent.packetCount = 3;
    add("no-content", noContent);

    FileRecipe noStreams;
    noStreams.streams.clear();
    noStreams.packetCount = 0;
    add("no-streams", noStreams);

    // The shapes producers wrote: chained data chunks, one per rate with
    // logical streams naming them, live captures, metadata at the end.
    FileRecipe chained = multi;
    chained.dataChunks = 3;
    add("chained-data", chained);

    FileRecipe rates = multi;
    rates.dataChunks = 2;
    rates.chunkPerStream = true;
    rmwriter::StreamRecipe group;
    group.mimeType = "logical-audio";
    group.logical = true;
    group.listsDataChunks = true;
    rates.streams.push_back(group);
    add("multi-rate", rates);

    FileRecipe live = multi;
    live.flags = 0x04;
    live.sizesUnrecorded = true;
    live.writeIndex = false;
    live.dataChunks = 2;
    add("live-capture", live);

    FileRecipe metadata;
    metadata.trailer =
        "RMMD" + std::string("\0\0\0\x0C", 4) + "abcd" + "RMJE" + std::string(8, '\0') + "TAG" + std::string(125, 'x');
    add("metadata", metadata);

    // How producers arranged the media inside the packets: audio
    // interleaved over blocks of two packets (a RealAudio header naming
    // genr), and RealVideo whose payloads say how frames are split.
    FileRecipe arranged = multi;
    rmwriter::Bytes audio;
    audio.Text(".ra\xFD").U16(5).U16(0).Text(".ra5").U32(0).U16(5).U32(0x46).U16(4).U32(20);
    audio.Zeros(12).U16(2).U16(20).U16(10).U16(0).Zeros(6).U16(44100).U16(0).U16(16).U16(1);
    audio.Text("genr").Text("cook").Zeros(4);
    arranged.streams[0].mimeType = "audio/x-pn-realaudio";
    arranged.streams[0].typeSpecific = audio.Str();
    arranged.streams[1].mimeType = "video/x-pn-realvideo";
    arranged.streams[1].typeSpecific = rmwriter::Bytes().U32(34).Text("VIDORV20").Str() + std::string(22, '\0');
    add("arranged-media", arranged);

    // The search's worst case: many short stretches of chained packets.
    seeds.emplace_back("crafted-stretches", rmwriter::ChainedStretches(4000));

    // Packets that all share one time, the decode's worst case once.
    FileRecipe sameTime = arranged;
    sameTime.packetCount = 120;
    sameTime.packetPayload = 8;
    sameTime.packetInterval = 0;
    sameTime.writeIndex = false;
    add("same-time", sameTime);

    // Damaged variants, each aimed at one failure of the walk or the index.
    rmwriter::Layout layout;
    const std::string sound = rmwriter::Build(FileRecipe{}, &layout);
    const auto damage = [&](const std::string& name, auto&& change) {
        std::string bytes = sound;
        change(bytes);
        seeds.emplace_back(name, std::move(bytes));
    };
    damage("truncated-in-index", [&](std::string& b) { b.resize(b.size() - 7); });
    damage("truncated-in-data", [&](std::string& b) { b.resize(layout.dataOffset + 30); });
    damage("bad-file-version", [&](std::string& b) { rmwriter::PutU16(b, 8, 7); });
    damage("zero-prop-size", [&](std::string& b) { rmwriter::PutU32(b, layout.propOffset + 4, 0); });
    damage("index-past-end", [&](std::string& b) { rmwriter::PutU32(b, layout.IndexOffsetField(), 0x7FFFFFF0); });
    damage("index-loop", [&](std::string& b) {
        rmwriter::PutU32(b, layout.NextIndexField(0), static_cast<std::uint32_t>(layout.indexOffsets[0]));
    });
    damage("bad-packet-offset", [&](std::string& b) {
        rmwriter::PutU32(b, layout.PacketOffsetField(0, 0), static_cast<std::uint32_t>(layout.dataOffset + 1));
    });
    damage("bad-record-version", [&](std::string& b) { rmwriter::PutU16(b, layout.recordOffsets[0][1], 3); });
    damage("line-feed-in-tag", [&](std::string& b) { rmwriter::PutU8(b, layout.mdprOffsets[0] + 1, '\n'); });

    // RealAudio files of each version around frames of made-up bytes, one
    // with a zeroed stretch and the bytes some producers leave after it.
    for (const int version : {3, 4, 5}) {
        rawriter::Audio ra;
        ra.version = static_cast<std::uint16_t>(version);
        ra.bytesPerMinute = 60000;
        ra.sampleRate = 8000;
        ra.title = "seed";
        const std::size_t frame = version == 3 ? 20 : 24;
        for (std::size_t i = 0; i < 12; ++i) ra.frames.emplace_back(frame, static_cast<char>('a' + i));
        if (version == 4) {
            ra.frames[5].assign(frame, '\0');
            ra.frames[6].assign(frame, '\0');
            ra.frames[7].assign(frame, '\0');
            ra.trailing = "tail";
        }
        seeds.emplace_back("realaudio-" + std::to_string(version), rawriter::Write(ra));
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        for (const auto& [name, bytes] : Seeds())
            rmwriter::WriteBytes(bytes, std::string(argv[1]) + "/" + name + ".rm");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
