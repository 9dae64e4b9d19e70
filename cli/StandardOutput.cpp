#include "cli/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// Enough to keep the system calls few when many records come at once.
constexpr std::size_t FlushAt = 1 << 16;

}  // namespace

OutputFailed::OutputFailed(int error)
    : std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(error)), m_error(error) {}

bool OutputFailed::PipeClosed() const { return m_error == EPIPE; }

void StandardOutput::Write(std::string_view text) {
    m_kept += text;
    if (m_kept.size() >= FlushAt) Flush();
}

void StandardOutput::Flush() {
    std::size_t done = 0;
    while (done < m_kept.size()) {
        const ssize_t written = write(STDOUT_FILENO, m_kept.data() + done, m_kept.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // What could not be written would fail again at the next flush.
            m_kept.clear();
            throw OutputFailed(error);
        }
        done += static_cast<std::size_t>(written);
    }
    m_kept.clear();
}

void TakeOverWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void EndForClosedPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    // Only where the signal is blocked does the process get this far.
    std::_Exit(128 + SIGPIPE);
}
