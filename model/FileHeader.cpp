#include "model/FileHeader.h"

FileHeader::FileHeader(InputStream& input) : VBHeader(input, 4) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void FileHeader::ReadFields() {
    // Some early writers made the chunk 16 bytes long, with no room for the
    // header count; players read on at its end all the same.
    if (size == ShortSize) {
        fileVersion = ReadNumber(4);
        headerCount = 0;
        ReadNumber(2);
        return;
    }
    ReadTwoNumbers(fileVersion, headerCount);
}

void FileHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"File Header Incomplete. Forget about this rm-file.", ChunkStart()};
    // Object and file version are not tested: writers fill them differently.
    if (headerCount == 1) throw FailedCheckException{"File Header isn't quite right", ChunkStart()};
}
