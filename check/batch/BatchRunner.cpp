#include "check/batch/BatchRunner.h"

#include "check/file/DisplayText.h"
#include "check/batch/RecordJson.h"
#include "check/batch/RepairPlaces.h"
#include "check/batch/StateStore.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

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

FileRecord CheckOne(const Job& job, const BatchSettings& settings, RepairPlaces* places) {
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
        request.repairWhereNeeded = [&] { return places->Claim(job.item.path, job.item.relative, claimError); };
    }
    std::ostringstream trace;
    std::ostream discard(nullptr);
    record.result =
        CheckFile(job.item.Reachable(), request, settings.trace ? static_cast<std::ostream&>(trace) : discard);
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
    progress.inputDone = m_inputDone;
    return progress;
}

std::string BatchRunner::SettingsKey() const {
    const CheckRequest& request = m_settings.request;
    return std::string("info=") + (request.info ? "1" : "0") + " deep=" + (request.deep ? "1" : "0") +
           (request.decode ? " decode=1" : "") + " sha256=" + (request.sha256 ? "1" : "0") +
           (request.md5 ? " md5=1" : "") + (request.sha1 ? " sha1=1" : "") + " repair-dir=" + m_settings.repairFolder +
           (request.reference ? " reference=" + *request.reference : "") + " tool=" + m_settings.tool.version +
           // A record of another shape is checked again, not reused.
           " schema=" + std::to_string(RecordSchemaVersion);
}

BatchTotals BatchRunner::Run(BatchInput& input, const RecordSink& sink) {
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<RepairPlaces> places;
    // With a state, this run may go on where one was killed between
    // putting a copy in place and storing the record that names it.
    if (!m_settings.repairFolder.empty())
        places = std::make_unique<RepairPlaces>(m_settings.repairFolder, m_settings.state != nullptr);
    const BatchSettings& settings = m_settings;
    const std::string settingsKey = SettingsKey();

    Shared shared;
    shared.ring.resize(m_settings.window);
    const std::size_t window = m_settings.window;

    auto work = [&] {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(shared.mutex);
                shared.jobWaiting.wait(lock, [&] { return shared.closing || !shared.jobs.empty(); });
                if (shared.jobs.empty()) return;
                job = std::move(shared.jobs.front());
                shared.jobs.pop_front();
            }
            Slot done;
            try {
                done.record = CheckOne(job, settings, places.get());
                if (settings.render) done.record.rendered = settings.render(done.record);
            } catch (...) {
                done.failure = std::current_exception();
                done.record.path = job.item.path;
            }
            done.ready = true;
            ++m_finished;
            bool awaited = false;
            {
                const std::lock_guard lock(shared.mutex);
                shared.ring[job.index % window] = std::move(done);
                awaited = shared.awaited == job.index;
            }
            if (awaited) shared.slotReady.notify_one();
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(m_settings.jobs);
    for (unsigned i = 0; i < m_settings.jobs; ++i) workers.emplace_back(work);
    auto stopWorkers = [&] {
        {
            const std::lock_guard lock(shared.mutex);
            shared.closing = true;
            shared.jobs.clear();
        }
        shared.jobWaiting.notify_all();
        for (std::thread& worker : workers)
            if (worker.joinable()) worker.join();
    };

    BatchTotals totals;
    std::size_t nextIndex = 0;   // the next file taken from the input
    std::size_t nextReport = 0;  // the next record due
    bool inputDone = false;
    try {
        for (;;) {
            // Keep the window full.
            while (!inputDone && nextIndex - nextReport < window) {
                if (m_cancelled) {
                    inputDone = true;
                    break;
                }
                std::optional<BatchItem> item = input.Next();
                if (!item) {
                    inputDone = true;
                    m_inputDone = true;
                    break;
                }
                ++m_found;
                Job job{nextIndex++, std::move(*item), {}};
                if ((m_settings.state != nullptr || m_settings.sizesAhead) && job.item.walkError.empty()) {
                    job.facts = StatFile(job.item.Reachable());
                    if (job.facts.known) m_foundBytes += job.facts.size;
                }
                if (m_settings.state != nullptr && job.item.walkError.empty()) {
                    if (job.facts.known) {
                        if (auto stored = m_settings.state->Find(job.item.path, job.facts, settingsKey)) {
                            Slot slot;
                            slot.ready = true;
                            slot.record.index = job.index;
                            slot.record.path = job.item.path;
                            slot.record.relative = job.item.relative;
                            slot.record.facts = job.facts;
                            slot.record.reused = true;
                            RecordFromJson(nlohmann::json::parse(*stored), slot.record);
                            if (settings.render) slot.record.rendered = settings.render(slot.record);
                            ++m_finished;
                            const std::lock_guard lock(shared.mutex);
                            shared.ring[job.index % window] = std::move(slot);
                            continue;
                        }
                    }
                }
                {
                    const std::lock_guard lock(shared.mutex);
                    shared.jobs.push_back(std::move(job));
                }
                shared.jobWaiting.notify_one();
            }
            if (m_cancelled) {
                // Files not started are dropped; they all come after those
                // started, which are finished and reported.
                std::lock_guard lock(shared.mutex);
                if (!shared.jobs.empty()) {
                    nextIndex = shared.jobs.front().index;
                    shared.jobs.clear();
                }
                inputDone = true;
            }
            if (nextReport == nextIndex) {
                if (inputDone) break;
                continue;
            }

            Slot slot;
            {
                std::unique_lock lock(shared.mutex);
                Slot& due = shared.ring[nextReport % window];
                if (!due.ready) {
                    // Woken for a record a little further on, this thread
                    // finds those before it mostly finished too and reports
                    // them together: a wake-up per record would cost about
                    // what checking a small file does.
                    std::size_t ahead = std::min<std::size_t>(nextReport + m_settings.jobs, nextIndex - 1);
                    // Once that one is in, the record due is what is left
                    // to wait for.
                    if (shared.ring[ahead % window].ready) ahead = nextReport;
                    const Slot& awaited = shared.ring[ahead % window];
                    shared.awaited = ahead;
                    shared.slotReady.wait(lock, [&] { return awaited.ready; });
                    shared.awaited.reset();
                    if (!due.ready) continue;
                }
                slot = std::move(due);
                due = Slot{};
            }
            if (slot.failure) {
                m_failedPath = slot.record.path;
                std::rethrow_exception(slot.failure);
            }
            // Stored before it is reported: whatever a killed run reported
            // is in the state. A file that could not be read is not: the
            // next run tries it again, on a disk that may read it then.
            if (m_settings.state != nullptr && !slot.record.reused && slot.record.facts.known &&
                slot.record.result.verdict != Verdict::Unreadable)
                m_settings.state->Store(slot.record.path, slot.record.facts, settingsKey,
                                        RecordToJson(slot.record, m_settings.tool, true, true).dump());
            sink(slot.record);
            ++nextReport;
            ++m_reported;
            m_bytes += slot.record.facts.size;
            ++totals.files;
            totals.bytes += slot.record.facts.size;
            if (slot.record.reused) {
                ++totals.reused;
                ++m_reused;
            }
            if (slot.record.result.repair && slot.record.result.repair->Written()) ++totals.repaired;
            ++totals.perStatus[RecordStatus(slot.record.result)];
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
    totals.cancelled = m_cancelled;
    totals.elapsed = std::chrono::steady_clock::now() - started;
    return totals;
}
