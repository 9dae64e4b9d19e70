#include "check/batch/BatchRunner.h"

#include "check/file/DisplayText.h"
#include "check/batch/RecordJson.h"
#include "check/batch/RepairPlaces.h"
#include "check/batch/StateStore.h"
#include "model/Work.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// How often BatchSettings::whileWaiting is called while the next record is
// awaited.
constexpr std::chrono::milliseconds WaitingTick{250};

struct Job {
    std::size_t index = 0;
    BatchItem item;
    FileFacts facts;  // when already asked
};

struct Slot {
    bool ready = false;
    FileRecord record;
    std::exception_ptr failure;
};

// What the threads share: the files waiting to be checked, and the records
// waiting for their turn in a ring as long as the window.
struct Shared {
    std::mutex mutex;
    std::condition_variable jobWaiting;  // to the workers
    std::condition_variable slotReady;   // to the thread that reports
    std::deque<Job> jobs;
    std::vector<Slot> ring;
    // The record the reporting thread waits for, if it waits: only its
    // worker wakes it, so that records finished out of order cost no
    // wake-up each (on virtual machines a wake-up costs about what checking
    // a small file does).
    std::optional<std::size_t> awaited;
    bool closing = false;
};

FileRecord CheckOne(const Job& job, const BatchSettings& settings, RepairPlaces* places,
                    std::atomic<std::uint64_t>& checkingBytes) {
    FileRecord record;
    record.index = job.index;
    record.path = job.item.path;
    record.relative = job.item.relative;

    if (!job.item.walkError.empty()) {
        // A folder that could not be listed is reported like a file that
        // cannot be read.
        record.result.path = DisplayUtf8(job.item.path);
        record.result.verdict = Verdict::Unreadable;
        record.result.message = DisplayUtf8(job.item.walkError);
        if (settings.request.deep || places != nullptr) record.result.health = Health{HealthStatus::Unreadable, {}};
        return record;
    }

    if (!settings.ownOutputs.empty()) {
        // Asked before the check, which must not read a file being written,
        // nor repair it.
        const FileFacts facts = job.facts.known ? job.facts : StatFile(job.item.path);
        const FileIdentity identity{facts.device, facts.inode};
        if (facts.known &&
            std::find(settings.ownOutputs.begin(), settings.ownOutputs.end(), identity) != settings.ownOutputs.end()) {
            record.facts = facts;
            record.result.path = DisplayUtf8(job.item.path);
            record.result.verdict = Verdict::Unreadable;
            record.result.message = OwnOutputMessage;
            if (settings.request.deep || places != nullptr) record.result.health = Health{HealthStatus::Unreadable, {}};
            return record;
        }
    }

    CheckRequest request = settings.request;
    std::string claimError;
    if (places != nullptr) {
        request.repairWhereNeeded = [&](const char* ending) {
            return places->Claim(job.item.path, job.item.relative, claimError, ending);
        };
    }
    // How far this file's scan has come counts into the run's progress
    // until its record is made. (Called on the thread that scans, one at a
    // time; the decode starts again from 0 and counts on from where the
    // scan got to.)
    std::uint64_t counted = 0;
    const ScanProgress outer = request.progress;
    request.progress = [&counted, &checkingBytes, outer](std::uint64_t done, std::uint64_t total) {
        if (done > counted) {
            checkingBytes += done - counted;
            counted = done;
        }
        return outer ? outer(done, total) : true;
    };
    std::ostringstream trace;
    std::ostream discard(nullptr);
    {
        // Taken out again however the check ends.
        struct Uncount {
            std::atomic<std::uint64_t>& bytes;
            const std::uint64_t& counted;
            ~Uncount() { bytes -= counted; }
        } uncount{checkingBytes, counted};
        record.result =
            CheckFile(job.item.Reachable(), request, settings.trace ? static_cast<std::ostream&>(trace) : discard);
    }
    // Named as walked, whatever path reached it.
    if (!job.item.shortPath.empty()) record.result.path = DisplayUtf8(job.item.path);
    if (settings.trace) record.trace = trace.str();
    // The facts the check's own open gave, where it got that far: a call to
    // the system less for each file.
    record.facts = job.facts.known        ? job.facts
                   : record.result.opened ? FactsOf(record.result.opened)
                                          : StatFile(job.item.Reachable());
    if (!claimError.empty()) {
        RepairResult refused;
        refused.reason = DisplayUtf8(claimError);
        record.result.repair = std::move(refused);
    }
    if (record.result.repair && record.result.repair->Written()) {
        record.repairPath = record.result.repair->placedAt;
        CopyModeAndTimes(job.item.Reachable(), record.repairPath);
    } else {
        record.repairPath.clear();
    }
    return record;
}

}  // namespace

