#include "model/IndexHeader.h"

#include "model/WireLayout.h"

IndexHeader::IndexHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void IndexHeader::ReadFields() {
    using Layout = wire::Index;
    std::uint8_t record[Layout::Length]{};
    ReadRecord(record, Layout::RecordCount, Layout::Length);
    indexCount = static_cast<std::int32_t>(Layout::RecordCount.Get(record));
    streamNumber = Layout::StreamNumber.Get(record);
    nextIndexHeaderOffset = static_cast<std::int32_t>(Layout::NextIndexHeader.Get(record));
}

void IndexHeader::CheckHeader() {
    if (IsIncomplete())
        throw FailedIndexException{"Index Header Incomplete.\nYou'll need to rebuild the index.", ChunkStart()};
    if (objectVersion != 0)
        throw FailedIndexException{"Object Version in Index Header isn't quite right", ChunkStart()};
    // A chunk too small for its own header holds no index: what a download
    // leaves where it stopped, zeros, reads as a chunk of no records.
    if (static_cast<std::uint32_t>(size) < static_cast<std::uint32_t>(Length))
        throw FailedIndexException{
            "Index Header Size isn't quite right, the chunk is too small for its own header.\n"
            "You'll need to rebuild the index.",
            ChunkStart()};
}
