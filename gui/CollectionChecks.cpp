/*
 * Runs a batch of file checks or repairs on a background thread and brings its records back to the
 * GUI thread. Start and StartRepairs first end the run before, then fill in the settings and pass
 * them to Launch, which creates the runner and starts the thread. That thread touches no listener
 * itself: it posts each record, and at the end the totals, through the target's event queue. A
 * generation number carried by every posted call tells calls of the current run from those of a
 * replaced one.
 */
#include "gui/CollectionChecks.h"

#include "check/header/ThreadPolicy.h"
#include "check/batch/BatchInput.h"
#include "check/batch/StateStore.h"
#include "gui/UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace {

// Why a damaged RealAudio file gets no mended copy, or empty where it does:
// only a file cut short is mended, to the whole frames it holds.
std::string MendRefusal(const FileResult& result) {
    // Health and deep are read without a test: the caller asks only for a scanned file whose
    // status is Damaged, and that status can only have come from a health result.
    const Damage& damage = result.health->damage;
    if (damage.headersBroken) return "The RealAudio header is broken, so this file cannot be mended.";
    if (result.deep->packets == 0) return "Not one whole frame of audio is left, so there is nothing to keep.";
    // With no ranges at all none_of is true as well, so that case is refused too.
    if (std::none_of(damage.ranges.begin(), damage.ranges.end(), [](const LostRange& r) { return r.missing; }))
        return "Only audio that is filled in or does not decode is lost: a mended copy would change nothing.";
    return "";
}

}  // namespace

FileSummary SummariseRecord(const FileRecord& record) {
    const FileResult& result = record.result;
    FileSummary summary;
    summary.path = record.path;
    summary.size = record.facts.size;
    summary.verdict = result.verdict;
    summary.statusName = RecordStatus(result);
    for (char c : result.message) summary.message += c == '\n' ? ' ' : c;
    summary.described = result.described;
    summary.realAudio = result.format.family == FormatFamily::RealAudio;
    summary.scanned = result.deep && result.deep->notScanned.empty();
    if (result.health) summary.status = result.health->status;
    // Damaged can only have been set from result.health on the line before, so health is present
    // wherever it is read here.
    summary.damagedShare = summary.status == HealthStatus::Damaged ? result.health->damage.share : 0;
    if (result.deep) {
        summary.findings = result.deep->findings.size();
        summary.errors = result.deep->Errors();
    }
    if (result.metadata) {
        summary.durationMs = result.metadata->durationMs;
        if (result.metadata->technical)
            for (const StreamTechnical& stream : result.metadata->technical->streams) {
                // Skipped before joining, so that a stream without a codec name leaves no stray
                // comma: "cook", "" and "rv40" give "cook, rv40".
                if (stream.codec.empty()) continue;
                summary.codecs += (summary.codecs.empty() ? "" : ", ") + stream.codec;
            }
    }
    summary.sha256 = result.sha256.value_or("");
    if (summary.realAudio && summary.scanned && summary.status == HealthStatus::Damaged)
        summary.repairRefusal = MendRefusal(result);
    // An unscanned file always gets a reason, the scan's own where it gave one, so Repairable() is
    // false for it on two counts.
    if (!summary.scanned)
        summary.repairRefusal = result.deep && !result.deep->notScanned.empty()
                                    ? result.deep->notScanned
                                    : "The headers were not read, so the media data cannot be walked.";
    return summary;
}

std::vector<CollectedFile> CollectFiles(const std::vector<std::string>& paths) {
    ListedPaths feed(paths);
    BatchInput input(feed, WalkRules{});
    std::vector<CollectedFile> files;
    while (std::optional<BatchItem> item = input.Next())
        files.push_back({std::move(item->path), std::move(item->relative)});
    return files;
}

std::string DesktopStatePath() {
    const std::string folder = UserFolder("XDG_DATA_HOME", ".local/share");
    // An empty answer makes Start run without a store.
    return folder.empty() ? "" : folder + "/collection-state.sqlite";
}

CollectionChecks::CollectionChecks(wxEvtHandler& target, unsigned jobs)
    : m_target(target), m_jobs(FilesAtOnce(jobs, true)) {}

CollectionChecks::~CollectionChecks() {
    Cancel();
    m_work.Stop();
}

void CollectionChecks::Cancel() {
    // There is no runner before the first run. This only asks and does not wait: m_running stays
    // true until the run's finish call arrives.
    if (m_runner) m_runner->Cancel();
}

void CollectionChecks::Stop() {
    // Raises the flag that Launch gave the runner as its stop flag and that the progress callback
    // reads, so files in hand are given up too, not just those still to come.
    m_work.Cancel();
    Cancel();
}

