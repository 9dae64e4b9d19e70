// Writes one record whose path and texts the fuzzer's bytes spell (names and
// titles in any encoding, with line feeds, escape sequences and quotes) in
// every form a run writes: JSON Lines, CSV, HTML and the text report. Traps
// where a JSON line does not parse back to the exact texts or is not one
// line, where a CSV row does not split back into its fields, where a control
// character reaches the text report or a forged line starts in it, or where
// the HTML carries a control character or markup from the texts.

#include "check/file/DisplayText.h"
#include "check/batch/CsvReport.h"
#include "check/batch/FileRecord.h"
#include "check/batch/HtmlReport.h"
#include "check/batch/RecordJson.h"
#include "cli/HumanReport.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The fuzzer's bytes cut into texts at each 0xFE byte.
std::vector<std::string> Texts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }
    texts.resize(std::max<std::size_t>(texts.size(), 6));
    return texts;
}

// One row of RFC 4180 CSV split into its fields; false when it is not one.
bool SplitCsvRow(const std::string& row, std::vector<std::string>& fields) {
    fields.assign(1, "");
    std::size_t i = 0;
    while (i < row.size()) {
        if (row[i] == '"' && fields.back().empty()) {
            for (++i;; ++i) {
                if (i >= row.size()) return false;
                if (row[i] == '"') {
                    if (i + 1 < row.size() && row[i + 1] == '"') {
                        fields.back() += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    fields.back() += row[i];
                }
            }
            if (i < row.size() && row[i] != ',' && row.substr(i) != "\r\n") return false;
        }
        if (i >= row.size()) return false;
        if (row.substr(i) == "\r\n") return true;
        if (row[i] == ',') {
            fields.emplace_back();
        } else if (row[i] == '"' || row[i] == '\r' || row[i] == '\n') {
            return false;
        } else {
            fields.back() += row[i];
        }
        ++i;
    }
    return false;
}

bool HasControl(const std::string& text, const std::string& allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 || byte == 0x7F) && allowed.find(static_cast<char>(byte)) == std::string::npos) return true;
        // C1 controls, as UTF-8.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> texts = Texts(data, size);
    const ToolIdentity tool{"vornix-check", "0"};

    FileRecord record;
    record.path = texts[0];
    record.relative = texts[1];
    FileResult& result = record.result;
    result.path = DisplayUtf8(texts[0]);
    // A message comes only with a failure.
    result.message = DisplayUtf8(texts[2]);
    result.verdict = result.message.empty() ? Verdict::Ok : Verdict::HeaderProblem;
    result.info = DisplayUtf8(texts[3]);
    result.infoShown = DisplaySafely(texts[3]);
    DeepResult deep;
    deep.packets = 3;
    deep.findings.push_back(Finding{42, Severity::Error, "bad-packet", DisplayUtf8(texts[4])});
    result.deep = deep;
    RepairResult repair;
    repair.output = DisplayUtf8(texts[5]);
    repair.reason = DisplayUtf8(texts[4]);
    result.repair = repair;

    // JSON Lines: one line, the exact texts back.
    const std::string line = RecordToJson(record, tool, true).dump();
    if (line.find('\n') != std::string::npos) __builtin_trap();
    const nlohmann::json parsed = nlohmann::json::parse(line);
    const auto field = [&](const char* key) {
        return parsed.at(key).is_null() ? std::string() : parsed.at(key).get<std::string>();
    };
    if (field("file") != result.path || field("message") != result.message || field("info") != *result.info)
        __builtin_trap();

    // CSV: the row splits back into as many fields as the header names,
    // the path among them.
    std::ostringstream header;
    WriteCsvHeader(header);
    std::ostringstream csv;
    WriteCsvRow(csv, record, tool);
    std::vector<std::string> names;
    std::vector<std::string> fields;
    if (!SplitCsvRow(header.str(), names) || !SplitCsvRow(csv.str(), fields) || fields.size() != names.size())
        __builtin_trap();
    // A path a spreadsheet would take for a formula comes behind an
    // apostrophe.
    const bool formulaLike =
        !result.path.empty() && std::string_view("=+-@\t\r").find(result.path.front()) != std::string_view::npos;
    const std::string pathCell = formulaLike ? "'" + result.path : result.path;
    bool pathFound = false;
    for (const std::string& cell : fields) pathFound = pathFound || cell == pathCell;
    if (!pathFound) __builtin_trap();

    // The text report: no control character but the line feeds, and every
    // line after the first one of the report's own, indented.
    std::ostringstream text;
    WriteHumanReport(text, result, false);
    const std::string report = text.str();
    if (HasControl(report, "\n")) __builtin_trap();
    std::istringstream lines(report);
    std::string each;
    std::getline(lines, each);
    while (std::getline(lines, each))
        if (!each.empty() && each.rfind("    ", 0) != 0) __builtin_trap();

    // HTML: the texts escaped, no control character but white space.
    for (const std::string& raw : texts) {
        const std::string escaped = HtmlEscaped(DisplayUtf8(raw));
        if (escaped.find_first_of("<>\"'") != std::string::npos || HasControl(escaped, "\t\n\r")) __builtin_trap();
    }
    std::ostringstream html;
    {
        // The head names a command line and a root made of the same texts.
        ReportContext context;
        context.commandLine = DisplayUtf8(ShellQuoted({texts[0], texts[1], texts[2]}));
        context.roots = {result.path, DisplayUtf8(texts[1])};
        HtmlReport page(html, tool, context);
        page.Add(record);
        page.Finish(BatchTotals{});
    }
    if (HasControl(html.str(), "\t\n\r")) __builtin_trap();
    return 0;
}
