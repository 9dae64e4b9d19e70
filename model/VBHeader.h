#pragma once

#include "model/InputStream.h"
#include "model/wire/Field.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// How a text from the file is to be shown in a report: a conversion of its
// bytes, or none (nullptr) to keep the bytes as they are.
using TextShown = std::string (*)(const std::string& bytes);

// Base of every chunk reader.
//
// A reader does all of its work while it is being built: the base seeks to
// the given position, and the most derived constructor then calls
// ReadSizeVersion (where the chunk has a preamble), ReadFields and
// CheckHeader. Those calls are made from the concrete reader's own
// constructor, never from this one, so they reach the reader's overrides. A
// CheckHeader that raises ends the construction, so a reader that exists has
// passed its check.
class VBHeader {
public:
    // The failure kinds. Each carries the offset of the first byte of the
    // structure that failed, or -1 where no single structure is to blame.
    struct HeaderException {
        std::string message;
        std::int64_t offset = -1;
    };
    struct FailedCheckException {
        std::string message;
        std::int64_t offset = -1;
    };
    struct FailedIndexException {
        std::string message;
        std::int64_t offset = -1;
    };

    VBHeader(const VBHeader&) = delete;
    VBHeader& operator=(const VBHeader&) = delete;
    virtual ~VBHeader() = default;

    std::int64_t StartPosition() const { return startPosition; }
    // File offset of a tagged chunk's first byte: readers are given the
    // position of the size field, four bytes past the tag.
    std::int64_t ChunkStart() const { return startPosition - 4; }
    std::int32_t Size() const { return size; }
    std::int32_t ObjectVersion() const { return objectVersion; }

protected:
    VBHeader(InputStream& input, std::int64_t position) : stream(input), startPosition(position) {
        stream.SeekFromStart(position);
    }

    virtual void CheckHeader() = 0;
    virtual void ReadFields() = 0;
    virtual void ReadSizeVersion();

    // A big-endian number of width 1, 2 or 4 bytes; every byte read at or past
    // the end of the file counts as 0xFF. Width 4 is taken as signed. Any
    // other width reads nothing and gives -9999.
    std::int32_t ReadNumber(int width) {
        if (width != 1 && width != 2 && width != 4) return -9999;
        std::uint8_t scratch[4];
        const std::uint8_t* bytes = stream.Read(static_cast<std::size_t>(width), scratch);
        return width == 4   ? static_cast<std::int32_t>(wire::U32{0}.Get(bytes))
               : width == 2 ? static_cast<std::int32_t>(wire::U16{0}.Get(bytes))
                            : static_cast<std::int32_t>(wire::U8{0}.Get(bytes));
    }
    // The bytes of a fixed-size record (model/wire/) from its field places
    // `from` up to `to`, read on from here as ReadNumber reads them (0xFF at
    // or past the end, the flags set alike), put where the record's fields
    // find them. The bytes before `from` are left as they are.
    template <std::size_t Length>
    void ReadRecord(std::uint8_t (&record)[Length], std::size_t from, std::size_t to) {
        assert(from <= to && to <= Length);
        std::uint8_t scratch[Length];
        std::memcpy(record + from, stream.Read(to - from, scratch), to - from);
    }
    // A text field of exactly `length` bytes, kept up to its first zero byte.
    // A field cut short by the end of the file fails the stream.
    std::string ReadText(std::uint32_t length);
    // The completeness test: a stream that cannot tell its position (-1) has
    // failed during or before this reader's reads.
    bool IsIncomplete() const { return stream.Tell() == -1; }

    InputStream& stream;
    std::int64_t startPosition;
    std::int32_t size = 0;
    std::int32_t objectVersion = -1;
};
