/*
 * Builds a playable copy of a damaged RealAudio file as a header held in memory followed by a run
 * of bytes from the checked stream. Mending reuses the file's own header with new sizes, while
 * salvaging assembles one from a reference file. Both then hand the header, the byte range and a
 * check of their own to WriteCopy, which writes a temporary file, reads it back through that check
 * and only then puts it in place. The sizes must go into the header after its length is final and
 * before WriteCopy, which writes it unchanged.
 */
#include "check/repair/RealAudioRepair.h"

#include "check/decode/RealAudioDecode.h"
#include "check/repair/NewFile.h"
#include "model/InputStream.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

using wire::RealAudioHeader;

constexpr std::uint64_t DataSizeFrom = 40;
constexpr std::size_t CopyChunk = 1 << 20;

// Puts in each header's sizes: the audio's and, for versions 4 and 5, the
// file's from byte 40.
void PutSizes(std::string& header, std::uint16_t version, std::uint64_t audio, std::uint64_t length) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(header.data());
    if (version == 3) {
        RealAudioHeader::Version3::DataSize.Put(bytes, static_cast<std::uint32_t>(audio));
    } else {
        // With audio starting at byte 100 and 6,000 bytes of it, the length is 6,100, so this
        // field gets 6,060 and AudioBytes gets 6,000. The subtraction needs a length of at least
        // 40.
        RealAudioHeader::Version4::DataSize.Put(bytes, static_cast<std::uint32_t>(length - DataSizeFrom));
        RealAudioHeader::Version4::AudioBytes.Put(bytes, static_cast<std::uint32_t>(audio));
    }
}

// Writes `header` and then `count` bytes of the checked file from `from`
// beside `place`, checks the copy with `verify` (empty: it holds), and puts
// it in place.
RepairedFileResult WriteCopy(const std::string& header, const InputStream& stream, std::uint64_t from,
                             std::uint64_t count, const CopyPlace& place, const std::string& source, bool overwrite,
                             const StopFlag* stop, const std::function<std::string(const InputStream&)>& verify,
                             RepairSummary summary) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    // PutSizes has already narrowed its values to 32 bits, so this refusal comes before anything
    // is written: a data size that no longer fits would otherwise reach the copy cut down. The
    // largest header and audio together are 4,294,967,335 bytes.
    if (header.size() + count - DataSizeFrom > UINT32_MAX) return RefusedCopy(RepairRefusal::TooLarge);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> opened;
    // The identity of the stream already open goes along with the source's path to both
    // destination checks.
    if (const auto& status = stream.Status()) opened.emplace(status->device, status->inode);
    if (PlaceRefused refused = RefuseDestination(place.path, source, overwrite, opened); refused)
        return RefusedPlace(std::move(refused));
    TemporaryFile copy(place.path);
    if (!copy.Error().empty()) return RefusedCopy(RepairRefusal::CannotWrite, copy.Error());
    copy.Append(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    // A count of zero gives an empty buffer, but then the loop does not run, so its step is never
    // zero. For 2.5 MiB the reads are 1, 1 and 0.5 MiB.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, CopyChunk)));
    for (std::uint64_t at = 0; at < count; at += bytes.size()) {
        if (stopped()) return RefusedCopy(RepairRefusal::CannotWrite, RepairCancelledText);
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), count - at));
        // A short read ends the work, since the header already announces the full count.
        if (stream.ReadAt(from + at, bytes.data(), chunk) != chunk) return RefusedCopy(RepairRefusal::Unreadable);
        copy.Append(bytes.data(), chunk);
    }
    // The outcome of the appends is not looked at in the loop, so closing has to succeed before
    // the copy is reopened by its path and checked.
    if (!copy.Close().empty()) return RefusedCopy(RepairRefusal::CannotWrite, copy.Error());
    if (stream.ReadFailed()) return RefusedCopy(RepairRefusal::Unreadable);
    InputStream written = InputStream::OpenFile(copy.Path());
    if (!written.IsOpen()) return RefusedCopy(RepairRefusal::CannotWrite, "the copy " + written.OpenError());
    if (std::string failed = verify(written); !failed.empty())
        return RefusedCopy(RepairRefusal::CopyFailedItsCheck, std::move(failed));
    // A check that passed means nothing if part of the copy could not be read.
    if (written.ReadFailed()) return RefusedCopy(RepairRefusal::CannotWrite, "the copy could not be read back");
    // The last point at which a stop is honoured; from here on the copy may be put in place.
    if (stopped()) return RefusedCopy(RepairRefusal::CannotWrite, RepairCancelledText);

    RepairedFileResult result;
    result.summary = std::move(summary);
    result.summary.copyLength = header.size() + count;
    result.summary.leftoversRemoved = copy.LeftoversRemoved();
    // If an earlier copy already holds the same bytes, the result names that one and the new copy
    // is not put in place. The summary is filled in before this, so both ways out carry it.
    for (const std::string& earlier : place.earlier)
        if (SameBytes(copy.Path(), earlier)) {
            result.placedAt = earlier;
            return result;
        }
    // Asked a second time because writing and checking can take long, and what stands at the
    // destination may have changed meanwhile.
    if (PlaceRefused refused = RefuseDestination(place.path, source, overwrite, opened); refused)
        return RefusedPlace(std::move(refused));
    if (std::string failed = copy.PutInPlace(overwrite); !failed.empty())
        return RefusedPlacing(copy, std::move(failed));
    result.placedAt = place.path;
    return result;
}

