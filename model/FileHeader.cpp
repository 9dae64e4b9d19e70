#include "model/FileHeader.h"

FileHeader::FileHeader(InputStream& stream) : VBHeader(stream, 4) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void FileHeader::ReadFields() { ReadTwoNumbers(fileVersion, headerCount); }

void FileHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"File Header Incomplete. Forget about this rm-file.", ChunkStart()};
    // Object and file version are not tested: writers fill them differently.
    if (headerCount == 1) throw FailedCheckException{"File Header isn't quite right", ChunkStart()};
}
