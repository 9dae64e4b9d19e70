/*
 * Pairs the aligned operator new[] with the delete that must be given the same alignment.
 */
#include "model/AlignedBuffer.h"

void AlignedDelete::operator()(std::uint8_t* bytes) const noexcept {
    ::operator delete[](bytes, std::align_val_t{BufferAlignment});
}

AlignedBytes AllocateAligned(std::size_t count) noexcept {
    // At least one byte is asked for, so null means failure only.
    void* memory = ::operator new[](count == 0 ? 1 : count, std::align_val_t{BufferAlignment}, std::nothrow);
    return AlignedBytes(static_cast<std::uint8_t*>(memory));
}
