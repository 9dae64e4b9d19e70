#pragma once

#include "check/realaudio/RealAudioCheck.h"
#include "check/repair/RepairedFile.h"
#include "model/Work.h"

#include <string>

class InputStream;

// Writes a mended copy of a checked RealAudio file to `place`, never over
// `source` under any name, and over an existing file only when `overwrite`:
// its header as it is but for the data size and the audio byte count, which
// announce the whole frames (or interleave blocks) there are, then those
// frames. A file cut short loses the part of a frame its end cut through; a
// whole file keeps the bytes after its last frame too. The copy is checked
// before it is put in place, and must check intact but for the frames whose
// bytes are fill. `stop`, once set, ends the work with nothing left behind.
RepairedFileResult MendRealAudio(const RealAudioFile& file, const InputStream& stream, const CopyPlace& place,
                                 const std::string& source, bool overwrite, const StopFlag* stop = nullptr);

// A copy of a RealAudio file whose header is broken, made with the header
// of `reference`, a sound RealAudio file of the same codec and flavor: that
// header without the reference's texts (the file's own where they could be
// read), its sizes those of the file's whole frames, then those frames,
// from where the file's own header puts them or, where that cannot be told,
// where the reference's does. The copy must check intact and, where
// FFmpeg's decoders can be had, its frames must decode: a reference of
// another codec makes a copy of noise, which is refused.
RepairedFileResult SalvageRealAudio(const RealAudioFile& file, const InputStream& stream, const std::string& reference,
                                    const CopyPlace& place, const std::string& source, bool overwrite,
                                    const StopFlag* stop = nullptr);

// "<stem>.repaired.ra" beside `source`.
std::string MendedPathBeside(const std::string& source);
