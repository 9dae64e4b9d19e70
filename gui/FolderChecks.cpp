/*
 * Examines many files on a few worker threads and passes a short summary of each back through a
 * wxWidgets event handler. CollectFiles turns files and folders into a flat list; Start shares
 * that list among the workers, which take the next index from one counter. The listeners run in
 * the target's event handling, not on the workers. A generation number marks each run, so events
 * left over from an earlier one are ignored.
 */
#include "gui/FolderChecks.h"

#include "gui/FileExamination.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

FileSummary SummariseFile(const std::string& path, const std::atomic<bool>& stop) {
    const std::shared_ptr<Examination> e =
        ExamineFile(path, [&](std::uint64_t, std::uint64_t) { return !stop.load(); });
    FileSummary summary;
    summary.path = path;
    summary.size = e->size;
    summary.verdict = e->outcome.verdict;
    for (char c : e->outcome.message) summary.message += c == '\n' ? ' ' : c;
    summary.scanned = e->Scanned();
    summary.status = e->health.status;
    // The share counts only for a damaged file; any other status reports 0.
    summary.damagedShare = e->health.status == HealthStatus::Damaged ? e->health.damage.share : 0;
    if (e->scan) {
        summary.findings = e->scan->findings.size();
        summary.errors = e->scan->ErrorCount();
    }
    summary.repairRefusal = e->Scanned() ? e->repairRefusal : e->notScanned;
    return summary;
}

namespace {

bool IsRealMediaName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".rm" || extension == ".rmvb";
}

}  // namespace

std::vector<std::string> CollectFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const std::string& given : paths) {
        std::error_code error;
        // Anything that is not a folder, even a path that does not exist, is kept whatever its
        // extension; the name filter applies to folders only.
        if (!std::filesystem::is_directory(given, error)) {
            files.push_back(given);
            continue;
        }
        std::vector<std::string> found;
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        // An error ends the walk of this folder without throwing, and what was found so far is
        // kept.
        for (std::filesystem::recursive_directory_iterator it(given, options, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored) && IsRealMediaName(it->path())) found.push_back(it->path().string());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

FolderChecks::FolderChecks(wxEvtHandler& target, unsigned threads)
    : m_target(target),
      m_threadCount(threads ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) {}

FolderChecks::~FolderChecks() {
    m_stop = true;
    Join();
}

void FolderChecks::Join() {
    for (std::thread& thread : m_threads)
        if (thread.joinable()) thread.join();
    m_threads.clear();
}

// Does not wait. The generation stays the same, so the finish listener is still called.
void FolderChecks::Cancel() { m_stop = true; }

void FolderChecks::Start(std::vector<std::string> paths, ResultListener onResult, FinishListener onFinished) {
    // The old workers must be gone before the flag and the counter are reset, or they would carry
    // on into the new run.
    m_stop = true;
    Join();
    m_stop = false;
    m_next = 0;
    m_running = true;
    const unsigned generation = ++m_generation;
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
    // Two paths need only two workers; an empty list still gets one, so that the finish is
    // reported.
    const unsigned count = std::max(1u, std::min<unsigned>(m_threadCount, static_cast<unsigned>(shared->size())));
    // Set before the first thread starts, since a quick worker may count down at once.
    m_working = count;
    for (unsigned t = 0; t < count; ++t) {
        m_threads.emplace_back([this, shared, onResult, onFinished, generation] {
            for (std::size_t i = m_next++; i < shared->size() && !m_stop; i = m_next++) {
                auto summary = std::make_shared<const FileSummary>(SummariseFile((*shared)[i], m_stop));
                m_target.CallAfter([this, i, summary, onResult, generation] {
                    if (generation == m_generation) onResult(i, summary);
                });
            }
            // The last worker out says that all is done.
            if (--m_working == 0)
                m_target.CallAfter([this, onFinished, generation] {
                    if (generation != m_generation) return;
                    m_running = false;
                    onFinished(m_stop);
                });
        });
    }
}
