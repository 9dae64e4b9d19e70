/*
 * Renders the records of a collection as one report in memory and writes finished bytes to disk.
 * The kind can be taken from the file name, and the three kinds share one tool identity. Rendering
 * and writing are separate steps, so the target is not touched until the whole text exists.
 */
#include "gui/CollectionReport.h"

#include "check/batch/CsvReport.h"
#include "check/batch/HtmlReport.h"
#include "check/batch/RecordJson.h"
#include "check/repair/NewFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>

ReportKind ReportKindOfName(const std::string& path) {
    std::string ending = std::filesystem::path(path).extension().string();
    // Taken as unsigned char because tolower is undefined for negative values, which bytes beyond
    // ASCII can be.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".csv") return ReportKind::Csv;
    if (ending == ".jsonl") return ReportKind::JsonLines;
    // "list.CSV" gives Csv, while "list.htm" and a name without an ending come here.
    return ReportKind::Html;
}

const ToolIdentity& DesktopTool() {
    static const ToolIdentity tool{"vornix", VORNIX_VERSION};
    return tool;
}

std::string RenderReport(ReportKind kind, const std::vector<std::shared_ptr<const FileRecord>>& records,
                         const BatchTotals& totals, const ReportContext& context) {
    std::ostringstream out;
    switch (kind) {
        case ReportKind::Csv:
            // Written even when there are no records.
            WriteCsvHeader(out);
            for (const auto& record : records) WriteCsvRow(out, *record, DesktopTool());
            break;
        case ReportKind::JsonLines:
            for (const auto& record : records) out << RecordToJson(*record, DesktopTool(), false).dump() << '\n';
            break;
        case ReportKind::Html: {
            HtmlReport html(out, DesktopTool(), context);
            for (const auto& record : records) html.Add(*record);
            // Comes after the last Add; only this kind of report uses the totals.
            html.Finish(totals);
            break;
        }
    }
    return std::move(out).str();
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
    TemporaryFile file(path);
    if (!file.Error().empty()) return file.Error();
    file.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Checked before the rename, so a file that failed to close never takes the place of the one
    // at path.
    if (const std::string& error = file.Close(); !error.empty()) return error;
    return file.PutInPlace(true);
}