std::chrono::duration<double> CollectionChecks::Elapsed() const {
    // After a run the time stands still at its end. Before the first one both points are equal,
    // which gives zero.
    return (m_running ? std::chrono::steady_clock::now() : m_finished) - m_started;
}

void CollectionChecks::Start(std::vector<std::string> files, RecordListener onRecord, FinishListener onFinished) {
    // The order matters: the old run is told to start no more files, then its thread is waited
    // for, and only then are the runner and the store it uses replaced.
    Cancel();
    m_work.Stop();
    BatchSettings settings;
    settings.request.deep = true;
    settings.request.decode = m_decode;
    settings.request.info = m_details;
    settings.request.sha256 = m_details;
    settings.request.damageMap = true;
    // Results kept across sessions are a convenience: a store that cannot
    // be opened or written is done without.
    m_runner.reset();
    // Released after the runner, which was given a plain pointer to it, and before the same
    // database is opened again below.
    m_state.reset();
    if (const std::string statePath = DesktopStatePath(); !statePath.empty()) {
        try {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(statePath).parent_path(), ignored);
            m_state = std::make_unique<StateStore>(statePath);
        } catch (const std::exception&) {
            m_state.reset();
        }
    }
    // Null where there is no data folder or the store could not be opened.
    settings.state = m_state.get();
    settings.stateMayFail = true;
    Launch(std::move(settings), std::make_unique<ListedPaths>(std::move(files)), std::move(onRecord),
           std::move(onFinished));
}

void CollectionChecks::StartRepairs(std::vector<CollectedFile> files, const std::string& folder,
                                    RecordListener onRecord, FinishListener onFinished) {
    Cancel();
    m_work.Stop();
    // Only what the copies need: the scan they rest on. The records are
    // not the collection's results, so none is kept in the state.
    BatchSettings settings;
    settings.request.deep = true;
    settings.repairFolder = folder;
    m_runner.reset();
    m_state.reset();
    Launch(std::move(settings), std::make_unique<ListedFiles>(std::move(files)), std::move(onRecord),
           std::move(onFinished));
}

// Both callers have waited for the previous thread by now; replacing m_runner while it still ran
// would destroy the runner under it.
void CollectionChecks::Launch(BatchSettings settings, std::unique_ptr<PathFeed> feed, RecordListener onRecord,
                              FinishListener onFinished) {
    settings.jobs = m_jobs;
    // The cores the jobs leave over go to each file's own check.
    settings.request.threads = ThreadsPerFile(m_jobs);
    settings.tool = ToolIdentity{"vornix", VORNIX_VERSION};
    const StopFlag* stop = &m_work.Flag();
    settings.request.stop = stop;
    settings.request.progress = [stop](std::uint64_t, std::uint64_t) { return !stop->load(); };
    m_runner = std::make_unique<BatchRunner>(settings);
    m_running = true;
    m_started = std::chrono::steady_clock::now();
    // If run 3 still has records queued when run 4 starts, they carry 3, no longer match
    // m_generation and are dropped. The comparison is made in the posted calls, not on the worker
    // thread.
    const unsigned generation = ++m_generation;
    // Everything the thread uses is its own or outlives it: the runner is
    // only replaced or destroyed after a join.
    m_work.Start([this, runner = m_runner.get(), feed = std::shared_ptr<PathFeed>(std::move(feed)),
                  onRecord = std::move(onRecord), onFinished = std::move(onFinished), generation](const StopFlag&) {
        BatchInput input(*feed, WalkRules{});
        BatchTotals totals;
        std::string failure;
        try {
            totals = runner->Run(input, [&](const FileRecord& record) {
                // The posted call runs after this callback has returned, so it needs a record of
                // its own; being shared and const, the listener can keep it without another copy.
                auto copy = std::make_shared<const FileRecord>(record);
                m_target.CallAfter([this, copy, onRecord, generation] {
                    if (generation == m_generation) onRecord(copy);
                });
            });
        } catch (const std::bad_alloc&) {
            // Caught ahead of std::exception, its base class, which would otherwise take it and
            // lose the name of the file.
            failure = "There was not enough memory to check " + runner->FailedPath() + ".";
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // If Run threw, totals was never assigned, so the runner itself is asked whether it was
        // cancelled.
        totals.cancelled = totals.cancelled || runner->Cancelled();
        m_target.CallAfter([this, totals, failure, onFinished, generation] {
            // A replaced run must not mark the new one as ended.
            if (generation != m_generation) return;
            // Cleared before the listener is called, so that it sees Running() false and a final
            // Elapsed().
            m_running = false;
            m_finished = std::chrono::steady_clock::now();
            onFinished(totals, failure);
        });
    });
}
