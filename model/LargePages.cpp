/*
 * Advises large pages for a memory range from its first 2 MiB boundary on, if at least 2 MiB
 * remain there.
 */
#include "model/LargePages.h"

#include <cstdint>

#include <sys/mman.h>

void AskForLargePages(const void* memory, std::size_t bytes) {
    constexpr std::uintptr_t LargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    // Rounds up: 3 MiB becomes 4 MiB.
    const std::uintptr_t first = (begin + LargePage - 1) & ~(LargePage - 1);
    // The order matters: the unsigned difference would wrap if `first` lay past `end`.
    if (end <= first || end - first < LargePage) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
