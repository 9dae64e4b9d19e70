#pragma once

#include "check/header/CheckRun.h"
#include "check/file/FileCheck.h"
#include "check/repair/RepairedFile.h"
#include "check/header/RMFile.h"
#include "check/decode/PacketDecode.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"
#include "model/Work.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Everything a program learns about one file beyond the header check: the
// deep scan of the checked file and its health, as CheckFile finds them, and
// the copy it may be mended into. The desktop program makes it on a worker
// thread and renders it.
struct Examination {
    std::string path;
    std::uint64_t size = 0;
    CheckOutcome outcome;
    // Why no deep scan ran (headers unread, cancelled, out of memory), or
    // empty when it did.
    std::string notScanned;
    bool cancelled = false;

    // The checker whose check the scan went on from. The stream it reads
    // from lives as long as the examination, so a repair can use both later,
    // on one thread at a time. The examination that adds the decode shares
    // them. `diagnostics` holds the stream of its header position lines
    // where the examination made the check itself.
    std::shared_ptr<std::ostream> diagnostics;
    std::shared_ptr<RMFile> checker;
    std::optional<PacketScan> scan;
    // What FFmpeg's decoders made of every frame, once asked for.
    std::optional<DecodeResult> decode;
    Health health;
    DamageMap map;
    // Why a repaired copy cannot be written, or empty when it can.
    std::string repairRefusal;

    // Where the header walk led to no packets: those found without it, the
    // header chunks that survive, and what the search says of them.
    FoundPackets found;
    SurvivingHeaders survived;
    std::vector<Finding> foundFindings;

    // A RealAudio file, which the RealMedia check cannot read, as its own
    // check found it: what it is in words, its findings and the header's
    // report for File Info; its health, map and decode are those above, and
    // `notScanned` says why there are none. The file as checked is kept for
    // the decode and the mended copy, which go on from it; none where the
    // check of its frames was cancelled.
    bool realAudio = false;
    std::shared_ptr<const CheckedFile> audioChecked;
    std::string described;
    std::vector<Finding> audioFindings;
    std::optional<std::string> info;

    bool Scanned() const { return scan.has_value(); }
    // The RealAudio check ran to its end: there is a health to show.
    bool AudioJudged() const { return realAudio && audioChecked && audioChecked->realAudio && notScanned.empty(); }
    const RealAudioFile* AudioFile() const { return AudioJudged() ? &*audioChecked->realAudio : nullptr; }
    // A copy can be made of the packets found without the headers.
    bool Salvageable() const { return !scan && !found.Empty(); }
    // Such a copy needs media properties from a sound file of the same source.
    bool NeedsReference() const { return Salvageable() && !survived.MissingFor(found).empty(); }
};

// Scans a file whose check has run (File > Open's), going on from its
// checker and outcome: the file is not checked again. A RealAudio file gets
// its own check instead, every frame looked at. `progress` (the
// scan's own, PacketScan.h) is called on the worker thread. Memory
// exhaustion ends the examination with notScanned set, not the program.
// From the call on, the checker is read on this thread: the thread that
// made the check reads the file only through a duplicate of its stream.
std::shared_ptr<Examination> ExamineChecked(const CheckedFile& checked, const ScanProgress& progress);
// The same for a file not checked yet: checks it first, without its header
// position lines.
std::shared_ptr<Examination> ExamineFile(const std::string& path, const ScanProgress& progress);

// Hands every packet of an examined file to FFmpeg's decoders, on a worker
// thread: a new examination, holding what `examined` holds with the decode's
// findings, health and map, or nullptr when `progress` stopped it. The
// examined file's checker is used meanwhile: nothing else may read through
// it until this returns.
std::shared_ptr<Examination> DecodeFrames(const Examination& examined, const DecodeProgress& progress);

// Writes a mended copy of an examined RealAudio file to `path`, on a worker
// thread, reading through its checker as the decode does: never over the
// examined file, and over another only when `overwrite`.
RepairedFileResult MendExamined(const Examination& examined, const CopyPlace& place, bool overwrite,
                                const StopFlag* stop);

// Writes the copy an examined file offers to `place`, on a worker thread,
// reading through its checker as the decode does: a RealAudio file mended,
// the packets found without the header chunks salvaged (the media properties
// that do not survive taken from `reference`, where given), or a scanned
// file repaired. Never over the examined file, and over another only when
// `overwrite`. A file that offers no copy is refused with the reason.
RepairedFileResult CopyExamined(const Examination& examined, const CopyPlace& place,
                                const std::optional<std::string>& reference, bool overwrite, const StopFlag* stop);

// A stream that drops what is written to it: the checker's "headOffset: "
// lines belong to the main check only.
std::unique_ptr<std::ostream> DiscardingStream();

// The time a packet at or before `offset` carries, from the scan's packets,
// or nothing before the first packet.
std::optional<std::uint32_t> TimeAtOffset(const PacketScan& scan, std::uint64_t offset);
