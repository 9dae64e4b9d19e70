#pragma once

#include "check/CheckRun.h"
#include "check/scan/Health.h"

#include <wx/event.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// What the collection window shows of one file.
struct FileSummary {
    std::string path;
    std::uint64_t size = 0;
    Verdict verdict = Verdict::Ok;
    std::string message;  // the check's message, on one line
    bool scanned = false;
    HealthStatus status = HealthStatus::Intact;
    double damagedShare = 0;  // 0 to 1
    std::size_t findings = 0;
    std::size_t errors = 0;
    // Why no repaired copy can be written, or empty when one can.
    std::string repairRefusal;

    bool Problem() const { return verdict != Verdict::Ok || !scanned || status != HealthStatus::Intact || errors > 0; }
    bool Repairable() const { return scanned && status != HealthStatus::Intact && repairRefusal.empty(); }
};

// Checks many files at once, on a few worker threads, and hands each result
// to the GUI thread through CallAfter on `target`, which must outlive this
// object. It is the window's only way to the checks, so the core's batch
// runner can take its place behind the same three calls.
class FolderChecks {
public:
    // Both run on the GUI thread. `index` is the file's place in the list
    // given to Start.
    using ResultListener = std::function<void(std::size_t index, std::shared_ptr<const FileSummary> summary)>;
    using FinishListener = std::function<void(bool cancelled)>;

    explicit FolderChecks(wxEvtHandler& target, unsigned threads = 0);
    ~FolderChecks();
    FolderChecks(const FolderChecks&) = delete;
    FolderChecks& operator=(const FolderChecks&) = delete;

    // Stops what runs, then checks `paths`.
    void Start(std::vector<std::string> paths, ResultListener onResult, FinishListener onFinished);
    void Cancel();
    bool Running() const { return m_running; }

private:
    void Join();

    wxEvtHandler& m_target;
    unsigned m_threadCount;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_next{0};
    std::atomic<unsigned> m_working{0};
    bool m_running = false;
    unsigned m_generation = 0;
};

// Checks and scans one file, as the Fixing page does, and sums it up.
FileSummary SummariseFile(const std::string& path, const std::atomic<bool>& stop);

// The files a list of paths names: folders are searched, all the way down,
// for .rm and .rmvb files in any letter case; files are taken as given.
// Sorted by path within each folder.
std::vector<std::string> CollectFiles(const std::vector<std::string>& paths);
