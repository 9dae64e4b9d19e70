#pragma once

#include "model/VBHeader.h"

// The ".RMF" chunk that opens every RealMedia file. Reads bytes 4 to 17 and
// leaves the stream at 18, whatever the chunk size says, except for a chunk
// of the short size, 16: that one has no header count (HeaderCount() is 0)
// and leaves the stream at 16, where the next chunk starts.
class FileHeader final : public VBHeader {
public:
    explicit FileHeader(InputStream& input);

    std::int32_t HeaderCount() const { return headerCount; }

    static constexpr std::int32_t ShortSize = 16;

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t fileVersion = 0;
    std::int32_t headerCount = 1;
};
