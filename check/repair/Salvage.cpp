/*
 * Makes a playable copy out of media packets found in a file whose header chunks could not be
 * walked. BuildHeaders joins the chunks that survive in the damaged file with those TakeHeaders
 * read from an optional reference, and works out the properties anew. SalvageToFile writes these
 * headers, one data chunk and the found packets into a Scratch file, then walks, scans and
 * trial-decodes it to see that headers and packets fit. RepairToFile then treats that file as the
 * checked one, so index, final check and placing are left to it. Refusals that need no packet
 * bytes come before the Scratch file is created.
 */
#include "check/repair/Salvage.h"

#include "check/decode/PacketDecode.h"
#include "check/repair/NewFile.h"
#include "check/scan/FindingList.h"
#include "model/AlignedBuffer.h"
#include "model/WireLayout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>
#include <vector>

namespace {

// Unlike RefusedCopy, this puts no standard words in place of an empty reason, so a caller with
// nothing special to say passes RefusalText itself.
RepairedFileResult Refused(RepairRefusal refusal, std::string reason) {
    RepairedFileResult result;
    result.refusal = refusal;
    result.reason = std::move(reason);
    return result;
}

// A file of our own beside the copy, gone again when this goes.
class Scratch {
public:
    // The caller must look at Error() before the first Write, since a failed creation leaves no
    // descriptor to write to. For a bare name such as "a.rm" the folder becomes "." and the work
    // file's name starts with ".a.rm.salvage-".
    explicit Scratch(const std::string& beside) {
        const std::filesystem::path place(beside);
        const std::string folder = place.has_parent_path() ? place.parent_path().string() : ".";
        // Swept before our own work file exists, so the sweep cannot meet it.
        m_leftoversRemoved = RemoveLeftoverWorkFiles(folder);
        int error = 0;
        m_fd = CreateWorkFile(folder, "." + place.filename().string() + ".salvage-", m_path, m_anonymous, error);
        if (m_fd < 0) m_error = std::strerror(error);
    }
    ~Scratch() {
        if (m_fd >= 0) {
            close(m_fd);
            // An anonymous file has no name to remove and goes with its last open descriptor.
            if (!m_anonymous) unlink(m_path.c_str());
        }
    }
    // A second owner would close the same descriptor again and unlink the file under the first.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }
    std::size_t LeftoversRemoved() const { return m_leftoversRemoved; }
    // Returns true once every byte is written, however many calls that takes; a count of 0
    // succeeds at once. On false, part of the bytes may already be in the file, and Error() holds
    // the reason.
    bool Write(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(m_fd, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno and makes no progress, so it counts as a failure;
            // retrying it could loop forever.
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
    bool m_anonymous = false;
    std::size_t m_leftoversRemoved = 0;
    std::string m_error;
};

// A file header: its object version, the file version and the count of
// the chunks that follow.
// What FFmpeg sets where nothing else tells: saving allowed, perfect play.
constexpr std::uint32_t UsualPropertiesFlags = 0x0003;
// The bits writers set in the properties' flags.
constexpr std::uint32_t KnownPropertiesFlags = 0x0007;

// The reference's header chunks that describe the encoding.
struct ReferenceHeaders {
    // The whole chunk with its preamble; empty when the walk met no ".RMF" chunk.
    std::vector<std::uint8_t> fileHeader;
    // Set once a "PROP" chunk decodes, so it also tells TakeHeaders that the properties were
    // found.
    std::optional<std::uint32_t> flags;
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> media;  // stream, chunk
    // Empty on success. Otherwise a clause without a full stop, because SalvageToFile sets it into
    // a sentence of its own.
    std::string failure;

    const std::vector<std::uint8_t>* Media(std::uint16_t stream) const {
        for (const auto& [number, bytes] : media)
            if (number == stream) return &bytes;
        return nullptr;
    }
};

// No writer's header chunks come near this: a reference whose do is no
// sound file, and would only cost the memory to hold them.
constexpr std::uint64_t MostReferenceHeaderBytes = 16 << 20;

// Steps from chunk to chunk by their stated sizes, from offset 0 to the data offset in the
// properties, keeping raw bytes so that they can go into the copy unchanged. The reference must
// have its properties read already: they are dereferenced without a test.
ReferenceHeaders TakeHeaders(const RMFile& reference) {
    ReferenceHeaders headers;
    const InputStream& stream = reference.Stream();
    const std::uint64_t dataAt = reference.Properties()->DataOffset();
    if (dataAt > MostReferenceHeaderBytes) {
        headers.failure =
            "the reference's header chunks take " + std::to_string(dataAt) + " bytes, more than any real file's";
        return headers;
    }
    std::uint64_t at = 0;
    std::array<std::uint8_t, wire::Preamble::Length> start{};
    while (at < dataAt) {
        if (stream.ReadAt(at, start.data(), start.size()) != start.size()) break;
        const wire::Preamble preamble = *wire::Preamble::Decode(start.data(), start.size());
        const std::uint64_t size = preamble.size;
        // A size below a preamble's could leave the walk standing still (size 0) or start the next
        // chunk inside this one; a size past the data offset would read into the media. With the
        // data at 500 and the walk at 400, a size of 100 is taken and 101 ends the walk. The
        // subtraction cannot wrap, as the loop keeps `at` below `dataAt`.
        if (size < wire::Preamble::Length || size > dataAt - at) break;
        std::vector<std::uint8_t> bytes(size);
        if (stream.ReadAt(at, bytes.data(), size) != size) break;
        if (preamble.tag == wire::MakeTag(".RMF")) {
            headers.fileHeader = std::move(bytes);
        } else if (preamble.tag == wire::MakeTag("PROP")) {
            if (const auto properties = wire::Properties::Decode(bytes.data(), bytes.size()))
                headers.flags = properties->flags;
        } else if (preamble.tag == wire::MakeTag("MDPR")) {
            if (const auto media = wire::MediaProperties::Decode(bytes.data(), bytes.size()))
                headers.media.emplace_back(media->streamNumber, std::move(bytes));
        }
        // Chunks with other tags, the content description among them, are stepped over: the
        // reference's title must not end up in the copy.
        at += size;
    }
    // Each early break above leaves `at` short of `dataAt`, so this one test catches short reads
    // and bad sizes alike. The file header may be absent, since BuildHeaders can make a fresh one.
    if (at != dataAt || !headers.flags || headers.media.empty())
        headers.failure = "the reference's header chunks do not lead to its data";
    return headers;
}

// Bare numbers for the middle of a sentence: streams 0 and 2 give "0, 2".
std::string StreamList(const std::vector<std::uint16_t>& numbers) {
    std::string list;
    for (const std::uint16_t number : numbers) list += (list.empty() ? "" : ", ") + std::to_string(number);
    return list;
}

// An empty result means that the chunk could not be read in full; callers test for that.
std::vector<std::uint8_t> ReadChunk(const InputStream& stream, const SurvivingChunk& chunk) {
    std::vector<std::uint8_t> bytes(chunk.size);
    if (stream.ReadAt(chunk.offset, bytes.data(), bytes.size()) != bytes.size()) return {};
    // The size settled for the chunk replaces the one in its bytes, which may be garbled. Without
    // this a walk over the copy would step to the wrong place after the chunk.
    wire::Preamble::Size.Put(bytes.data(), chunk.size);
    return bytes;
}

// The header chunks of the copy, up to its data chunk.
struct CopyHeaders {
    std::vector<std::uint8_t> bytes;
    // One entry for each chunk in `bytes`, in the same order.
    std::vector<CopiedHeader> origins;
    // Tells of media properties alone: a file header or flags taken from the reference do not set
    // it.
    bool anyFromReference = false;
    // Empty on success, else whole sentences that SalvageToFile hands on as they are.
    std::string failure;
};

// One media properties chunk picked for the copy, with what its CopiedHeader entry will need.
struct MediaChoice {
    std::uint16_t stream = 0;
    std::vector<std::uint8_t> bytes;
    bool fromReference = false;
    bool sizeMended = false;
};

// Settles the media properties first, since the chunk count, the bit rates and the data offset all
// follow from them. The file's own chunks take precedence and the reference fills gaps. `found`
// must hold at least one packet, because the average packet size divides by their number;
// `reference` may be null.
CopyHeaders BuildHeaders(const InputStream& damaged, const FoundPackets& found, const SurvivingHeaders& survived,
                         const ReferenceHeaders* reference) {
    CopyHeaders headers;
    std::vector<MediaChoice> media;
    for (const SurvivingMediaProperties& own : survived.media) {
        std::vector<std::uint8_t> bytes = ReadChunk(damaged, own);
        if (bytes.empty()) {
            headers.failure = "The file cannot be read, so it cannot be repaired.";
            return headers;
        }
        media.push_back({own.stream, std::move(bytes), false, own.SizeMended()});
    }
    if (reference != nullptr) {
        for (const auto& [number, bytes] : reference->media) {
            // The file's own description of a stream wins over the reference's.
            if (survived.Media(number) != nullptr) continue;
            // A stream no packet found uses would only be a stream of the
            // reference's in the copy.
            if (std::none_of(found.streams.begin(), found.streams.end(),
                             [number = number](const FoundStream& stream) { return stream.number == number; }) ||
                std::any_of(media.begin(), media.end(),
                            [number = number](const MediaChoice& m) { return m.stream == number; }))
                continue;
            // A copy of the reference's bytes, so the change of duration below leaves the
            // reference as it was. The C++ reference `taken` holds until the next emplace_back,
            // which may move the elements.
            MediaChoice& taken = media.emplace_back(MediaChoice{number, bytes, true, false});
            // Another recording's duration: this one lasts as long as its packets.
            std::uint32_t lastMs = 0;
            for (const FoundStream& stream : found.streams)
                if (stream.number == number) lastMs = stream.lastMs;
            wire::MediaProperties::Duration.Put(taken.bytes.data(), lastMs);
        }
    }
    // The file's own chunks were added before the reference's, so the numbers may be out of order
    // here.
    std::sort(media.begin(), media.end(),
              [](const MediaChoice& a, const MediaChoice& b) { return a.stream < b.stream; });

    // A stream with packets but no media properties would be unannounced, and the repair leaves
    // packets of such streams out. The salvage is refused instead of losing them that way.
    std::vector<std::uint16_t> missing;
    for (const FoundStream& stream : found.streams)
        if (std::none_of(media.begin(), media.end(), [&](const MediaChoice& m) { return m.stream == stream.number; }))
            missing.push_back(stream.number);
    if (!missing.empty()) {
        if (reference == nullptr) {
            headers.failure = "The media properties of " + StreamNumbersText(missing) +
                              " are gone, so the copy needs them from a reference: a sound file of the same source.";
        } else {
            std::vector<std::uint16_t> offered;
            for (const auto& [number, bytes] : reference->media) offered.push_back(number);
            headers.failure = "The reference has no stream " + StreamList(missing) + " of the packets found (it has " +
                              StreamList(offered) + "): it is not from the same source.";
        }
        return headers;
    }

    // The content description: the file's own, else an empty one.
    std::vector<std::uint8_t> content;
    // A content description that cannot be read comes back empty and is replaced below, where the
    // same failure in media properties ends the salvage: a copy can do without its texts, but not
    // without its codec data.
    if (survived.content) content = ReadChunk(damaged, *survived.content);
    const bool ownContent = !content.empty();
    if (!ownContent) {
        wire::Content empty;
        empty.preamble.size = wire::Content::LengthWithoutTexts;
        content = empty.Encode();
    }

    // The file header: the file's own, else the reference's, else FFmpeg's;
    // its count of chunks is this copy's (the data and index chunks too).
    std::vector<std::uint8_t> fileHeader;
    HeaderOrigin fileHeaderFrom = HeaderOrigin::Rebuilt;
    if (survived.fileHeader) {
        fileHeader = ReadChunk(damaged, *survived.fileHeader);
        fileHeaderFrom = HeaderOrigin::File;
    } else if (reference != nullptr && reference->fileHeader.size() == wire::FileHeader::Length) {
        fileHeader = reference->fileHeader;
        fileHeaderFrom = HeaderOrigin::Reference;
    }
    // Also catches the file's own header when its read failed or its length is not the plain one,
    // so the origin set above is put back to Rebuilt.
    if (fileHeader.size() != wire::FileHeader::Length) {
        const auto fresh = wire::FileHeader{}.Encode();
        fileHeader.assign(fresh.begin(), fresh.end());
        fileHeaderFrom = HeaderOrigin::Rebuilt;
    }
    // The properties, the content description, the media properties, then one data and one index
    // chunk; the file header does not count itself. Two streams give 1 + 1 + 2 + 2 = 6.
    wire::FileHeader::HeaderCount.Put(fileHeader.data(), static_cast<std::uint32_t>(1 + 1 + media.size() + 2));

    // The properties, anew: what each stream's media properties record,
    // and what the packets found tell.
    std::uint64_t maxBitRate = 0;
    // Summed in 64 bits, as several 32-bit rates could wrap; the sums are capped at UINT32_MAX
    // when they are stored.
    std::uint64_t averageBitRate = 0;
    std::uint32_t maxPacketSize = 0;
    std::uint32_t preroll = 0;
    std::uint32_t duration = 0;
    // The longest of the last packet times and the durations recorded per stream: packets up to
    // 61,000 ms and a recorded 60,000 ms give 61,000.
    for (const FoundStream& stream : found.streams) duration = std::max(duration, stream.lastMs);
    for (const MediaChoice& choice : media) {
        const auto fields = wire::MediaProperties::Decode(choice.bytes.data(), choice.bytes.size());
        if (!fields) continue;
        maxBitRate += fields->maxBitRate;
        averageBitRate += fields->averageBitRate;
        maxPacketSize = std::max(maxPacketSize, fields->maxPacketSize);
        preroll = std::max(preroll, fields->preroll);
        duration = std::max(duration, fields->duration);
    }
    // The file's own flags count only when no unknown bit is set, as such a bit hints at damage:
    // 0x0003 is taken, 0x000B is not because of 0x0008. Next come the reference's flags, then the
    // usual ones.
    std::uint32_t flags = UsualPropertiesFlags;
    if (survived.properties && (survived.propertiesFlags & ~KnownPropertiesFlags) == 0)
        flags = survived.propertiesFlags;
    else if (reference != nullptr && reference->flags)
        flags = *reference->flags;
    // The properties chunk has a fixed length, so the total is known before it is encoded. This
    // sum becomes the data offset and must equal the length of `headers.bytes` at the end: a chunk
    // added below has to be counted here too.
    std::size_t headerBytes = fileHeader.size() + wire::Properties::Length + content.size();
    for (const MediaChoice& choice : media) headerBytes += choice.bytes.size();
    const std::uint64_t packetBytes = found.Bytes();
    wire::Properties properties;
    properties.maxBitRate = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxBitRate, UINT32_MAX));
    properties.averageBitRate = static_cast<std::uint32_t>(std::min<std::uint64_t>(averageBitRate, UINT32_MAX));
    properties.maxPacketSize = maxPacketSize;
    // Rounded down: 1,000 bytes in 3 packets give 333.
    properties.averagePacketSize = static_cast<std::uint32_t>(packetBytes / found.packets);
    properties.packetCount = static_cast<std::uint32_t>(found.packets);
    properties.duration = duration;
    properties.preroll = preroll;
    // May be cut to 32 bits here, but SalvageToFile refuses such a size before anything is
    // written.
    properties.dataOffset = static_cast<std::uint32_t>(headerBytes);
    properties.streamCount = static_cast<std::uint16_t>(media.size());
    properties.flags = static_cast<std::uint16_t>(flags);
    const auto propertiesBytes = properties.Encode();

