#include "check/repair/Salvage.h"

#include "check/decode/PacketDecode.h"
#include "check/scan/FindingList.h"
#include "model/WireLayout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

RepairedFileResult Refused(RepairRefusal refusal, std::string reason) {
    RepairedFileResult result;
    result.refusal = refusal;
    result.reason = std::move(reason);
    return result;
}

// A file of our own beside the copy, gone again when this goes.
class Scratch {
public:
    explicit Scratch(const std::string& beside) {
        const std::filesystem::path place(beside);
        const std::filesystem::path folder = place.has_parent_path() ? place.parent_path() : ".";
        m_path = (folder / ("." + place.filename().string() + ".salvage-XXXXXX")).string();
        m_fd = mkstemp(m_path.data());
        if (m_fd < 0) m_error = std::strerror(errno);
    }
    ~Scratch() {
        if (m_fd >= 0) {
            close(m_fd);
            unlink(m_path.c_str());
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }
    bool Write(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(m_fd, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                m_error = written < 0 ? std::strerror(errno) : "nothing was written";
                return false;
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
        return true;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_error;
};

// The reference's header chunks that describe the encoding, in its order,
// with an empty content description in place of its own.
struct ReferenceHeaders {
    std::vector<std::uint8_t> bytes;
    std::size_t propAt = 0;
    std::vector<std::pair<std::uint16_t, std::size_t>> mdprAt;  // stream, place in bytes
    std::string failure;
};

ReferenceHeaders TakeHeaders(const RMFile& reference) {
    ReferenceHeaders headers;
    const InputStream& stream = reference.Stream();
    const std::uint64_t dataAt = reference.Properties()->DataOffset();
    std::uint64_t at = 0;
    std::array<std::uint8_t, 8> preamble{};
    while (at < dataAt) {
        if (stream.ReadAt(at, preamble.data(), preamble.size()) != preamble.size()) break;
        const std::uint64_t size = BigEndian32(preamble.data() + wire::Preamble::Size);
        if (size < wire::Preamble::Length || size > dataAt - at) break;
        const bool content = wire::TagIs(preamble.data(), "CONT");
        if (content) {
            // Another recording's title and author have no place in the copy.
            wire::Writer empty;
            empty.Tag("CONT").U32(wire::Preamble::Length + 8).U16(0).U16(0).U16(0).U16(0).U16(0);
            headers.bytes.insert(headers.bytes.end(), empty.Data(), empty.Data() + empty.Size());
        } else {
            const std::size_t place = headers.bytes.size();
            headers.bytes.resize(place + size);
            if (stream.ReadAt(at, headers.bytes.data() + place, size) != size) break;
            if (wire::TagIs(preamble.data(), "PROP")) headers.propAt = place;
            if (wire::TagIs(preamble.data(), "MDPR"))
                headers.mdprAt.emplace_back(static_cast<std::uint16_t>(BigEndian16(
                                                headers.bytes.data() + place + wire::MediaProperties::StreamNumber)),
                                            place);
        }
        at += size;
    }
    if (at != dataAt || headers.propAt == 0 || headers.mdprAt.empty())
        headers.failure = "the reference's header chunks do not lead to its data";
    return headers;
}

std::string StreamList(const std::vector<std::uint16_t>& numbers) {
    std::string list;
    for (const std::uint16_t number : numbers) list += (list.empty() ? "" : ", ") + std::to_string(number);
    return list;
}

// Frames that may fail for want of what came before the first packet found.
constexpr std::size_t MostFramesRejected = 2;

}  // namespace

RepairedFileResult SalvageToFile(const RMFile& damaged, const FoundPackets& found, const std::string& reference,
                                 const std::string& path, const std::string& source, bool overwrite) {
    if (found.Empty()) return Refused(RepairRefusal::NothingToKeep, "No media packets were found to keep.");
    std::ostream discard(nullptr);
    RMFile referenceFile(reference, discard);
    const CheckOutcome referenceOutcome = RunCheck(referenceFile);
    if (!referenceOutcome.HeadersRead() || referenceFile.Properties() == nullptr)
        return Refused(RepairRefusal::HeadersBroken, "The reference file's header chunks cannot be read (" +
                                                         referenceOutcome.message + "), so it cannot give them.");
    ReferenceHeaders headers = TakeHeaders(referenceFile);
    if (!headers.failure.empty())
        return Refused(RepairRefusal::HeadersBroken,
                       "The reference cannot give its header chunks: " + headers.failure + ".");

    // Every stream found needs its media properties from the reference.
    std::vector<std::uint16_t> missing;
    std::vector<std::uint16_t> offered;
    for (const auto& [number, place] : headers.mdprAt) offered.push_back(number);
    for (const FoundStream& stream : found.streams)
        if (std::find(offered.begin(), offered.end(), stream.number) == offered.end()) missing.push_back(stream.number);
    if (!missing.empty())
        return Refused(RepairRefusal::HeadersBroken, "The reference has no stream " + StreamList(missing) +
                                                         " of the packets found (it has " + StreamList(offered) +
                                                         "): it is not from the same source.");

    // The fields that must state what this file holds: what the repair
    // below cannot tell from the packets is set here.
    std::uint32_t lastMs = 0;
    for (const FoundStream& stream : found.streams) lastMs = std::max(lastMs, stream.lastMs);
    std::uint8_t* prop = headers.bytes.data() + headers.propAt;
    wire::PutBigEndian32(prop + wire::Properties::Duration, lastMs);
    wire::PutBigEndian32(prop + wire::Properties::IndexOffset, 0);
    wire::PutBigEndian32(prop + wire::Properties::DataOffset, static_cast<std::uint32_t>(headers.bytes.size()));
    wire::PutBigEndian32(prop + wire::Properties::PacketCount, static_cast<std::uint32_t>(found.packets));
    for (const auto& [number, place] : headers.mdprAt) {
        std::uint32_t duration = 0;
        for (const FoundStream& stream : found.streams)
            if (stream.number == number) duration = stream.lastMs;
        wire::PutBigEndian32(headers.bytes.data() + place + wire::MediaProperties::Duration, duration);
    }

    const std::uint64_t packetBytes = found.Bytes();
    if (headers.bytes.size() + wire::Data::Length + packetBytes > UINT32_MAX)
        return Refused(RepairRefusal::TooLarge, RefusalText(RepairRefusal::TooLarge));
    wire::Writer data;
    data.Tag("DATA")
        .U32(static_cast<std::uint32_t>(wire::Data::Length + packetBytes))
        .U16(0)
        .U32(static_cast<std::uint32_t>(found.packets))
        .U32(0);

    // The headers and the packets go into a file of their own, which the
    // repair then treats as any file that lacks its index.
    Scratch spliced(path);
    if (!spliced.Error().empty())
        return Refused(RepairRefusal::CannotWrite, "A file beside " + path + " cannot be written: " + spliced.Error());
    bool written = spliced.Write(headers.bytes.data(), headers.bytes.size()) && spliced.Write(data.Data(), data.Size());
    std::vector<std::uint8_t> buffer(1 << 20);
    const InputStream& stream = damaged.Stream();
    for (const PacketRun& run : found.runs) {
        for (std::uint64_t at = run.offset; written && at < run.end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), run.end - at));
            const std::size_t got = stream.ReadAt(at, buffer.data(), want);
            if (got != want) return Refused(RepairRefusal::Unreadable, RefusalText(RepairRefusal::Unreadable));
            written = spliced.Write(buffer.data(), got);
            at += got;
        }
    }
    if (!written) return Refused(RepairRefusal::CannotWrite, "The copy cannot be written: " + spliced.Error());

    std::ostream quiet(nullptr);
    RMFile splicedFile(spliced.Path(), quiet);
    const CheckOutcome outcome = RunCheck(splicedFile);
    if (!outcome.HeadersRead() || !CanScanPackets(splicedFile))
        return Refused(RepairRefusal::CopyFailedItsCheck, RefusalText(RepairRefusal::CopyFailedItsCheck));
    const PacketScan scan = ScanPackets(splicedFile);

    // A reference of another source can still have streams of the same
    // numbers: the decoders tell, where they can be loaded. A frame or two
    // at the start may need what came before them.
    PacketScan decoded = scan;
    const DecodeResult decode = DecodePackets(splicedFile, splicedFile.Stream(), decoded);
    if (decode.notDecoded.empty()) {
        const std::size_t rejected = decode.Errors();
        if (rejected > MostFramesRejected && rejected * 20 > found.packets)
            return Refused(RepairRefusal::CopyFailedItsCheck,
                           "With the reference's header chunks FFmpeg's decoders reject " + std::to_string(rejected) +
                               " of the " + std::to_string(found.packets) +
                               " packets found: the reference is not from the same source, or not made with the same "
                               "settings.");
    }
    return RepairToFile(splicedFile, outcome, &scan, path, source, overwrite);
}
