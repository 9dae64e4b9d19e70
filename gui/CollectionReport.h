#pragma once

#include "check/batch/BatchRunner.h"
#include "check/batch/FileRecord.h"
#include "check/batch/HtmlReport.h"

#include <memory>
#include <string>
#include <vector>

// The reports the collection window exports, each as the command-line
// checker writes it: --format=csv, --format=jsonl and --html.
enum class ReportKind { Csv, JsonLines, Html };

// The kind a file name's ending asks for, in any letter case, or Html for
// an ending none of them has.
ReportKind ReportKindOfName(const std::string& path);

// The program named in the reports the desktop program writes.
const ToolIdentity& DesktopTool();

// The whole report of `records`, in their order; the HTML report's head
// tells `context`.
std::string RenderReport(ReportKind kind, const std::vector<std::shared_ptr<const FileRecord>>& records,
                         const BatchTotals& totals, const ReportContext& context = {});

// Writes `bytes` to a file beside `path` and renames it to `path`, so that
// a failed write leaves nothing half-written there. Answers empty on
// success, otherwise the system's reason.
std::string WriteWholeFile(const std::string& path, const std::string& bytes);
