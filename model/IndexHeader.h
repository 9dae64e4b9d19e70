#pragma once

#include "model/IndexRecord.h"
#include "model/VBHeader.h"
#include "model/WireLayout.h"

#include <vector>

// The header of one index chunk: how many records follow it and where the
// next index chunk starts. Its four tag bytes are never read. The records
// always start 20 bytes past the chunk's first byte; the index verification
// reads them and keeps here a copy of each one that passed.
class IndexHeader final : public VBHeader {
public:
    IndexHeader(InputStream& stream, std::int64_t position);

    std::int32_t IndexCount() const { return indexCount; }
    std::int32_t StreamNumber() const { return streamNumber; }
    std::uint32_t NextIndexHeaderOffset() const { return static_cast<std::uint32_t>(nextIndexHeaderOffset); }

    const std::vector<IndexRecord::Copy>& Records() const { return records; }
    void AppendRecord(const IndexRecord& record) { records.push_back(record.Fields()); }
    void ReserveRecords(std::size_t count) { records.reserve(count); }

    static constexpr int Length = static_cast<int>(wire::Index::Length);

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t nextIndexHeaderOffset = 0;
    std::vector<IndexRecord::Copy> records;
    std::int32_t indexCount = 0;
    std::int32_t streamNumber = 0;
};
