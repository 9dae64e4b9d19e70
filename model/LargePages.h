#pragma once

#include <cstddef>

// Advises the system to back the whole 2 MiB pages inside [memory, memory +
// bytes) with large pages. Memory never touched before costs a fault per
// 4 KiB page when first written, and on virtual machines each fault costs
// about what reading 64 KiB of a file does; in pages of 2 MiB those faults
// all but vanish. The system may ignore the advice, which changes nothing
// else.
void AskForLargePages(const void* memory, std::size_t bytes);
