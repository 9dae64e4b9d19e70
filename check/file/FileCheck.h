#pragma once

#include "check/header/CheckRun.h"
#include "check/file/FileFormat.h"
#include "check/file/Metadata.h"
#include "check/realaudio/RealAudioCheck.h"
#include "check/decode/PacketDecode.h"
#include "check/scan/PacketScan.h"
#include "check/repair/Repair.h"
#include "check/repair/RepairedFile.h"
#include "check/scan/Health.h"
#include "check/scan/PacketSearch.h"
#include "check/scan/SurvivingHeaders.h"
#include "check/header/ThreadPolicy.h"
#include "model/Work.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the deep scan says about one file.
struct DeepResult {
    // Empty when the scan ran; otherwise why it could not.
    std::string notScanned;
    std::size_t packets = 0;
    std::vector<Finding> findings;

    std::size_t Errors() const {
        return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                      [](const Finding& f) { return f.severity == Severity::Error; }));
    }
};

// What became of a repaired copy.
struct RepairResult {
    std::string output;  // as given, shown as UTF-8
    std::string reason;  // why nothing was written; empty when the copy was
    RepairSummary summary;
    // The bytes of the path where the copy stands, when it does.
    std::string placedAt;
    // The file whose header chunks the copy took, shown as UTF-8; empty
    // where the copy kept its own.
    std::string reference;
    // Why nothing was written, as a kind, where the copy's writer gave one:
    // a program words some of them its own way.
    std::optional<RepairRefusal> refusal;

    bool Written() const { return reason.empty(); }
};

// A file whose check has run, for a program that goes on from it (a scan
// shown later, a decode, a repaired copy) without checking it again: the
// checker, which owns the stream the file is read through, the outcome of
// its check and, once made, the deep scan. The checker is read by one
// thread at a time.
struct CheckedFile {
    CheckedFile() = default;
    CheckedFile(std::string filePath, std::shared_ptr<RMFile> fileChecker, CheckOutcome checkOutcome,
                std::optional<PacketScan> deepScan = std::nullopt)
        : path(std::move(filePath)),
          checker(std::move(fileChecker)),
          outcome(std::move(checkOutcome)),
          scan(std::move(deepScan)) {}

    std::string path;
    std::shared_ptr<RMFile> checker;
    CheckOutcome outcome;
    std::optional<PacketScan> scan;
    // Where the header chunks lead to no packets: the packets found without
    // them, and the header chunks that survive.
    FoundPackets found;
    SurvivingHeaders survived;
    // A RealAudio file, which the RealMedia check cannot read, as its own
    // check found it.
    std::optional<RealAudioFile> realAudio;
};

// What the checker says about one file, its texts already in UTF-8.
struct FileResult {
    // As given on the command line; a path is bytes too, shown by the same
    // rule as the texts from the file, so that every output stays UTF-8.
    std::string path;
    Verdict verdict = Verdict::Ok;
    std::string message;  // empty for Ok
    std::int64_t offset = -1;
    // The file starts as RealMedia does (".RMF"), damaged or not: it is of
    // the format, PRONOM x-fmt/190.
    bool realMedia = false;
    // What the first bytes say the file is.
    FileFormat format;
    // For a file of the family that is no RealMedia file, what it is in the
    // words a person reads first: "RealAudio version 4 file (dnet, 16 kHz,
    // stereo)", "a RealMedia metafile that points to ..."; empty otherwise.
    std::string described;
    // The information report, for the endings after which the desktop
    // program offers File Info, when it was asked for.
    std::optional<std::string> info;
    // The same report with every text from the file shown without control
    // characters, line feeds among them, for a terminal or a text report: a
    // title there can neither drive the terminal nor add lines of its own.
    std::optional<std::string> infoShown;
    // The same facts as fields, with the report.
    std::optional<MediaMetadata> metadata;
    std::optional<DeepResult> deep;
    // With the decode: what the decoders made of each stream. Its findings
    // are among the deep scan's.
    std::optional<DecodeResult> decode;
    // With the deep scan (or a repair decided by it): how the file stands,
    // and what a repair would lose.
    std::optional<Health> health;
    std::optional<RepairResult> repair;
    // Where its media data was lost, for a picture; with damageMap.
    std::optional<DamageMap> damageMap;
    // Lower-case hex, of every byte of a file that could be read; each with
    // its request.
    std::optional<std::string> md5;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::optional<std::string> sha512;
    // What the system said of the file when the check opened it; none where
    // it could not be opened.
    std::optional<InputStream::FileStatus> opened;
    // The progress callback stopped the deep scan or the decode: what came
    // of it is partial, and neither health, map nor repaired copy followed.
    // Or `stop` stopped the copy, and none was left.
    bool cancelled = false;
    // With `keep`: the file as checked, its outcome and scan as they ended
    // (a file whose reads the system refused is unreadable, and has no scan).
    std::shared_ptr<CheckedFile> checked;

