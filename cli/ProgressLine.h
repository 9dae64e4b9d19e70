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

    // Draws `counts` (ProgressText) and then as much of `path` as fits.
    void Show(const std::string& counts, const std::string& path);
    // Draws new `counts` beside the path last shown: the run moved on
    // within a file.
    void Refresh(const std::string& counts);
    void Clear();
    bool Enabled() const { return m_enabled; }

private:
    bool m_enabled;
    std::size_t m_shownWidth = 0;  // characters now on the line
    std::string m_path;            // the path last shown
};
