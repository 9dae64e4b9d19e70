#pragma once

#include "check/header/RMFile.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the decoders made of one stream.
struct StreamDecode {
    std::uint16_t number = 0;  // the stream number the file gives it
    std::string codec;         // FFmpeg's name of its codec; empty where it has none
    bool decoded = false;      // a decoder went over its packets
    std::size_t frames = 0;    // frames, or blocks of audio, decoded
    std::size_t errors = 0;    // packets whose frames a decoder rejected or complained about
};

struct DecodeResult {
    // Empty when the decode ran; otherwise why it could not.
    std::string notDecoded;
    std::vector<StreamDecode> streams;
    // FFmpeg's demuxer stopped before the last packets of a stream: not
    // every frame was decoded.
    bool partial = false;
    // Stopped when asked to, part of the way through.
    bool cancelled = false;
    // Packets of the streams decoded that FFmpeg's demuxer never handed
    // over, and frames it handed over from no packet of their stream.
    std::size_t notHanded = 0;
    std::size_t strayed = 0;
    // Each decode error's packets, in the order found.
    std::vector<UndecodedFrames> failures;

    FramesDecoded Coverage() const {
        std::size_t decoded = 0;
        for (const StreamDecode& stream : streams) decoded += stream.decoded ? 1 : 0;
        if (!notDecoded.empty() || partial || decoded == 0) return FramesDecoded::None;
        return decoded == streams.size() ? FramesDecoded::All : FramesDecoded::Some;
    }

    std::size_t Errors() const {
        std::size_t errors = 0;
        for (const StreamDecode& stream : streams) errors += stream.errors;
        return errors;
    }
};

// Called now and then with how far FFmpeg has read into the file; answers
// false to stop the decode.
using DecodeProgress = ScanProgress;

// Hands every packet of every stream of a scanned file to FFmpeg's decoder
// for it, FFmpeg's demuxer reading the file through `stream` (a Duplicate of
// the checker's). Each packet whose frames a decoder rejects or complains
// about becomes a decode-error finding of `scan` at that packet, which is
// marked payloadBroken; each stream that cannot be decoded, and each logical
// stream, a note. Safe to run on several threads at once, one file each.
// A decode stopped through `progress` comes back cancelled, with `scan`
// holding the findings of the part decoded.
//
// With `threads` above 1, each stream's decoder runs on a thread of its own
// while FFmpeg's demuxer reads on the calling thread (which `progress` is
// called on); the findings are the same, in the same order.
DecodeResult DecodePackets(const RMFile& checker, const InputStream& stream, PacketScan& scan,
                           const DecodeProgress& progress = {}, unsigned threads = 1);
