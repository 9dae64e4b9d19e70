#include "check/file/FileExamination.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using testfiles::TempFolder;

// The copy an examined file offers, whichever it is: a repair of a scanned
// file, a salvage of packets found without the header chunks, or a refusal
// with the reason for a file that offers none.
TEST(CopyExamined, WritesTheCopyTheFileOffersOrSaysWhyNot) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 40;  // enough for the packet search to trust what it finds
    rmwriter::Layout layout;
    const std::string sound = rmwriter::Build(recipe, &layout);
    const std::string reference = folder.Path("reference.rm");
    rmwriter::WriteBytes(sound, reference);

    std::string cut = sound;
    cut.resize(layout.packetOffsets[3] + 7);
    std::string headless = sound;
    std::fill(headless.begin(), headless.begin() + static_cast<std::ptrdiff_t>(headless.find("DATA") + 18), '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> reference;
        bool written;
    };
    const Case cases[] = {
        {"cut in its data: repaired", cut, std::nullopt, true},
        {"header chunks gone: salvaged with a reference", headless, reference, true},
        {"no RealMedia file at all: refused", std::string(4000, 'x'), std::nullopt, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.Path("in" + std::to_string(n) + ".rm");
        const std::string out = folder.Path("out" + std::to_string(n++) + ".rm");
        rmwriter::WriteBytes(c.bytes, in);
        const auto examined = ExamineFile(in, {});
        ASSERT_TRUE(examined);
        const RepairedFileResult result = CopyExamined(*examined, CopyPlace{out, {}}, c.reference, false, nullptr);
        EXPECT_EQ(!result.refusal.has_value(), c.written) << result.reason;
        EXPECT_EQ(std::filesystem::exists(out), c.written);
        EXPECT_EQ(result.reason.empty(), c.written) << result.reason;
    }
}

}  // namespace