    const auto add = [&](const std::uint8_t* bytes, std::size_t count) {
        headers.bytes.insert(headers.bytes.end(), bytes, bytes + count);
    };
    add(fileHeader.data(), fileHeader.size());
    headers.origins.push_back({".RMF", -1, fileHeaderFrom, false});
    add(propertiesBytes.data(), propertiesBytes.size());
    headers.origins.push_back({"PROP", -1, HeaderOrigin::Rebuilt, false});
    add(content.data(), content.size());
    // `survived.content` is dereferenced below only behind `ownContent`, which cannot be true
    // without it.
    headers.origins.push_back({"CONT", -1, ownContent ? HeaderOrigin::File : HeaderOrigin::Emptied,
                               ownContent && survived.content->SizeMended()});
    for (const MediaChoice& choice : media) {
        add(choice.bytes.data(), choice.bytes.size());
        headers.origins.push_back({"MDPR", choice.stream,
                                   choice.fromReference ? HeaderOrigin::Reference : HeaderOrigin::File,
                                   choice.sizeMended});
        // Decides whether a failed trial decode is blamed on the reference or on the file's own
        // chunks.
        headers.anyFromReference = headers.anyFromReference || choice.fromReference;
    }
    return headers;
}

// Frames that may fail for want of what came before the first packet found.
constexpr std::size_t MostFramesRejected = 2;

}  // namespace

