/*
 * Writes the result of one file as a block of lines. WriteHumanReport picks one of three openings
 * by what the result holds, then adds a section for each optional part that is present: deep scan,
 * decoding, repair, checksums and the information text. Whether the file is RealAudio is settled
 * once and handed down, and changes the wording from packets to frames. One Style goes along too,
 * so that the section writers needn't ask about colours themselves.
 */
#include "cli/HumanReport.h"
#include "model/Words.h"

#include "check/file/DisplayText.h"
#include "check/file/VerdictAndStatus.h"

#include <cstdio>
#include <ostream>
#include <string_view>

namespace {

constexpr std::string_view Indent = "    ";

// Each method gives a terminal escape sequence or, with colours off, an empty text, so it can be
// written without a test. A style lasts until Reset, so each use has to be closed by one. The
// views point at string literals and outlive the Style.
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
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a verdict is added.
    switch (verdict) {
        case Verdict::Ok: return style.Green();
        case Verdict::DataProblem:
        case Verdict::IndexProblem: return style.Yellow();
        case Verdict::Unreadable:
        case Verdict::FileProblem:
        case Verdict::HeaderProblem: return style.Red();
    }
    // Reached only by a value that is none of the listed verdicts; it gets the colour of the worst
    // ones.
    return style.Red();
}

