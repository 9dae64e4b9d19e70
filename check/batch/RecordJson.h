#pragma once

#include "check/batch/FileRecord.h"

#include <nlohmann/json.hpp>

#include <string>

// The record of one file as JSON, keys in a fixed order: the keys the
// command-line checker has always written (file, verdict, message, offset,
// info, with it metadata, packets, findings, repair), then status and damage, size, mtime,
// format, the checksums (md5, sha1, sha256, sha512), tool and schema. A path that is not valid UTF-8 also gets
// path_b64, its bytes in base64, so that a script can find the file again.
// `withMap` adds the damage map and the information report as a terminal
// shows it, for the state of a run.
// The version of docs/record.schema.json that the records follow, given in
// each as `schema`.
inline constexpr int RecordSchemaVersion = 2;

nlohmann::ordered_json RecordToJson(const FileRecord& record, const ToolIdentity& tool, bool withInfo,
                                    bool withMap = false);

// Reads back what RecordToJson wrote (with the map), into `record`'s result
// and repair path; the rest of `record` is left as it is. Throws
// nlohmann::json::exception on a record of another shape.
void RecordFromJson(const nlohmann::json& json, FileRecord& record);

// The parts the short record of --json shares: the findings (null when
// the scan could not run), the damage (null unless damaged), the repair.
nlohmann::ordered_json FindingsJson(const DeepResult& deep, bool withCodes = true);
nlohmann::ordered_json DamageJson(const Health& health);
// What the decoders made of each stream: {"stream", "codec", "decoded",
// "frames", "errors"} each; null where the decode could not run.
nlohmann::ordered_json DecodeJson(const DecodeResult& decode);
nlohmann::ordered_json RepairJson(const RepairResult& repair);
// The facts of the information report as fields: title, author, copyright
// and comment (null without a CONT chunk), duration_ms, max_bit_rate,
// average_bit_rate, streams [{number, mime_type, name, max_bit_rate,
// average_bit_rate, duration_ms}], rjmd [{name, value}] and id3v1 (null
// without the tag).
nlohmann::ordered_json MetadataJson(const MediaMetadata& metadata);
// What FFmpeg tells of the streams, as the record's metadata.technical.
nlohmann::ordered_json TechnicalJson(const TechnicalMetadata& technical);

std::string Base64(const std::string& bytes);
std::string FromBase64(const std::string& text);
// "2026-12-16T03:54:17Z".
std::string Rfc3339Utc(std::int64_t secondsSince1970);
