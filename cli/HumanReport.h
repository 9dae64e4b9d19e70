#pragma once

#include "check/file/FileCheck.h"

#include <iosfwd>

// Writes the block of one file for a person to read:
//
//   song.rm: OK
//   clip.rm: Index Problem.
//       No Index found.
//       You'll need to rebuild the index.
//
// Message and report lines are indented so that the file lines stand out in
// a long run; `colour` adds terminal colours.
void WriteHumanReport(std::ostream& out, const FileResult& result, bool colour);
