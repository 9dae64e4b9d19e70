/*
 * Writes the report as one HTML page that holds its own style and script, row by row as records
 * arrive, so no record has to be kept. The constructor writes the page's head and leaves the table
 * open, Add appends one row to it, and Finish closes it and writes the summary, the legend and the
 * script; they must be called in that order. Text from files and paths goes through HtmlEscaped
 * before it reaches the page. DamageStripSvg draws the map in a row's data chunk cell, while
 * ShellQuoted joins arguments into one command line and takes no part in writing the page.
 */
#include "check/batch/HtmlReport.h"

#include "check/file/VerdictAndStatus.h"

#include "check/file/DisplayText.h"
#include "check/batch/RecordJson.h"
#include "check/batch/RunSummary.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>

namespace {

// Stops inside the head, so that the constructor can add the meta lines that name the tool and the
// date before the title and the style follow.
constexpr const char* PageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

// The negative `order` values lift the run's details, the summary and the controls above the
// table, which keeps the default 0. The classes starting with s- are matched by the status word
// that Add and Finish append, so a new status needs a rule here to get a colour. The block also
// ends the head and opens the body.
constexpr const char* PageStyle = R"(<title>RealMedia check</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; display: flex; flex-direction: column; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
#run { order: -3; margin-bottom: .6em; color: #444; }
#run dl { display: grid; grid-template-columns: max-content auto; gap: .1em 1em; margin: 0; }
#run dt { font-weight: 600; } #run dd { margin: 0; word-break: break-all; }
#summary { order: -2; margin-bottom: 1em; }
#summary p { margin: .2em 0; }
.counts span { display: inline-block; margin-right: 1em; }
#controls { order: -1; margin-bottom: .6em; }
#controls input { width: 20em; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; vertical-align: middle; }
th { background: #f3f3f3; cursor: pointer; user-select: none; position: sticky; top: 0; }
th.sorted-up::after { content: " \25B2"; } th.sorted-down::after { content: " \25BC"; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.path { word-break: break-all; min-width: 11em; max-width: 24em; }
td.nowrap { white-space: nowrap; }
.status { font-weight: 600; padding: 1px 6px; border-radius: 3px; white-space: nowrap; }
.s-intact, .s-ok { background: #d8f0d8; color: #185a18; }
.s-index-missing, .s-index-problem { background: #fbefc8; color: #6b5000; }
.s-damaged, .s-data-problem, .s-header-problem, .s-file-problem { background: #f8d4d4; color: #8a1010; }
.s-not-realmedia, .s-unreadable { background: #e4e4e4; color: #444; }
.message { color: #555; font-size: .92em; min-width: 10em; }
.tech { display: block; font-size: .85em; color: #333; }
.sum { display: block; font-family: monospace; font-size: .85em; word-break: break-all; }
.legend svg { vertical-align: middle; }
footer { color: #777; font-size: .85em; margin-top: 1em; }
</style>
</head>
<body>
)";

// Add must write its cells in the order of these nine headings. Each data-type tells the script
// how to sort the column: as text, as numbers, or not at all for the drawn strips. The tbody stays
// open for the rows.
constexpr const char* PageTable = R"(<div id="controls">
<label>Filter <input id="filter" type="search" placeholder="path or message"></label>
<label>Status <select id="status"><option value="">all</option></select></label>
<span id="shown"></span>
</div>
<table id="files">
<thead><tr>
<th data-type="text">File</th><th data-type="text">Status</th><th data-type="num">Size</th>
<th data-type="text">Modified</th><th data-type="num">Damaged</th><th data-type="num">Errors</th>
<th data-type="num">Notes</th><th data-type="none">Data chunks</th><th data-type="text">Message</th>
</tr></thead>
<tbody>
)";

// The rows are collected once, when the script runs, so it has to stand after the table. A click
// sorts by a cell's data-sort where it has one, else by its text, and a second click on the same
// heading turns the order round. An empty number counts as -1 and so sorts below a true 0; equal
// keys fall back to the input order in data-index. The filter looks through the whole text of a
// row, checksums and stream lines included, and works together with the status choice.
constexpr const char* PageScript = R"(<script>
(function () {
  var table = document.getElementById('files');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var filter = document.getElementById('filter');
  var status = document.getElementById('status');
  var shown = document.getElementById('shown');
  var seen = {};
  rows.forEach(function (row) { seen[row.dataset.status] = true; });
  Object.keys(seen).sort().forEach(function (name) {
    var option = document.createElement('option');
    option.value = option.textContent = name;
    status.appendChild(option);
  });
  function apply() {
    var text = filter.value.toLowerCase();
    var wanted = status.value;
    var count = 0;
    rows.forEach(function (row) {
      var show = (!wanted || row.dataset.status === wanted) &&
                 (!text || row.textContent.toLowerCase().indexOf(text) >= 0);
      row.style.display = show ? '' : 'none';
      if (show) count++;
    });
    shown.textContent = count + ' of ' + rows.length + ' files shown';
  }
  filter.addEventListener('input', apply);
  status.addEventListener('change', apply);
  var headers = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(headers, function (th, column) {
    if (th.dataset.type === 'none') return;
    th.addEventListener('click', function () {
      var up = !th.classList.contains('sorted-up');
      Array.prototype.forEach.call(headers, function (h) { h.classList.remove('sorted-up', 'sorted-down'); });
      th.classList.add(up ? 'sorted-up' : 'sorted-down');
      function key(row) {
        var cell = row.cells[column];
        var value = cell.dataset.sort !== undefined ? cell.dataset.sort : cell.textContent;
        return th.dataset.type === 'num' ? (value === '' ? -1 : parseFloat(value)) : value.toLowerCase();
      }
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        var order = x < y ? -1 : x > y ? 1 : +a.dataset.index - +b.dataset.index;
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
  apply();
})();
</script>
)";

// The buffer bounds the result: snprintf cuts a longer number short instead of writing past the
// end.
std::string Number(double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// The result can stand both in element text and in a quoted attribute, since both kinds of quotes
// are replaced. For example, a<b & c becomes a&lt;b &amp; c.
std::string HtmlEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // HTML takes no control character but white space as text: a browser
    // forgives them, a tool that reads the page as XML stops there. Line
    // breaks and tabs of messages are white space like any other.
    std::string shown;
    // Cuts the text at tabs and line breaks, cleans the pieces between them and puts each break
    // back unchanged. With no break left, find_first_of gives npos and min turns it into the
    // text's end, which stops the loop. A text that ends in a break takes one more turn with an
    // empty piece, and an empty text stops on its first.
    for (std::size_t from = 0;;) {
        const std::size_t end = std::min(text.find_first_of("\t\n\r", from), text.size());
        shown += WithoutControls(text.substr(from, end - from));
        if (end == text.size()) break;
        shown += text[end];
        from = end + 1;
    }
    // One pass over the characters, so the ampersand of an entity just written is not escaped
    // again. The bytes of a longer UTF-8 character never equal one of these five and pass
    // unchanged.
    for (const char c : shown) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Draws byte offsets to scale on a bar of the given width in pixels. Later shapes cover earlier
// ones, so the order matters: the grey file, the green chunks, the red or dashed losses, then the
// mark of a cut and the index ticks.
std::string DamageStripSvg(const DamageMap& map, int width) {
    constexpr int Height = 22;
    constexpr int BarTop = 6;
    constexpr int BarHeight = 14;
    // The scale covers the furthest byte named by the file, its chunks or its losses, so that data
    // missing past the end of a cut file still has room on the right.
    std::uint64_t extent = map.fileLength;
    for (const auto& chunk : map.dataChunks) extent = std::max(extent, chunk.end);
    for (const LostRange& range : map.lost) extent = std::max(extent, range.offset + range.length);
    // Keeps the division below from dividing by zero for an empty file with nothing in its map.
    if (extent == 0) extent = 1;
    // With a width of 240 and an extent of 1,000,000 bytes, a chunk from 250,000 to 750,000 starts
    // at 60.0 and is 120.0 wide.
    const double scale = static_cast<double>(width) / static_cast<double>(extent);
    auto x = [&](std::uint64_t offset) { return Number(static_cast<double>(offset) * scale, "%.1f"); };
    // Nothing is drawn narrower than one pixel: at that same scale a loss of 100 bytes would be
    // 0.024 wide and could not be seen. The comparison comes before the subtraction because the
    // offsets are unsigned and would wrap around.
    auto w = [&](std::uint64_t from, std::uint64_t to) {
        return Number(std::max(1.0, static_cast<double>(to > from ? to - from : 0) * scale), "%.1f");
    };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(Height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                      std::to_string(Height) + "\" role=\"img\">";
    // The file itself, headers and index included, in grey.
    svg += "<rect x=\"0\" y=\"" + std::to_string(BarTop) + "\" width=\"" + w(0, map.fileLength) + "\" height=\"" +
           std::to_string(BarHeight) + "\" fill=\"#cfcfcf\"/>";
    // Green stops where the file does: in a file of 800 bytes, a chunk from 600 to 1000 is drawn
    // from 600 to 800. A chunk that starts past the end shrinks to the one-pixel minimum at its
    // own offset, as the inner max keeps the end from falling before the start. The title still
    // names the chunk's full range.
    for (const auto& chunk : map.dataChunks) {
        svg += "<rect x=\"" + x(chunk.offset) + "\" y=\"" + std::to_string(BarTop) + "\" width=\"" +
               w(chunk.offset, std::min(chunk.end, std::max(map.fileLength, chunk.offset))) + "\" height=\"" +
               std::to_string(BarHeight) + "\" fill=\"#3c9a3c\"><title>data chunk " + std::to_string(chunk.offset) +
               " to " + std::to_string(chunk.end) + "</title></rect>";
    }
    for (const LostRange& range : map.lost) {
        // The text for a missing range closes the fill attribute itself and goes on with the
        // stroke attributes; the quote appended after `fill` then closes the last of them. Both
        // forms must therefore end without a quote.
        const std::string fill = range.missing ? "#ffffff\" stroke=\"#b01818\" stroke-dasharray=\"3 2" : "#d42a2a";
        svg += "<rect x=\"" + x(range.offset) + "\" y=\"" + std::to_string(BarTop) + "\" width=\"" +
               w(range.offset, range.offset + range.length) + "\" height=\"" + std::to_string(BarHeight) +
               "\" fill=\"" + fill + "\"><title>" + (range.missing ? "missing: " : "lost: ") +
               std::to_string(range.length) + " bytes from " + std::to_string(range.offset) + "</title></rect>";
        // A dark line through what was lost, so that no colour alone tells
        // it from what is intact.
        if (!range.missing)
            svg += "<rect x=\"" + x(range.offset) + "\" y=\"" + std::to_string(BarTop + BarHeight / 2 - 1) +
                   "\" width=\"" + w(range.offset, range.offset + range.length) + "\" height=\"2\" fill=\"#3a0808\"/>";
    }
    // Where the file ends short of its data: a cut.
    const bool cut =
        std::any_of(map.lost.begin(), map.lost.end(), [](const LostRange& range) { return range.missing; });
    // One missing range is enough, and the line stands at the file's length, not at the range's
    // start.
    if (cut) {
        svg += "<line x1=\"" + x(map.fileLength) + "\" y1=\"2\" x2=\"" + x(map.fileLength) + "\" y2=\"" +
               std::to_string(Height) + "\" stroke=\"#000\" stroke-width=\"2\"><title>the file ends at " +
               std::to_string(map.fileLength) + "</title></line>";
    }
    if (!map.indexTargets.empty()) {
        svg += "<path stroke=\"#1a3f8f\" stroke-width=\"1\" d=\"";
        // Each target adds a tick of five units down from the top edge, for example M60.0 0v5,
        // which ends just above the bar at 6. All ticks share one path element, so a long index
        // costs few bytes per target.
        for (const std::uint64_t target : map.indexTargets) svg += "M" + x(target) + " 0v5";
        svg += "\"><title>" + std::to_string(map.indexTargets.size()) + " index targets</title></path>";
    }
    return svg + "</svg>";
}

// Joins arguments into a line that a POSIX shell splits back into the same arguments.
std::string ShellQuoted(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        // An empty argument does not count as plain: it has to appear as '' or it would vanish
        // from the line. Characters outside this list, such as spaces and the bytes of non-ASCII
        // letters, bring the quotes as well.
        const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
        });
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        // No escape works inside single quotes, so a quote in the text closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// The stream is held and not copied, so it must outlive the report.
HtmlReport::HtmlReport(std::ostream& out, ToolIdentity tool, const ReportContext& context)
    : m_out(out), m_tool(std::move(tool)) {
    const std::string started = Rfc3339Utc(context.startedSeconds);
    // Reads m_tool because `tool` has been moved from by now.
    const std::string toolText = HtmlEscaped(m_tool.name + " " + m_tool.version);
    m_out << PageStart << "<meta name=\"generator\" content=\"" << toolText << "\">\n"
          << "<meta name=\"dcterms.created\" content=\"" << started << "\">\n"
          << PageStyle;
    m_out << "<header id=\"run\"><dl>\n<dt>Date</dt><dd><time datetime=\"" << started << "\">" << started
          << "</time></dd>\n<dt>Tool</dt><dd>" << toolText << "</dd>\n";
    if (!context.commandLine.empty())
        m_out << "<dt>Command</dt><dd><code>" << HtmlEscaped(context.commandLine) << "</code></dd>\n";
    // The roots share one cell, a line each; with none given the heading is the plural over an
    // empty cell.
    m_out << "<dt>" << (context.roots.size() == 1 ? "Root" : "Roots") << "</dt><dd>";
    const char* separator = "";
    for (const std::string& root : context.roots) {
        m_out << separator << "<code>" << HtmlEscaped(root) << "</code>";
        separator = "<br>";
    }
    m_out << "</dd>\n</dl></header>\n" << PageTable;
}

// Each branch below writes the same number of cells even when a value is not known, because the
// script finds a cell by its column number and a missing one would shift the rest of the row.
void HtmlReport::Add(const FileRecord& record) {
    const FileResult& result = record.result;
    const std::string status = RecordStatus(result);
    const bool scanned = result.deep && result.deep->notScanned.empty();
    const bool damaged = result.health && result.health->status == HealthStatus::Damaged;
    // data-index keeps the input order for ties in a sort, and data-status is what the status list
    // is built from and compared with.
    m_out << "<tr data-index=\"" << record.index << "\" data-status=\"" << HtmlEscaped(status) << "\">";
    m_out << "<td class=\"path\">" << HtmlEscaped(result.path) << "</td>";
    m_out << "<td data-sort=\"" << HtmlEscaped(status) << "\"><span class=\"status s-" << HtmlEscaped(status) << "\">"
          << HtmlEscaped(status) << "</span></td>";
    // The plain byte count goes into data-sort, as the text shown is formatted for reading.
    if (record.facts.known)
        m_out << "<td class=\"num nowrap\" data-sort=\"" << record.facts.size << "\">" << ByteCount(record.facts.size)
              << "</td><td class=\"nowrap\">" << Rfc3339Utc(record.facts.mtimeSeconds) << "</td>";
    else
        m_out << "<td class=\"num\" data-sort=\"\"></td><td></td>";
    // Sorted upwards, files that could not be judged come first with their empty key, then intact
    // and index-missing ones at 0, then the damaged ones by share.
    if (damaged)
        m_out << "<td class=\"num\" data-sort=\"" << result.health->damage.share << "\">"
              << ShareText(result.health->damage.share) << "</td>";
    else if (result.health &&
             (result.health->status == HealthStatus::Intact || result.health->status == HealthStatus::IndexMissing))
        m_out << "<td class=\"num\" data-sort=\"0\">0 %</td>";
    else
        m_out << "<td class=\"num\" data-sort=\"\"></td>";
    // Empty cells mean the file was not scanned, in contrast to a count of 0. What is not an error
    // among the findings is counted as a note.
    if (scanned)
        m_out << "<td class=\"num\">" << result.deep->Errors() << "</td><td class=\"num\">"
              << result.deep->findings.size() - result.deep->Errors() << "</td>";
    else
        m_out << "<td class=\"num\"></td><td class=\"num\"></td>";
    m_out << "<td>" << (result.damageMap ? DamageStripSvg(*result.damageMap, 240) : "") << "</td>";
    // A RealAudio file or a metafile is told by what it is, not by the
    // RealMedia check's words for a file that is no RealMedia.
    std::string message = !result.described.empty() ? result.described + "."
                          // Beside a status, the verdict is named as the
                          // header-and-index check's, lest the two read as
                          // one story that contradicts itself.
                          : result.health && result.verdict != Verdict::Ok ? HeaderCheckLine(result)
                                                                           : result.message;
    // The parts that follow are added as whole sentences in a fixed order: the name warning, the
    // status, the reason why verdict and status differ, and the outcome of a repair. Those that
    // may come first leave out the leading space when the message is still empty.
    if (!result.format.nameWarning.empty()) message += " Note: " + result.format.nameWarning + ".";
    // What is lost, in the words of the status: the verdict alone does not
    // tell a missing data chunk from frames that do not decode.
    if (damaged) message += std::string(message.empty() ? "" : " ") + "Status " + result.health->Summary() + ".";
    // Left out for a described file, whose message does not give the verdict that this sentence
    // would explain.
    if (const std::string why = WhyVerdictAndStatusDiffer(result); !why.empty() && result.described.empty())
        message += std::string(message.empty() ? "" : " ") + why;
    if (result.repair)
        message += std::string(message.empty() ? "" : " ") + (result.repair->Written()
                                                                  ? "Repaired copy: " + result.repair->output
                                                                  : "Not repaired: " + result.repair->reason);
    // The message is escaped once, as a whole, so the parts above are joined unescaped; escaping
    // them there too would show entities as text. The spans below are written after it to keep
    // their markup.
    m_out << "<td class=\"message\">" << HtmlEscaped(message);
    // With --info, what FFmpeg tells of each stream, a line each.
    if (result.metadata && result.metadata->technical)
        for (const StreamTechnical& stream : result.metadata->technical->streams)
            m_out << "<span class=\"tech\">" << HtmlEscaped(StreamTechnicalText(stream)) << "</span>";
    // The checksums asked for, one a line, whole: a checksum cut short names nothing.
    for (const auto& [name, field] : FileResult::ChecksumFields)
        if (const auto& sum = result.*field)
            m_out << "<span class=\"sum\">" << name << ' ' << HtmlEscaped(*sum) << "</span>";
    m_out << "</td></tr>\n";
}

// Call once, after the last Add. Until then the page has no summary, no script and no closing
// tags, as the totals are known only at the end of the run.
void HtmlReport::Finish(const BatchTotals& totals) {
    m_out << "</tbody>\n</table>\n";
    // Written last, shown first: the page is flexed so that the summary
    // stands above the table.
    m_out << "<section id=\"summary\"><h1>RealMedia check: " << totals.files << (totals.files == 1 ? " file" : " files")
          << "</h1>\n<p class=\"counts\">";
    // The counts come out in alphabetical order of the status, since perStatus is a sorted map,
    // and reuse the colour classes of the rows.
    for (const auto& [status, count] : totals.perStatus)
        m_out << "<span><span class=\"status s-" << HtmlEscaped(status) << "\">" << HtmlEscaped(status) << "</span> "
              << count << "</span>";
    m_out << "</p>\n<p>" << HtmlEscaped(SummaryLine(totals)) << "</p>\n";
    // The colours repeat those written out in DamageStripSvg, so a change to one needs the same
    // change in the other.
    m_out << "<p class=\"legend\">Data chunks: <svg width=\"14\" height=\"10\"><rect width=\"14\" height=\"10\" "
             "fill=\"#3c9a3c\"/></svg> intact, <svg width=\"14\" height=\"10\"><rect width=\"14\" height=\"10\" "
             "fill=\"#d42a2a\"/><rect y=\"4\" width=\"14\" height=\"2\" fill=\"#3a0808\"/></svg> lost, <svg "
             "width=\"14\" height=\"10\"><rect x=\"1\" y=\"1\" width=\"12\" "
             "height=\"8\" fill=\"#fff\" stroke=\"#b01818\" stroke-dasharray=\"3 2\"/></svg> cut off, "
             "<svg width=\"14\" height=\"10\"><rect width=\"14\" height=\"10\" fill=\"#cfcfcf\"/></svg> headers "
             "and index, <svg width=\"6\" height=\"10\"><line x1=\"3\" y1=\"0\" x2=\"3\" y2=\"10\" "
             "stroke=\"#1a3f8f\"/></svg> index records, <svg width=\"6\" height=\"10\"><line x1=\"3\" y1=\"0\" "
             "x2=\"3\" y2=\"10\" stroke=\"#000\" stroke-width=\"2\"/></svg> end of the file</p>\n</section>\n";
    m_out << "<footer>Written by " << HtmlEscaped(m_tool.name) << ' ' << HtmlEscaped(m_tool.version)
          << ". Format: RealMedia, PRONOM " << RealMediaPronomId << ", " << RealMediaMimeType << ".</footer>\n";
    // By now the table, the filter and the status list are all in the page, so the script can look
    // them up at once without waiting for a load event.
    m_out << PageScript << "</body>\n</html>\n";
}
