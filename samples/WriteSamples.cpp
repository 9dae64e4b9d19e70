// Writes a handful of small sample files, sound and damaged, into the folder
// given as the only argument (default: the current folder).
//
//   vornix-samples [folder]

#include "testing/RMWriter.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

rmwriter::FileRecipe SoundRecipe() {
    rmwriter::FileRecipe recipe;
    recipe.content = rmwriter::ContentRecipe{"Sample Song", "Vornix", "(c) nobody", "Written by vornix-samples"};
    recipe.packetCount = 8;
    return recipe;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
        std::filesystem::create_directories(folder);
        auto write = [&](const std::string& name, const std::string& bytes) {
            rmwriter::WriteBytes(bytes, (folder / name).string());
            std::cout << (folder / name).string() << '\n';
        };

        rmwriter::Layout layout;
        const std::string sound = rmwriter::Build(SoundRecipe(), &layout);
        write("sound.rm", sound);

        // The first index record points past the end of the file.
        std::string badIndex = sound;
        rmwriter::PutU32(badIndex, layout.PacketOffsetField(0, 0), static_cast<std::uint32_t>(layout.length + 1000));
        write("damaged-index.rm", badIndex);

        // Cut off where the index begins, as an interrupted download would.
        write("truncated.rm", sound.substr(0, layout.indexOffsets.at(0) - 8));

        rmwriter::FileRecipe noIndex = SoundRecipe();
        noIndex.writeIndex = false;
        write("no-index.rm", rmwriter::Build(noIndex));

        rmwriter::FileRecipe badHeader = SoundRecipe();
        badHeader.headerCount = 1;
        write("bad-file-header.rm", rmwriter::Build(badHeader));

        // A Latin-1 title, as many older files carry them.
        rmwriter::FileRecipe latin1 = SoundRecipe();
        latin1.content->title = "Caf\xe9 del Mar";
        write("latin1-title.rm", rmwriter::Build(latin1));

        write("not-realmedia.rm", "This is a text file that merely ends in .rm.\n");
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vornix-samples: " << error.what() << '\n';
        return 1;
    }
}
