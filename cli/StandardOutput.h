#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Standard output has stopped taking text: the reader closed the pipe
// (EPIPE), or the write failed (a full disk: ENOSPC).
class OutputFailed : public std::runtime_error {
public:
    explicit OutputFailed(int error);
    int Error() const { return m_error; }
    bool PipeClosed() const;

private:
    int m_error;
};

// Standard output written with write(2), so that every failure is seen with
// the system's reason where a stream would only set a flag. Text is kept
// until Flush, or until much is kept.
class StandardOutput {
public:
    StandardOutput() = default;
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Both throw OutputFailed.
    void Write(std::string_view text);
    void Flush();

private:
    std::string m_kept;
};

// Lets writes to a closed pipe fail with EPIPE, and writes past the file
// size limit (ulimit -f) with EFBIG, instead of ending the process at once,
// so that the run can end in order: temporary files removed, the state
// closed.
void TakeOverWriteSignals();
// Ends the process the way the system ends one that writes to a closed
// pipe (SIGPIPE; a shell shows status 141), quietly.
[[noreturn]] void EndForClosedPipe();
