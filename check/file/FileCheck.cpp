#include "check/file/FileCheck.h"

#include "check/file/DisplayText.h"
#include "check/file/Checksums.h"
#include "check/decode/RealAudioDecode.h"
#include "check/repair/RealAudioRepair.h"
#include "check/header/RMFile.h"
#include "check/repair/NewFile.h"
#include "check/repair/RepairedFile.h"
#include "check/repair/Salvage.h"
#include "check/scan/FindingList.h"

#include <exception>

namespace {

DeepResult Describe(const RMFile& checker, const PacketScan* scan) {
    DeepResult deep;
    if (scan == nullptr) {
        deep.notScanned =
            checker.IsOpen() ? "the walk over the header chunks found no data chunk" : "the file cannot be read";
        return deep;
    }
    deep.packets = scan->packets.size();
    deep.findings = scan->findings;
    return deep;
}

// What the search found where the header chunks are broken or gone.
DeepResult DescribeFound(const FoundPackets& found, const SurvivingHeaders& survived) {
    DeepResult deep;
    deep.packets = found.packets;
    std::vector<Finding>& findings = deep.findings;
    std::string streams;
    for (const FoundStream& stream : found.streams)
        streams += (streams.empty() ? "" : ", ") + std::to_string(stream.number) + " (" +
                   std::to_string(stream.packets) + (stream.packets == 1 ? " packet)" : " packets)");
    findings.push_back({0, Severity::Error, FindingCode(FindingKind::HeadersLost),
                        "The header chunks are broken or gone, but " + std::to_string(found.packets) +
                            " whole media packets follow from offset " + std::to_string(found.runs.front().offset) +
                            ", of streams " + streams +
                            (survived.MissingFor(found).empty()
                                 ? ". Without the headers no player can read them; the media properties of every "
                                   "stream survive, so a repair can rebuild them."
                                 : ". Without the headers no player can read them: a repair needs them from a sound "
                                   "file of the same source.")});
    // A stretch a note, as many as the scan lists of a kind: a file of a
    // hundred thousand short stretches keeps a record of a few lines.
    FindingList stretches(findings);
    for (const PacketRun& run : found.runs)
        stretches.Add(FindingKind::PacketsFound, run.offset, Severity::Note,
                      std::to_string(run.packets) + (run.packets == 1 ? " packet" : " packets") +
                          " chain from here to offset " + std::to_string(run.end) + ".");
    stretches.Close();
    return deep;
}

RepairResult Repair(const std::string& source, const CopyPlace& place, bool force, const RMFile& checker,
                    const CheckOutcome& outcome, const PacketScan* scan, const std::optional<std::string>& reference,
                    const StopFlag* stop) {
    // The reference is read only for a salvage, but it is an input all the
    // same: a copy never replaces it.
    if (std::string refused = RefuseOverReference(place.path, reference); !refused.empty()) {
        RepairResult result;
        result.output = DisplayUtf8(place.path);
        result.reason = DisplayUtf8(refused);
        return result;
    }
    const RepairedFileResult repaired = RepairToPlace(checker, outcome, scan, place, source, force, stop);
    RepairResult result;
    result.placedAt = repaired.placedAt;
    result.output = DisplayUtf8(repaired.placedAt.empty() ? place.path : repaired.placedAt);
    result.reason = DisplayUtf8(repaired.reason);
    result.refusal = repaired.refusal;
    result.summary = repaired.summary;
    return result;
}

// A copy of a file whose headers are broken, with those that survive and
// those of `reference`.
RepairResult Salvage(const std::string& source, const std::string& to, bool force, const RMFile& checker,
                     const FoundPackets& found, const SurvivingHeaders& survived,
                     const std::optional<std::string>& reference, const StopFlag* stop) {
    const RepairedFileResult salvaged = SalvageToFile(checker, found, survived, reference, to, source, force, stop);
    RepairResult repair;
    repair.placedAt = salvaged.placedAt;
    repair.output = DisplayUtf8(salvaged.placedAt.empty() ? to : salvaged.placedAt);
    repair.reason =
        DisplayUtf8(salvaged.reason.empty() && salvaged.refusal ? RefusalText(*salvaged.refusal) : salvaged.reason);
    repair.refusal = salvaged.refusal;
    repair.summary = salvaged.summary;
    const bool referenceTaken = std::any_of(salvaged.summary.headers.begin(), salvaged.summary.headers.end(),
                                            [](const CopiedHeader& h) { return h.origin == HeaderOrigin::Reference; });
    if (reference && (referenceTaken || salvaged.refusal)) repair.reference = DisplayUtf8(*reference);
    return repair;
}

// The deep scan on a thread of its own, reading through a stream of its own,
// while the checker verifies the index: the two read the same file, and
// neither waits for the other.
class ScanAlongside {
public:
    // Starts the scan where it can be started; a scan not started is made
    // later by Finish, on the calling thread.
    void Start(const RMFile& checker, const ScanProgress& progress) {
        if (!CanScanPackets(checker)) return;
        m_stream = checker.Stream().Duplicate();
        if (!m_stream.IsOpen()) return;
        // Without a thread to be had, Finish scans on the calling thread.
        // What is lost is measured while the scan holds the index against
        // the packets, the last part of the scan.
        m_worker.Start([this, &checker, &progress] {
            try {
                m_scan = ScanPackets(checker, m_stream, progress, [this, &checker](const PacketScan& walked) {
                    m_damage = MeasureDamage(checker, walked);
                });
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    }

    // What is lost by the scan Finish answers, as it stands then, where it
    // was measured alongside.
    const std::optional<Damage>& Measured() const { return m_damage; }

    // The scan, once the check has ended: the one made alongside, or one
    // made now where none was.
    std::optional<PacketScan> Finish(const RMFile& checker, const ScanProgress& progress) {
        if (m_worker.Running() > 0) {
            m_worker.Join();
            if (m_failure) std::rethrow_exception(m_failure);
            return std::move(m_scan);
        }
        if (CanScanPackets(checker)) return ScanPackets(checker, progress);
        return std::nullopt;
    }

private:
    InputStream m_stream = InputStream::OverMemory(nullptr, 0);
    std::optional<PacketScan> m_scan;
    std::optional<Damage> m_damage;
    std::exception_ptr m_failure;
    Workers m_worker;  // last: joined before the members it writes go
};

// Where the system refused to read the file anywhere (the check, the scan,
// the hash, the repair's copy), nothing read from it can be judged: the
// file is unreadable, with no hash, no scan, no health beyond that and no
// copy written. The information report, from headers that were read, stays.
void JudgeRefusedReads(CheckedFile& checked, const CheckRequest& request, FileResult& result) {
    const RMFile& checker = *checked.checker;
    const auto failure = checker.Stream().ReadFailed();
    if (!failure) return;
    const CheckOutcome outcome = UnreadableOutcome(*failure);
    checked.outcome = outcome;
    checked.scan.reset();
    result.verdict = outcome.verdict;
    result.message = DisplayUtf8(outcome.message);
    result.offset = outcome.offset;
    result.md5.reset();
    result.sha1.reset();
    result.sha256.reset();
    result.sha512.reset();
    result.damageMap.reset();
    result.decode.reset();
    if (request.deep) result.deep = DeepResult{"the file cannot be read", 0, {}};
    if (request.deep || request.repairWhereNeeded) result.health = AssessHealth(outcome, checker, nullptr);
    if (request.repairTo) {
        RepairResult refused;
        refused.output = DisplayUtf8(*request.repairTo);
        refused.reason = DisplayUtf8(RefusalText(RepairRefusal::Unreadable));
        result.repair = refused;
    }
    // A copy asked for by the health was refused before it was put in
    // place: RepairToFile asks the stream too.
}

FileResult Finished(const std::shared_ptr<CheckedFile>& checked, const CheckRequest& request, FileResult& result) {
    JudgeRefusedReads(*checked, request, result);
    // A copy given up on request is no refusal of the file's.
    if (request.stop != nullptr && *request.stop && result.repair && !result.repair->Written()) result.cancelled = true;
    if (request.keep) result.checked = checked;
    return std::move(result);
}

RepairResult Mend(const std::string& source, const CopyPlace& place, bool force, const RealAudioFile& file,
                  const InputStream& stream, const std::optional<std::string>& reference, const StopFlag* stop) {
    RepairResult result;
    result.output = DisplayUtf8(place.path);
    if (std::string refused = RefuseOverReference(place.path, reference); !refused.empty()) {
        result.reason = DisplayUtf8(refused);
        return result;
    }
    // A broken header takes the reference's; a cut file keeps its own.
    const RepairedFileResult mended = file.headerBroken && reference
                                          ? SalvageRealAudio(file, stream, *reference, place, source, force, stop)
                                          : MendRealAudio(file, stream, place, source, force, stop);
    if (file.headerBroken && reference && mended.placedAt.size() > 0) result.reference = DisplayUtf8(*reference);
    result.placedAt = mended.placedAt;
    if (!mended.placedAt.empty()) result.output = DisplayUtf8(mended.placedAt);
    result.reason = DisplayUtf8(mended.reason);
    result.refusal = mended.refusal;
    result.summary = mended.summary;
    return result;
}

void AddChecksums(const InputStream& stream, const CheckRequest& request, FileResult& result) {
    // The hash reads the file through the stream the check has just read
    // it with, while its bytes are still in the page cache.
    const ChecksumKinds kinds{request.md5, request.sha1, request.sha256, request.sha512};
    if (kinds.Any() && stream.IsOpen())
        if (auto sums = ChecksumsOf(stream, kinds)) {
            result.md5 = std::move(sums->md5);
            result.sha1 = std::move(sums->sha1);
            result.sha256 = std::move(sums->sha256);
            result.sha512 = std::move(sums->sha512);
        }
}

MediaMetadata ShownAsUtf8(MediaMetadata metadata) {
    for (std::optional<std::string>* text : {&metadata.title, &metadata.author, &metadata.copyright, &metadata.comment})
        if (*text) **text = DisplayUtf8(**text);
    if (metadata.realAudio) {
        metadata.realAudio->codec = DisplayUtf8(metadata.realAudio->codec);
        metadata.realAudio->interleaver = DisplayUtf8(metadata.realAudio->interleaver);
    }
    return metadata;
}

// What `request` asks of a RealAudio file, which the RealMedia check could
// not read: its own check, the decode, the health and the mended copy.
FileResult GoOnRealAudio(const std::shared_ptr<CheckedFile>& checked, const CheckRequest& request, FileResult& result) {
    const InputStream& stream = checked->checker->Stream();
    const bool repairWhereNeeded = static_cast<bool>(request.repairWhereNeeded);
    const bool scanWanted = request.deep || request.repairTo || repairWhereNeeded;
    if (!checked->realAudio) checked->realAudio = CheckRealAudio(stream, scanWanted, request.progress);
    RealAudioFile& file = *checked->realAudio;
    result.described = file.Described();
    if (request.info) {
        result.metadata = ShownAsUtf8(file.Metadata());
        result.metadata->technical = ReadTechnicalMetadata(stream);
        const std::string technical = TechnicalText(*result.metadata->technical);
        result.info = file.InfoText(DisplayUtf8) + technical;
        result.infoShown = file.InfoText(DisplaySafely) + technical;
    }
    AddChecksums(stream, request, result);
    if (!scanWanted) return Finished(checked, request, result);
    if (file.cancelled) {
        checked->realAudio.reset();
        result.cancelled = true;
        if (request.deep) result.deep = DeepResult{"the check of the frames was cancelled", 0, {}};
        return Finished(checked, request, result);
    }
    if (request.deep && request.decode) {
        result.decode = DecodeRealAudio(file, stream, request.progress);
        if (result.decode->cancelled) {
            result.cancelled = true;
            return Finished(checked, request, result);
        }
    }
    if (stream.ReadFailed()) return Finished(checked, request, result);
    if (request.deep) result.deep = DeepResult{"", static_cast<std::size_t>(file.wholeUnits), file.findings};
    if (request.deep || repairWhereNeeded) {
        result.health = file.health;
        if (result.decode) {
            result.health->decoded = result.decode->Coverage();
            if (result.health->status == HealthStatus::Damaged)
                result.health->damage.undecoded = result.decode->failures;
        }
    }
    if (request.damageMap && result.health) result.damageMap = file.map;
    if (request.repairTo)
        result.repair = Mend(checked->path, CopyPlace{*request.repairTo, {}}, request.force, file, stream,
                             request.reference, request.stop);
    if (repairWhereNeeded && result.health && result.health->status == HealthStatus::Damaged &&
        (file.cut || (file.headerBroken && request.reference))) {
        const CopyPlace place = request.repairWhereNeeded(".ra");
        if (!place.path.empty())
            result.repair = Mend(checked->path, place, false, file, stream, request.reference, request.stop);
    }
    return Finished(checked, request, result);
}

// Everything `request` asks after the check of `checked`: the scan, when
// `scanning` has not made it alongside and `checked` holds none, and what
// follows from it.
FileResult GoOn(const std::shared_ptr<CheckedFile>& checked, const CheckRequest& request, ScanAlongside& scanning) {
    const RMFile& checker = *checked->checker;
    const CheckOutcome& outcome = checked->outcome;
    const std::string& path = checked->path;
    const bool repairWhereNeeded = static_cast<bool>(request.repairWhereNeeded);
    const bool scanWanted = request.deep || request.repairTo || repairWhereNeeded;

    FileResult result;
    result.path = DisplayUtf8(path);
    result.verdict = outcome.verdict;
    result.message = DisplayUtf8(outcome.message);
    result.offset = outcome.offset;
    result.opened = checker.Stream().Status();
    result.format = IdentifyFormat(checker.Stream(), path);
    result.realMedia = result.format.family == FormatFamily::RealMedia;
    if (result.format.family == FormatFamily::RealAudio && outcome.verdict != Verdict::Unreadable)
        return GoOnRealAudio(checked, request, result);
    if (result.format.family == FormatFamily::Metafile) result.described = MetafileText(result.format);
    if (request.info && outcome.HeadersRead()) {
        // The metadata later producers put after the data follows the
        // report as it always was.
        const TrailingMetadata trailing = ReadTrailingMetadata(checker.Stream());
        result.metadata = MetadataOf(checker, trailing);
        result.metadata->technical = ReadTechnicalMetadata(checker.Stream());
        // The properties as the metadata holds them, already UTF-8.
        const std::vector<FileInfoProperty>& fileInfo = result.metadata->fileInfo;
        const std::string technical = TechnicalText(*result.metadata->technical);
        result.info = checker.InfoText(DisplayUtf8) + TrailingMetadataText(trailing, DisplayUtf8) +
                      FileInfoText(fileInfo) + technical;
        result.infoShown = checker.InfoText(DisplaySafely) + TrailingMetadataText(trailing, DisplaySafely) +
                           FileInfoText(fileInfo, DisplaySafely) + technical;
    }

    AddChecksums(checker.Stream(), request, result);

    if (!scanWanted) return Finished(checked, request, result);
    if (!checked->scan) checked->scan = scanning.Finish(checker, request.progress);
    std::optional<PacketScan>& scan = checked->scan;
    if (scan && scan->cancelled) {
        scan.reset();
        result.cancelled = true;
        if (request.deep) result.deep = DeepResult{"the scan was cancelled", 0, {}};
        return Finished(checked, request, result);
    }
    // Where the header chunks lead to no packets, the packets may still be
    // there: they are looked for from the first byte on. A properties chunk
    // whose data offset is garbled leads the scan to a "data chunk" that
    // holds none.
    FoundPackets& found = checked->found;
    SurvivingHeaders& survived = checked->survived;
    if ((!scan || scan->packets.empty()) && found.Empty() && checker.IsOpen() &&
        outcome.verdict != Verdict::Unreadable) {
        found = FindPackets(checker.Stream(), request.progress);
        if (found.cancelled) {
            found = FoundPackets{};
            result.cancelled = true;
            if (request.deep) result.deep = DeepResult{"the search for packets was cancelled", 0, {}};
            return Finished(checked, request, result);
        }
        if (!StartsWithRealMediaTag(checker) && !FoundEnoughWithoutTag(found, checker.Stream().Length()))
            found = FoundPackets{};
        if (!found.Empty()) {
            survived = FindSurvivingHeaders(checker.Stream(), found.runs.front().offset);
            scan.reset();
        }
    }
    if (request.deep && request.decode && scan) {
        // The decoders are the costliest part of a check by far: a file
        // given threads of its own decodes each stream on one, whatever its
        // length.
        result.decode = DecodePackets(checker, checker.Stream(), *scan, request.progress, request.threads);
        if (result.decode->cancelled) {
            result.cancelled = true;
            return Finished(checked, request, result);
        }
    }
    if (checker.Stream().ReadFailed()) return Finished(checked, request, result);
    const PacketScan* scanned = scan ? &*scan : nullptr;
    if (request.deep) result.deep = found.Empty() ? Describe(checker, scanned) : DescribeFound(found, survived);
    if (result.deep && result.format.family == FormatFamily::Metafile && !result.deep->notScanned.empty())
        result.deep->notScanned = "a metafile holds the addresses of streams, no media";
    // The loss measured beside the scan holds while the scan's packets are
    // as it left them: a decode marks those whose frames do not decode.
    const Damage* measured = scanning.Measured() && !result.decode ? &*scanning.Measured() : nullptr;
    if (request.deep || repairWhereNeeded)
        result.health = found.Empty() ? AssessHealth(outcome, checker, scanned, measured) : AssessFoundPackets(found);
    if (result.health && result.decode) {
        result.health->decoded = result.decode->Coverage();
        if (result.health->status == HealthStatus::Damaged) result.health->damage.undecoded = result.decode->failures;
    }
    if (result.health && result.health->damage.dataChunkMissing)
        result.health->damage.metadataSurvives = !ReadTrailingMetadata(checker.Stream()).Empty();
    if (request.damageMap && scanned != nullptr && result.health)
        result.damageMap = MapDamage(checker, *scanned, *result.health);
    if (request.repairTo && !found.Empty()) {
        result.repair =
            Salvage(path, *request.repairTo, request.force, checker, found, survived, request.reference, request.stop);
    } else if (request.repairTo && result.format.family != FormatFamily::RealMedia &&
               outcome.verdict == Verdict::FileProblem) {
        // Nothing of the format was found: the header chunks are not broken,
        // there are none.
        RepairResult refused;
        refused.output = DisplayUtf8(*request.repairTo);
        refused.reason = result.format.family == FormatFamily::Metafile
                             ? "A metafile holds the addresses of streams, no media, so there is nothing to repair."
                             : "This is no RealMedia file and no media packets were found in it, so there is "
                               "nothing to repair.";
        result.repair = refused;
    } else if (request.repairTo) {
        result.repair = Repair(path, CopyPlace{*request.repairTo, {}}, request.force, checker, outcome, scanned,
                               request.reference, request.stop);
    }
    if (repairWhereNeeded && result.health &&
        (result.health->status == HealthStatus::IndexMissing || result.health->status == HealthStatus::Damaged)) {
        const CopyPlace place = request.repairWhereNeeded(".rm");
        if (!place.path.empty())
            result.repair =
                !found.Empty()
                    ? Salvage(path, place.path, false, checker, found, survived, request.reference, request.stop)
                    : Repair(path, place, false, checker, outcome, scanned, request.reference, request.stop);
    }
    return Finished(checked, request, result);
}

}  // namespace

FileResult CheckFile(const std::string& path, const CheckRequest& request, std::ostream& diagnostics) {
    // Declared before the scan that may run alongside, so that it outlives
    // that scan's thread whatever ends the check.
    const auto checked = std::make_shared<CheckedFile>();
    checked->path = path;
    checked->checker = std::make_shared<RMFile>(path, diagnostics);
    RMFile& checker = *checked->checker;
    // Only the damage map reads the index records' copies: a file kept may
    // have its map drawn later.
    checker.KeepIndexRecords(request.damageMap || request.keep);
    const bool scanWanted = request.deep || request.repairTo || request.repairWhereNeeded;
    const unsigned threads = ThreadsForFile(checker.Stream().Length(), request.threads, request.threadsFrom);
    const bool alongside = scanWanted && threads > 1;
    // The scan takes one of the threads while the index is verified.
    checker.SetIndexThreads(alongside ? threads - 1 : threads);
    ScanAlongside scanning;
    checked->outcome =
        alongside ? RunCheck(checker, [&] { scanning.Start(checker, request.progress); }) : RunCheck(checker);
    return GoOn(checked, request, scanning);
}

FileResult CheckFile(CheckedFile checked, const CheckRequest& request) {
    ScanAlongside none;
    return GoOn(std::make_shared<CheckedFile>(std::move(checked)), request, none);
}
