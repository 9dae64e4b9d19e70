#pragma once

#include "model/IndexRecord.h"
#include "model/IndexRecordList.h"
#include "model/VBHeader.h"
#include "model/WireLayout.h"

#include <cstddef>
#include <utility>

// The header of one index chunk: how many records follow it and where the
// next index chunk starts. Its four tag bytes are never read. The records
// always start 20 bytes past the chunk's first byte; the index verification
// reads them and keeps here a copy of each one that passed.
class IndexHeader final : public VBHeader {
public:
    IndexHeader(InputStream& input, std::int64_t position);

    std::int32_t IndexCount() const { return indexCount; }
    std::int32_t StreamNumber() const { return streamNumber; }
    std::uint32_t NextIndexHeaderOffset() const { return static_cast<std::uint32_t>(nextIndexHeaderOffset); }

    const IndexRecordList& Records() const { return records; }
    void AppendRecord(const IndexRecord& record) { records.push_back(record.Fields()); }
    // Appends the copies of records checked apart from this header (by
    // several threads at once), which follow those it holds.
    void AppendRecords(IndexRecordList&& checked) { records.Adopt(std::move(checked)); }

    static constexpr int Length = static_cast<int>(wire::Index::Length);

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t nextIndexHeaderOffset = 0;
    IndexRecordList records;
    std::int32_t indexCount = 0;
    std::int32_t streamNumber = 0;
};
