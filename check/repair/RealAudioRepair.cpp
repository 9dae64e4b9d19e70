#include "check/repair/RealAudioRepair.h"

#include "check/repair/NewFile.h"
#include "model/InputStream.h"

#include <algorithm>
#include <vector>

namespace {

using wire::RealAudioHeader;

constexpr std::uint64_t DataSizeFrom = 40;
constexpr std::size_t CopyChunk = 1 << 20;

RepairedFileResult Refused(RepairRefusal refusal, std::string reason = {}) {
    RepairedFileResult result;
    result.refusal = refusal;
    result.reason = reason.empty() ? RefusalText(refusal) : std::move(reason);
    return result;
}

}  // namespace

RepairedFileResult MendRealAudio(const RealAudioFile& file, const InputStream& stream, const CopyPlace& place,
                                 const std::string& source, bool overwrite, const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    if (!file.header || file.headerBroken)
        return Refused(RepairRefusal::HeadersBroken,
                       "The RealAudio header is broken, so this file cannot be mended without a sound file of "
                       "the same codec.");
    if (file.wholeUnits == 0)
        return Refused(RepairRefusal::NothingToKeep, std::string("Not one whole ") +
                                                         (file.blocks ? "interleave block" : "frame") +
                                                         " of audio is left, so there is nothing to keep.");
    const RealAudioHeader& header = *file.header;
    const std::uint64_t whole = file.WholeBytes();
    const std::uint64_t kept = file.cut ? 0 : file.trailing;
    const std::uint64_t length = file.audioStart + whole + kept;
    if (length - DataSizeFrom > UINT32_MAX || whole > UINT32_MAX) return Refused(RepairRefusal::TooLarge);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> opened;
    if (const auto& status = stream.Status()) opened.emplace(status->device, status->inode);
    if (std::string refused = RefuseDestination(place.path, source, overwrite, opened); !refused.empty())
        return Refused(RepairRefusal::DestinationRefused, std::move(refused));

    TemporaryFile copy(place.path);
    if (!copy.Error().empty()) return Refused(RepairRefusal::CannotWrite, copy.Error());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, CopyChunk)));
    for (std::uint64_t at = 0; at < length; at += bytes.size()) {
        if (stopped()) return Refused(RepairRefusal::CannotWrite, RepairCancelledText);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length - at));
        if (stream.ReadAt(at, bytes.data(), count) != count) return Refused(RepairRefusal::Unreadable);
        if (at == 0) {
            // The header fields lie in the first chunk: the audio starts
            // after them, and a chunk is larger than any header's fields.
            if (header.version == 3) {
                RealAudioHeader::Version3::DataSize.Put(bytes.data(), static_cast<std::uint32_t>(whole));
            } else {
                RealAudioHeader::Version4::DataSize.Put(bytes.data(),
                                                        static_cast<std::uint32_t>(length - DataSizeFrom));
                RealAudioHeader::Version4::AudioBytes.Put(bytes.data(), static_cast<std::uint32_t>(whole));
            }
        }
        copy.Append(bytes.data(), count);
    }
    if (!copy.Close().empty()) return Refused(RepairRefusal::CannotWrite, copy.Error());
    if (stream.ReadFailed()) return Refused(RepairRefusal::Unreadable);

    // The copy must read as whole: its header announcing what follows it.
    InputStream written = InputStream::OpenFile(copy.Path());
    if (!written.IsOpen()) return Refused(RepairRefusal::CannotWrite, "the copy " + written.OpenError());
    const RealAudioFile check = CheckRealAudio(written, false);
    if (written.ReadFailed() || check.headerBroken || check.cut || check.WholeBytes() != whole)
        return Refused(RepairRefusal::CopyFailedItsCheck);
    if (stopped()) return Refused(RepairRefusal::CannotWrite, RepairCancelledText);

    RepairedFileResult result;
    RepairSummary& summary = result.summary;
    summary.keptPackets = static_cast<std::size_t>(file.wholeUnits);
    summary.brokenKept = static_cast<std::size_t>(file.filledUnits);
    summary.keptBytes = whole;
    summary.keptTime = {0, file.MeasuredMs()};
    summary.copyLength = length;
    summary.leftoversRemoved = copy.LeftoversRemoved();
    if (file.cut) {
        LostRange missing;
        missing.offset = file.audioStart + whole;
        missing.length = file.announced - whole;
        missing.missing = true;
        missing.timeKnown = file.TimeKnown();
        missing.fromMs = file.MeasuredMs();
        missing.toMs = file.AnnouncedMs();
        summary.droppedBytes = file.fileLength > missing.offset ? file.fileLength - missing.offset : 0;
        summary.droppedTimeKnown = missing.timeKnown;
        summary.droppedTime = {missing.fromMs, missing.toMs};
        summary.droppedRanges.push_back(missing);
        summary.lostShare = file.health.damage.share;
    }
    for (const std::string& earlier : place.earlier)
        if (SameBytes(copy.Path(), earlier)) {
            result.placedAt = earlier;
            return result;
        }
    if (std::string refused = RefuseDestination(place.path, source, overwrite, opened); !refused.empty())
        return Refused(RepairRefusal::DestinationRefused, std::move(refused));
    if (std::string failed = copy.PutInPlace(overwrite); !failed.empty())
        return Refused(RepairRefusal::CannotWrite, std::move(failed));
    result.placedAt = place.path;
    return result;
}

std::string MendedPathBeside(const std::string& source) {
    std::string path = RepairedPathBeside(source);
    return path.substr(0, path.size() - 3) + ".ra";
}
