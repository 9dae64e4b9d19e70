#pragma once

#include "check/batch/BatchRunner.h"
#include "model/Words.h"

#include <string>

// "12 files, 3.4 MB in 0.52 s (23.1 files/s, 6.5 MB/s): 8 ok, 2 data-problem, 1 unreadable"
// with ", 3 from the state file" and ", 2 repaired copies" where there are
// any, and "cancelled" where the run was.
std::string SummaryLine(const BatchTotals& totals);

// "[3/40 files, 1.2 MB of 5.0 MB, 0:12 left]": how far a run has come, for
// a progress line, with `done` files of `bytesDone` bytes reported after
// `elapsedSeconds`. While files are still being found, the totals are those
// found so far ("40+ files", "5.0+ MB") and no time is foretold; where the
// sizes were not asked ahead (BatchProgress::foundBytes is 0) only the bytes
// done are told. The time left is the bytes left at the rate so far (files
// where there were no bytes), as M:SS or H:MM:SS.
std::string ProgressText(std::size_t done, std::uint64_t bytesDone, const BatchProgress& progress,
                         double elapsedSeconds);
