#pragma once

#include "model/AlignedBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A read of the file that the system refused: a failing disk, a network
// share gone away. Never an end of the file.
struct ReadFailure {
    std::uint64_t offset = 0;  // where the refused read started
    int error = 0;             // errno
    std::string Reason() const;
};

// What every stream over one open file shares, its duplicates on other
// threads included: the first read the system refused, so that a failure
// met by any of them is known to all, and one copy of the whole file for
// reads in no order at all.
class SharedFile {
public:
    // Keeps the failure at the lowest offset: which thread meets one first
    // must not change what the check reports.
    void NoteFailure(std::uint64_t offset, int error);
    std::optional<ReadFailure> FirstFailure() const;
    bool AnyFailure() const { return m_failed.load(std::memory_order_acquire); }

    // The whole file in memory once some stream has read it in; null until
    // then. Its bytes never change.
    const std::uint8_t* Whole() const { return m_whole.load(std::memory_order_acquire); }
    // Reads the whole file in with `read` (which answers how many bytes it
    // could read) the first time it is asked; answers the copy, or null when
    // it could not be made. Later calls wait for the first and take its
    // answer, so a file is read whole at most once.
    template <typename Read>
    const std::uint8_t* ReadWhole(std::uint64_t length, Read read) {
        std::lock_guard lock(m_wholeMutex);
        if (m_wholeTried) return m_whole.load(std::memory_order_relaxed);
        m_wholeTried = true;
        if (length == 0 || length > SIZE_MAX) return nullptr;
        AlignedBytes copy = AllocateAligned(static_cast<std::size_t>(length));
        if (!copy || read(copy.get(), static_cast<std::size_t>(length)) != length) return nullptr;
        m_copy = std::move(copy);
        m_whole.store(m_copy.get(), std::memory_order_release);
        return m_copy.get();
    }

private:
    mutable std::mutex m_failureMutex;
    std::optional<ReadFailure> m_failure;
    std::atomic<bool> m_failed{false};

    std::mutex m_wholeMutex;
    bool m_wholeTried = false;
    AlignedBytes m_copy;
    std::atomic<const std::uint8_t*> m_whole{nullptr};
};
