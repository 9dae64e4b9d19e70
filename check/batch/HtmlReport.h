#pragma once

#include "check/batch/BatchRunner.h"
#include "check/batch/FileRecord.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// What the head of a report says of the run that wrote it.
struct ReportContext {
    std::int64_t startedSeconds = 0;  // since 1970, UTC
    // The command line as a shell would take it back, as UTF-8; empty where
    // there was none (the desktop program).
    std::string commandLine;
    // The files and folders named to check, as UTF-8.
    std::vector<std::string> roots;
};

// A report for people: one self-contained HTML page (its style and its
// script inline, nothing fetched) with the run's summary, a table of the
// files that sorts by any column and filters by text and status, and for
// every scanned file a strip that draws its data chunks, the stretches
// lost, where the file was cut and the index records as ticks. Its head
// names the date, the tool and its version, the command line and the files
// and folders checked. Rows are
// written as records come, so a run of any length needs no more memory.
class HtmlReport {
public:
    HtmlReport(std::ostream& out, ToolIdentity tool, const ReportContext& context);
    void Add(const FileRecord& record);
    void Finish(const BatchTotals& totals);

private:
    std::ostream& m_out;
    ToolIdentity m_tool;
};

// The damage strip of one file as an <svg> element, `width` pixels wide.
std::string DamageStripSvg(const DamageMap& map, int width);

// `args` as one line a POSIX shell reads back into the same words: each
// word that holds anything but letters, digits and -_./=:,+@% is put in
// single quotes.
std::string ShellQuoted(const std::vector<std::string>& args);

// Text with &, <, >, " and ' escaped for HTML, and control characters but
// white space shown as '?'.
std::string HtmlEscaped(const std::string& text);
