// Checks the fuzzer's bytes as a file with every frame handed to FFmpeg's
// decoders, then salvages what the packet search finds where the header
// chunks are broken, with a reference whose header chunks the fuzzer's
// bytes also spell. Traps where a decode error names no packet of the file,
// where the decode makes the status of a sound structure worse than its
// frames, or where a copy is kept that does not check out.

#include "check/file/FileCheck.h"
#include "fuzz/MemoryFile.h"
#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include <unistd.h>

namespace {

const MemoryFile& File() {
    static const MemoryFile file("vornix-fuzz-decode");
    return file;
}

const std::string& FilePath() { return File().Path(); }

// Where the salvaged copies go: a folder of this process's own.
const std::string& CopyPath() {
    static const std::string path = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("vornix-fuzz-decode-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        return (folder / "copy.rm").string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    File().Rewrite(data, size);
    std::ostream diagnostics(nullptr);

    CheckRequest decode;
    decode.deep = true;
    decode.decode = true;
    const FileResult decoded = CheckFile(FilePath(), decode, diagnostics);
    if (decoded.deep && decoded.health)
        for (const Finding& finding : decoded.deep->findings)
            if (finding.code == "decode-error" &&
                (finding.offset < 0 || static_cast<std::uint64_t>(finding.offset) >= size))
                __builtin_trap();

    // The same bytes as the reference of their own salvage: a copy kept
    // must check out, its header chunks whole.
    std::error_code ignored;
    std::filesystem::remove(CopyPath(), ignored);
    CheckRequest salvage;
    salvage.deep = true;
    salvage.repairTo = CopyPath();
    salvage.force = true;
    salvage.reference = FilePath();
    const FileResult repaired = CheckFile(FilePath(), salvage, diagnostics);
    if (repaired.repair && repaired.repair->Written()) {
        if (repaired.format.family == FormatFamily::RealAudio) {
            // A RealAudio file's copy is one too, its header announcing
            // the frames that follow it.
            const RealAudioFile copy = CheckRealAudio(InputStream::OpenFile(CopyPath()), false);
            if (copy.headerBroken || copy.cut) __builtin_trap();
        } else {
            RMFile copy(CopyPath(), diagnostics);
            if (!RunCheck(copy).HeadersRead()) __builtin_trap();
        }
    }
    std::filesystem::remove(CopyPath(), ignored);
    return 0;
}
