#pragma once

#include "check/repair/OutputPlace.h"
#include "check/batch/ReportFile.h"
#include "check/batch/StateStore.h"
#include "cli/Options.h"

#include <memory>
#include <vector>

// The files a run over many files writes besides standard output, opened
// before any file is checked.
struct Destinations {
    std::unique_ptr<ReportFile> html;
    // --html -: the page goes to standard output, which carries nothing else.
    bool htmlToStandardOutput = false;
    std::unique_ptr<StateStore> state;
    // Their files (the report's temporary file and the one it replaces, the
    // state and its companions), to be told among the files to check.
    std::vector<FileIdentity> files;
};

// Opens the report and the state and makes the folder of repaired copies.
// A report or a state aimed at anything but a regular file or a new name,
// at a file given to check, or under a RealMedia name into a folder the
// run walks is refused before anything is written: the usage error is
// written, and the answer is false.
bool OpenDestinations(const Options& options, Destinations& destinations);
