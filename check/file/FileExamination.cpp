#include "check/file/FileExamination.h"

#include "check/header/ThreadPolicy.h"
#include "check/repair/RealAudioRepair.h"
#include "check/repair/Repair.h"
#include "check/repair/Salvage.h"

#include <algorithm>
#include <filesystem>
#include <new>

std::unique_ptr<std::ostream> DiscardingStream() {
    // Without a buffer every write only sets badbit.
    return std::make_unique<std::ostream>(nullptr);
}

namespace {

const char* const HeadersNotRead = "The headers were not read, so the media data cannot be walked.";
const char* const DataChunkMissing = "The header chunks read whole, but the data chunk they lead to is missing.";
const char* const NotEnoughMemory = "There was not enough memory to scan this file.";

std::shared_ptr<Examination> ExaminationOf(const std::string& path) {
    auto examination = std::make_shared<Examination>();
    examination->path = path;
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    if (!ignored) examination->size = size;
    return examination;
}

// What the page needs of the scan, the decode, the health and the map
// CheckFile made. Bytes the system refused to give are no damage to judge:
// nothing of the scan is kept then.
void TakeScanned(Examination& examination, FileResult& result) {
    CheckedFile& checked = *result.checked;
    examination.outcome = checked.outcome;
    examination.checker = checked.checker;
    if (result.health) examination.health = *result.health;
    if (checked.outcome.verdict == Verdict::Unreadable) {
        examination.notScanned = "The file cannot be read.";
        return;
    }
    examination.scan = std::move(checked.scan);
    examination.decode = std::move(result.decode);
    if (result.damageMap) examination.map = std::move(*result.damageMap);
    if (const auto refusal = RepairedCopy::Refusal(examination.outcome, *examination.checker,
                                                   examination.scan ? &*examination.scan : nullptr))
        examination.repairRefusal = RefusalText(*refusal);
}

// The packets `result` found without the header chunks, where it found any.
bool TakeFound(Examination& examination, FileResult& result) {
    if (!result.checked || result.checked->found.Empty() || !result.deep || !result.health) return false;
    examination.found = std::move(result.checked->found);
    examination.survived = std::move(result.checked->survived);
    examination.foundFindings = std::move(result.deep->findings);
    examination.health = *result.health;
    examination.notScanned = "The header chunks lead to no packets; the packets were found without them.";
    return true;
}

// What the RealAudio check of `result` found. Its file stays with the
// examination, which the decode and the mended copy go on from.
void TakeRealAudio(Examination& examination, FileResult& result) {
    examination.realAudio = true;
    examination.described = result.described;
    examination.info = std::move(result.info);
    examination.audioChecked = std::move(result.checked);
    if (result.cancelled) {
        examination.cancelled = true;
        examination.notScanned = "The check of its frames was cancelled.";
        return;
    }
    if (!result.health) {
        examination.notScanned =
            result.deep && !result.deep->notScanned.empty() ? result.deep->notScanned : "The file cannot be read.";
        return;
    }
    examination.notScanned.clear();
    examination.health = *result.health;
    if (result.deep) examination.audioFindings = std::move(result.deep->findings);
    examination.decode = std::move(result.decode);
    if (result.damageMap) examination.map = std::move(*result.damageMap);
}

CheckRequest ScanRequest(const ScanProgress& progress) {
    CheckRequest request;
    request.deep = true;
    request.damageMap = true;
    request.keep = true;
    request.progress = progress;
    // One file at a time: a decode has the cores, one stream's decoder each.
    request.threads = Cores();
    return request;
}

}  // namespace

std::shared_ptr<Examination> ExamineChecked(const CheckedFile& checked, const ScanProgress& progress) {
    auto examination = ExaminationOf(checked.path);
    examination->outcome = checked.outcome;
    examination->checker = checked.checker;
    try {
        // A file whose walk did not reach its data is not scanned; the
        // packets may still be found without the headers.
        if (!checked.outcome.HeadersRead() || !CanScanPackets(*checked.checker)) {
            examination->notScanned = checked.outcome.HeadersRead() ? DataChunkMissing : HeadersNotRead;
            examination->health = AssessHealth(checked.outcome, *checked.checker, nullptr);
            if (checked.outcome.verdict == Verdict::Unreadable) return examination;
            // A RealAudio file is checked on its own terms: the header's
            // report and a map come with it.
            CheckRequest search = ScanRequest(progress);
            search.info = true;
            FileResult result = CheckFile(CheckedFile{checked.path, checked.checker, checked.outcome}, search);
            if (result.format.family == FormatFamily::RealAudio) {
                TakeRealAudio(*examination, result);
                return examination;
            }
            if (result.cancelled) {
                examination->cancelled = true;
                return examination;
            }
            // Where nothing was found, the health of the headers that read
            // stands, with what survives of the file.
            if (!TakeFound(*examination, result) && result.health) examination->health = *result.health;
            return examination;
        }
        FileResult result =
            CheckFile(CheckedFile{checked.path, checked.checker, checked.outcome}, ScanRequest(progress));
        if (result.cancelled) {
            examination->cancelled = true;
            examination->notScanned = "The scan was cancelled.";
            return examination;
        }
        // Headers that read but send the scan where no packet is (a garbled
        // data offset): the packets were looked for without them.
        if (!TakeFound(*examination, result)) TakeScanned(*examination, result);
    } catch (const std::bad_alloc&) {
        examination->scan.reset();
        examination->notScanned = NotEnoughMemory;
    }
    return examination;
}

