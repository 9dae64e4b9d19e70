#pragma once

#include "model/VBHeader.h"

// One "MDPR" chunk: the description of one media stream. The type-specific
// data at its end is skipped, never read.
class MediaPropertiesHeader final : public VBHeader {
public:
    MediaPropertiesHeader(InputStream& input, std::int64_t position);

    std::int32_t StreamNumber() const { return streamNumber; }
    std::int32_t MaxBitRate() const { return maxBitRate; }
    std::int32_t AverageBitRate() const { return averageBitRate; }
    std::int32_t Duration() const { return duration; }
    const std::string& StreamName() const { return streamName; }
    const std::string& MimeType() const { return mimeType; }
    std::uint32_t TypeSpecificLength() const { return static_cast<std::uint32_t>(typeSpecificLength); }
    // Where the type-specific data starts in the file (the name and mime type
    // shown above may be placeholders of another length than the stored
    // ones); -1 where the stream failed before it.
    std::int64_t TypeSpecificStart() const { return typeSpecificStart; }

    std::string InfoText(TextShown shown = nullptr) const;

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t streamNumber = 0;
    std::int32_t maxBitRate = 0;
    std::int32_t averageBitRate = 0;
    std::int32_t maxPacketSize = 0;
    std::int32_t averagePacketSize = 0;
    std::int32_t startTime = 0;
    std::int32_t preroll = 0;
    std::int32_t duration = 0;
    std::int32_t streamNameLength = 0;
    std::string streamName;
    std::int32_t mimeTypeLength = 0;
    std::string mimeType;
    std::int32_t typeSpecificLength = 0;
    std::int64_t typeSpecificStart = -1;
};
