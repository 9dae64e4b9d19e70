#pragma once

#include "model/IndexRecord.h"
#include "model/VBHeader.h"
#include "model/WireLayout.h"

#include <cstddef>
#include <memory>
#include <span>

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

    std::span<const IndexRecord::Copy> Records() const { return {records.get(), recordCount}; }
    void AppendRecord(const IndexRecord& record) {
        if (recordCount == recordRoom) ReserveRecords(recordRoom < 16 ? 16 : 2 * recordRoom);
        records[recordCount++] = record.Fields();
    }
    // Room for `count` records in all, so that appending them moves nothing.
    void ReserveRecords(std::size_t count);
    // The room past the records held, for copies filled in by several
    // threads at once before they are taken in with TakeFilledRecords.
    IndexRecord::Copy* SpareRoom() { return records.get() + recordCount; }
    std::size_t SpareCount() const { return recordRoom - recordCount; }
    // Takes in the first `count` copies of the spare room, which the caller
    // has filled in.
    void TakeFilledRecords(std::size_t count) { recordCount += count < SpareCount() ? count : SpareCount(); }

    static constexpr int Length = static_cast<int>(wire::Index::Length);

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t nextIndexHeaderOffset = 0;
    // The copies, left uninitialised past recordCount: the memory of a
    // million of them is first touched by the thread that fills them in.
    std::unique_ptr<IndexRecord::Copy[]> records;
    std::size_t recordCount = 0;
    std::size_t recordRoom = 0;
    std::int32_t indexCount = 0;
    std::int32_t streamNumber = 0;
};