// Empty lines stay empty, so no line ends in stray blanks of our own. The
// line feeds are the report's own; any other control character in a line is
// shown as '?'.
void WriteIndented(std::ostream& out, std::string_view text) {
    // The text "a\n\nb" comes out as an indented a, an empty line and an indented b. A line feed
    // at the very end adds no further line, since nothing is left to loop over.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Cleaned line by line, after the split: cleaning the whole text first would take away the
        // line feeds it is split at.
        if (!line.empty()) out << Indent << WithoutControls(std::string(line));
        out << '\n';
        // Has to come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and
        // repeat the last line for ever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Only exactly 1 takes the singular, so none reads as "0 errors".
std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A reason in `notScanned` stands in place of the counts and findings. `frames` changes only the
// word for what was counted.
void WriteDeepScan(std::ostream& out, const DeepResult& deep, const Style& style, bool frames) {
    if (!deep.notScanned.empty()) {
        out << Indent << "deep scan not possible: " << deep.notScanned << '\n';
        return;
    }
    // Whatever is not an error counts as a note: five findings with two errors read as "2 errors,
    // 3 notes".
    out << Indent << "deep scan: "
        << (frames ? Count(deep.packets, "whole frame", "whole frames") : Count(deep.packets, "packet", "packets"))
        << ", " << Count(deep.Errors(), "error", "errors") << ", "
        << Count(deep.findings.size() - deep.Errors(), "note", "notes") << '\n';
    for (const Finding& finding : deep.findings) {
        const bool error = finding.severity == Severity::Error;
        out << Indent << (error ? style.Red() : style.Yellow()) << SeverityName(finding.severity) << style.Reset();
        // A negative offset means that the finding has no single place in the file.
        if (finding.offset >= 0) out << " at offset " << finding.offset;
        out << ": " << WithoutControls(finding.text) << '\n';
    }
}

// Both ends are milliseconds, as the callers that pass `fromMs` and `toMs` show.
std::string TimeText(const TimeRange& time) {
    return DurationText(static_cast<std::int32_t>(time.first)) + " to " +
           DurationText(static_cast<std::int32_t>(time.last));
}

void WriteDecode(std::ostream& out, const DecodeResult& decode, bool audioOnly) {
    if (!decode.notDecoded.empty()) {
        out << Indent << "not decoded: " << decode.notDecoded << '\n';
        return;
    }
    // The codec is named even for a stream that was not decoded; frame and error counts follow
    // only for one that was. For audio alone the stream number is left out.
    for (const StreamDecode& stream : decode.streams) {
        out << Indent;
        if (audioOnly)
            out << "audio";
        else
            out << "stream " << stream.number;
        if (!stream.codec.empty()) out << " (" << stream.codec << ")";
        if (stream.decoded)
            out << " decoded: " << Count(stream.frames, "frame", "frames") << ", "
                << Count(stream.errors, "error", "errors");
        else
            out << " not decoded";
        out << '\n';
    }
}

// A mended RealAudio copy: its header announces the whole frames kept.
void WriteMended(std::ostream& out, const RepairResult& repair, const Style& style) {
    // Called by WriteRepair only once a copy has been written. The packet counts of the shared
    // summary stand for frames here, so `keptPackets` is printed as whole frames.
    const RepairSummary& summary = repair.summary;
    out << Indent << style.Green() << "mended copy written:" << style.Reset() << ' ' << WithoutControls(repair.output)
        << " (" << summary.copyLength << " bytes)\n";
    if (!repair.reference.empty())
        out << Indent << "header: from the reference " << WithoutControls(repair.reference)
            << " (its texts left out), its sizes from the frames kept\n";
    out << Indent << "kept " << Count(summary.keptPackets, "whole frame", "whole frames") << ", " << summary.keptBytes
        << " bytes, " << TimeText(summary.keptTime) << "; the header announces them\n";
    if (summary.brokenKept > 0)
        out << Indent << "kept " << Count(summary.brokenKept, "frame", "frames")
            << " of fill in place; a player steps over " << (summary.brokenKept == 1 ? "it" : "them") << '\n';
    // One line for each lost range, with its time only where that is known; the bytes and the
    // offset are given either way.
    for (const LostRange& range : summary.droppedRanges) {
        out << Indent << "  lost " << range.length << " bytes at offset " << range.offset
            << (range.missing ? " (cut off by the end of the file)" : "");
        if (range.timeKnown) out << ", " << TimeText({range.fromMs, range.toMs});
        out << '\n';
    }
    // Tied to the ranges, so a copy that lost nothing has no line about a share.
    if (!summary.droppedRanges.empty())
        out << Indent << "lost " << ShareText(summary.lostShare) << " of the recording\n";
    if (summary.leftoversRemoved > 0)
        out << Indent << "removed " << Count(summary.leftoversRemoved, "work file", "work files")
            << " a killed run left beside the copy\n";
}

void WriteRepair(std::ostream& out, const RepairResult& repair, const Style& style, bool realAudio) {
    // Without a written copy the summary has nothing to tell, so only the reason is shown. A
    // reason such as "No space left on device" is given its full stop, while one that ends in a
    // full stop keeps just that. The test for an empty reason must come first, because back() on
    // an empty string is undefined.
    if (!repair.Written()) {
        // The system's reasons end without a full stop.
        const bool stop = !repair.reason.empty() && repair.reason.back() == '.';
        out << Indent << style.Red() << "not repaired:" << style.Reset() << ' ' << WithoutControls(repair.reason)
            << (stop ? "" : ".") << " Nothing was written.\n";
        return;
    }
    // RealAudio copies leave here, so the lines below about data chunks, metadata and the index
    // are for RealMedia alone.
    if (realAudio) {
        WriteMended(out, repair, style);
        return;
    }
    const RepairSummary& summary = repair.summary;
    out << Indent << style.Green() << "repaired copy written:" << style.Reset() << ' ' << WithoutControls(repair.output)
        << " (" << summary.copyLength << " bytes)\n";
    // Shown only when the summary lists header chunks. The reference is named inside this block,
    // so it doesn't appear without them.
    if (!summary.headers.empty()) {
        out << Indent << "header chunks: " << CopiedHeadersText(summary.headers) << '\n';
        if (!repair.reference.empty())
            out << Indent << "reference: " << WithoutControls(repair.reference) << " (its title and author left out)\n";
        out << Indent << "counts, times and the index from the packets kept\n";
    }
    out << Indent << "kept " << Count(summary.keptPackets, "packet", "packets") << ", " << summary.keptBytes
        << " bytes, " << TimeText(summary.keptTime) << '\n';
    if (summary.brokenKept > 0)
        out << Indent << "kept " << Count(summary.brokenKept, "packet", "packets")
            << " whose media is broken; a player steps over " << (summary.brokenKept == 1 ? "it" : "them") << '\n';
    // Written even when nothing was dropped, as "dropped 0 packets, 0 bytes", so that the reader
    // sees it was counted. The time is added only if known.
    out << Indent << "dropped " << Count(summary.droppedPackets, "packet", "packets") << ", " << summary.droppedBytes
        << " bytes of the data chunk";
    if (summary.droppedTimeKnown) out << ", " << TimeText(summary.droppedTime);
    out << '\n';
    for (const LostRange& range : summary.droppedRanges) {
        out << Indent << "  lost " << range.length << " bytes at offset " << range.offset
            << (range.missing ? " (cut off by the end of the file)" : "");
        // A range in which no packet was counted is told by its bytes alone, rather than as "0
        // packets".
        if (range.packets > 0) out << ", " << Count(range.packets, "packet", "packets");
        if (range.timeKnown) out << ", " << TimeText({range.fromMs, range.toMs});
        out << '\n';
    }
    if (!summary.droppedRanges.empty()) {
        out << Indent << "lost " << ShareText(summary.lostShare) << " of the recording\n";
    }
    // Bytes after the data chunks are told in two separate amounts, those copied and those left
    // out. Either line is dropped at zero, and both can appear.
    if (summary.metadataBytes > 0)
        out << Indent << "copied " << summary.metadataBytes << " bytes of metadata after the data chunks as they are\n";
    if (summary.bytesAfterData > 0)
        out << Indent << "left out " << summary.bytesAfterData
            << " bytes after the data chunks (the old index, stray bytes)\n";
    out << Indent << "new index: " << Count(summary.indexChunks, "chunk", "chunks") << ", "
        << Count(summary.indexRecords, "record", "records") << '\n';
    if (summary.leftoversRemoved > 0)
        out << Indent << "removed " << Count(summary.leftoversRemoved, "work file", "work files")
            << " a killed run left beside the copy\n";
}

}  // namespace

