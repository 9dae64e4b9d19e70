/*
 * Puts the outcome of a check into words: the file's name comes first, then the verdict, then the
 * message and offset where the outcome has them. Paths and messages go through DisplayUtf8, and
 * messages are also flattened by OneLine, so their own line breaks do not split a log entry. The
 * functions keep no state.
 */
#include "gui/CheckLines.h"

#include "check/file/DisplayText.h"

namespace {

// A message of several lines read as one: each line break becomes a space.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        // Dropped, so that "a\r\nb" becomes "a b" with one space, not two.
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string ShownName(const std::string& path) {
    // "/a/b.rm" gives "b.rm"; a path without a slash is shown whole, and one ending in a slash
    // gives an empty name.
    const std::size_t slash = path.find_last_of('/');
    return DisplayUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string CheckStartLine(const std::string& path) { return "Checking " + DisplayUtf8(path); }

std::string VerdictLine(const std::string& path, const CheckOutcome& outcome) {
    std::string line = ShownName(path) + ": ";
    switch (outcome.verdict) {
        case Verdict::Ok: return line + "OK";
        case Verdict::Unreadable:
            // A read refused after the file was opened carries its offset.
            if (outcome.offset >= 0)
                return line + DisplayUtf8(OneLine(outcome.message)) + " (at offset " + std::to_string(outcome.offset) +
                       ")";
            return line + "cannot be opened: " + DisplayUtf8(OneLine(outcome.message));
        default: break;
    }
    line += VerdictCaption(outcome.verdict);
    const std::string message = OneLine(DisplayUtf8(outcome.message));
    if (!message.empty()) line += " " + message;
    if (outcome.offset >= 0) line += " (at offset " + std::to_string(outcome.offset) + ")";
    return line;
}

std::string TitleNaming(const std::string& programTitle, const std::string& path) {
    return programTitle + " - " + ShownName(path);
}

// The offset is printed without a test, so this is for outcomes whose offset is 0 or more. The
// message has to read on from "The file".
std::string ReadRefusedMessage(const CheckOutcome& outcome) {
    return "The file " + DisplayUtf8(OneLine(outcome.message)) + " (at offset " + std::to_string(outcome.offset) +
           ").\nNothing in it was judged: check the disk and try again.";
}
