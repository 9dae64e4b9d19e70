#pragma once

#include "check/batch/BatchRunner.h"

#include <string>

// "12 files, 3.4 MB in 0.52 s (23.1 files/s, 6.5 MB/s): 8 ok, 2 data-problem, 1 unreadable"
// with ", 3 from the state file" and ", 2 repaired copies" where there are
// any, and "cancelled" where the run was.
std::string SummaryLine(const BatchTotals& totals);

// "1.5 MB", in units of 1000 bytes.
std::string ByteCount(std::uint64_t bytes);
