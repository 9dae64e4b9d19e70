// Writes the crafted inputs bench/hostile-inputs.sh runs the checker on,
// each of about the size asked for: byte patterns that chain as packets
// everywhere (the packet search), one long recording whose packets all
// share one time, the same with its header chunks zeroed (the search and
// the salvage), a RealAudio file of nothing but zeroed frames, and a
// RealMedia file of AC-3 packets without a frame in them.
//
//   vornix_hostile_inputs FOLDER [MEGABYTES]     (default 64)

#include "testing/RAWriter.h"
#include "testing/RMWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [MEGABYTES]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64) << 20;
    try {
        rmwriter::WriteBytes(rmwriter::ChainedStretches(size), folder + "/stretches.rm");

        // 12-byte headers and 20-byte payloads: the most packets a size holds.
        rmwriter::FileRecipe sameTime;
        sameTime.packetCount = static_cast<std::uint32_t>(size / 32);
        sameTime.packetInterval = 0;
        sameTime.writeIndex = false;
        rmwriter::WriteBytes(rmwriter::Build(sameTime), folder + "/same-time.rm");

        rmwriter::FileRecipe headless;
        headless.packetCount = static_cast<std::uint32_t>(size / 32);
        rmwriter::Layout layout;
        std::string bytes = rmwriter::Build(headless, &layout);
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset), '\0');
        rmwriter::WriteBytes(bytes, folder + "/headless.rm");
        rmwriter::WriteFile(rmwriter::FileRecipe{}, folder + "/reference.rm");

        // Every frame zeroed but every 1000th: the most stretches of fill.
        rawriter::Audio audio;
        audio.bytesPerMinute = 60000;
        audio.sampleRate = 8000;
        for (std::size_t i = 0; i < size / 24; ++i) audio.frames.emplace_back(24, i % 1000 == 0 ? 'x' : '\0');
        rmwriter::WriteBytes(rawriter::Write(audio), folder + "/filled.ra");

        // An AC-3 stream of 384-byte packets without one frame's sync word.
        rawriter::Audio dnet;
        dnet.sampleRate = 32000;
        dnet.bytesPerMinute = 384 * 32000 / 1536 * 60;
        dnet.frames.emplace_back(384, 'x');
        rmwriter::StreamRecipe ac3;
        ac3.mimeType = "audio/x-pn-realaudio";
        ac3.typeSpecific = rawriter::Write(dnet).substr(0, rawriter::AudioStart(dnet));
        rmwriter::FileRecipe noise;
        noise.streams = {ac3};
        noise.packetCount = static_cast<std::uint32_t>(size / (12 + 384));
        noise.packetPayload = 384;
        noise.packetInterval = 12;
        noise.writeIndex = false;
        rmwriter::WriteFile(noise, folder + "/ac3-noise.rm");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
