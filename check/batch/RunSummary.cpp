/*
 * Turns a run's counters into the two lines a user reads: the totals at its end and the progress
 * on the way. Both functions work from their arguments alone and keep no state between calls.
 * Parts with nothing to tell, such as a rate without elapsed time, are left out.
 */
#include "check/batch/RunSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string SummaryLine(const BatchTotals& totals) {
    const double seconds = totals.elapsed.count();
    char rates[96];
    // No time elapsed means no rate: the division is avoided and an empty text takes its place.
    if (seconds > 0)
        std::snprintf(rates, sizeof rates, " in %.2f s (%.1f files/s, %s/s)", seconds,
                      static_cast<double>(totals.files) / seconds,
                      ByteCount(static_cast<std::uint64_t>(static_cast<double>(totals.bytes) / seconds)).c_str());
    else
        rates[0] = '\0';
    std::string line =
        std::to_string(totals.files) + (totals.files == 1 ? " file, " : " files, ") + ByteCount(totals.bytes) + rates;
    // The first status follows a colon and later ones a comma; with no statuses there is no colon
    // either.
    const char* separator = ": ";
    for (const auto& [status, count] : totals.perStatus) {
        line += separator + std::to_string(count) + " " + status;
        separator = ", ";
    }
    if (totals.reused > 0) line += ", " + std::to_string(totals.reused) + " from the state file";
    if (totals.repaired > 0)
        line += ", " + std::to_string(totals.repaired) + (totals.repaired == 1 ? " repaired copy" : " repaired copies");
    if (totals.cancelled) line += "; cancelled";
    return line;
}

std::string ProgressText(std::size_t done, std::uint64_t bytesDone, const BatchProgress& progress,
                         double elapsedSeconds) {
    // `done` can be ahead of `found`; taking the larger avoids "3/0" and keeps the unsigned `total
    // - done` below from wrapping. The bytes get the same treatment.
    const std::size_t total = std::max(progress.found, done);
    const char* more = progress.inputDone ? "" : "+";
    std::string text =
        "[" + std::to_string(done) + "/" + std::to_string(total) + more + " files, " + ByteCount(bytesDone);
    const bool sized = progress.foundBytes > 0;
    const std::uint64_t totalBytes = std::max(progress.foundBytes, bytesDone);
    if (sized) {
        std::string all = ByteCount(totalBytes);
        // "5.0+ MB": the mark of a total still growing goes with the number.
        if (!progress.inputDone) all.insert(all.find(' '), more);
        text += " of " + all;
    }
    // Bytes set the rate where there are some: 1 MB of 4 MB done in 30 s leaves 30 * 3 / 1 = 90 s.
    // With no bytes done, files stand in: 2 of 10 in 4 s leaves 4 * 8 / 2 = 16 s.
    if (progress.inputDone && sized && elapsedSeconds > 0) {
        double left = 0;
        if (bytesDone > 0)
            left = elapsedSeconds * static_cast<double>(totalBytes - bytesDone) / static_cast<double>(bytesDone);
        else if (done > 0)
            left = elapsedSeconds * static_cast<double>(total - done) / static_cast<double>(done);
        // Before anything is done there is no rate, and `left` is still 0, which would read as
        // finished.
        if (bytesDone > 0 || done > 0) text += ", " + ClockText(left) + " left";
    }
    return text + "]";
}
