#include "model/IndexHeader.h"

IndexHeader::IndexHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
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
    // A chunk too small for its own header holds no index: what a download
    // leaves where it stopped, zeros, reads as a chunk of no records.
    if (static_cast<std::uint32_t>(size) < static_cast<std::uint32_t>(Length))
        throw FailedIndexException{
            "Index Header Size isn't quite right, the chunk is too small for its own header.\n"
            "You'll need to rebuild the index.",
            ChunkStart()};
}
