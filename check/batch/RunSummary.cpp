#include "check/batch/RunSummary.h"

#include <cstdio>

std::string ByteCount(std::uint64_t bytes) {
    static constexpr const char* Units[] = {"bytes", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(Units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes), Units[0]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
    return text;
}

std::string SummaryLine(const BatchTotals& totals) {
    const double seconds = totals.elapsed.count();
    char rates[96];
    if (seconds > 0)
        std::snprintf(rates, sizeof rates, " in %.2f s (%.1f files/s, %s/s)", seconds,
                      static_cast<double>(totals.files) / seconds,
                      ByteCount(static_cast<std::uint64_t>(static_cast<double>(totals.bytes) / seconds)).c_str());
    else
        rates[0] = '\0';
    std::string line =
        std::to_string(totals.files) + (totals.files == 1 ? " file, " : " files, ") + ByteCount(totals.bytes) + rates;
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
