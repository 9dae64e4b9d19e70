#pragma once

#include "check/header/ThreadPolicy.h"
#include "model/ContentHeader.h"
#include "model/DataHeader.h"
#include "model/FileHeader.h"
#include "model/IndexHeader.h"
#include "model/InputStream.h"
#include "model/MediaPropertiesHeader.h"
#include "model/PropertiesHeader.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// The checker of one RealMedia file. It owns the input stream and every
// reader it builds; the caller drives it in this order: IsOpen, Identify,
// ReadTag, then ReadHeader/ReadTag until ReadHeader says the walk is finished,
// then CheckIndex. RunCheck (CheckRun.h) does exactly that.
class RMFile {
public:
    // A file that ends before its index: media data was lost.
    struct DataMissingException {
        std::int64_t offset = -1;  // where the index should have started
    };

    // `diagnosticsOut` receives one "headOffset: " line per computed header
    // position; it must outlive the checker.
    explicit RMFile(const std::string& path, std::ostream& diagnosticsOut = std::cout);
    explicit RMFile(InputStream input, std::ostream& diagnosticsOut = std::cout);
    RMFile(const RMFile&) = delete;
    RMFile& operator=(const RMFile&) = delete;

    bool IsOpen() const { return stream.IsOpen(); }
    // The system's reason when IsOpen() is false.
    const std::string& OpenError() const { return stream.OpenError(); }

    void Identify();
    std::string ReadTag();
    bool ReadHeader(const std::string& tag);
    std::int64_t NextHeaderOffset();
    void CheckIndex();
    // The information report. Each text from the file goes through `shown`
    // on its own, so one title in Latin-1 does not change how the UTF-8 of
    // another is shown.
    std::string InfoText(TextShown shown = nullptr) const;

    const PropertiesHeader* Properties() const { return properties.get(); }
    const std::vector<std::unique_ptr<MediaPropertiesHeader>>& MediaProperties() const { return mediaProperties; }
    const std::vector<std::unique_ptr<IndexHeader>>& IndexHeaders() const { return indexHeaders; }
    const ContentHeader* Content() const { return content.get(); }
    const DataHeader* Data() const { return data.get(); }
    const InputStream& Stream() const { return stream; }

    // How many threads the index verification may use; 1 (the default)
    // keeps it on the calling thread. Whatever the number, the check reads
    // the same, finds the same and fails where it fails on one thread.
    //
    // A chunk's records are shared out only where it has more than
    // `fewest` (FewestRecordsShared, ThreadPolicy.h). The fuzzer lowers it
    // to compare the two ways on small inputs.
    void SetIndexThreads(unsigned threads, std::int64_t fewest = FewestRecordsShared) {
        indexThreads = threads == 0 ? 1 : threads;
        fewestShared = fewest;
    }

    // Whether the index verification keeps a copy of each record that
    // passed (IndexHeader::Records), which only the damage map's ticks read;
    // kept unless told otherwise. A check that draws no map is spared them.
    void KeepIndexRecords(bool keep) { keepIndexRecords = keep; }

private:
    void ReadProperties();
    void ReadMediaProperties();
    void ReadContent();
    void ReadData();
    void CheckIndexRecords(IndexHeader& header, std::int64_t position);
    // Checks a leading run of the chunk's records on several threads, each
    // on a stream of its own; answers how many passed, all taken in.
    std::int64_t CheckRecordsTogether(IndexHeader& header, std::int64_t position, std::int64_t count);
    // Counts the bytes of one more index structure; the index chunks of a
    // sound file lie side by side, so they never add up to more than the file.
    void CountIndexBytes(std::int64_t position, std::int64_t bytes);

    std::unique_ptr<FileHeader> fileHeader;
    std::unique_ptr<PropertiesHeader> properties;
    std::vector<std::unique_ptr<MediaPropertiesHeader>> mediaProperties;
    std::vector<std::unique_ptr<IndexHeader>> indexHeaders;
    std::unique_ptr<ContentHeader> content;
    std::unique_ptr<DataHeader> data;
    InputStream stream;
    bool propertiesRead = false;
    bool mediaPropertiesRead = false;
    bool contentRead = false;

    std::ostream& diagnostics;
    std::int64_t lastHeaderOffset = -1;
    std::int64_t fileLength = 0;
    std::int64_t indexBytesRead = 0;
    unsigned indexThreads = 1;
    std::int64_t fewestShared = FewestRecordsShared;
    bool keepIndexRecords = true;
};
