// Runs the whole check (walk, index verification, information report) on the
// fuzzer's bytes, read from memory. Every input must end in a verdict without
// a crash, a leak, undefined behaviour, a hang or runaway memory.

#include "check/CheckRun.h"
#include "check/RMFile.h"
#include "model/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An ostream without a buffer drops everything written to it.
    std::ostream diagnostics(nullptr);
    RMFile checker(InputStream::OverMemory(data, size), diagnostics);
    const CheckOutcome outcome = RunCheck(checker);
    if (outcome.HeadersRead()) {
        const std::string report = checker.InfoText();
        if (report.size() > size * 64 + 4096) __builtin_trap();  // the report only repeats what the file holds
    }
    if (outcome.verdict == Verdict::Unreadable) __builtin_trap();  // memory is always open
    return 0;
}