RepairSummary Kept(const RealAudioFile& file, std::uint64_t units, std::uint64_t unit) {
    RepairSummary summary;
    summary.keptPackets = static_cast<std::size_t>(units);
    summary.brokenKept = static_cast<std::size_t>(file.filledUnits);
    summary.keptBytes = units * unit;
    // The range starts at 0 and ends at the time of the last whole unit's end, or at 0 too where
    // no byte rate is known to turn bytes into time.
    summary.keptTime = {0, file.bytesPerMinute > 0 ? file.TimeAt(units * unit) : 0};
    return summary;
}

// Where the texts of a header start, after its fields and names.
std::size_t TextsAt(const RealAudioHeader& header) {
    // Only version 4 has a place that moves with its names: an interleaver and a fourcc of 4
    // characters each put the texts 13 bytes after InterleaverAt.
    switch (header.version) {
        case 3: return RealAudioHeader::Version3::TextsAt;
        case 4:
            return RealAudioHeader::Version4::InterleaverAt + 2 + header.interleaver.size() + header.fourcc.size() + 3;
        default: return RealAudioHeader::Version5::TextsAt;
    }
}

// A length byte and then the text, both held to 255 so that they agree: 300 characters become the
// byte 255 and the first 255 characters. An empty text is a single zero byte.
std::string Text8(const std::string& text) {
    return static_cast<char>(std::min<std::size_t>(text.size(), 255)) + text.substr(0, 255);
}

}  // namespace

RepairedFileResult MendRealAudio(const RealAudioFile& file, const InputStream& stream, const CopyPlace& place,
                                 const std::string& source, bool overwrite, const StopFlag* stop) {
    if (!file.header || file.headerBroken)
        return RefusedCopy(
            RepairRefusal::HeadersBroken,
            "The RealAudio header is broken, so this file cannot be mended without a sound RealAudio file "
            "of the same codec (--reference).");
    if (file.wholeUnits == 0)
        return RefusedCopy(RepairRefusal::NothingToKeep, std::string("Not one whole ") +
                                                             (file.blocks ? "interleave block" : "frame") +
                                                             " of audio is left, so there is nothing to keep.");
    const std::uint64_t whole = file.WholeBytes();
    // A whole file keeps the bytes after its last frame: nothing is lost.
    const std::uint64_t kept = file.cut ? 0 : file.trailing;
    // Everything before the audio is taken over byte for byte, so fields and texts that PutSizes
    // does not touch survive as they were.
    std::string header(static_cast<std::size_t>(file.audioStart), '\0');
    if (stream.ReadAt(0, reinterpret_cast<std::uint8_t*>(header.data()), header.size()) != header.size())
        return RefusedCopy(RepairRefusal::Unreadable);
    PutSizes(header, file.header->version, whole, file.audioStart + whole + kept);
    RepairSummary summary = Kept(file, file.wholeUnits, file.unit);
    if (file.cut) {
        const LostRange missing = file.MissingRange();
        // What is dropped runs from the start of the missing range to the end of the file: with
        // the range at 10,000 in a file of 10,050 bytes, that is 50. A range starting at or past
        // the end drops nothing, and the test keeps the subtraction from wrapping.
        summary.droppedBytes = file.fileLength > missing.offset ? file.fileLength - missing.offset : 0;
        summary.droppedTimeKnown = missing.timeKnown;
        summary.droppedTime = {missing.fromMs, missing.toMs};
        summary.droppedRanges.push_back(missing);
        summary.lostShare = file.health.damage.share;
    }
    return WriteCopy(
        header, stream, file.audioStart, whole + kept, place, source, overwrite, stop,
        [whole](const InputStream& written) -> std::string {
            // The copy must read as whole: its header announcing what follows it.
            const RealAudioFile check = CheckRealAudio(written, false);
            // Comparing the whole bytes as well catches a header that reads as consistent but
            // describes another amount of audio. Bytes kept after the last frame are not compared.
            if (check.headerBroken || check.cut || check.WholeBytes() != whole)
                return RefusalText(RepairRefusal::CopyFailedItsCheck);
            return {};
        },
        std::move(summary));
}

