/*
 * Keeps the refused read at the lowest offset under a mutex, with an atomic flag that lets
 * FirstFailure skip the lock while nothing has failed.
 */
#include "model/SharedFile.h"

#include <cstring>

std::string ReadFailure::Reason() const { return std::strerror(error); }

void SharedFile::NoteFailure(std::uint64_t offset, int error) {
    std::lock_guard lock(m_failureMutex);
    if (!m_failure || offset < m_failure->offset) m_failure = ReadFailure{offset, error};
    // Set after m_failure is filled, so a thread that sees the flag finds a failure there.
    m_failed.store(true, std::memory_order_release);
}

std::optional<ReadFailure> SharedFile::FirstFailure() const {
    if (!AnyFailure()) return std::nullopt;
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}
