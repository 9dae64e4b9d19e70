#pragma once

#include "check/header/RMFile.h"
#include "check/repair/RepairedFile.h"
#include "check/scan/PacketSearch.h"
#include "check/scan/SurvivingHeaders.h"
#include "model/Work.h"

#include <optional>
#include <string>

// A copy of a file whose header walk failed, made from the packets found
// without it.
//
// Each stream found needs its media properties: the file's own where they
// survive (a garbled size mended from their fields), else those of the
// `reference`, a sound file of the same source (same producer and
// settings). The content description is the file's own where it survives,
// else empty: the reference's title and author are another recording's. The
// properties are written anew from the media properties and the packets;
// counts, durations, offsets and the index come from the packets kept. FFmpeg's
// decoders, where they load, go over the packets with these headers, and the
// copy is checked, as every repaired copy is, before it is put at `path`.
//
// Refused, with a reason, where a stream found has no media properties in
// the file or the reference, the reference cannot be read, or the decoders
// reject the packets with the headers given. Once `stop` (when given) is
// set, the work ends as soon as it can and leaves nothing behind, as
// RepairToFile's does.
RepairedFileResult SalvageToFile(const RMFile& damaged, const FoundPackets& found, const SurvivingHeaders& survived,
                                 const std::optional<std::string>& reference, const std::string& path,
                                 const std::string& source, bool overwrite, const StopFlag* stop = nullptr);
