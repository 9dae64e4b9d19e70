#pragma once

// Reads that fail on purpose, for tests of what a check does when the disk
// does not give a file's bytes.
//
// Linked into a test program, the pread of this file stands in for the C
// library's for every caller in the program: reads of the one file armed
// (found by device and inode, whatever its name) follow the plan, every
// other read goes to the system unchanged. Built as a library of its own
// (vornix_faulty_reads_preload) it does the same for another program through
// LD_PRELOAD, armed by the environment:
//
//   VORNIX_FAULTY_FILE=PATH  VORNIX_FAIL_FROM=OFFSET  [VORNIX_FAIL_ERRNO=5]
//   [VORNIX_SHORT_READS=BYTES]  [VORNIX_SHRINK_AFTER=READS VORNIX_SHRINK_TO=LENGTH]

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace faulty {

struct Plan {
    // A read that starts at or past this offset fails with `error`; one that
    // starts before it and reaches it returns only the bytes before it, as a
    // disk does at a bad sector.
    std::uint64_t failFrom = std::numeric_limits<std::uint64_t>::max();
    int error = 5;  // EIO
    // At most this many bytes per read, 0 for no limit: reads that come up
    // short without any fault.
    std::size_t shortReads = 0;
    // After this many reads of the file (0: never), it is cut to shrinkTo
    // bytes, as if another program truncated it while it is checked.
    std::uint64_t shrinkAfterReads = 0;
    std::uint64_t shrinkTo = 0;
};

// Arms `plan` for the file at `path`; false when it cannot be found.
bool Arm(const std::string& path, const Plan& plan);
void Disarm();
// Reads of the armed file so far, and how many of them failed.
std::uint64_t ReadsSeen();
std::uint64_t ReadsFailed();

}  // namespace faulty
