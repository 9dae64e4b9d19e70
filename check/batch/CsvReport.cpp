/*
 * Flattens one checked file into a row of text cells, in a fixed order that scripts may read by
 * place. WriteCsvHeader prints the names from two tables, and WriteCsvRow builds its cells as one
 * array in the same order; nothing but that order ties a value to its name. Each cell of a row
 * passes through CsvField on its way out, so the code that makes the values need not think of
 * quoting. No state is kept between calls: the caller writes the header once, before the first
 * row.
 */
#include "check/batch/CsvReport.h"

#include "check/file/DisplayText.h"
#include "check/batch/RecordJson.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

namespace {

// These 15 names and the 26 below must stay in step with the 41 entries of `fields` in
// WriteCsvRow. No check compares the two, so a name added in one place alone would shift the later
// values under wrong headings.
constexpr const char* Columns[] = {"path",          "path_b64",           "size",   "mtime", "verdict", "status",
                                   "damaged_share", "first_error_offset", "errors", "notes", "pronom",  "message",
                                   "sha256",        "repaired_copy",      "tool"};
// Last, after the columns scripts already read by place, in the order they
// came.
constexpr const char* LaterColumns[] = {"decode_errors",
                                        "md5",
                                        "sha1",
                                        "title",
                                        "author",
                                        "copyright",
                                        "comment",
                                        "duration_ms",
                                        "max_bit_rate",
                                        "average_bit_rate",
                                        "streams",
                                        "format",
                                        "codec",
                                        "sample_rate",
                                        "channels",
                                        "measured_duration_ms",
                                        "sha512",
                                        "audio_codec",
                                        "audio_sample_rate",
                                        "audio_channels",
                                        "video_codec",
                                        "video_width",
                                        "video_height",
                                        "video_frame_rate",
                                        "file_info",
                                        "technical"};

// The first stream of a type, as FFmpeg tells of it (its place in the
// record's technical streams): the columns a spreadsheet sorts by; the rest
// are in the technical column.
std::optional<std::size_t> FirstOfType(const MediaMetadata* metadata, const char* type) {
    // Nullopt leaves the columns of that stream type empty; a file without technical data is
    // treated like one that has no stream of the type.
    if (metadata == nullptr || !metadata->technical) return std::nullopt;
    const auto& streams = metadata->technical->streams;
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i].type == type) return i;
    return std::nullopt;
}

// The place of the header-and-index check comes first, and the deep scan's findings are asked only
// when it gives none. Among these the first error in list order wins, not the lowest offset, and
// notes are passed over. A result of -1 means no place is known and becomes an empty cell, since 0
// is a valid offset.
std::int64_t FirstErrorOffset(const FileResult& result) {
    // The RealMedia check's place says nothing of a RealAudio file, which
    // its own check judges.
    if (result.verdict != Verdict::Ok && result.offset >= 0 && result.format.family != FormatFamily::RealAudio)
        return result.offset;
    if (result.deep)
        for (const Finding& finding : result.deep->findings)
            if (finding.severity == Severity::Error && finding.offset >= 0) return finding.offset;
    return -1;
}

}  // namespace

// The apostrophe is added before the quoting, so that it ends up inside the quotes: the cell =a"b
// first becomes '=a"b and then "'=a""b". The guard looks at the first character alone, whatever
// the cell holds, so a text such as -5 comes out as '-5.
std::string CsvField(const std::string& cell) {
    // A spreadsheet takes a cell that starts with one of these for a formula
    // (or, for tab and CR, drops them and looks again): such a cell keeps
    // its text behind an apostrophe, which the spreadsheet shows as text.
    const bool formulaLike = !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
    std::string text = formulaLike ? "'" + cell : cell;
    // A tab is not in this list: it is guarded at the start of a cell but needs no quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void WriteCsvHeader(std::ostream& out) {
    const char* separator = "";
    for (const char* column : Columns) {
        out << separator << column;
        separator = ",";
    }
    // The comma can stand before each of these names because the first table is never empty.
    for (const char* column : LaterColumns) out << "," << column;
    out << "\r\n";
}

