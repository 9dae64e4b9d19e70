#pragma once

#include "check/batch/BatchInput.h"
#include "check/batch/BatchRunner.h"
#include "model/Work.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Counts the files of a run and their bytes ahead of the run, on a thread
// of its own, walking the same paths by the same rules: the run's own walk
// stays only a few files ahead of the checks, so without a count the time
// left of a tree could not be told until its last files were checked.
// Holds no more than the walk does, whatever the tree's size.
class WalkCount {
public:
    WalkCount(std::vector<std::string> paths, WalkRules rules);
    // Stops a walk not yet done.
    ~WalkCount();
    WalkCount(const WalkCount&) = delete;
    WalkCount& operator=(const WalkCount&) = delete;

    bool Done() const { return m_done; }
    std::size_t Files() const { return m_files; }
    std::uint64_t Bytes() const { return m_bytes; }

    // The run's progress with the totals of a finished count: every file is
    // then known, though the run has not found them all yet.
    BatchProgress Completed(BatchProgress progress) const;

private:
    void Walk(std::vector<std::string> paths, WalkRules rules);

    StopFlag m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<std::size_t> m_files{0};
    std::atomic<std::uint64_t> m_bytes{0};
    Workers m_worker;  // last: joined before the counts it writes go
};
