// Checks the fuzzer's bytes as a file, read through the block cache as every
// file on disk is, while the first bytes spell what the disk does: refuse
// reads from some offset on, give reads short, or have the file cut shorter
// after some reads. Traps where a refused read is not reported as one (the
// verdict unreadable, no hash, no health beyond that), where short reads
// change anything the check reports, or where a cut file is called
// unreadable.

#include "check/file/FileCheck.h"
#include "fuzz/MemoryFile.h"
#include "model/wire/BigEndian.h"
#include "testing/FaultyReads.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include <unistd.h>

namespace {

const MemoryFile& File() {
    static const MemoryFile file("vornix-fuzz-file");
    return file;
}

const std::string& FilePath() { return File().Path(); }

FileResult Check(bool threads) {
    CheckRequest request;
    request.info = true;
    request.deep = true;
    request.sha256 = true;
    request.damageMap = true;
    if (threads) {
        request.threads = 3;
        request.threadsFrom = 0;
    }
    std::ostream diagnostics(nullptr);
    return CheckFile(FilePath(), request, diagnostics);
}

bool SameReport(const FileResult& a, const FileResult& b) {
    if (a.verdict != b.verdict || a.message != b.message || a.offset != b.offset || a.sha256 != b.sha256 ||
        a.info != b.info || a.deep.has_value() != b.deep.has_value() || a.health.has_value() != b.health.has_value())
        return false;
    if (a.deep && (a.deep->packets != b.deep->packets || a.deep->findings.size() != b.deep->findings.size() ||
                   a.deep->notScanned != b.deep->notScanned))
        return false;
    if (a.health && a.health->status != b.health->status) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint8_t mode = data[0];
    const std::uint32_t number = BigEndian32(data + 1);
    const bool threads = data[5] & 1;
    const std::uint8_t* content = data + 6;
    const std::size_t length = size - 6;

    File().Rewrite(content, length);
    const FileResult sound = Check(threads);
    if (sound.verdict == Verdict::Unreadable) __builtin_trap();  // nothing refused, nothing cut

    faulty::Plan plan;
    switch (mode % 3) {
        case 0: plan.failFrom = number % (length + 1); break;
        case 1: plan.shortReads = 1 + number % 4096; break;
        default:
            plan.shrinkAfterReads = 1 + (number >> 16) % 8;
            plan.shrinkTo = (number & 0xFFFF) % (length + 1);
            break;
    }
    if (!faulty::Arm(FilePath(), plan)) std::abort();
    const FileResult faulted = Check(threads);
    faulty::Disarm();

    if (faulty::ReadsFailed() > 0) {
        if (faulted.verdict != Verdict::Unreadable || faulted.sha256 || faulted.damageMap) __builtin_trap();
        if (!faulted.health || faulted.health->status != HealthStatus::Unreadable) __builtin_trap();
        if (faulted.offset < static_cast<std::int64_t>(plan.failFrom)) __builtin_trap();
    } else if (mode % 3 == 1) {
        if (!SameReport(sound, faulted)) __builtin_trap();
    } else if (faulted.verdict == Verdict::Unreadable) {
        __builtin_trap();
    }
    return 0;
}
