#include "model/IndexHeader.h"

#include "model/LargePages.h"

#include <algorithm>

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
