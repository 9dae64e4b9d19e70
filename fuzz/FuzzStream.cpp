// Drives an input stream over a file and one over the same bytes in memory
// with the operations the fuzzer's bytes spell, and traps at the first answer
// in which they differ. The file is several blocks long, so that reads cross
// the edges of blocks, go past the end, bypass the blocks and, after enough
// scattered reads, are served from one copy of the whole file.

#include "model/BlockCache.h"
#include "model/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Bytes {
    std::string content;
    std::string path;
};

const Bytes& File() {
    static const Bytes file = [] {
        Bytes made;
        made.content.resize(5 * BlockCache::RunBlock + 1234);
        std::uint32_t state = 1;
        for (char& byte : made.content) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>((state >> 24) % 8 == 0 ? '\n' : state >> 16);
        }
        const int fd = ::memfd_create("vornix-fuzz-stream", 0);
        if (fd < 0 ||
            ::write(fd, made.content.data(), made.content.size()) != static_cast<ssize_t>(made.content.size()))
            std::abort();
        made.path = "/proc/self/fd/" + std::to_string(fd);
        return made;
    }();
    return file;
}

// The fuzzer's bytes, taken a few at a time; zeros once they run out.
class Spelling {
public:
    Spelling(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    std::uint64_t Take(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | (m_at < m_size ? m_data[m_at++] : 0);
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

struct Answer {
    std::string bytes;
    std::int64_t value = 0;
    std::int64_t tell = 0;
    bool end = false;
    bool failed = false;

    bool operator==(const Answer&) const = default;
};

Answer Apply(InputStream& stream, unsigned op, std::uint64_t offset, std::size_t count) {
    Answer answer;
    std::uint8_t scratch[256];
    switch (op) {
        case 0: answer.value = stream.Get(); break;
        case 1: {
            const std::size_t n = count % sizeof scratch;
            answer.bytes.assign(reinterpret_cast<const char*>(stream.Read(n, scratch)), n);
            break;
        }
        case 2: answer.bytes = stream.ReadBounded(count % 4096); break;
        case 3: answer.bytes = stream.ReadExact(count); break;
        case 4: stream.SeekFromStart(static_cast<std::int64_t>(offset)); break;
        case 5: stream.SeekFromCurrent(static_cast<std::int64_t>(count % 8192) - 4096); break;
        case 6: stream.SeekFromEnd(8 - static_cast<std::int64_t>(count % 8192)); break;
        case 7: {
            std::vector<std::uint8_t> into(count);
            answer.value = static_cast<std::int64_t>(stream.ReadAt(offset, into.data(), count));
            answer.bytes.assign(reinterpret_cast<const char*>(into.data()), static_cast<std::size_t>(answer.value));
            break;
        }
        default: answer.value = static_cast<std::int64_t>(stream.Length()); break;
    }
    answer.tell = stream.Tell();
    answer.end = stream.AtEnd();
    answer.failed = stream.Failed();
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes& file = File();
    InputStream onFile = InputStream::OpenFile(file.path);
    InputStream inMemory = InputStream::OverMemory(file.content.data(), file.content.size());
    if (!onFile.IsOpen()) __builtin_trap();

    Spelling spelling(data, size);
    const std::uint64_t length = file.content.size();
    while (!spelling.Done()) {
        const auto op = static_cast<unsigned>(spelling.Take(1) % 9);
        // Offsets up to a little past the end; counts now and then as large
        // as a few blocks, to reach the reads that bypass them.
        const std::uint64_t offset = spelling.Take(3) % (length + 64);
        const std::uint64_t raw = spelling.Take(2);
        const std::size_t count = raw & 0x8000 ? (raw & 0x7FFF) * 16 : raw & 0x3FF;
        if (!(Apply(onFile, op, offset, count) == Apply(inMemory, op, offset, count))) __builtin_trap();
    }
    return 0;
}
