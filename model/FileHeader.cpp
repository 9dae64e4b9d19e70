#include "model/FileHeader.h"

#include "model/WireLayout.h"

FileHeader::FileHeader(InputStream& input) : VBHeader(input, 4) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void FileHeader::ReadFields() {
    // Some early writers made the chunk 16 bytes long, with no room for the
    // header count; players read on at its end all the same.
    using Layout = wire::FileHeader;
    std::uint8_t record[Layout::Length]{};
    if (size == ShortSize) {
        // The two bytes after the file version are read and passed over.
        ReadRecord(record, Layout::FileVersion, Layout::FileVersion.End() + 2);
        fileVersion = static_cast<std::int32_t>(Layout::FileVersion.Get(record));
        headerCount = 0;
        return;
    }
    ReadRecord(record, Layout::FileVersion, Layout::Length);
    fileVersion = static_cast<std::int32_t>(Layout::FileVersion.Get(record));
    headerCount = static_cast<std::int32_t>(Layout::HeaderCount.Get(record));
}

void FileHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"File Header Incomplete. Forget about this rm-file.", ChunkStart()};
    // Object and file version are not tested: writers fill them differently.
    if (headerCount == 1) throw FailedCheckException{"File Header isn't quite right", ChunkStart()};
}
