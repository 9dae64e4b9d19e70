#pragma once

#include "check/file/FileCheck.h"
#include "check/repair/OutputPlace.h"
#include "check/batch/BatchInput.h"
#include "check/batch/FileRecord.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class StateStore;

struct BatchSettings {
    // What is asked of every file (repairTo and repairWhereNeeded are set by
    // the runner, not here).
    CheckRequest request;
    // Files checked at once, each on a thread of its own; at least 1.
    unsigned jobs = 1;
    // Where to mirror the tree of repaired copies of every file whose status
    // is index-missing or damaged; empty for none. Implies the deep scan.
    std::string repairFolder;
    // Keep each file's header position lines in its record.
    bool trace = false;
    // Results of earlier runs to reuse and this run's results to keep; none
    // when null. Used from the thread that calls Run only.
    StateStore* state = nullptr;
    // A state that can no longer be read or written is given up, and the
    // run goes on without it, where keeping results is only a convenience (the
    // desktop program's); otherwise the write's failure ends the run.
    bool stateMayFail = false;
    // The tool named in the records kept in the state.
    ToolIdentity tool;
    // Turns a record into what the caller will write, on the thread that
    // checked the file, so that the thread that reports only copies bytes;
    // the text lands in FileRecord::rendered. Optional.
    std::function<std::string(const FileRecord&)> render;
    // Files the run writes itself (its report, its state). One of them met
    // among the files to check is not checked: its record says what it is.
    std::vector<FileIdentity> ownOutputs;
    // Ask the system for each file's size as it is found, so that Progress
    // knows the bytes still to check (the state asks anyway).
    bool sizesAhead = false;
    // Called on the thread that reports, a few times a second while it
    // waits for the next record, so that a progress line moves with a long
    // file (Progress().checkingBytes).
    std::function<void()> whileWaiting;
    // Files checked or waiting to be reported ahead of the next one due; 0
    // gives 4 per job. Bounds the memory of a run, whatever its length.
    std::size_t window = 0;
};

// The message of a file a run met among the files to check that it writes
// itself.
inline constexpr const char* OwnOutputMessage =
    "This file is written by this run (its report or its state), so it was not checked.";

// How far a run has come; every count climbs.
struct BatchProgress {
    std::size_t found = 0;     // files taken from the input
    std::size_t finished = 0;  // files checked or taken from the state
    std::size_t reported = 0;  // records handed on, in input order
    std::size_t reused = 0;    // of them, taken from the state
    std::uint64_t bytes = 0;   // of the files reported
    // Of the files found, where their sizes are asked as they are found
    // (BatchSettings::sizesAhead, or a state); else 0.
    std::uint64_t foundBytes = 0;
    // Of the files being checked, as far as their deep scans (and then
    // their decodes) have come: a long file moves on before its record.
    std::uint64_t checkingBytes = 0;
    bool inputDone = false;  // every file is found: `found` is the total
};

struct BatchTotals {
    std::size_t files = 0;
    std::size_t reused = 0;
    std::size_t repaired = 0;  // copies written
    std::uint64_t bytes = 0;
    std::chrono::duration<double> elapsed{};
    std::map<std::string, std::size_t> perStatus;  // by RecordStatus
    bool cancelled = false;
};

// The check of many files at once. Files are checked on `jobs` threads
// that share nothing but a queue of files to check and a short row of
// results waiting for their turn, and each record is handed to the caller
// in input order, on the thread that called Run, as soon as every record
// before it has been. The desktop program runs it on a thread of its own
// and passes the records on to its window; Cancel and Progress may be
// called from any thread.
class BatchRunner {
public:
    using RecordSink = std::function<void(const FileRecord&)>;

    explicit BatchRunner(BatchSettings settings);
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // Checks every file of `input` and hands each record to `sink`. After a
    // Cancel no more files are started; those already started are finished
    // and reported, so what was reported is always the input's first files.
    // An exception from a check (memory exhausted) or from `sink` ends the
    // run once the threads have stopped, and is thrown from here;
    // FailedPath then names the file.
    BatchTotals Run(BatchInput& input, const RecordSink& sink);

    void Cancel() { m_cancelled = true; }
    bool Cancelled() const { return m_cancelled; }
    BatchProgress Progress() const;
    const std::string& FailedPath() const { return m_failedPath; }

    // The settings a stored result must have been made with to be reused.
    std::string SettingsKey() const;

private:
    class Pass;

    BatchSettings m_settings;
    StopFlag m_cancelled{false};
    std::atomic<std::size_t> m_found{0};
    std::atomic<std::size_t> m_finished{0};
    std::atomic<std::size_t> m_reported{0};
    std::atomic<std::size_t> m_reused{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_foundBytes{0};
    std::atomic<std::uint64_t> m_checkingBytes{0};
    std::atomic<bool> m_inputDone{false};
    std::string m_failedPath;
};