void WriteHumanReport(std::ostream& out, const FileResult& result, bool colour) {
    const Style style{colour};
    // Decides the wording of the deep scan, the decoding and the repair below.
    const bool realAudio = result.format.family == FormatFamily::RealAudio;
    // A line feed in a name would start a line that reads like another file's.
    out << style.Bold() << WithoutControls(result.path) << style.Reset() << ": ";
    // The order of the three openings matters: a status from the packets comes first, then a
    // description of what the file is, and the bare verdict is left for results that have neither.
    // Each ends its own line, so the sections after it can start with an indent.
    if (result.health) {
        // The status, from every packet, leads; the header-and-index check,
        // which stops at its first problem, follows under its own name.
        const bool damaged = result.Damaged();
        const bool intact = result.health->status == HealthStatus::Intact;
        // Damage is asked first and wins over the status; a file neither damaged nor intact is
        // yellow.
        out << (damaged  ? style.Red()
                : intact ? style.Green()
                         : style.Yellow())
            << result.health->Summary() << style.Reset() << '\n';
        // Nothing of an unreadable file's kind is told, here or in the branch below, even if a
        // description is there.
        if (!result.described.empty() && result.verdict != Verdict::Unreadable)
            out << Indent << WithoutControls(result.described) << '\n';
        const std::string line = WithoutControls(HeaderCheckLine(result));
        // Splits the line just after the colon: for "header-and-index check: OK" the colon is at
        // 22 and the label ends at 23, so " OK" stays undimmed. If there is no ": ", npos + 1
        // wraps to 0 and the whole line is written undimmed.
        const std::size_t label = line.find(": ") + 1;
        out << Indent << style.Dim() << line.substr(0, label) << style.Reset() << line.substr(label) << '\n';
        if (const std::string why = WhyVerdictAndStatusDiffer(result); !why.empty())
            out << Indent << style.Dim() << why << style.Reset() << '\n';
    } else if (!result.described.empty() && result.verdict != Verdict::Unreadable) {
        // A file of the family that is no RealMedia file is told by what it
        // is; the RealMedia check's words for it follow, dimmed.
        out << style.Yellow() << WithoutControls(result.described) << style.Reset() << '\n';
        out << Indent << style.Dim() << "not a RealMedia file (" << VerdictCaption(result.verdict) << ' '
            << WithoutControls(result.message) << ")" << style.Reset() << '\n';
    } else {
        out << VerdictColour(result.verdict, style);
        if (result.verdict == Verdict::Ok)
            out << "OK";
        else
            out << VerdictCaption(result.verdict);
        out << style.Reset() << '\n';
        if (!result.message.empty()) WriteIndented(out, result.message);
        // An offset of -1, the value a result starts with, means that there is no place to show.
        if (result.offset >= 0) out << Indent << style.Dim() << "at offset " << result.offset << style.Reset() << '\n';
    }
    if (!result.format.nameWarning.empty())
        out << Indent << style.Yellow() << "note:" << style.Reset() << ' ' << result.format.nameWarning << '\n';
    if (result.deep) WriteDeepScan(out, *result.deep, style, realAudio);
    if (result.decode) WriteDecode(out, *result.decode, realAudio);
    if (result.repair) WriteRepair(out, *result.repair, style, realAudio);
    // Each entry pairs a name with a pointer to a member of FileResult, so a checksum added to
    // that table is printed without a change here. Sums that were not computed are empty and
    // skipped.
    for (const auto& [name, field] : FileResult::ChecksumFields)
        if (const auto& sum = result.*field) out << Indent << name << ": " << *sum << '\n';
    if (result.info) {
        // The report ends in blank lines of its own that part it from the
        // next file.
        out << '\n';
        // Where the report's fields end can no longer be told from its text
        // alone; a result without the shown form still gets no control
        // characters through.
        WriteIndented(out, result.infoShown ? *result.infoShown : *result.info);
    }
}
