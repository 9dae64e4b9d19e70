/*
 * Starts threads and joins them, turning a failed start into a false result instead of an
 * exception.
 */
#include "model/Work.h"

#include <new>
#include <system_error>

bool Workers::Start(std::function<void()> work) {
    try {
        // Makes room first, so growing the vector cannot fail once the new thread exists.
        m_threads.reserve(m_threads.size() + 1);
        m_threads.emplace_back(std::move(work));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Workers::Join() {
    for (std::thread& thread : m_threads)
        if (thread.joinable()) thread.join();
    // Emptying the list brings Running() back to 0 and lets the object be used again.
    m_threads.clear();
}
