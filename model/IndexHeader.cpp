#include "model/IndexHeader.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace {

// The copies of a million records take 12 MB of memory never touched
// before. On virtual machines the fault of each fresh 4 KiB page costs about
// what reading a 64 KiB block does; in pages of 2 MiB those faults all but
// vanish. The system may ignore the advice, which changes nothing else.
void AskForLargePages(const void* memory, std::size_t bytes) {
    constexpr std::uintptr_t LargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t first = (begin + LargePage - 1) & ~(LargePage - 1);
    if (end <= first || end - first < LargePage) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

IndexHeader::IndexHeader(InputStream& stream, std::int64_t position) : VBHeader(stream, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void IndexHeader::ReadFields() {
    indexCount = ReadNumber(4);
    streamNumber = ReadNumber(2);
    nextIndexHeaderOffset = ReadNumber(4);
}

void IndexHeader::CheckHeader() {
    if (IsIncomplete())
        throw FailedIndexException{"Index Header Incomplete.\nYou'll need to rebuild the index.", ChunkStart()};
    if (objectVersion != 0)
        throw FailedIndexException{"Object Version in Index Header isn't quite right", ChunkStart()};
}

void IndexHeader::ReserveRecords(std::size_t count) {
    if (count <= recordRoom) return;
    auto larger = std::make_unique_for_overwrite<IndexRecord::Copy[]>(count);
    AskForLargePages(larger.get(), count * sizeof(IndexRecord::Copy));
    std::copy_n(records.get(), recordCount, larger.get());
    records = std::move(larger);
    recordRoom = count;
}
