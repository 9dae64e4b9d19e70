#pragma once

#include "check/file/FileCheck.h"

#include <iosfwd>

// Writes the block of one file for a person to read, led by its status
// where the packets were walked:
//
//   song.rm: intact: the packet structure and the index check out
//       header-and-index check: OK
//       deep scan: 34 packets, 0 errors, 0 notes
//   clip.rm: Index Problem.          (--quick: the header-and-index check alone)
//       No Index found.
//       You'll need to rebuild the index.
//
// Message and report lines are indented so that the file lines stand out in
// a long run; `colour` adds terminal colours.
void WriteHumanReport(std::ostream& out, const FileResult& result, bool colour);
