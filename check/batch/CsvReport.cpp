#include "check/batch/CsvReport.h"

#include "check/file/DisplayText.h"
#include "check/batch/RecordJson.h"

#include <cstdio>
#include <ostream>
#include <string_view>

namespace {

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

// The first stream of a type, as FFmpeg tells of it: the columns a
// spreadsheet sorts by; the rest are in the technical column.
const StreamTechnical* FirstOfType(const MediaMetadata* metadata, const char* type) {
    if (metadata == nullptr || !metadata->technical) return nullptr;
    for (const StreamTechnical& stream : metadata->technical->streams)
        if (stream.type == type) return &stream;
    return nullptr;
}

std::string Positive(std::int64_t value) { return value > 0 ? std::to_string(value) : std::string(); }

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

std::string CsvField(const std::string& cell) {
    // A spreadsheet takes a cell that starts with one of these for a formula
    // (or, for tab and CR, drops them and looks again): such a cell keeps
    // its text behind an apostrophe, which the spreadsheet shows as text.
    const bool formulaLike = !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
    const std::string text = formulaLike ? "'" + cell : cell;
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
    for (const char* column : LaterColumns) out << "," << column;
    out << "\r\n";
}

void WriteCsvRow(std::ostream& out, const FileRecord& record, const ToolIdentity& tool) {
    const FileResult& result = record.result;
    const bool scanned = result.deep && result.deep->notScanned.empty();
    // A share of the recording lost only where there is a recording to
    // judge: not for a file that is no RealMedia or cannot be read.
    std::string share;
    if (result.health &&
        (result.health->status == HealthStatus::Intact || result.health->status == HealthStatus::IndexMissing ||
         result.health->status == HealthStatus::Damaged)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f",
                      result.health->status == HealthStatus::Damaged ? result.health->damage.share : 0.0);
        share = text;
    }
    const std::int64_t firstError = FirstErrorOffset(result);
    const MediaMetadata* metadata = result.metadata ? &*result.metadata : nullptr;
    const RealAudioFacts* audio = metadata != nullptr && metadata->realAudio ? &*metadata->realAudio : nullptr;
    const auto number = [metadata](std::int32_t MediaMetadata::*field) {
        return metadata != nullptr ? std::to_string(metadata->*field) : std::string();
    };
    const StreamTechnical* audioStream = FirstOfType(metadata, "audio");
    const StreamTechnical* videoStream = FirstOfType(metadata, "video");
    std::optional<nlohmann::ordered_json> technicalJson;
    nlohmann::ordered_json videoRate;
    if (metadata != nullptr && metadata->technical) {
        technicalJson = TechnicalJson(*metadata->technical);
        // The frame rate as the technical column gives it.
        if (videoStream != nullptr)
            videoRate = technicalJson->at("streams")
                            .at(static_cast<std::size_t>(videoStream - metadata->technical->streams.data()))
                            .at("frame_rate");
    }
    const nlohmann::ordered_json* technical = technicalJson ? &*technicalJson : nullptr;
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
        metadata != nullptr ? MetadataJson(*metadata)["streams"].dump() : "",
        FormatFamilyName(result.format.family),
        audio != nullptr ? audio->codec : "",
        audio != nullptr ? std::to_string(audio->sampleRate) : "",
        audio != nullptr ? std::to_string(audio->channels) : "",
        audio != nullptr ? std::to_string(audio->measuredMs) : "",
        result.sha512.value_or(""),
        audioStream != nullptr ? audioStream->codec : "",
        audioStream != nullptr ? Positive(audioStream->sampleRate) : "",
        audioStream != nullptr ? Positive(audioStream->channels) : "",
        videoStream != nullptr ? videoStream->codec : "",
        videoStream != nullptr ? Positive(videoStream->width) : "",
        videoStream != nullptr ? Positive(videoStream->height) : "",
        videoRate.is_null() ? "" : videoRate.dump(),
        metadata != nullptr ? MetadataJson(*metadata)["file_info"].dump() : "",
        technical != nullptr ? technical->dump() : "",
    };
    const char* separator = "";
    for (const std::string& field : fields) {
        out << separator << CsvField(field);
        separator = ",";
    }
    out << "\r\n";
}
