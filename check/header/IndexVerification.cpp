#include "check/header/RMFile.h"
#include "model/MediaPacketHeader.h"
#include "model/Work.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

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

// The packets lie far from the records that point to them; asking for the
// packet of a record further on hides most of the wait, for the disk where
// the file is not cached yet.
inline void PrefetchPacketAhead(const InputStream& stream, std::int64_t record) {
    stream.PrefetchStoredOffset(
        static_cast<std::uint64_t>(record + PrefetchDistance * IndexRecord::Length + IndexRecord::PacketOffsetField));
}

// Checks one record and the packet it points to, as the walk below does,
// and answers its copy; raises what the readers raise.
inline IndexRecord::Copy CheckOneRecord(InputStream& stream, std::int64_t position, bool prefetch) {
    if (prefetch) PrefetchPacketAhead(stream, position);
    const IndexRecord record(stream, position);
    const MediaPacketHeader packet(stream, record.PacketOffset());
    return record.Fields();
}

// Checks the records [first, end) of the chunk whose records start at
// `records` on a stream of its own, appending their copies to `copies`
// where given. Answers how many passed before the first that failed.
std::int64_t CheckStretch(InputStream stream, std::int64_t records, std::int64_t first, std::int64_t end,
                          IndexRecordList* copies) {
    std::int64_t i = first;
    const bool prefetch = stream.PrefetchHelps();
    try {
        for (; i < end; ++i) {
            const IndexRecord::Copy copy = CheckOneRecord(stream, records + i * IndexRecord::Length, prefetch);
            if (copies != nullptr) copies->push_back(copy);
        }
    } catch (...) {
        // The failure is not raised from a helper thread: the walk on the
        // checker's own stream meets it again and raises it there, so a
        // file fails with the same message and offset on any number of
        // threads.
    }
    return i - first;
}

}  // namespace

std::int64_t RMFile::CheckRecordsTogether(IndexHeader& header, std::int64_t position, std::int64_t count) {
    // Every record the walk below would check before it could fail on the
    // byte count, save the last: the walk checks that one on the checker's
    // own stream, so that the stream ends at the same place on one thread
    // or several.
    const std::int64_t countable = (fileLength - indexBytesRead) / IndexRecord::Length;
    const std::int64_t shared = std::min(count, countable) - 1;
    const auto threads = static_cast<std::size_t>(indexThreads);
    if (threads < 2 || shared < fewestShared) return 0;

    // Stretch t holds the records from bounds[t] up to bounds[t + 1].
    std::vector<std::int64_t> bounds;
    const auto parts = static_cast<std::int64_t>(threads);
    for (std::int64_t t = 0; t <= parts; ++t) bounds.push_back(shared * t / parts);
    std::vector<std::int64_t> passed(threads, 0);
    std::vector<IndexRecordList> copies(threads);
    {
        Workers helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            auto own = std::make_shared<InputStream>(stream.Duplicate());
            if (!own->IsOpen()) break;
            const bool started = helpers.Start([&, t, own] {
                passed[t] = CheckStretch(std::move(*own), position, bounds[t], bounds[t + 1],
                                         keepIndexRecords ? &copies[t] : nullptr);
            });
            if (!started) break;  // no thread to be had: the walk checks the rest alone
        }
        passed[0] =
            CheckStretch(stream.Duplicate(), position, bounds[0], bounds[1], keepIndexRecords ? &copies[0] : nullptr);
    }
    // The records that passed in one unbroken run from the first.
    std::int64_t run = 0;
    for (std::size_t t = 0; t < threads; ++t) {
        run += passed[t];
        header.AppendRecords(std::move(copies[t]));
        if (passed[t] != bounds[t + 1] - bounds[t]) break;
    }
    indexBytesRead += run * IndexRecord::Length;
    return run;
}

void RMFile::CheckIndexRecords(IndexHeader& header, std::int64_t position) {
    // No more records can pass than whole records lie before the end of the
    // file, whatever the count claims.
    const std::int64_t room = std::max<std::int64_t>(0, (fileLength - position) / IndexRecord::Length);
    const std::int64_t count = std::max<std::int64_t>(std::min<std::int64_t>(header.IndexCount(), room), 0);

    // The records are independent of one another: with threads to spare,
    // they share out the longest run that could pass, and the walk below
    // goes on from the first that did not.
    const std::int64_t done = CheckRecordsTogether(header, position, count);
    position += done * IndexRecord::Length;
    const bool prefetch = stream.PrefetchHelps();
    for (std::int64_t i = done; i < header.IndexCount(); ++i) {
        CountIndexBytes(position, IndexRecord::Length);
        if (prefetch) PrefetchPacketAhead(stream, position);
        const IndexRecord record(stream, position);
        try {
            const MediaPacketHeader packet(stream, record.PacketOffset());
        } catch (const VBHeader::FailedCheckException&) {
            throw VBHeader::FailedIndexException{"Media Packet Error. Screwy Offset?", position};
        }
        if (keepIndexRecords) header.AppendRecord(record);
        position += IndexRecord::Length;
    }
}

void RMFile::CountIndexBytes(std::int64_t position, std::int64_t bytes) {
    indexBytesRead += bytes;
    if (indexBytesRead > fileLength)
        throw VBHeader::FailedIndexException{
            "Index chunks overlap, records are read more than once.\nYou'll need to rebuild the index.", position};
}
