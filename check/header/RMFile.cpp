#include "check/header/RMFile.h"

#include <utility>

RMFile::RMFile(const std::string& path, std::ostream& diagnosticsOut)
    : RMFile(InputStream::OpenFile(path), diagnosticsOut) {}

RMFile::RMFile(InputStream input, std::ostream& diagnosticsOut)
    : stream(std::move(input)), diagnostics(diagnosticsOut) {}

void RMFile::Identify() {
    stream.SeekFromStart(0);
    if (ReadTag() != ".RMF") throw VBHeader::HeaderException{"This ain't no RM-File, buddy.", 0};
    fileHeader = std::make_unique<FileHeader>(stream);
}

std::string RMFile::ReadTag() {
    std::string tag = stream.ReadBounded(4);
    if (const auto zero = tag.find('\0'); zero != std::string::npos) tag.resize(zero);
    return tag;
}

bool RMFile::ReadHeader(const std::string& tag) {
    if (tag == "PROP") {
        ReadProperties();
        return false;
    }
    if (tag == "MDPR") {
        ReadMediaProperties();
        return false;
    }
    if (tag == "CONT") {
        ReadContent();
        return false;
    }
    if (tag == "DATA") {
        ReadData();
        return true;
    }
    return true;
}

std::int64_t RMFile::NextHeaderOffset() {
    // Sizes are unsigned 32-bit in the format; the sum is kept in 64 bits so
    // that headers of a file past 2 GiB are placed right.
    auto chunkSize = [](const VBHeader& header) { return std::int64_t{static_cast<std::uint32_t>(header.Size())}; };
    std::int64_t sum = chunkSize(*fileHeader) + 4;
    if (propertiesRead) sum += chunkSize(*properties);
    if (mediaPropertiesRead)
        for (const auto& media : mediaProperties) sum += chunkSize(*media);
    if (contentRead) sum += chunkSize(*content);

    const std::int64_t position = stream.Tell();
    diagnostics << "headOffset: " << position << std::endl;

    // Chunk sizes of 0 would have the walk read the same chunk forever, and
    // sizes smaller than the chunk's fields would have it crawl forward over
    // bytes already read, building a reader at every step. Neither happens in
    // a sound file, where each chunk starts right where the tag was found.
    if (sum <= lastHeaderOffset)
        throw VBHeader::HeaderException{
            "Header chunk sizes lead the walk back to where it was. Forget about this rm-file.", sum - 4};
    if (position != -1 && sum < position)
        throw VBHeader::HeaderException{"Header chunks overlap, a chunk size is too small. Forget about this rm-file.",
                                        sum - 4};
    lastHeaderOffset = sum;
    return sum;
}

void RMFile::ReadProperties() {
    const std::int64_t start = NextHeaderOffset();
    properties = std::make_unique<PropertiesHeader>(stream, start);
    propertiesRead = true;
}

void RMFile::ReadMediaProperties() {
    const std::int64_t start = NextHeaderOffset();
    mediaProperties.push_back(std::make_unique<MediaPropertiesHeader>(stream, start));
    mediaPropertiesRead = true;
}

void RMFile::ReadContent() {
    const std::int64_t start = NextHeaderOffset();
    content = std::make_unique<ContentHeader>(stream, start);
    contentRead = true;
}

void RMFile::ReadData() {
    if (!properties) {
        const std::int64_t position = stream.Tell();
        throw VBHeader::HeaderException{"Data Chunk comes before the Properties Header. Forget about this rm-file.",
                                        position == -1 ? -1 : position - 4};
    }
    const std::int64_t start = std::int64_t{properties->DataOffset()} + 4;
    data = std::make_unique<DataHeader>(stream, start);
}

std::string RMFile::InfoText(TextShown shown) const {
    // Many real files carry no CONT chunk; their report starts with the
    // properties.
    std::string text;
    if (content) text += content->InfoText(shown);
    if (properties) text += properties->InfoText();
    for (const auto& media : mediaProperties) text += media->InfoText(shown);
    return text;
}
