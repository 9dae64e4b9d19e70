#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The forms of the information report: the readers' InfoText writes its
// durations so, and the reports above the readers write theirs the same way.

// The clock form DD:HH:MM:SS.mmm of a duration in milliseconds.
std::string DurationText(std::int32_t milliseconds);
// `text` filled on the left with "0" up to `width` characters.
std::string ZeroPad(const std::string& text, std::size_t width);
