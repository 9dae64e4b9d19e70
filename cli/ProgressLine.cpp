#include "cli/ProgressLine.h"

#include "check/file/DisplayText.h"
#include "cli/Terminal.h"

#include <unistd.h>

#include <cstdio>

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CharacterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (const char c : utf8)
        if (!IsContinuationByte(c)) ++count;
    return count;
}

// The last `keep` characters of `utf8`. Names are cut at the front because
// their end tells files of one folder apart.
std::string Tail(const std::string& utf8, std::size_t keep) {
    std::size_t start = utf8.size();
    for (std::size_t kept = 0; start > 0 && kept < keep;) {
        --start;
        if (!IsContinuationByte(utf8[start])) ++kept;
    }
    return utf8.substr(start);
}

}  // namespace

ProgressLine::ProgressLine(bool enabled) : m_enabled(enabled) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Refresh(const std::string& counts) { Show(counts, m_path); }

void ProgressLine::Show(const std::string& counts, const std::string& path) {
    if (!m_enabled) return;
    m_path = path;
    std::string text = counts + " ";
    // A line that wraps can no longer be redrawn with a carriage return, so
    // the name is cut to what fits in front of the last column.
    const std::size_t columns = TerminalColumns(STDERR_FILENO, 80);
    const std::size_t room = columns > text.size() + 2 ? columns - text.size() - 1 : 0;
    // A line feed or escape in a name would break the line or the terminal.
    const std::string name = DisplaySafely(path);
    if (CharacterCount(name) <= room)
        text += name;
    else if (room > 1)
        text += "\xE2\x80\xA6" + Tail(name, room - 1);  // an ellipsis

    // Blank the old line first, so the cursor ends up behind the new text.
    const std::string line = "\r" + std::string(m_shownWidth, ' ') + "\r" + text;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_shownWidth = CharacterCount(text);
}

void ProgressLine::Clear() {
    if (!m_enabled || m_shownWidth == 0) return;
    const std::string blank = "\r" + std::string(m_shownWidth, ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    m_shownWidth = 0;
}