BatchRunner::BatchRunner(BatchSettings settings) : m_settings(std::move(settings)) {
    if (m_settings.jobs == 0) m_settings.jobs = 1;
    if (m_settings.window == 0) m_settings.window = 4 * static_cast<std::size_t>(m_settings.jobs);
    if (m_settings.window < m_settings.jobs) m_settings.window = m_settings.jobs;
    m_settings.request.repairTo.reset();
    m_settings.request.repairWhereNeeded = nullptr;
    // A repair rests on the deep scan.
    if (!m_settings.repairFolder.empty()) m_settings.request.deep = true;
    // A stored result serves a later run with or without a report that
    // draws the damage, so it always keeps its map.
    if (m_settings.state != nullptr) m_settings.request.damageMap = true;
}

BatchProgress BatchRunner::Progress() const {
    BatchProgress progress;
    progress.found = m_found;
    progress.finished = m_finished;
    progress.reported = m_reported;
    progress.reused = m_reused;
    progress.bytes = m_bytes;
    progress.foundBytes = m_foundBytes;
    progress.checkingBytes = m_checkingBytes;
    progress.inputDone = m_inputDone;
    return progress;
}

std::string BatchRunner::SettingsKey() const {
    const CheckRequest& request = m_settings.request;
    return std::string("info=") + (request.info ? "1" : "0") + " deep=" + (request.deep ? "1" : "0") +
           (request.decode ? " decode=1" : "") + " sha256=" + (request.sha256 ? "1" : "0") +
           (request.md5 ? " md5=1" : "") + (request.sha1 ? " sha1=1" : "") + (request.sha512 ? " sha512=1" : "") +
           " repair-dir=" + m_settings.repairFolder + (request.reference ? " reference=" + *request.reference : "") +
           " tool=" + m_settings.tool.version +
           // A record of another shape is checked again, not reused.
           " schema=" + std::to_string(RecordSchemaVersion);
}