void WriteCsvRow(std::ostream& out, const FileRecord& record, const ToolIdentity& tool) {
    const FileResult& result = record.result;
    // Errors and notes are counted only for a scan that ran. Otherwise their cells stay empty, as
    // a 0 would read as a file found without errors.
    const bool scanned = result.deep && result.deep->notScanned.empty();
    // A share of the recording lost only where there is a recording to
    // judge: not for a file that is no RealMedia or cannot be read.
    std::string share;
    // Intact and index-missing files get 0.0000, and a damaged one its share as a fraction, so a
    // quarter lost gives 0.2500. A damaged share under 0.00005 also prints as 0.0000; the status
    // column still tells it from an intact file.
    if (result.health &&
        (result.health->status == HealthStatus::Intact || result.health->status == HealthStatus::IndexMissing ||
         result.health->status == HealthStatus::Damaged)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f",
                      result.health->status == HealthStatus::Damaged ? result.health->damage.share : 0.0);
        share = text;
    }
    const std::int64_t firstError = FirstErrorOffset(result);
    // These pointers look into the record and are null where the part is absent, which the cells
    // below test before each use.
    const MediaMetadata* metadata = result.metadata ? &*result.metadata : nullptr;
    const RealAudioFacts* audio = metadata != nullptr && metadata->realAudio ? &*metadata->realAudio : nullptr;
    // Takes the field as a pointer to member, so that one null test serves the three numeric
    // columns.
    const auto number = [metadata](std::int32_t MediaMetadata::*field) {
        return metadata != nullptr ? std::to_string(metadata->*field) : std::string();
    };
    // The record's fields, made once for the columns that hold them as JSON.
    const nlohmann::ordered_json metadataJson =
        metadata != nullptr ? MetadataJson(*metadata) : nlohmann::ordered_json();
    const std::optional<std::size_t> audioStream = FirstOfType(metadata, "audio");
    const std::optional<std::size_t> videoStream = FirstOfType(metadata, "video");
    // The place found in the metadata's vector is used on the JSON array, so MetadataJson must
    // list the technical streams in the same order and with these keys; at() throws for a key that
    // is not there. When `at` holds a value, the technical part is known to exist.
    const auto stream = [&](std::optional<std::size_t> at, const char* key) {
        if (!at) return std::string();
        const nlohmann::ordered_json& value = metadataJson.at("technical").at("streams").at(*at).at(key);
        // Strings are taken bare, as dump() would put JSON quotes around them; a null becomes an
        // empty cell and numbers are dumped as they are.
        return value.is_null() ? std::string() : value.is_string() ? value.get<std::string>() : value.dump();
    };
    // The order is that of the two name tables. The second cell is filled only when the path's
    // bytes are not valid UTF-8, where the shown path cannot give them back. The description,
    // where there is one, takes the place of the check's message.
    const std::string fields[] = {
        result.path,
        IsValidUtf8(record.path) ? "" : Base64(record.path),
        record.facts.known ? std::to_string(record.facts.size) : "",
        record.facts.known ? Rfc3339Utc(record.facts.mtimeSeconds) : "",
        VerdictName(result.verdict),
        result.health ? HealthStatusName(result.health->status) : "",
        share,
        firstError >= 0 ? std::to_string(firstError) : "",
        scanned ? std::to_string(result.deep->Errors()) : "",
        scanned ? std::to_string(result.deep->findings.size() - result.deep->Errors()) : "",
        result.format.Pronom(),
        result.described.empty() ? result.message : result.described,
        result.sha256.value_or(""),
        result.repair && result.repair->Written() ? result.repair->output : "",
        tool.name + " " + tool.version,
        result.decode && result.decode->notDecoded.empty() ? std::to_string(result.decode->Errors()) : "",
        result.md5.value_or(""),
        result.sha1.value_or(""),
        metadata != nullptr ? metadata->title.value_or("") : "",
        metadata != nullptr ? metadata->author.value_or("") : "",
        metadata != nullptr ? metadata->copyright.value_or("") : "",
        metadata != nullptr ? metadata->comment.value_or("") : "",
        number(&MediaMetadata::durationMs),
        number(&MediaMetadata::maxBitRate),
        number(&MediaMetadata::averageBitRate),
        // The streams as the JSON Lines record lists them.
        metadata != nullptr ? metadataJson.at("streams").dump() : "",
        FormatFamilyName(result.format.family),
        audio != nullptr ? audio->codec : "",
        audio != nullptr ? std::to_string(audio->sampleRate) : "",
        audio != nullptr ? std::to_string(audio->channels) : "",
        audio != nullptr ? std::to_string(audio->measuredMs) : "",
        result.sha512.value_or(""),
        stream(audioStream, "codec"),
        stream(audioStream, "sample_rate"),
        stream(audioStream, "channels"),
        stream(videoStream, "codec"),
        stream(videoStream, "width"),
        stream(videoStream, "height"),
        stream(videoStream, "frame_rate"),
        metadata != nullptr ? metadataJson.at("file_info").dump() : "",
        metadata != nullptr && metadata->technical ? metadataJson.at("technical").dump() : "",
    };
    const char* separator = "";
    // JSON cells rely on this step as well: {"a":1} holds quotes and is written as "{""a"":1}".
    for (const std::string& field : fields) {
        out << separator << CsvField(field);
        separator = ",";
    }
    out << "\r\n";
}