    // Each checksum member with its name, in the order every report gives them.
    using ChecksumField = std::optional<std::string> FileResult::*;
    static constexpr std::array<std::pair<const char*, ChecksumField>, 4> ChecksumFields = {
        {{"md5", &FileResult::md5},
         {"sha1", &FileResult::sha1},
         {"sha256", &FileResult::sha256},
         {"sha512", &FileResult::sha512}}};

    // Whether the file passed everything that was asked of it.
    // A RealAudio file, which the RealMedia check cannot pass, passes by
    // its own check's status.
    bool Passed() const {
        if (format.family == FormatFamily::RealAudio && health && verdict != Verdict::Unreadable)
            return health->status == HealthStatus::Intact && (!deep || deep->Errors() == 0);
        return verdict == Verdict::Ok && (!deep || deep->Errors() == 0);
    }
    // Whether the health says media data is lost or the file cannot be used
    // at all; a file that only lacks its index is not.
    bool Damaged() const {
        return health && (health->status == HealthStatus::Damaged || health->status == HealthStatus::NotRealMedia ||
                          health->status == HealthStatus::Unreadable);
    }
};

struct CheckRequest {
    bool info = false;
    bool deep = false;
    // Every packet through FFmpeg's decoders too; needs `deep`.
    bool decode = false;
    std::optional<std::string> repairTo;
    bool force = false;
    // A sound file of the same source, whose header chunks a repaired copy
    // takes where the file's own are broken or gone.
    std::optional<std::string> reference;
    // A repair decided by the file's health: asked where the copy goes when
    // the file's status is index-missing or damaged; an empty path writes
    // nothing. The copy never replaces a file.
    // The copy's name ends as the argument says (".rm", ".ra").
    std::function<CopyPlace(const char* ending)> repairWhereNeeded;
    // Once set (when given), a copy being written is given up and nothing
    // of it is left: the result is `cancelled`. Read on the thread that
    // writes the copy.
    const StopFlag* stop = nullptr;
    bool damageMap = false;
    bool md5 = false;
    bool sha1 = false;
    bool sha256 = false;
    bool sha512 = false;
    // Told now and then how far the deep scan, and then the decode, have
    // come, in bytes of the file; answering false stops them (`cancelled`).
    // Called on the thread that scans, which need not be the caller's.
    ScanProgress progress;
    // Hand back the checked file (FileResult::checked).
    bool keep = false;
    // Threads the check of this one file may use: the index records, and
    // the deep scan beside the index verification, are shared among them,
    // and a decode gives each stream's decoder one.
    unsigned threads = 1;
    // Files shorter than this are checked and scanned on one thread
    // whatever `threads` says (ThreadsForFile; their decoders still get
    // theirs); the tests lower it to share out small files.
    std::uint64_t threadsFrom = SeveralThreadsFrom;
};

// Runs the whole check of one file, and what else `request` asks for.
// `diagnostics` receives the header position lines; where the checked file
// is kept, it must outlive it.
FileResult CheckFile(const std::string& path, const CheckRequest& request, std::ostream& diagnostics);
// What else `request` asks of a file whose check has run already, going on
// from its outcome and, where it holds one, its scan: the file is not
// checked again. A decode adds its findings to the scan handed in, so a
// caller that keeps its own scan hands a copy. Reads through the checked
// file's checker.
FileResult CheckFile(CheckedFile checked, const CheckRequest& request);
