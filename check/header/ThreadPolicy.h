#pragma once

#include <cstdint>

// How many threads the checks use, in one place: the command-line checker,
// the desktop program and the batch runner all take their numbers from here.
// Whatever the numbers, a check reads the same, finds the same and fails
// where it fails on one thread; they decide only how fast.

// A chunk's index records are shared out among threads only where it has
// more than this many: starting a thread costs about what checking a few
// thousand records does.
inline constexpr std::int64_t FewestRecordsShared = std::int64_t{1} << 16;

// Files shorter than this are checked on one thread whatever is allowed:
// starting a thread costs more than it saves on them.
inline constexpr std::uint64_t SeveralThreadsFrom = std::uint64_t{8} << 20;

// The cores of this machine; at least 1, also where the system cannot tell.
unsigned Cores();

// Threads for the check of one file of `length` bytes when `allowed` may
// be used: all of them from `from` bytes on, one below.
unsigned ThreadsForFile(std::uint64_t length, unsigned allowed, std::uint64_t from = SeveralThreadsFrom);

// Files checked at once: the number asked for, or where none was (0) every
// core for many files and one for a single file, which then has the cores
// to itself.
unsigned FilesAtOnce(unsigned asked, bool manyFiles);

// Threads each file's own check may use while `filesAtOnce` files are
// checked at once: the cores they leave over, at least 1.
unsigned ThreadsPerFile(unsigned filesAtOnce);
