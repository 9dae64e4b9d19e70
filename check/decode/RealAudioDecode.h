#pragma once

#include "check/decode/PacketDecode.h"
#include "check/realaudio/RealAudioCheck.h"

class InputStream;

// Hands every frame of a checked RealAudio file to FFmpeg's decoder for its
// codec, FFmpeg's demuxer reading the file through `stream`. Each frame, or
// interleave block, whose audio the decoder rejects becomes a decode-error
// finding of `file` at its offset and time, and its bytes count as lost
// (JudgeRealAudio). What the decoder says of the bytes after the last whole
// frame is a note: they are no frame of the audio. A decode stopped through
// `progress` comes back cancelled.
DecodeResult DecodeRealAudio(RealAudioFile& file, const InputStream& stream, const DecodeProgress& progress = {});
