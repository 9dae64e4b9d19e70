#pragma once

#include <cstddef>
#include <string>

// One line on standard error that says how far a run over many files has
// come. It is redrawn in place with a carriage return, so it must be cleared
// before anything else is written to the same terminal.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(std::size_t done, std::size_t total, const std::string& path);
    // While a folder is still being walked the total is only what has been
    // found so far: "[3/40+ checked]".
    void Show(std::size_t done, std::size_t total, bool totalKnown, const std::string& path);
    void Clear();

private:
    bool m_enabled;
    std::size_t m_shownWidth = 0;  // characters now on the line
};
