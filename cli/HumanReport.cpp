#include "cli/HumanReport.h"

#include <ostream>
#include <string_view>

namespace {

constexpr std::string_view Indent = "    ";

struct Style {
    bool enabled;
    std::string_view Bold() const { return enabled ? "\033[1m" : ""; }
    std::string_view Green() const { return enabled ? "\033[1;32m" : ""; }
    std::string_view Red() const { return enabled ? "\033[1;31m" : ""; }
    std::string_view Yellow() const { return enabled ? "\033[1;33m" : ""; }
    std::string_view Dim() const { return enabled ? "\033[2m" : ""; }
    std::string_view Reset() const { return enabled ? "\033[0m" : ""; }
};

// A file that cannot be read or is not worth keeping is red; a file whose
// headers are sound and only its index or data need a rebuild is yellow.
std::string_view VerdictColour(Verdict verdict, const Style& style) {
    switch (verdict) {
        case Verdict::Ok: return style.Green();
        case Verdict::DataProblem:
        case Verdict::IndexProblem: return style.Yellow();
        case Verdict::Unreadable:
        case Verdict::FileProblem:
        case Verdict::HeaderProblem: return style.Red();
    }
    return style.Red();
}

// Empty lines stay empty, so no line ends in stray blanks of our own.
void WriteIndented(std::ostream& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) out << Indent << line;
        out << '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

void WriteHumanReport(std::ostream& out, const FileResult& result, bool colour) {
    const Style style{colour};
    out << style.Bold() << result.path << style.Reset() << ": " << VerdictColour(result.verdict, style);
    if (result.verdict == Verdict::Ok)
        out << "OK";
    else
        out << VerdictCaption(result.verdict);
    out << style.Reset() << '\n';

    if (!result.message.empty()) WriteIndented(out, result.message);
    if (result.offset >= 0) out << Indent << style.Dim() << "at offset " << result.offset << style.Reset() << '\n';
    if (result.info) {
        // The report ends in blank lines of its own that part it from the
        // next file.
        out << '\n';
        WriteIndented(out, *result.info);
    }
}