RepairedFileResult SalvageRealAudio(const RealAudioFile& file, const InputStream& stream, const std::string& reference,
                                    const CopyPlace& place, const std::string& source, bool overwrite,
                                    const StopFlag* stop) {
    const InputStream referenceStream = InputStream::OpenFile(reference);
    if (!referenceStream.IsOpen())
        return RefusedCopy(RepairRefusal::HeadersBroken,
                           "The reference file cannot be read: " + referenceStream.OpenError());
    const RealAudioFile sound = CheckRealAudio(referenceStream, false);
    if (referenceStream.ReadFailed() || !sound.header || sound.headerBroken)
        return RefusedCopy(RepairRefusal::HeadersBroken,
                           "The reference file is no RealAudio file with a sound header.");
    // The reference now decides the version, the header layout and the unit size of the copy.
    // Codec and flavor are compared only where this file's codec can still be read; an empty one
    // leaves the decoding check at the end to judge the match.
    const RealAudioHeader& model = *sound.header;
    // What can still be read of the file's own header must agree.
    if (!file.Codec().empty() && (file.Codec() != sound.Codec() || file.header->flavor != model.flavor))
        return RefusedCopy(RepairRefusal::HeadersBroken, "The reference file's codec (" + sound.Codec() + ", flavor " +
                                                             std::to_string(model.flavor) + ") is not this file's (" +
                                                             file.Codec() + ", flavor " +
                                                             std::to_string(file.header->flavor) + ").");
    // The file's own audio start is used only if it lies after the fixed fields and inside the
    // file. Otherwise the damaged value is passed over for the reference's.
    const std::uint64_t fields = RealAudioHeader::FieldsLength(model.version);
    std::uint64_t from = sound.audioStart;
    if (file.header && file.header->audioStart >= fields && file.header->audioStart < file.fileLength)
        from = file.header->audioStart;
    // The division drops a partial unit at the end: 10,050 bytes in units of 600 give 16 units, or
    // 9,600 bytes, and leave 450 to be counted as dropped.
    const std::uint64_t units = file.fileLength > from ? (file.fileLength - from) / sound.unit : 0;
    if (units == 0) return RefusedCopy(RepairRefusal::NothingToKeep);

    // The reference's fields and names, then texts that are this file's.
    std::string header(TextsAt(model), '\0');
    if (referenceStream.ReadAt(0, reinterpret_cast<std::uint8_t*>(header.data()), header.size()) != header.size())
        return RefusedCopy(RepairRefusal::HeadersBroken, "The reference file cannot be read.");
    const bool ownTexts = file.header && file.header->whole;
    // Both branches add four texts with length bytes; four zero bytes are four empty texts.
    if (ownTexts)
        for (const std::string* text :
             {&file.header->title, &file.header->author, &file.header->copyright, &file.header->comment})
            header += Text8(*text);
    else
        header += std::string(4, '\0');
    // Version 3 has this name after the texts, where TextsAt does not reach: six bytes, namely a
    // zero, the length 4 and the characters. They must be added before the header size is worked
    // out.
    if (model.version == 3) header += std::string(1, '\0') + Text8("lpcJ");
    // Taken after the last append, since growing the string can move its bytes.
    auto* bytes = reinterpret_cast<std::uint8_t*>(header.data());
    // Version 3 counts its header from byte 8 in a 16-bit field, so a header of 200 bytes is
    // stored as 192. The other versions share one 32-bit field.
    if (model.version == 3)
        RealAudioHeader::Version3::HeaderSize.Put(bytes, static_cast<std::uint16_t>(header.size() - 8));
    else
        RealAudioHeader::Version4::HeaderSize.Put(
            bytes, static_cast<std::uint32_t>(header.size() - RealAudioHeader::Version4::AudioStartSurplus));
    const std::uint64_t whole = units * sound.unit;
    PutSizes(header, model.version, whole, header.size() + whole);
    RepairSummary summary = Kept(sound, units, sound.unit);
    summary.droppedBytes = file.fileLength - from - whole;
    return WriteCopy(
        header, stream, from, whole, place, source, overwrite, stop,
        [whole](const InputStream& written) -> std::string {
            RealAudioFile check = CheckRealAudio(written, false);
            if (check.headerBroken || check.cut || check.WholeBytes() != whole)
                return RefusalText(RepairRefusal::CopyFailedItsCheck);
            // Frames of another codec, or cut at other places, are noise
            // to the decoder: a copy most of whose frames it rejects, or
            // that it cannot read at all, is no copy of the recording.
            const DecodeResult decoded = DecodeRealAudio(check, written);
            // With no decoder to ask, the structural check above has to be enough.
            if (!decoded.notDecoded.empty() && decoded.streams.empty()) return {};  // no FFmpeg here
            // Errors may reach half the units: of 100, 50 pass and 51 are refused. Rate and
            // channels are compared only if the decoder reported a rate. The test for no streams
            // must come first, as the later ones read the front one.
            if (decoded.streams.empty() || !decoded.streams.front().decoded || decoded.streams.front().frames == 0 ||
                decoded.Errors() * 2 > check.wholeUnits ||
                (check.decodedRate != 0 &&
                 (check.decodedRate != check.SampleRate() || check.decodedChannels != check.Channels())))
                return "The frames of this file do not decode behind the reference's header as it describes them: "
                       "the reference is of another codec, flavor or rate, so no copy was kept.";
            return {};
        },
        std::move(summary));
}

std::string MendedPathBeside(const std::string& source) {
    std::string path = RepairedPathBeside(source);
    // Swaps the last three characters, so "song.repaired.rm" becomes "song.repaired.ra"; this
    // relies on RepairedPathBeside ending its path in an extension of that length.
    return path.substr(0, path.size() - 3) + ".ra";
}