std::shared_ptr<Examination> ExamineFile(const std::string& path, const ScanProgress& progress) {
    std::shared_ptr<std::ostream> diagnostics = DiscardingStream();
    std::shared_ptr<Examination> examination;
    try {
        CheckRequest check;
        check.keep = true;
        check.threads = Cores();
        const FileResult checked = CheckFile(path, check, *diagnostics);
        examination = ExamineChecked(*checked.checked, progress);
    } catch (const std::bad_alloc&) {
        examination = ExaminationOf(path);
        examination->notScanned = NotEnoughMemory;
    }
    examination->diagnostics = std::move(diagnostics);
    return examination;
}

std::shared_ptr<Examination> DecodeFrames(const Examination& examined, const DecodeProgress& progress) {
    if (examined.AudioJudged()) {
        CheckRequest request = ScanRequest(progress);
        request.decode = true;
        request.info = true;
        // The decode adds its findings to the file it is given: a copy, so
        // that the page goes on showing what it has meanwhile.
        FileResult result = CheckFile(CheckedFile(*examined.audioChecked), request);
        if (result.cancelled) return nullptr;
        auto decoded = std::make_shared<Examination>();
        decoded->path = examined.path;
        decoded->size = examined.size;
        decoded->outcome = examined.outcome;
        decoded->checker = examined.checker;
        decoded->diagnostics = examined.diagnostics;
        TakeRealAudio(*decoded, result);
        return decoded;
    }
    if (!examined.Scanned() || !examined.checker) return nullptr;
    CheckRequest request = ScanRequest(progress);
    request.decode = true;
    // The page goes on showing the examination it has; the decode adds its
    // findings to a copy of the scan.
    FileResult result =
        CheckFile(CheckedFile{examined.path, examined.checker, examined.outcome, examined.scan}, request);
    if (result.cancelled) return nullptr;
    auto decoded = std::make_shared<Examination>();
    decoded->path = examined.path;
    decoded->size = examined.size;
    decoded->diagnostics = examined.diagnostics;
    TakeScanned(*decoded, result);
    return decoded;
}

RepairedFileResult MendExamined(const Examination& examined, const CopyPlace& place, bool overwrite,
                                const StopFlag* stop) {
    const RealAudioFile* file = examined.AudioFile();
    if (!file) {
        RepairedFileResult refused;
        refused.refusal = RepairRefusal::HeadersBroken;
        refused.reason = examined.notScanned.empty() ? "This is no RealAudio file." : examined.notScanned;
        return refused;
    }
    return MendRealAudio(*file, examined.audioChecked->checker->Stream(), place, examined.path, overwrite, stop);
}

RepairedFileResult CopyExamined(const Examination& examined, const CopyPlace& place,
                                const std::optional<std::string>& reference, bool overwrite, const StopFlag* stop) {
    if (examined.realAudio) return MendExamined(examined, place, overwrite, stop);
    if (examined.Salvageable())
        return SalvageToFile(*examined.checker, examined.found, examined.survived, reference, place.path, examined.path,
                             overwrite, stop);
    if (!examined.Scanned() || !examined.checker) {
        RepairedFileResult refused;
        refused.refusal = RepairRefusal::HeadersBroken;
        refused.reason = examined.notScanned.empty() ? "The file was not scanned." : examined.notScanned;
        return refused;
    }
    return RepairToPlace(*examined.checker, examined.outcome, &*examined.scan, place, examined.path, overwrite, stop);
}

std::optional<std::uint32_t> TimeAtOffset(const PacketScan& scan, std::uint64_t offset) {
    const std::size_t after = scan.packets.UpperBoundByOffset(offset);
    if (after == 0) return std::nullopt;
    return scan.packets[after - 1].timestamp;
}
