#pragma once

#include "check/CheckRun.h"

#include <iosfwd>
#include <optional>
#include <string>

// What the checker says about one file, its texts already in UTF-8.
struct FileResult {
    // As given on the command line; a path is bytes too, shown by the same
    // rule as the texts from the file, so that every output stays UTF-8.
    std::string path;
    Verdict verdict = Verdict::Ok;
    std::string message;  // empty for Ok
    std::int64_t offset = -1;
    // The information report, for the endings after which the desktop
    // program offers File Info, when it was asked for.
    std::optional<std::string> info;
};

// Runs the whole check of one file. `diagnostics` receives the header
// position lines.
FileResult CheckFile(const std::string& path, bool wantInfo, std::ostream& diagnostics);