// Works in stages, each of which can refuse: read the reference, build the headers, splice headers
// and packets, scan, trial-decode, repair. The spliced file is removed on every way out by its
// destructor. `stop` is looked at for each block copied and after each long stage.
RepairedFileResult SalvageToFile(const RMFile& damaged, const FoundPackets& found, const SurvivingHeaders& survived,
                                 const std::optional<std::string>& reference, const std::string& path,
                                 const std::string& source, bool overwrite, const StopFlag* stop) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    const auto cancelled = [] { return Refused(RepairRefusal::CannotWrite, RepairCancelledText); };
    // Must come first: BuildHeaders divides by the number of packets.
    if (found.Empty()) return Refused(RepairRefusal::NothingToKeep, "No media packets were found to keep.");
    if (std::string refused = RefuseOverReference(path, reference); !refused.empty())
        return Refused(RepairRefusal::DestinationRefused, std::move(refused));
    std::optional<ReferenceHeaders> given;
    if (reference) {
        try {
            std::ostream discard(nullptr);
            RMFile referenceFile(*reference, discard);
            // Only its header chunks are wanted: the walk over them is checked,
            // and the index of a reference of gigabytes is left unread.
            struct HeadersWalked {};
            // Thrown from the callback to leave RunCheck once the header walk is done. If RunCheck
            // returns normally instead, the callback was not reached and its own outcome says why.
            CheckOutcome referenceOutcome;
            try {
                referenceOutcome = RunCheck(referenceFile, [] { throw HeadersWalked{}; });
            } catch (const HeadersWalked&) {
                // The throw loses RunCheck's result, so a blank outcome stands in for it. A read
                // error during the walk would go unseen that way, hence the question to the
                // stream.
                referenceOutcome = CheckOutcome{};
                if (const auto failure = referenceFile.Stream().ReadFailed())
                    referenceOutcome = UnreadableOutcome(*failure);
            }
            // The null test matters on its own: TakeHeaders dereferences the properties.
            if (!referenceOutcome.HeadersRead() || referenceFile.Properties() == nullptr)
                return Refused(RepairRefusal::HeadersBroken, "The reference file's header chunks cannot be read (" +
                                                                 referenceOutcome.message +
                                                                 "), so it cannot give them.");
            // The chunks are copied out, so the reference file can be closed at the end of this
            // block.
            given = TakeHeaders(referenceFile);
            if (!given->failure.empty())
                return Refused(RepairRefusal::HeadersBroken,
                               "The reference cannot give its header chunks: " + given->failure + ".");
        } catch (const std::bad_alloc&) {
            // The file checked is not what ran out of memory.
            return Refused(RepairRefusal::HeadersBroken, "There was not enough memory to read the reference file.");
        }
    }
    const CopyHeaders headers = BuildHeaders(damaged.Stream(), found, survived, given ? &*given : nullptr);
    if (!headers.failure.empty()) return Refused(RepairRefusal::HeadersBroken, headers.failure);

    const std::uint64_t packetBytes = found.Bytes();
    // Chunk sizes and offsets have 32 bits in these files. Tested before the casts below, which
    // would otherwise cut the size without a sign. The index is not counted yet.
    if (headers.bytes.size() + wire::Data::Length + packetBytes > UINT32_MAX)
        return Refused(RepairRefusal::TooLarge, RefusalText(RepairRefusal::TooLarge));
    wire::Data data;
    // The size covers the chunk's own header as well as the packets. All runs go into this one
    // data chunk, however far apart they lay in the damaged file.
    data.preamble.size = static_cast<std::uint32_t>(wire::Data::Length + packetBytes);
    data.packetCount = static_cast<std::uint32_t>(found.packets);
    const auto dataBytes = data.Encode();

    // The headers and the packets go into a file of their own, which the
    // repair then treats as any file that lacks its index.
    Scratch spliced(path);
    if (!spliced.Error().empty())
        return Refused(RepairRefusal::CannotWrite, "A file beside " + path + " cannot be written: " + spliced.Error());
    bool written =
        spliced.Write(headers.bytes.data(), headers.bytes.size()) && spliced.Write(dataBytes.data(), dataBytes.size());
    ReadBuffer buffer(1 << 20);
    const InputStream& stream = damaged.Stream();
    // Runs are written end to end, which closes the gaps of damage between them. A run of
    // 2,500,000 bytes goes in blocks of 1,048,576, 1,048,576 and 402,848. Once a write fails,
    // `written` keeps the remaining runs from being read.
    for (const PacketRun& run : found.runs) {
        for (std::uint64_t at = run.offset; written && at < run.end;) {
            if (stopped()) return cancelled();
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), run.end - at));
            const std::size_t got = stream.ReadAt(at, buffer.data(), want);
            // The data chunk's header already states the full size and packet count, so a short
            // read cannot be passed over.
            if (got != want) return Refused(RepairRefusal::Unreadable, RefusalText(RepairRefusal::Unreadable));
            written = spliced.Write(buffer.data(), got);
            at += got;
        }
    }
    if (!written) return Refused(RepairRefusal::CannotWrite, "The copy cannot be written: " + spliced.Error());

    std::ostream quiet(nullptr);
    RMFile splicedFile(spliced.Path(), quiet);
    const CheckOutcome outcome = RunCheck(splicedFile);
    // No Ok verdict is asked for, since the spliced file still lacks its index; readable headers
    // and packets that can be scanned are enough.
    if (!outcome.HeadersRead() || !CanScanPackets(splicedFile))
        return Refused(RepairRefusal::CopyFailedItsCheck, RefusalText(RepairRefusal::CopyFailedItsCheck));
    if (stopped()) return cancelled();
    // Returning false ends the scan or decode early, but they still return a result. That is why
    // `stopped` is asked after each before the result is used.
    const ScanProgress goOn = [&](std::uint64_t, std::uint64_t) { return !stopped(); };
    PacketScan scan = ScanPackets(splicedFile, goOn);
    if (stopped()) return cancelled();

    // A reference of another source can still have streams of the same
    // numbers: the decoders tell, where they can be loaded. A frame or two
    // at the start may need what came before them.
    // The decode marks the packets it finds broken and adds its findings;
    // the copy is judged by the scan as the walk left it (which marks none
    // broken), so both are taken back after it, rather than the decode given
    // a copy of a million packets.
    const std::size_t findingsBefore = scan.findings.size();
    const DecodeResult decode = DecodePackets(splicedFile, splicedFile.Stream(), scan, goOn);
    scan.findings.resize(findingsBefore);
    scan.packets.Unmark(PacketMark::PayloadBroken);
    if (stopped()) return cancelled();
    // Judged only when no stream was left undecoded; otherwise the copy goes on without this test.
    if (decode.notDecoded.empty()) {
        // Packets FFmpeg's demuxer cannot even hand over fit the headers no
        // better than frames its decoders reject.
        const std::size_t notTaken = decode.notHanded + decode.strayed;
        // Refused when more than 2 packets and also more than one in twenty are affected. Of 20
        // packets, 2 pass and 3 do not; of 1,000, 50 pass and 51 do not.
        if (notTaken > MostFramesRejected && notTaken * 20 > found.packets)
            return Refused(
                RepairRefusal::CopyFailedItsCheck,
                std::string(headers.anyFromReference ? "The reference's codec does not fit the packets"
                                                     : "The header chunks that survive do not fit the packets") +
                    ": with them FFmpeg's demuxer does not hand its decoders " + std::to_string(notTaken) + " of the " +
                    std::to_string(found.packets) + " packets found.");
        // Held to the same limits but counted apart from the packets not handed over: of 1,000
        // packets, 40 of each kind still pass.
        const std::size_t rejected = decode.Errors();
        if (rejected > MostFramesRejected && rejected * 20 > found.packets)
            return Refused(RepairRefusal::CopyFailedItsCheck,
                           headers.anyFromReference
                               ? "With the reference's header chunks FFmpeg's decoders reject " +
                                     std::to_string(rejected) + " of the " + std::to_string(found.packets) +
                                     " packets found: the reference is not from the same source, or not made with the "
                                     "same settings."
                               : "With the header chunks that survive FFmpeg's decoders reject " +
                                     std::to_string(rejected) + " of the " + std::to_string(found.packets) +
                                     " packets found: they do not describe these packets.");
    }
    // The spliced file plays the checked file here, while `source` still names the damaged one, so
    // that the copy is not put over it. The last argument frees the scan once the copy is written,
    // before the copy's own scan takes as much memory.
    RepairedFileResult result =
        RepairToFile(splicedFile, outcome, &scan, path, source, overwrite, stop, [&scan] { scan = PacketScan{}; });
    // The repair saw only the spliced file and cannot know where its headers came from.
    result.summary.headers = headers.origins;
    // Added, not assigned: what Scratch swept was gone before the repair made its own sweep. With
    // 3 removed here and 0 there, the summary says 3.
    result.summary.leftoversRemoved += spliced.LeftoversRemoved();
    return result;
}
