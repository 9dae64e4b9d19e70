/*
 * Turns durations, sizes and shares into text. The functions keep no state; each picks a unit or
 * form from the size of its argument and formats the number for it. DurationText builds on
 * ZeroPad, and ByteCount leaves counts below 1024 to Bytes.
 */
#include "model/Words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

std::string ZeroPad(const std::string& text, std::size_t width) {
    // A text already wide enough comes back whole and is never cut.
    if (text.size() >= width) return text;
    return std::string(width - text.size(), '0') + text;
}

std::string DurationText(std::int32_t milliseconds) {
    // Integer division truncates toward zero and remainders keep the sign of
    // the number divided, so a negative duration keeps a minus in each part.
    const std::int32_t seconds = milliseconds / 1000;
    const std::int32_t minutes = seconds / 60;
    const std::int32_t hours = minutes / 60;
    const std::int32_t days = hours / 24;
    // Each part is the remainder within the next larger unit, while days take whatever is left.
    // 90061001 ms is 90061 s, 1501 min, 25 h and 1 day, which gives "01:01:01:01.001".
    return ZeroPad(std::to_string(days), 2) + ":" + ZeroPad(std::to_string(hours % 24), 2) + ":" +
           ZeroPad(std::to_string(minutes % 60), 2) + ":" + ZeroPad(std::to_string(seconds % 60), 2) + "." +
           ZeroPad(std::to_string(milliseconds % 1000), 3);
}

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string ByteCount(std::uint64_t bytes) {
    if (bytes < 1024) return Bytes(bytes);
    static constexpr const char* Units[] = {"KiB", "MiB", "GiB", "TiB"};
    // This first division already yields KiB, which is why unit 0 is "KiB". 1572864 bytes become
    // 1536, then 1.5 after one turn of the loop: "1.5 MiB".
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The second condition stops at the last unit, so 2048 TiB stays "2048.0 TiB" and the index
    // stays inside Units.
    while (value >= 1024 && unit + 1 < std::size(Units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
    return text;
}

std::string ShareText(double share) {
    // A sliver of damage must not read as none, nor nearly all as all.
    if (share > 0 && share < 0.001) return "less than 0.1%";
    // Exactly 1 passes by this line and prints "100.0%", as exactly 0 prints "0.0%".
    if (share < 1 && share > 0.999) return "more than 99.9%";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", share * 100);
    return text;
}

std::string DurationWords(std::uint64_t ms) {
    char text[48];
    // Below a second, tenths of a second would round a short loss to "0.0 s".
    if (ms < 1000) return std::to_string(ms) + " ms";
    // Only this form rounds; from a minute on, integer division drops the remainder. 1234 ms gives
    // "1.2 s", 123000 ms "2 min 3 s", and 3725000 ms "1 h 2 min" without its last 5 s.
    if (ms < 60000)
        std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000);
    else if (ms < 3600000)
        std::snprintf(text, sizeof text, "%llu min %llu s", static_cast<unsigned long long>(ms / 60000),
                      static_cast<unsigned long long>(ms / 1000 % 60));
    else
        std::snprintf(text, sizeof text, "%llu h %llu min", static_cast<unsigned long long>(ms / 3600000),
                      static_cast<unsigned long long>(ms / 60000 % 60));
    return text;
}

std::string ClockText(double seconds) {
    // Rounding up keeps the clock from showing 0:00 while time remains: 11.2 becomes "0:12".
    // Negative input counts as 0, and so does NaN, because std::max returns its first argument
    // when the comparison is false.
    const auto whole = static_cast<std::uint64_t>(std::ceil(std::max(0.0, seconds)));
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    return text;
}
