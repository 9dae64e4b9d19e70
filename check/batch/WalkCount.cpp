#include "check/batch/WalkCount.h"

#include "check/batch/FileRecord.h"

#include <algorithm>

WalkCount::WalkCount(std::vector<std::string> paths, WalkRules rules) {
    // Without a thread to be had there is no count: the run goes on, and
    // tells its totals as it finds the files.
    m_worker.Start([this, paths = std::move(paths), rules]() mutable { Walk(std::move(paths), rules); });
}

WalkCount::~WalkCount() {
    m_stop = true;
    m_worker.Join();
}

void WalkCount::Walk(std::vector<std::string> paths, WalkRules rules) {
    ListedPaths feed(std::move(paths));
    BatchInput input(feed, rules);
    while (!m_stop) {
        const std::optional<BatchItem> item = input.Next();
        if (!item) {
            m_done = true;
            return;
        }
        if (item->walkError.empty()) {
            const FileFacts facts = StatFile(item->Reachable());
            if (facts.known) m_bytes += facts.size;
        }
        ++m_files;
    }
}

BatchProgress WalkCount::Completed(BatchProgress progress) const {
    if (!m_done || progress.inputDone) return progress;
    // Files that came while the run went on are counted by the run itself.
    progress.found = std::max(progress.found, Files());
    progress.foundBytes = std::max(progress.foundBytes, Bytes());
    progress.inputDone = true;
    return progress;
}
