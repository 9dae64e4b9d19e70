#pragma once

#include <atomic>
#include <functional>
#include <thread>

// One piece of work on a thread of its own, which can be asked to stop and
// is always waited for: the desktop program's scans, decodes, copies and
// collection runs, each handing its results to the GUI thread through
// CallAfter on a window that outlives this object, so joining before that
// window goes is what keeps a late result from reaching a dead window.
//
// The work stops by one flag, the one the core's long operations take (a
// copy's `stop`, CheckRequest::stop); a scan's progress callback answers it.
class BackgroundWork {
public:
    BackgroundWork() = default;
    ~BackgroundWork() { Stop(); }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Stops any work still running, then starts `work`, which should look at
    // the flag it is given now and then and return once it is set.
    void Start(std::function<void(const std::atomic<bool>& stop)> work) {
        Stop();
        m_stop = false;
        m_thread = std::thread([this, work = std::move(work)] { work(m_stop); });
    }
    // Asks the work to stop, without waiting.
    void Cancel() { m_stop = true; }
    // The flag the work is handed, for what is set up before it starts; it
    // is cleared as the work starts.
    const std::atomic<bool>& StopFlag() const { return m_stop; }
    // Asks the work to stop and waits for it.
    void Stop() {
        Cancel();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
