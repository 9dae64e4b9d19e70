#pragma once

#include "check/header/RMFile.h"
#include "check/scan/FindingList.h"
#include "check/scan/PacketScan.h"
#include "check/scan/ScanWindow.h"

// Follows the index chain from the offset the properties header gives, reads
// every record of every index chunk as it stands, and holds each against the
// packets the scan found; then holds every keyframe against the index of its
// stream.
void CheckIndexAgainstPackets(const RMFile& checker, const AnnouncedStreams& streams, ScanWindow& window,
                              PacketScan& scan, FindingList& findings);
