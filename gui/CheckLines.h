#pragma once

#include "check/header/CheckRun.h"

#include <string>

// The lines that name the file of a check and say how it ended, for the
// check log, the status bar and the window title. Paths are bytes and go
// through the same display rule as texts from a file.

// "Checking /path/to/file.rm".
std::string CheckStartLine(const std::string& path);
// One line for any ending: "file.rm: OK", "file.rm: Index Problem. No Index
// found. You'll need to rebuild the index. (at offset 1234)", "file.rm:
// cannot be opened: No such file or directory".
std::string VerdictLine(const std::string& path, const CheckOutcome& outcome);
// The message for a file whose reads the system refused after it was opened.
std::string ReadRefusedMessage(const CheckOutcome& outcome);
// The last part of a path, as shown in titles and tables.
std::string ShownName(const std::string& path);
// "Vornix TestApp - file.rm".
std::string TitleNaming(const std::string& programTitle, const std::string& path);
