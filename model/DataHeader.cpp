#include "model/DataHeader.h"

DataHeader::DataHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void DataHeader::ReadFields() { ReadTwoNumbers(packetCount, nextDataHeaderOffset); }

void DataHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"Data Chunk Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0) throw FailedCheckException{"Object Version in Data Header isn't quite right", ChunkStart()};
}
