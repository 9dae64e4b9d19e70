#pragma once

#include "check/batch/FileRecord.h"

#include <iosfwd>
#include <string>

// One row per file under one header row, as RFC 4180 has it: fields that
// hold a comma, a quote or a line break are quoted, quotes doubled, and
// every row ends in CR LF. The columns are the same for every run; a value
// that does not apply is left empty. A cell a spreadsheet would take for a
// formula (one that starts with =, +, -, @, a tab or a CR) starts with an
// apostrophe before its text.
void WriteCsvHeader(std::ostream& out);
void WriteCsvRow(std::ostream& out, const FileRecord& record, const ToolIdentity& tool);

// A cell guarded against formulas and quoted where RFC 4180 requires it.
std::string CsvField(const std::string& cell);
