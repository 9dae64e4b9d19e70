#pragma once

#include "check/RMFile.h"
#include "check/repair/RepairedFile.h"
#include "check/scan/PacketSearch.h"

#include <string>

// A copy of a file whose header chunks are broken or gone, made from the
// packets found without them and the header chunks of a sound file from
// the same source (`reference`: same producer and settings).
//
// The copy takes from the reference only what describes the encoding: the
// file header, the properties and the media properties of each stream (type
// and its data, mime type, stream name). Its content description is left
// empty: the reference's title and author are another recording's. Counts,
// durations, offsets and the index come from the packets kept, and the copy
// is checked, as every repaired copy is, before it is put at `path`.
//
// Refused, with a reason, where the reference cannot be read, or lacks a
// stream of the packets found.
RepairedFileResult SalvageToFile(const RMFile& damaged, const FoundPackets& found, const std::string& reference,
                                 const std::string& path, const std::string& source, bool overwrite);
