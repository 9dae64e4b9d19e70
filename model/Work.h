#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// How the core's long work is asked to stop: a flag the asker sets and the
// work looks at between its steps, leaving nothing half done behind it. A
// scan's progress callback answers it; a copy being written is given up.
using StopFlag = std::atomic<bool>;

// The threads the core's work runs on, each started here and waited for
// before this goes: the scan beside the index check, the index check's
// shares, the batch run's workers, the desktop program's background work.
// A system out of threads is no failure of the file: Start says so, and the
// caller does the work itself.
class Workers {
public:
    Workers() = default;
    ~Workers() { Join(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts `work` on a thread of its own; false, with nothing started,
    // where the system gives no thread.
    bool Start(std::function<void()> work);
    // Waits for every thread started.
    void Join();
    // The threads started and not yet waited for.
    std::size_t Running() const { return m_threads.size(); }

private:
    std::vector<std::thread> m_threads;
};
