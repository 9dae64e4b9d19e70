#pragma once

#include "check/header/RMFile.h"
#include "check/scan/FindingList.h"
#include "check/scan/PacketScan.h"
#include "check/scan/ScanWindow.h"

// Follows the index chain from the offset the properties header gives, reads
// every record of every index chunk as it stands, and holds each against the
// packets the scan found; then holds every keyframe against the index of its
// stream. `progress`, where given, is asked every so many records whether to
// go on (with the file's length as done: the packets are all read); false
// where it said no, and the findings are then not whole.
bool CheckIndexAgainstPackets(const RMFile& checker, const AnnouncedStreams& streams, ScanWindow& window,
                              PacketScan& scan, FindingList& findings, const ScanProgress& progress = {});
