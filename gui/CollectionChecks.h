#pragma once

#include "check/batch/BatchRunner.h"
#include "check/file/BackgroundWork.h"
#include "check/batch/FileRecord.h"
#include "check/scan/Health.h"

#include <wx/event.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class StateStore;

// The desktop program's store of results across sessions, so that a folder
// opened again shows what is known and checks only the files that changed:
// collection-state.sqlite in the user's data folder (UserFolders.h); ""
// where there is none. A store that cannot be opened is done without.
std::string DesktopStatePath();

// What the collection window shows of one file.
struct FileSummary {
    std::string path;
    std::uint64_t size = 0;
    Verdict verdict = Verdict::Ok;
    // The status the exported reports give the file: "intact", "damaged",
    // "not-realmedia", ...
    std::string statusName;
    std::string message;  // the check's message, on one line
    // What a file of the family that is no RealMedia file is, in words a
    // person reads first ("RealAudio version 4 file (dnet, 16 kHz,
    // stereo)"); empty otherwise.
    std::string described;
    // A RealAudio file, judged by its own check: the RealMedia check's
    // verdict says nothing of how it stands.
    bool realAudio = false;
    bool scanned = false;
    HealthStatus status = HealthStatus::Intact;
    double damagedShare = 0;  // 0 to 1
    std::size_t findings = 0;
    std::size_t errors = 0;
    // Why no repaired copy can be written, or empty when one can.
    std::string repairRefusal;
    // Asked for (SetDetails): the recording's duration (-1 where not
    // known), the codecs FFmpeg names, the SHA-256 of the file's bytes.
    std::int64_t durationMs = -1;
    std::string codecs;
    std::string sha256;

    bool Problem() const {
        return (verdict != Verdict::Ok && !realAudio) || !scanned || status != HealthStatus::Intact || errors > 0;
    }
    bool Repairable() const { return scanned && status != HealthStatus::Intact && repairRefusal.empty(); }
};

// What the table needs of a checked and scanned file's record.
FileSummary SummariseRecord(const FileRecord& record);

// One file a list of paths names: its path's bytes, and where it lies below
// the folder it was found in ("" for a file given as such), so that the
// repaired copies can mirror the tree.
using CollectedFile = ListedFile;

// The files a list of paths names, as the command-line checker finds them:
// folders are walked, all the way down, for .rm, .rmvb, .ra, .ram and .rpm
// files in any letter case, each folder's entries in byte order of their names; files
// are taken as given.
std::vector<CollectedFile> CollectFiles(const std::vector<std::string>& paths);

// Checks and scans many files with the core's batch runner, on one thread
// of its own that the runner's own checking threads work for, and hands
// each record to the GUI thread through CallAfter on `target`, which must
// outlive this object. Records come in the order of the files given.
class CollectionChecks {
public:
    // Both run on the GUI thread. `failure` says why the run ended early
    // (memory exhausted), or is empty.
    using RecordListener = std::function<void(std::shared_ptr<const FileRecord> record)>;
    using FinishListener = std::function<void(const BatchTotals& totals, const std::string& failure)>;

    explicit CollectionChecks(wxEvtHandler& target, unsigned jobs = 0);
    ~CollectionChecks();
    CollectionChecks(const CollectionChecks&) = delete;
    CollectionChecks& operator=(const CollectionChecks&) = delete;

    // Stops what runs, then checks `files`.
    void Start(std::vector<std::string> files, RecordListener onRecord, FinishListener onFinished);
    // Stops what runs, then checks `files` again and writes a repaired copy
    // of each whose status is index-missing or damaged under `folder`, the
    // tree they were found in mirrored, as the command line's --repair-dir
    // does. Each record's `repair` says what became of its copy.
    void StartRepairs(std::vector<CollectedFile> files, const std::string& folder, RecordListener onRecord,
                      FinishListener onFinished);
    // No file is started after it; those started are finished and reported.
    void Cancel();
    // No file is started after it, and those started end as soon as they
    // can, their scans and copies given up (a cancelled record each, no
    // copy left behind).
    void Stop();
    bool Running() const { return m_running; }
    // How far the current run has come; may be asked while it runs.
    BatchProgress Progress() const { return m_runner ? m_runner->Progress() : BatchProgress{}; }
    // Whether the runs started from now on decode every frame too.
    void SetDecode(bool decode) { m_decode = decode; }
    bool Decode() const { return m_decode; }
    // Whether the runs started from now on also read each file's metadata
    // (FFmpeg's technical facts included) and its SHA-256.
    void SetDetails(bool details) { m_details = details; }
    bool Details() const { return m_details; }
    // How long the current run has taken so far, or took.
    std::chrono::duration<double> Elapsed() const;

private:
    void Launch(BatchSettings settings, std::unique_ptr<PathFeed> feed, RecordListener onRecord,
                FinishListener onFinished);

    wxEvtHandler& m_target;
    unsigned m_jobs;
    bool m_decode = false;
    bool m_details = false;
    // Opened for a run and used by its thread; replaced only after a join.
    std::unique_ptr<StateStore> m_state;
    std::unique_ptr<BatchRunner> m_runner;
    // The run; declared after what it uses, so that it is waited for first.
    BackgroundWork m_work;
    bool m_running = false;
    unsigned m_generation = 0;
    std::chrono::steady_clock::time_point m_started{};
    std::chrono::steady_clock::time_point m_finished{};
};
