#pragma once

#include "check/batch/BatchRunner.h"
#include "check/batch/FileRecord.h"

#include <iosfwd>
#include <string>

// A report for people: one self-contained HTML page (its style and its
// script inline, nothing fetched) with the run's summary, a table of the
// files that sorts by any column and filters by text and status, and for
// every scanned file a strip that draws its data chunks, the stretches
// lost, where the file was cut and the index records as ticks. Rows are
// written as records come, so a run of any length needs no more memory.
class HtmlReport {
public:
    HtmlReport(std::ostream& out, ToolIdentity tool);
    void Add(const FileRecord& record);
    void Finish(const BatchTotals& totals);

private:
    std::ostream& m_out;
    ToolIdentity m_tool;
};

// The damage strip of one file as an <svg> element, `width` pixels wide.
std::string DamageStripSvg(const DamageMap& map, int width);

// Text with &, <, >, " and ' escaped for HTML, and control characters but
// white space shown as '?'.
std::string HtmlEscaped(const std::string& text);
