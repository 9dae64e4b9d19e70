// Writes a handful of small sample files, sound and damaged, into the folder
// given as the only argument (default: the current folder).
//
//   vornix-samples [folder]

#include "testing/RMWriter.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

rmwriter::FileRecipe SoundRecipe() {
    rmwriter::FileRecipe recipe;
    recipe.content = rmwriter::ContentRecipe{"Sample Song", "Vornix", "(c) nobody", "Written by vornix-samples"};
    // Four seconds of packets, with the durations they make: a cut file's
    // loss is then told against the time the packets had.
    recipe.packetCount = 100;
    recipe.duration = static_cast<std::int32_t>(recipe.packetCount * recipe.packetInterval);
    for (rmwriter::StreamRecipe& stream : recipe.streams) stream.duration = recipe.duration;
    return recipe;
}

// A text property of an RJMD block: its fixed fields, its name, then its
// value with the value's length; no members.
std::string TextProperty(const std::string& name, const std::string& value) {
    const auto valueOffset = static_cast<std::uint32_t>(28 + name.size());
    const auto size = static_cast<std::uint32_t>(valueOffset + 4 + value.size());
    rmwriter::Bytes bytes;
    bytes.U32(size).U32(1).U32(0).U32(valueOffset).U32(size).U32(0).U32(static_cast<std::uint32_t>(name.size()));
    bytes.Text(name).U32(static_cast<std::uint32_t>(value.size())).Text(value);
    return bytes.Str();
}

// What later producers put after the data: an RJMD block with a track's
// title and artist (a group whose members follow one another), its RMJE
// footer, and an ID3v1.1 tag.
std::string ProducersMetadata() {
    const std::string members = TextProperty("Title", "Sample Song") + TextProperty("Artist", "Vornix");
    const std::string name = "Track";
    const auto membersOffset = static_cast<std::uint32_t>(28 + name.size() + 4);
    rmwriter::Bytes track;
    track.U32(static_cast<std::uint32_t>(membersOffset + members.size())).U32(9).U32(0);
    track.U32(static_cast<std::uint32_t>(28 + name.size())).U32(membersOffset).U32(2);
    track.U32(static_cast<std::uint32_t>(name.size())).Text(name).U32(0);
    rmwriter::Bytes block;
    block.Text("RJMD").U32(0).Text(track.Str() + members);
    rmwriter::Bytes footer;
    footer.Text("RMJE").U32(0).U32(static_cast<std::uint32_t>(block.Size()));
    auto field = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), '\0');
    };
    const std::string id3 = "TAG" + field("Sample Song", 30) + field("Vornix", 30) + field("Samples", 30) + "2026" +
                            field("Written by vornix-samples", 28) + '\0' + '\x01' + '\x0C';
    return block.Str() + footer.Str() + id3;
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

        write("tagged.rm", sound + ProducersMetadata());

        write("not-realmedia.rm", "This is a text file that merely ends in .rm.\n");
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vornix-samples: " << error.what() << '\n';
        return 1;
    }
}
