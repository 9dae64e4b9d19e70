#pragma once

#include "check/CheckRun.h"
#include "check/RMFile.h"
#include "check/decode/PacketDecode.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Everything the desktop program learns about one file beyond the header
// check: the check again, on a checker of its own, then the deep scan and
// the file's health. It runs on a worker thread, so it builds its own
// checker over the path rather than borrow the main window's, and touches no
// wx object.
struct Examination {
    std::string path;
    std::uint64_t size = 0;
    CheckOutcome outcome;
    // Why no deep scan ran (headers unread, cancelled, out of memory), or
    // empty when it did.
    std::string notScanned;
    bool cancelled = false;

    // The scan's own checker. The stream it reads from lives as long as the
    // examination, so a repair can use both later, on one thread at a time.
    // The examination that adds the decode shares them.
    std::shared_ptr<std::ostream> diagnostics;
    std::shared_ptr<RMFile> checker;
    std::optional<PacketScan> scan;
    // What FFmpeg's decoders made of every frame, once asked for.
    std::optional<DecodeResult> decode;
    Health health;
    DamageMap map;
    // Why a repaired copy cannot be written, or empty when it can.
    std::string repairRefusal;

    bool Scanned() const { return scan.has_value(); }
};

// Checks and scans `path`; `progress` (the scan's own, PacketScan.h) is
// called on the worker thread. Memory exhaustion ends the examination with
// notScanned set, not the program.
std::shared_ptr<Examination> ExamineFile(const std::string& path, const ScanProgress& progress);

// Hands every packet of an examined file to FFmpeg's decoders, on a worker
// thread: a new examination, holding what `examined` holds with the decode's
// findings, health and map, or nullptr when `progress` stopped it. The
// examined file's checker is used meanwhile: nothing else may read through
// it until this returns.
std::shared_ptr<Examination> DecodeFrames(const Examination& examined, const DecodeProgress& progress);

// A stream that drops what is written to it: the checker's "headOffset: "
// lines belong to the main check only.
std::unique_ptr<std::ostream> DiscardingStream();

// The time a packet at or before `offset` carries, from the scan's packets,
// or nothing before the first packet.
std::optional<std::uint32_t> TimeAtOffset(const PacketScan& scan, std::uint64_t offset);