// One call of Run: the workers, the window of records in their ring, and
// the thread that called Run, which takes files from the input and reports
// the records in input order.
class BatchRunner::Pass {
public:
    Pass(BatchRunner& runner, BatchInput& input, const RecordSink& sink)
        : m_runner(runner),
          m_settings(runner.m_settings),
          m_input(input),
          m_sink(sink),
          m_settingsKey(runner.SettingsKey()),
          m_window(m_settings.window) {
        // With a state, this run may go on where one was killed between
        // putting a copy in place and storing the record that names it.
        if (!m_settings.repairFolder.empty())
            m_places = std::make_unique<RepairPlaces>(m_settings.repairFolder, State() != nullptr);
        m_shared.ring.resize(m_window);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    BatchTotals Run() {
        // As many workers as the system gives, up to the jobs asked for;
        // with none, this thread checks each file itself as it comes due.
        for (unsigned i = 0; i < m_settings.jobs; ++i)
            if (!m_workers.Start([this] { Work(); })) break;
        try {
            for (;;) {
                FillWindow();
                if (m_runner.m_cancelled) DropUnstarted();
                if (m_nextReport == m_nextIndex) {
                    if (m_inputDone) break;
                    continue;
                }
                std::optional<Slot> slot = TakeDue();
                if (!slot) continue;
                if (slot->failure) {
                    m_runner.m_failedPath = slot->record.path;
                    std::rethrow_exception(slot->failure);
                }
                Report(slot->record);
            }
        } catch (...) {
            StopWorkers();
            throw;
        }
        StopWorkers();
        m_totals.cancelled = m_runner.m_cancelled;
        return m_totals;
    }

private:
    // What each worker thread does until the run closes.
    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_shared.mutex);
                m_shared.jobWaiting.wait(lock, [&] { return m_shared.closing || !m_shared.jobs.empty(); });
                if (m_shared.jobs.empty()) return;
                job = std::move(m_shared.jobs.front());
                m_shared.jobs.pop_front();
            }
            Do(job);
        }
    }

    // Checks the file of the job that waits longest, on this thread: a run
    // without workers does each job this way as its record comes due.
    void DoNextJob() {
        Job job;
        {
            const std::lock_guard lock(m_shared.mutex);
            if (m_shared.jobs.empty()) return;
            job = std::move(m_shared.jobs.front());
            m_shared.jobs.pop_front();
        }
        Do(job);
    }

    void Do(const Job& job) {
        Slot done;
        try {
            done.record = CheckOne(job, m_settings, m_places.get(), m_runner.m_checkingBytes);
            if (m_settings.render) done.record.rendered = m_settings.render(done.record);
        } catch (...) {
            done.failure = std::current_exception();
            done.record.path = job.item.path;
        }
        done.ready = true;
        ++m_runner.m_finished;
        bool awaited = false;
        {
            const std::lock_guard lock(m_shared.mutex);
            m_shared.ring[job.index % m_window] = std::move(done);
            awaited = m_shared.awaited == job.index;
        }
        if (awaited) m_shared.slotReady.notify_one();
    }

    // Takes files from the input until the window is full, the input ends
    // or the run is cancelled.
    void FillWindow() {
        while (!m_inputDone && m_nextIndex - m_nextReport < m_window) {
            if (m_runner.m_cancelled) {
                m_inputDone = true;
                return;
            }
            std::optional<BatchItem> item = m_input.Next();
            if (!item) {
                m_inputDone = true;
                m_runner.m_inputDone = true;
                return;
            }
            ++m_runner.m_found;
            Job job{m_nextIndex++, std::move(*item), {}};
            if ((State() != nullptr || m_settings.sizesAhead) && job.item.walkError.empty()) {
                job.facts = StatFile(job.item.Reachable());
                if (job.facts.known) m_runner.m_foundBytes += job.facts.size;
            }
            if (Reuse(job)) continue;
            {
                const std::lock_guard lock(m_shared.mutex);
                m_shared.jobs.push_back(std::move(job));
            }
            m_shared.jobWaiting.notify_one();
        }
    }

    // Puts the record an earlier run stored for this file in its slot, if
    // there is one for the file as it is now and for these settings.
    bool Reuse(const Job& job) {
        if (State() == nullptr || !job.item.walkError.empty() || !job.facts.known) return false;
        std::optional<std::string> stored;
        try {
            stored = State()->Find(job.item.path, job.facts, m_settingsKey);
        } catch (const std::runtime_error&) {
            if (!m_settings.stateMayFail) throw;
            m_stateGivenUp = true;
        }
        if (!stored) return false;
        Slot slot;
        slot.ready = true;
        slot.record.index = job.index;
        slot.record.path = job.item.path;
        slot.record.relative = job.item.relative;
        slot.record.facts = job.facts;
        slot.record.reused = true;
        RecordFromJson(nlohmann::json::parse(*stored), slot.record);
        if (m_settings.render) slot.record.rendered = m_settings.render(slot.record);
        ++m_runner.m_finished;
        const std::lock_guard lock(m_shared.mutex);
        m_shared.ring[job.index % m_window] = std::move(slot);
        return true;
    }

    // Files not started are dropped; they all come after those started,
    // which are finished and reported.
    void DropUnstarted() {
        const std::lock_guard lock(m_shared.mutex);
        if (!m_shared.jobs.empty()) {
            m_nextIndex = m_shared.jobs.front().index;
            m_shared.jobs.clear();
        }
        m_inputDone = true;
    }

    // The record due, once it is ready; none when woken before it is.
    std::optional<Slot> TakeDue() {
        std::unique_lock lock(m_shared.mutex);
        Slot& due = m_shared.ring[m_nextReport % m_window];
        if (!due.ready && m_workers.Running() == 0) {
            lock.unlock();
            DoNextJob();
            return std::nullopt;
        }
        if (!due.ready) {
            // Woken for a record a little further on, this thread finds
            // those before it mostly finished too and reports them
            // together: a wake-up per record would cost about what checking
            // a small file does.
            std::size_t ahead = std::min<std::size_t>(m_nextReport + m_settings.jobs, m_nextIndex - 1);
            // Once that one is in, the record due is what is left to wait
            // for.
            if (m_shared.ring[ahead % m_window].ready) ahead = m_nextReport;
            const Slot& awaited = m_shared.ring[ahead % m_window];
            m_shared.awaited = ahead;
            const auto arrived = [&] { return awaited.ready; };
            if (m_settings.whileWaiting) {
                while (!m_shared.slotReady.wait_for(lock, WaitingTick, arrived)) {
                    lock.unlock();
                    m_settings.whileWaiting();
                    lock.lock();
                }
            } else {
                m_shared.slotReady.wait(lock, arrived);
            }
            m_shared.awaited.reset();
            if (!due.ready) return std::nullopt;
        }
        std::optional<Slot> slot(std::move(due));
        due = Slot{};
        return slot;
    }

    void Report(const FileRecord& record) {
        // Stored before it is reported: whatever a killed run reported is
        // in the state. A file that could not be read is not: the next run
        // tries it again, on a disk that may read it then.
        if (State() != nullptr && !record.reused && record.facts.known &&
            record.result.verdict != Verdict::Unreadable) {
            try {
                State()->Store(record.path, record.facts, m_settingsKey,
                               RecordToJson(record, m_settings.tool, true, true).dump());
            } catch (const StateWriteFailed&) {
                if (!m_settings.stateMayFail) throw;
                m_stateGivenUp = true;
            }
        }
        m_sink(record);
        ++m_nextReport;
        ++m_runner.m_reported;
        m_runner.m_bytes += record.facts.size;
        ++m_totals.files;
        m_totals.bytes += record.facts.size;
        if (record.reused) {
            ++m_totals.reused;
            ++m_runner.m_reused;
        }
        if (record.result.repair && record.result.repair->Written()) ++m_totals.repaired;
        ++m_totals.perStatus[RecordStatus(record.result)];
    }

    void StopWorkers() {
        {
            const std::lock_guard lock(m_shared.mutex);
            m_shared.closing = true;
            m_shared.jobs.clear();
        }
        m_shared.jobWaiting.notify_all();
        m_workers.Join();
    }

    BatchRunner& m_runner;
    const BatchSettings& m_settings;
    // The state could not be written and was given up (stateMayFail).
    bool m_stateGivenUp = false;
    StateStore* State() const { return m_stateGivenUp ? nullptr : m_settings.state; }
    BatchInput& m_input;
    const RecordSink& m_sink;
    const std::string m_settingsKey;
    const std::size_t m_window;
    std::unique_ptr<RepairPlaces> m_places;
    Shared m_shared;
    Workers m_workers;
    BatchTotals m_totals;
    std::size_t m_nextIndex = 0;   // the next file taken from the input
    std::size_t m_nextReport = 0;  // the next record due
    bool m_inputDone = false;
};

BatchTotals BatchRunner::Run(BatchInput& input, const RecordSink& sink) {
    const auto started = std::chrono::steady_clock::now();
    BatchTotals totals = Pass(*this, input, sink).Run();
    totals.elapsed = std::chrono::steady_clock::now() - started;
    return totals;
}
