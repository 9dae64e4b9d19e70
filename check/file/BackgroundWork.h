#pragma once

#include "model/Work.h"

#include <functional>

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
    // the flag it is given now and then and return once it is set. Where the
    // system has no thread to give, the work is done before this returns:
    // slower, but done, and its results reach the window all the same.
    void Start(std::function<void(const StopFlag& stop)> work) {
        Stop();
        m_stop = false;
        if (!m_worker.Start([this, work] { work(m_stop); })) work(m_stop);
    }
    // Asks the work to stop, without waiting.
    void Cancel() { m_stop = true; }
    // The flag the work is handed, for what is set up before it starts; it
    // is cleared as the work starts.
    const StopFlag& Flag() const { return m_stop; }
    // Asks the work to stop and waits for it.
    void Stop() {
        Cancel();
        m_worker.Join();
    }

private:
    StopFlag m_stop{false};
    Workers m_worker;  // last: joined before the flag goes
};
