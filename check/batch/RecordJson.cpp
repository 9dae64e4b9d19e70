/*
 * Turns a FileRecord into one JSON object and reads such an object back. RecordToJson puts the
 * object together from smaller writers for metadata, format, findings, damage, decoding, repair
 * and map, and RecordFromJson reads the same keys through matching readers, so a key changed on
 * one side has to change on the other. Many unknown facts are written as null, while other keys
 * appear only when they have something to say and are read with a test or a default. Keys read
 * with at() are required: nlohmann's library throws when one is absent. The writers build
 * ordered_json, which keeps keys in the order they were inserted.
 */
#include "check/batch/RecordJson.h"

#include "check/file/DisplayText.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <ctime>

using nlohmann::ordered_json;

namespace {

// Both arguments are evaluated before the call, whatever `present` says, so the value must be
// computable even when it will be dropped. That is why callers pass value_or("") or raise a
// denominator to at least 1.
ordered_json OrNull(bool present, const ordered_json& value) { return present ? value : ordered_json(); }

// The common shape of the kept and the dropped part of a repair. The two times are null together,
// which lets TimeFrom decide by first_ms alone.
ordered_json Part(std::size_t packets, std::uint64_t bytes, bool timeKnown, const TimeRange& time) {
    ordered_json part;
    part["packets"] = packets;
    part["bytes"] = bytes;
    part["first_ms"] = OrNull(timeKnown, time.first);
    part["last_ms"] = OrNull(timeKnown, time.last);
    return part;
}

// The two times share one flag, so they are both numbers or both null; RangeFrom relies on that. A
// time of 0 is a known time and stays a number.
ordered_json RangeJson(const LostRange& range) {
    ordered_json item;
    item["offset"] = range.offset;
    item["bytes"] = range.length;
    item["packets"] = range.packets;
    item["missing"] = range.missing;
    item["from_ms"] = OrNull(range.timeKnown, range.fromMs);
    item["to_ms"] = OrNull(range.timeKnown, range.toMs);
    return item;
}

// Looks only at from_ms to learn whether the times are known. When they are not, fromMs and toMs
// keep the values a new LostRange has.
LostRange RangeFrom(const nlohmann::json& item) {
    LostRange range;
    range.offset = item.at("offset").get<std::uint64_t>();
    range.length = item.at("bytes").get<std::uint64_t>();
    range.packets = item.at("packets").get<std::size_t>();
    range.missing = item.at("missing").get<bool>();
    range.timeKnown = !item.at("from_ms").is_null();
    if (range.timeKnown) {
        range.fromMs = item.at("from_ms").get<std::uint32_t>();
        range.toMs = item.at("to_ms").get<std::uint32_t>();
    }
    return range;
}

// Starting from array() makes an empty list come out as [] and not as null, which is what a
// default ordered_json would be.
ordered_json RangesJson(const std::vector<LostRange>& ranges) {
    ordered_json list = ordered_json::array();
    for (const LostRange& range : ranges) list.push_back(RangeJson(range));
    return list;
}

std::vector<LostRange> RangesFrom(const nlohmann::json& list) {
    std::vector<LostRange> ranges;
    for (const auto& item : list) ranges.push_back(RangeFrom(item));
    return ranges;
}

// Each data chunk becomes a pair of start and end, not start and length: a chunk from 100 up to
// 900 is [100, 900]. RecordFromJson takes the two by position, so their order is part of the
// format.
ordered_json MapJson(const DamageMap& map) {
    ordered_json object;
    object["file_length"] = map.fileLength;
    ordered_json chunks = ordered_json::array();
    for (const auto& span : map.dataChunks) chunks.push_back({span.offset, span.end});
    object["data_chunks"] = std::move(chunks);
    object["lost"] = RangesJson(map.lost);
    object["index_targets"] = map.indexTargets;
    return object;
}

// RecordFromJson finds a verdict by comparing its name with those of this list. A verdict added to
// the enum but not here would be written but not recognised on reading, and the record would keep
// the verdict it had before.
const std::vector<Verdict>& AllVerdicts() {
    static const std::vector<Verdict> all = {Verdict::Ok,          Verdict::Unreadable,
                                             Verdict::FileProblem, Verdict::HeaderProblem,
                                             Verdict::DataProblem, Verdict::IndexProblem};
    return all;
}

// The reverse of HealthStatusName. An unknown name throws, unlike an unknown verdict or header
// origin, so a status added to the enum must be added to this list too or its records fail to
// load.
HealthStatus StatusNamed(const std::string& name) {
    for (const HealthStatus status : {HealthStatus::Intact, HealthStatus::IndexMissing, HealthStatus::Damaged,
                                      HealthStatus::NotRealMedia, HealthStatus::Unreadable})
        if (name == HealthStatusName(status)) return status;
    throw nlohmann::json::other_error::create(501, "unknown status " + name, nullptr);
}

// Unknown times come back as an empty TimeRange, which by itself cannot be told from a range at 0.
// For the dropped part RecordFromJson therefore sets droppedTimeKnown separately.
TimeRange TimeFrom(const nlohmann::json& part) {
    if (part.at("first_ms").is_null()) return {};
    return {part.at("first_ms").get<std::uint32_t>(), part.at("last_ms").get<std::uint32_t>()};
}

ordered_json TextOrNull(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(); }

// Keeps an absent text apart from an empty one: null gives nullopt, "" gives a string with nothing
// in it. NameFrom makes no such difference.
std::optional<std::string> TextFrom(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

// Undoes the `name` helper of TechnicalJson, which writes an empty string as null.
std::string NameFrom(const nlohmann::json& value) { return value.is_null() ? std::string() : value.get<std::string>(); }

// Undoes the `number` helper of TechnicalJson, which writes null for whatever is not above zero. A
// value of -5 is thus written as null and comes back as 0.
std::int32_t NumberFrom(const nlohmann::json& value) { return value.is_null() ? 0 : value.get<std::int32_t>(); }

TechnicalMetadata TechnicalFrom(const nlohmann::json& object) {
    TechnicalMetadata technical;
    technical.notRead = NameFrom(object.at("not_read"));
    for (const auto& item : object.at("streams")) {
        StreamTechnical stream;
        stream.number = item.at("number").get<std::int32_t>();
        stream.type = item.at("type").get<std::string>();
        stream.codec = NameFrom(item.at("codec"));
        stream.profile = NameFrom(item.at("profile"));
        stream.codecTag = NameFrom(item.at("codec_tag"));
        // Read here and not through NumberFrom because that would narrow the 64-bit rate to 32
        // bits.
        stream.bitRate = item.at("bit_rate").is_null() ? 0 : item.at("bit_rate").get<std::int64_t>();
        stream.sampleRate = NumberFrom(item.at("sample_rate"));
        stream.channels = NumberFrom(item.at("channels"));
        stream.channelLayout = NameFrom(item.at("channel_layout"));
        stream.sampleFormat = NameFrom(item.at("sample_format"));
        stream.bitDepth = NumberFrom(item.at("bit_depth"));
        stream.width = NumberFrom(item.at("width"));
        stream.height = NumberFrom(item.at("height"));
        stream.pixelFormat = NameFrom(item.at("pixel_format"));
        // Only the exact fraction is read, since the rounded frame_rate cannot give it back.
        // "30000/1001" has its slash at 5 and yields 30000 and 1001. A null rate leaves numerator
        // and denominator at their defaults.
        if (const std::string rate = NameFrom(item.at("frame_rate_exact")); !rate.empty()) {
            const std::size_t slash = rate.find('/');
            stream.frameRateNumerator = std::stoi(rate.substr(0, slash));
            stream.frameRateDenominator = std::stoi(rate.substr(slash + 1));
        }
        technical.streams.push_back(std::move(stream));
    }
    return technical;
}

MediaMetadata MetadataFrom(const nlohmann::json& object) {
    MediaMetadata metadata;
    metadata.title = TextFrom(object.at("title"));
    metadata.author = TextFrom(object.at("author"));
    metadata.copyright = TextFrom(object.at("copyright"));
    metadata.comment = TextFrom(object.at("comment"));
    metadata.durationMs = object.at("duration_ms").get<std::int32_t>();
    metadata.maxBitRate = object.at("max_bit_rate").get<std::int32_t>();
    metadata.averageBitRate = object.at("average_bit_rate").get<std::int32_t>();
    // The braces fill StreamFacts by position, so the order here has to follow the order in which
    // that struct declares its members; the compiler would not notice two numbers of the same type
    // changing places.
    for (const auto& item : object.at("streams"))
        metadata.streams.push_back({item.at("number").get<std::int32_t>(), item.at("mime_type").get<std::string>(),
                                    item.at("name").get<std::string>(), item.at("max_bit_rate").get<std::int32_t>(),
                                    item.at("average_bit_rate").get<std::int32_t>(),
                                    item.at("duration_ms").get<std::int32_t>()});
    for (const auto& item : object.at("rjmd"))
        metadata.trailing.rjmd.push_back({item.at("name").get<std::string>(), item.at("value").get<std::string>()});
    // A file without the tag has the key with null, and at() insists on the key. Inside the tag,
    // the texts are plain strings and only track and genre may be null.
    if (const auto& id3 = object.at("id3v1"); !id3.is_null()) {
        Id3v1Tag tag;
        tag.title = id3.at("title").get<std::string>();
        tag.artist = id3.at("artist").get<std::string>();
        tag.album = id3.at("album").get<std::string>();
        tag.year = id3.at("year").get<std::string>();
        tag.comment = id3.at("comment").get<std::string>();
        tag.track = id3.at("track").is_null() ? 0 : id3.at("track").get<int>();
        // 255 marks a tag without a genre and is what MetadataJson turns into null. Zero would not
        // do as the default, because a genre of 0 is written as a number of its own.
        tag.genre = id3.at("genre").is_null() ? 255 : id3.at("genre").get<int>();
        metadata.trailing.id3v1 = std::move(tag);
    }
    // Records of schema 1 have neither.
    if (object.contains("file_info"))
        for (const auto& item : object.at("file_info"))
            metadata.fileInfo.push_back({item.at("name").get<std::string>(), item.at("value").get<std::string>()});
    if (object.contains("technical")) metadata.technical = TechnicalFrom(object.at("technical"));
    // Unlike id3v1, this key is left out when there are no such facts and is not written as null,
    // so its presence alone decides.
    if (object.contains("realaudio")) {
        const auto& facts = object.at("realaudio");
        RealAudioFacts audio;
        audio.version = facts.at("version").get<std::int32_t>();
        audio.codec = facts.at("codec").get<std::string>();
        audio.flavor = facts.at("flavor").get<std::int32_t>();
        audio.interleaver = facts.at("interleaver").is_null() ? "" : facts.at("interleaver").get<std::string>();
        audio.sampleRate = facts.at("sample_rate").get<std::int32_t>();
        audio.sampleSize = facts.at("sample_size").get<std::int32_t>();
        audio.channels = facts.at("channels").get<std::int32_t>();
        audio.measuredMs = facts.at("measured_duration_ms").get<std::int32_t>();
        metadata.realAudio = std::move(audio);
    }
    return metadata;
}

// An unknown family makes the whole value null, and FormatFrom turns that null back into a default
// FileFormat. RecordToJson writes the key in either case, as the reader asks for it with at().
ordered_json FormatJson(const FileResult& result) {
    const FileFormat& format = result.format;
    if (format.family == FormatFamily::Unknown) return nullptr;
    ordered_json object;
    // Pronom() gives a C string, and one that starts with its terminator means there is no id to
    // name. FormatFrom does not read pronom or mime; it takes the family and the version.
    object["pronom"] = OrNull(*format.Pronom() != '\0', format.Pronom());
    object["mime"] = format.Mime();
    object["family"] = FormatFamilyName(format.family);
    object["version"] = OrNull(format.version >= 0, format.version);
    object["basis"] = format.basis;
    if (!result.described.empty()) object["described"] = result.described;
    // Only a metafile has the key, even if its list is empty. The addresses go out as DisplayUtf8
    // gives them, and that form is what FormatFrom later puts in the record.
    if (format.family == FormatFamily::Metafile) {
        ordered_json addresses = ordered_json::array();
        for (const std::string& address : format.addresses) addresses.push_back(DisplayUtf8(address));
        object["addresses"] = std::move(addresses);
    }
    return object;
}

// Sets both the format and the fields derived from it on the result. The format is replaced as a
// whole first, which also drops its nameWarning, so the caller must set the warning after this
// call.
void FormatFrom(const nlohmann::json& object, FileResult& result) {
    result.format = FileFormat{};
    result.realMedia = false;
    if (object.is_null()) return;
    // Records of earlier versions name only RealMedia, by its PRONOM id.
    const std::string family = object.value("family", std::string(FormatFamilyName(FormatFamily::RealMedia)));
    // A family name that matches none of the three leaves the family of a default FileFormat,
    // without an error.
    for (const FormatFamily candidate : {FormatFamily::RealMedia, FormatFamily::RealAudio, FormatFamily::Metafile})
        if (family == FormatFamilyName(candidate)) result.format.family = candidate;
    if (object.contains("version") && !object.at("version").is_null())
        result.format.version = object.at("version").get<std::int32_t>();
    if (object.contains("addresses")) result.format.addresses = object.at("addresses").get<std::vector<std::string>>();
    result.described = object.value("described", std::string());
    result.format.basis = object.value("basis", std::string());
    // realMedia is not stored in the JSON; it follows from the family, so it has to be set after
    // the search above.
    result.realMedia = result.format.family == FormatFamily::RealMedia;
}

}  // namespace

// Facts with no value become null by two rules: an empty text and a number not above zero.
// TechnicalFrom turns these nulls back into "" and 0.
ordered_json TechnicalJson(const TechnicalMetadata& technical) {
    ordered_json object;
    object["not_read"] = OrNull(!technical.notRead.empty(), technical.notRead);
    ordered_json streams = ordered_json::array();
    const auto name = [](const std::string& text) { return OrNull(!text.empty(), text); };
    // Generic over the type so that the 64-bit bit rate passes through without being narrowed.
    const auto number = [](auto value) { return OrNull(value > 0, value); };
    for (const StreamTechnical& stream : technical.streams) {
        ordered_json item;
        item["number"] = stream.number;
        item["type"] = stream.type;
        item["codec"] = name(stream.codec);
        item["profile"] = name(stream.profile);
        item["codec_tag"] = name(stream.codecTag);
        item["bit_rate"] = number(stream.bitRate);
        item["sample_rate"] = number(stream.sampleRate);
        item["channels"] = number(stream.channels);
        item["channel_layout"] = name(stream.channelLayout);
        item["sample_format"] = name(stream.sampleFormat);
        item["bit_depth"] = number(stream.bitDepth);
        item["width"] = number(stream.width);
        item["height"] = number(stream.height);
        item["pixel_format"] = name(stream.pixelFormat);
        // Both halves must be above zero for the rate to count as known. For 30000/1001 the first
        // value is round(29970.03) / 1000 = 29.97 and the second "30000/1001". The denominator is
        // raised to 1 because the quotient is worked out even when the rate is unknown.
        const bool rate = stream.frameRateDenominator > 0 && stream.frameRateNumerator > 0;
        // The exact fraction, as FFmpeg keeps it, and the number a person reads.
        item["frame_rate"] = OrNull(
            rate, std::round(1000.0 * stream.frameRateNumerator / std::max(1, stream.frameRateDenominator)) / 1000.0);
        item["frame_rate_exact"] =
            OrNull(rate, std::to_string(stream.frameRateNumerator) + "/" + std::to_string(stream.frameRateDenominator));
        streams.push_back(std::move(item));
    }
    object["streams"] = std::move(streams);
    return object;
}

ordered_json MetadataJson(const MediaMetadata& metadata) {
    ordered_json object;
    object["title"] = TextOrNull(metadata.title);
    object["author"] = TextOrNull(metadata.author);
    object["copyright"] = TextOrNull(metadata.copyright);
    object["comment"] = TextOrNull(metadata.comment);
    object["duration_ms"] = metadata.durationMs;
    object["max_bit_rate"] = metadata.maxBitRate;
    object["average_bit_rate"] = metadata.averageBitRate;
    ordered_json streams = ordered_json::array();
    for (const StreamFacts& stream : metadata.streams) {
        ordered_json item;
        item["number"] = stream.number;
        item["mime_type"] = stream.mimeType;
        item["name"] = stream.name;
        item["max_bit_rate"] = stream.maxBitRate;
        item["average_bit_rate"] = stream.averageBitRate;
        item["duration_ms"] = stream.durationMs;
        streams.push_back(std::move(item));
    }
    object["streams"] = std::move(streams);
    ordered_json rjmd = ordered_json::array();
    // An initializer list in which each element is a pair starting with a string becomes a JSON
    // object, so each property is {"name": ..., "value": ...}. A list of objects, not one object
    // keyed by name, keeps the order and any names that repeat.
    for (const RjmdProperty& property : metadata.trailing.rjmd)
        rjmd.push_back({{"name", property.name}, {"value", property.value}});
    object["rjmd"] = std::move(rjmd);
    if (const auto& tag = metadata.trailing.id3v1) {
        ordered_json id3;
        id3["title"] = tag->title;
        id3["artist"] = tag->artist;
        id3["album"] = tag->album;
        id3["year"] = tag->year;
        id3["comment"] = tag->comment;
        // Track 0 and genre 255 stand for "not given" in the tag. They are written as null, and
        // MetadataFrom puts the same two numbers back.
        id3["track"] = OrNull(tag->track != 0, tag->track);
        id3["genre"] = OrNull(tag->genre != 255, tag->genre);
        object["id3v1"] = std::move(id3);
    } else {
        // Written out as null because MetadataFrom fetches the key with at() and would throw
        // without it.
        object["id3v1"] = nullptr;
    }
    ordered_json fileInfo = ordered_json::array();
    for (const FileInfoProperty& property : metadata.fileInfo)
        fileInfo.push_back({{"name", property.name}, {"value", property.value}});
    object["file_info"] = std::move(fileInfo);
    object["technical"] = metadata.technical ? TechnicalJson(*metadata.technical) : ordered_json();
    if (const auto& audio = metadata.realAudio) {
        ordered_json facts;
        facts["version"] = audio->version;
        facts["codec"] = audio->codec;
        facts["flavor"] = audio->flavor;
        facts["interleaver"] = OrNull(!audio->interleaver.empty(), audio->interleaver);
        facts["sample_rate"] = audio->sampleRate;
        facts["sample_size"] = audio->sampleSize;
        facts["channels"] = audio->channels;
        facts["measured_duration_ms"] = audio->measuredMs;
        object["realaudio"] = std::move(facts);
    }
    return object;
}

// Used for paths that are not valid UTF-8, which a JSON string cannot carry as they are.
std::string Base64(const std::string& bytes) {
    // Four characters for each group of three bytes, rounded up, plus one for the terminator
    // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9; the function returns 8, and the
    // resize below cuts the terminator off again.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

// Undoes Base64. Bad text is reported with nlohmann's own exception type, so that a caller handles
// it in the same way as a missing key or a value of the wrong type.
std::string FromBase64(const std::string& text) {
    // libcrypto decodes whole groups of four and counts the bytes the
    // padding stands for as zeros.
    if (text.size() % 4 != 0)
        throw nlohmann::json::other_error::create(
            502, "a base64 text of " + std::to_string(text.size()) + " characters", nullptr);
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) throw nlohmann::json::other_error::create(502, "a text that is no base64", nullptr);
    // The '=' signs at the end, two at most, tell how many of the decoded bytes are only filling.
    // "YWI=" decodes to 3 bytes, one of them a zero for the '='; taking it off leaves the 2 bytes
    // of "ab". Without this a path would end in zero bytes.
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

// Whole seconds in UTC, so 0 becomes "1970-01-01T00:00:00Z". gmtime_r fills the caller's struct,
// where gmtime would use storage shared by the whole process.
std::string Rfc3339Utc(std::int64_t secondsSince1970) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Null and [] mean different things: null says the file was not scanned, [] that the scan found
// nothing to tell. A record meant for RecordFromJson needs `withCodes`, because the reader
// requires the code of each finding.
ordered_json FindingsJson(const DeepResult& deep, bool withCodes) {
    if (!deep.notScanned.empty()) return nullptr;
    ordered_json findings = ordered_json::array();
    for (const Finding& finding : deep.findings) {
        ordered_json item;
        // A negative offset means the finding belongs to no place in the file. It is written as
        // null and read back as -1.
        item["offset"] = OrNull(finding.offset >= 0, finding.offset);
        item["severity"] = SeverityName(finding.severity);
        if (withCodes) item["code"] = finding.code;
        item["text"] = finding.text;
        findings.push_back(std::move(item));
    }
    return findings;
}

// Null says that nothing was decoded, and the reason then stands beside it under not_decoded,
// which RecordToJson adds. An array, even an empty one, is the outcome of a decoding that took
// place.
ordered_json DecodeJson(const DecodeResult& decode) {
    if (!decode.notDecoded.empty()) return nullptr;
    ordered_json streams = ordered_json::array();
    for (const StreamDecode& stream : decode.streams)
        streams.push_back({{"stream", stream.number},
                           {"codec", OrNull(!stream.codec.empty(), stream.codec)},
                           {"decoded", stream.decoded},
                           {"frames", stream.frames},
                           {"errors", stream.errors}});
    return streams;
}

namespace {

// Gets the whole record and not just its decode value, because the reason for a null lies in the
// neighbouring key not_decoded.
void DecodeFrom(const nlohmann::json& json, FileResult& result) {
    DecodeResult decode;
    if (json.at("decode").is_null()) {
        decode.notDecoded = json.value("not_decoded", std::string());
    } else {
        for (const auto& item : json.at("decode")) {
            StreamDecode stream;
            stream.number = item.at("stream").get<std::uint16_t>();
            if (!item.at("codec").is_null()) stream.codec = item.at("codec").get<std::string>();
            stream.decoded = item.at("decoded").get<bool>();
            stream.frames = item.at("frames").get<std::size_t>();
            stream.errors = item.at("errors").get<std::size_t>();
            decode.streams.push_back(std::move(stream));
        }
    }
    result.decode = std::move(decode);
}

}  // namespace

// Any status but Damaged gives null, whatever the Damage struct holds. Several keys are written
// only when they differ from zero or false; RecordFromJson fills in those defaults when they are
// absent.
ordered_json DamageJson(const Health& health) {
    if (health.status != HealthStatus::Damaged) return nullptr;
    const Damage& damage = health.damage;
    ordered_json object;
    object["headers_broken"] = damage.headersBroken;
    object["bytes"] = damage.bytes;
    object["packets"] = damage.packets;
    if (damage.brokenPackets > 0) object["broken_packets"] = damage.brokenPackets;
    object["lost_ms"] = damage.lostMs;
    object["duration_ms"] = damage.durationMs;
    object["share"] = damage.share;
    // The list is capped, and the count of what is left out includes ranges already unlisted. If
    // the cap were 10, with 14 ranges held and 3 unlisted, 10 would be written and 14 - 10 + 3 = 7
    // counted. Read back, that is 10 ranges and 7 unlisted, which the other branch writes again
    // unchanged.
    if (damage.ranges.size() > Damage::MostRangesListed) {
        object["ranges"] = RangesJson({damage.ranges.begin(), damage.ranges.begin() + Damage::MostRangesListed});
        object["ranges_not_listed"] = damage.ranges.size() - Damage::MostRangesListed + damage.unlistedRanges;
    } else {
        object["ranges"] = RangesJson(damage.ranges);
        if (damage.unlistedRanges > 0) object["ranges_not_listed"] = damage.unlistedRanges;
    }
    // These four keys come as a group, ruled by packetsFound. With none found, the place and times
    // would say nothing, and the reader sets all of them to 0.
    if (damage.packetsFound > 0) {
        object["packets_found"] = damage.packetsFound;
        object["first_packet_at"] = damage.firstPacketAt;
        object["found_from_ms"] = damage.foundFromMs;
        object["found_to_ms"] = damage.foundToMs;
    }
    // metadata_survives is written only along with a missing data chunk; otherwise it is read back
    // as false.
    if (damage.dataChunkMissing) {
        object["data_chunk_missing"] = true;
        object["metadata_survives"] = damage.metadataSurvives;
    }
    if (!damage.undecoded.empty()) {
        ordered_json places = ordered_json::array();
        for (const UndecodedFrames& place : damage.undecoded)
            places.push_back({{"stream", place.stream},
                              {"ms", place.ms},
                              {"offset", place.from},
                              {"last_offset", place.to},
                              {"packets", place.packets}});
        object["undecoded"] = std::move(places);
    }
    return object;
}

namespace {

// These words are what OriginNamed compares with, so each must stay different from the others. The
// empty string after the switch is reached only by a value outside the enum.
const char* OriginWord(HeaderOrigin origin) {
    switch (origin) {
        case HeaderOrigin::File: return "file";
        case HeaderOrigin::Reference: return "reference";
        case HeaderOrigin::Rebuilt: return "rebuilt";
        case HeaderOrigin::Emptied: return "emptied";
    }
    return "";
}

// A word that is not known counts as File and does not throw, so a record with an origin this code
// has no name for can still be read.
HeaderOrigin OriginNamed(const std::string& word) {
    for (const HeaderOrigin origin :
         {HeaderOrigin::File, HeaderOrigin::Reference, HeaderOrigin::Rebuilt, HeaderOrigin::Emptied})
        if (word == OriginWord(origin)) return origin;
    return HeaderOrigin::File;
}

// A header that belongs to no stream has a negative stream number and goes without the key; the
// reader then puts -1. size_mended is likewise present only when true.
ordered_json HeaderChunksJson(const std::vector<CopiedHeader>& headers) {
    ordered_json list = ordered_json::array();
    for (const CopiedHeader& header : headers) {
        ordered_json chunk;
        chunk["chunk"] = header.tag;
        if (header.stream >= 0) chunk["stream"] = header.stream;
        chunk["from"] = OriginWord(header.origin);
        if (header.sizeMended) chunk["size_mended"] = true;
        list.push_back(std::move(chunk));
    }
    return list;
}

}  // namespace

// `written` decides the shape of the rest: a repair that failed has a reason and no summary, one
// that succeeded has the summary and a null reason. RecordFromJson reads `written` first and then
// only the keys that belong to that case.
ordered_json RepairJson(const RepairResult& repair) {
    ordered_json object;
    object["output"] = repair.output;
    object["written"] = repair.Written();
    object["reason"] = OrNull(!repair.Written(), repair.reason);
    if (!repair.reference.empty()) object["reference"] = repair.reference;
    if (repair.Written()) {
        const RepairSummary& summary = repair.summary;
        // The time of the kept packets is always written as known, while the dropped part has a
        // flag of its own and may have null times.
        object["kept"] = Part(summary.keptPackets, summary.keptBytes, true, summary.keptTime);
        if (summary.brokenKept > 0) object["broken_kept"] = summary.brokenKept;
        object["dropped"] =
            Part(summary.droppedPackets, summary.droppedBytes, summary.droppedTimeKnown, summary.droppedTime);
        object["dropped_ranges"] = RangesJson(summary.droppedRanges);
        object["lost_share"] = summary.lostShare;
        object["data_chunks"] = summary.dataChunks;
        object["metadata_bytes"] = summary.metadataBytes;
        object["bytes_after_data"] = summary.bytesAfterData;
        object["index_records"] = summary.indexRecords;
        if (!summary.headers.empty()) object["header_chunks"] = HeaderChunksJson(summary.headers);
        if (summary.leftoversRemoved > 0) object["leftovers_removed"] = summary.leftoversRemoved;
    }
    return object;
}

// Puts the whole record on one object. For the deep scan, the health, the decoding and the repair,
// a missing key means the result holds no such part, while a null means the part is there but has
// nothing to show. `withInfo` adds the report and metadata, `withMap` the damage map.
ordered_json RecordToJson(const FileRecord& record, const ToolIdentity& tool, bool withInfo, bool withMap) {
    const FileResult& result = record.result;
    ordered_json line;
    line["file"] = result.path;
    // The path in `file` is text; when the bytes of the real path are not valid UTF-8 they are
    // added in base64, so that the file can still be found by its exact name.
    if (!IsValidUtf8(record.path)) line["path_b64"] = Base64(record.path);
    line["verdict"] = VerdictName(result.verdict);
    line["message"] = OrNull(result.verdict != Verdict::Ok, result.message);
    line["offset"] = OrNull(result.offset >= 0, result.offset);
    if (withInfo) {
        line["info"] = OrNull(result.info.has_value(), result.info.value_or(""));
        line["metadata"] = result.metadata ? MetadataJson(*result.metadata) : ordered_json();
    }
    if (result.deep) {
        // The packet count and the findings are null under the same condition, so the reader tests
        // findings alone before it asks for the count as a number.
        line["packets"] = OrNull(result.deep->notScanned.empty(), result.deep->packets);
        line["findings"] = FindingsJson(*result.deep, true);
        if (!result.deep->notScanned.empty()) line["not_scanned"] = result.deep->notScanned;
    }
    if (result.health) {
        line["status"] = HealthStatusName(result.health->status);
        line["damage"] = DamageJson(*result.health);
    }
    if (result.decode) {
        line["decode"] = DecodeJson(*result.decode);
        if (!result.decode->notDecoded.empty()) line["not_decoded"] = result.decode->notDecoded;
    }
    if (result.repair) {
        ordered_json repair = RepairJson(*result.repair);
        // These two are added here and not in RepairJson, so an object made by RepairJson alone
        // lacks them. The reader accepts that and takes 0 for each.
        if (result.repair->Written()) {
            repair["copy_length"] = result.repair->summary.copyLength;
            repair["index_chunks"] = result.repair->summary.indexChunks;
        }
        if (!record.repairPath.empty() && !IsValidUtf8(record.repairPath))
            repair["output_b64"] = Base64(record.repairPath);
        line["repair"] = std::move(repair);
    }
    // Size and time come from the same look at the file, so one flag makes both null.
    // RecordFromJson reads neither.
    line["size"] = OrNull(record.facts.known, record.facts.size);
    line["mtime"] = OrNull(record.facts.known, Rfc3339Utc(record.facts.mtimeSeconds));
    line["format"] = FormatJson(result);
    if (!result.format.nameWarning.empty()) line["name_warning"] = result.format.nameWarning;
    // ChecksumFields pairs each JSON key with a pointer to the member that holds the sum, and only
    // sums that are present are written. The reader goes through the same table, so a checksum
    // added there is handled in both directions.
    for (const auto& [name, field] : FileResult::ChecksumFields)
        if (const auto& sum = result.*field) line[name] = *sum;
    line["tool"] = {{"name", tool.name}, {"version", tool.version}};
    line["schema"] = RecordSchemaVersion;
    if (withMap && result.damageMap) line["map"] = MapJson(*result.damageMap);
    // The state keeps the report as a terminal shows it too: where a title
    // ends cannot be told from the report's text afterwards.
    if (withMap && withInfo && result.infoShown) line["info_shown"] = *result.infoShown;
    return line;
}

// Expects a fresh record: optional parts that the JSON does not have are left as they are, so a
// reused record would keep parts of the file before. The raw path and the facts on size and time
// are not set here and remain the caller's business. A missing required key or a wrong type
// throws, and by then the record may be partly filled.
void RecordFromJson(const nlohmann::json& json, FileRecord& record) {
    FileResult& result = record.result;
    result.path = json.at("file").get<std::string>();
    const std::string verdict = json.at("verdict").get<std::string>();
    // The names are compared one by one; if none matches, the verdict stays what it was before the
    // call.
    for (const Verdict candidate : AllVerdicts())
        if (verdict == VerdictName(candidate)) result.verdict = candidate;
    result.message = json.at("message").is_null() ? "" : json.at("message").get<std::string>();
    result.offset = json.at("offset").is_null() ? -1 : json.at("offset").get<std::int64_t>();
    // Has to come before the name warning, since FormatFrom replaces the whole format, and before
    // the health section, which asks for the family.
    FormatFrom(json.at("format"), result);
    result.format.nameWarning = json.value("name_warning", std::string());
    if (json.contains("info") && !json.at("info").is_null()) result.info = json.at("info").get<std::string>();
    if (json.contains("info_shown")) result.infoShown = json.at("info_shown").get<std::string>();
    if (json.contains("metadata") && !json.at("metadata").is_null())
        result.metadata = MetadataFrom(json.at("metadata"));
    // The key stands for the deep scan as a whole: absent means none was made, null that it was
    // tried without a scan, and an array, empty or not, gives its findings.
    if (json.contains("findings")) {
        DeepResult deep;
        if (json.at("findings").is_null()) {
            deep.notScanned = json.value("not_scanned", std::string());
        } else {
            deep.packets = json.at("packets").get<std::size_t>();
            for (const auto& item : json.at("findings")) {
                Finding finding;
                finding.offset = item.at("offset").is_null() ? -1 : item.at("offset").get<std::int64_t>();
                // Any word but "error" is taken as a note.
                finding.severity = item.at("severity") == "error" ? Severity::Error : Severity::Note;
                finding.code = item.at("code").get<std::string>();
                finding.text = item.at("text").get<std::string>();
                deep.findings.push_back(std::move(finding));
            }
        }
        result.deep = std::move(deep);
    }
    // Status and damage are written together, so once the status is there the damage key is
    // required, though it is null for every status but Damaged. The Damage struct then keeps its
    // defaults.
    if (json.contains("status")) {
        Health health;
        health.status = StatusNamed(json.at("status").get<std::string>());
        if (const auto& damage = json.at("damage"); !damage.is_null()) {
            health.damage.headersBroken = damage.at("headers_broken").get<bool>();
            health.damage.share = damage.at("share").get<double>();
            health.damage.bytes = damage.at("bytes").get<std::uint64_t>();
            health.damage.packets = damage.at("packets").get<std::size_t>();
            health.damage.brokenPackets = damage.value("broken_packets", std::size_t{0});
            health.damage.lostMs = damage.at("lost_ms").get<std::uint64_t>();
            health.damage.durationMs = damage.at("duration_ms").get<std::uint64_t>();
            health.damage.ranges = RangesFrom(damage.at("ranges"));
            // Holds every range that was not written, whether it was cut by the cap in DamageJson
            // or counted as unlisted before that.
            health.damage.unlistedRanges = damage.value("ranges_not_listed", std::size_t{0});
            health.damage.packetsFound = damage.value("packets_found", std::size_t{0});
            health.damage.firstPacketAt = damage.value("first_packet_at", std::uint64_t{0});
            health.damage.foundFromMs = damage.value("found_from_ms", std::uint32_t{0});
            health.damage.foundToMs = damage.value("found_to_ms", std::uint32_t{0});
            health.damage.dataChunkMissing = damage.value("data_chunk_missing", false);
            health.damage.metadataSurvives = damage.value("metadata_survives", false);
            // The values fill UndecodedFrames by position, offset and last_offset going where
            // DamageJson took `from` and `to`. A change in the order of that struct's members must
            // be followed here.
            if (damage.contains("undecoded"))
                for (const auto& place : damage.at("undecoded"))
                    health.damage.undecoded.push_back(
                        {place.at("stream").get<std::uint16_t>(), place.at("ms").get<std::uint32_t>(),
                         place.at("offset").get<std::uint64_t>(), place.at("last_offset").get<std::uint64_t>(),
                         place.at("packets").get<std::size_t>()});
        }
        result.health = std::move(health);
    }
    // Not stored with the health but worked out from the format, which is why this waits until
    // both have been read.
    if (result.health) result.health->realAudio = result.format.family == FormatFamily::RealAudio;
    if (json.contains("decode")) DecodeFrom(json, result);
    // The coverage is computed afresh from the decoded streams and not stored, so it must follow
    // DecodeFrom.
    if (result.health && result.decode) result.health->decoded = result.decode->Coverage();
    if (json.contains("repair")) {
        const auto& object = json.at("repair");
        RepairResult repair;
        repair.output = object.at("output").get<std::string>();
        repair.reference = object.value("reference", std::string());
        if (!object.at("written").get<bool>()) {
            repair.reason = object.at("reason").get<std::string>();
        } else {
            RepairSummary& summary = repair.summary;
            const auto& kept = object.at("kept");
            summary.keptPackets = kept.at("packets").get<std::size_t>();
            summary.keptBytes = kept.at("bytes").get<std::uint64_t>();
            summary.keptTime = TimeFrom(kept);
            summary.brokenKept = object.value("broken_kept", std::size_t{0});
            const auto& dropped = object.at("dropped");
            summary.droppedPackets = dropped.at("packets").get<std::size_t>();
            summary.droppedBytes = dropped.at("bytes").get<std::uint64_t>();
            // TimeFrom alone would lose the difference between unknown times and times of 0, so
            // the flag is taken from the null itself.
            summary.droppedTimeKnown = !dropped.at("first_ms").is_null();
            summary.droppedTime = TimeFrom(dropped);
            summary.droppedRanges = RangesFrom(object.at("dropped_ranges"));
            summary.lostShare = object.at("lost_share").get<double>();
            summary.dataChunks = object.at("data_chunks").get<std::size_t>();
            summary.metadataBytes = object.at("metadata_bytes").get<std::uint64_t>();
            summary.bytesAfterData = object.at("bytes_after_data").get<std::uint64_t>();
            summary.indexRecords = object.at("index_records").get<std::size_t>();
            summary.copyLength = object.value("copy_length", std::uint64_t{0});
            summary.indexChunks = object.value("index_chunks", std::size_t{0});
            summary.leftoversRemoved = object.value("leftovers_removed", std::size_t{0});
            if (object.contains("header_chunks"))
                for (const auto& chunk : object.at("header_chunks")) {
                    CopiedHeader header;
                    header.tag = chunk.at("chunk").get<std::string>();
                    header.stream = chunk.value("stream", std::int32_t{-1});
                    header.origin = OriginNamed(chunk.at("from").get<std::string>());
                    header.sizeMended = chunk.value("size_mended", false);
                    summary.headers.push_back(std::move(header));
                }
            // `output` is the path as text; output_b64, present when the real path is not valid
            // UTF-8, gives the exact bytes. Only a written copy gets a repairPath here, so for a
            // failed repair it stays as it was.
            record.repairPath =
                object.contains("output_b64") ? FromBase64(object.at("output_b64").get<std::string>()) : repair.output;
        }
        result.repair = std::move(repair);
    }
    for (const auto& [name, field] : FileResult::ChecksumFields)
        if (json.contains(name)) result.*field = json.at(name).get<std::string>();
    // Present only in records written with `withMap`. Each span is read as the pair [start, end]
    // that MapJson wrote.
    if (json.contains("map")) {
        const auto& object = json.at("map");
        DamageMap map;
        map.fileLength = object.at("file_length").get<std::uint64_t>();
        for (const auto& span : object.at("data_chunks"))
            map.dataChunks.push_back({span.at(0).get<std::uint64_t>(), span.at(1).get<std::uint64_t>()});
        map.lost = RangesFrom(object.at("lost"));
        map.indexTargets = object.at("index_targets").get<std::vector<std::uint64_t>>();
        result.damageMap = std::move(map);
    }
}
