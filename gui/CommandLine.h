#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What the desktop program's command line asks for, read before any window
// opens, so that --help, --version and a mistyped option are answered on the
// terminal, even where no display can be opened.
struct CommandLine {
    // Set when the program is to end at once with this status: 0 after
    // --help or --version, 2 after a usage error.
    std::optional<int> exitStatus;
    // The files and folders to open, as the bytes the system was given.
    std::vector<std::string> paths;
};

// Reads argv with wxCmdLineParser: the help and the version go to `out`, a
// usage error with the usage to `err`.
CommandLine ReadCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);
