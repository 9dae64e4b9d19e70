#pragma once

#include "check/file/FileCheck.h"

#include <iosfwd>

// Writes one file as one line of JSON Lines, keys in a fixed order:
// file, verdict, message, offset, and with `withInfo` also info.
void WriteJsonReport(std::ostream& out, const FileResult& result, bool withInfo);
