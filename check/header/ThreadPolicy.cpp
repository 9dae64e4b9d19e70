/*
 * Turns the core count and the caller's wishes into thread counts that never fall below 1.
 */
#include "check/header/ThreadPolicy.h"

#include <algorithm>
#include <thread>

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

unsigned ThreadsForFile(std::uint64_t length, unsigned allowed, std::uint64_t from) {
    return length >= from ? std::max(1u, allowed) : 1;
}

unsigned FilesAtOnce(unsigned asked, bool manyFiles) {
    if (asked != 0) return asked;
    return manyFiles ? Cores() : 1;
}

// 8 cores over 3 files give 2 threads each, over 16 files 1.
unsigned ThreadsPerFile(unsigned filesAtOnce) { return std::max(1u, Cores() / std::max(1u, filesAtOnce)); }
