#include "check/RMFile.h"
#include "model/MediaPacketHeader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

void RMFile::CheckIndex() {
    if (!properties) throw VBHeader::HeaderException{"No Properties Header found. Forget about this rm-file.", -1};

    stream.SeekFromEnd(0);
    const std::int64_t length = stream.Tell();
    const std::int64_t indexOffset = properties->IndexOffset();
    if (length < indexOffset) throw DataMissingException{indexOffset};
    // An index offset of 0 is how the format says "no index"; the file
    // header lies there.
    if (indexOffset == 0)
        throw VBHeader::FailedIndexException{"No Index found.\nYou'll need to rebuild the index.", -1};

    fileLength = length;
    std::unordered_set<std::int64_t> visited;
    std::int64_t chunk = indexOffset;
    for (;;) {
        CountIndexBytes(chunk, IndexHeader::Length);
        auto header = std::make_unique<IndexHeader>(stream, chunk + 4);
        visited.insert(chunk);
        indexHeaders.push_back(std::move(header));
        IndexHeader& current = *indexHeaders.back();
        if (current.IndexCount() > 0) CheckIndexRecords(current, chunk + IndexHeader::Length);

        const std::int64_t next = current.NextIndexHeaderOffset();
        if (next == 0) return;
        if (visited.count(next) != 0)
            throw VBHeader::FailedIndexException{
                "Index chunks point back to one already checked.\nYou'll need to rebuild the index.", chunk};
        chunk = next;
    }
}

namespace {
constexpr std::int64_t PrefetchDistance = 16;

// The copies of a million records take 12 MB of memory never touched
// before. On virtual machines the fault of each fresh 4 KiB page costs about
// what reading a 64 KiB block does; in pages of 2 MiB those faults all but
// vanish. The system may ignore the advice, which changes nothing else.
void AskForLargePages(const std::vector<IndexRecord::Copy>& records) {
    constexpr std::uintptr_t LargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(records.data());
    const std::uintptr_t end = begin + records.capacity() * sizeof(IndexRecord::Copy);
    const std::uintptr_t first = (begin + LargePage - 1) & ~(LargePage - 1);
    if (end <= first || end - first < LargePage) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
}  // namespace

void RMFile::CheckIndexRecords(IndexHeader& header, std::int64_t position) {
    // No more records can pass than whole records lie before the end of the
    // file, so that bounds the copies kept whatever the count claims.
    const std::int64_t room = std::max<std::int64_t>(0, (fileLength - position) / IndexRecord::Length);
    header.ReserveRecords(static_cast<std::size_t>(std::min<std::int64_t>(header.IndexCount(), room)));
    AskForLargePages(header.Records());

    for (std::int32_t i = 0; i < header.IndexCount(); ++i) {
        CountIndexBytes(position, IndexRecord::Length);
        // The packets lie far from the records that point to them; asking
        // for the packet of a record further on hides most of the wait, for
        // the disk where the file is not cached yet.
        stream.PrefetchStoredOffset(position + PrefetchDistance * IndexRecord::Length + IndexRecord::PacketOffsetField);
        const IndexRecord record(stream, position);
        try {
            const MediaPacketHeader packet(stream, record.PacketOffset());
        } catch (const VBHeader::FailedCheckException&) {
            throw VBHeader::FailedIndexException{"Media Packet Error. Screwy Offset?", position};
        }
        header.AppendRecord(record);
        position += IndexRecord::Length;
    }
}

void RMFile::CountIndexBytes(std::int64_t position, std::int64_t bytes) {
    indexBytesRead += bytes;
    if (indexBytesRead > fileLength)
        throw VBHeader::FailedIndexException{
            "Index chunks overlap, records are read more than once.\nYou'll need to rebuild the index.", position};
}
