#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Every size, share and time the program puts in words, in one place, so
// that the reports, the command line and the desktop program say them alike.

// The clock form DD:HH:MM:SS.mmm of a duration in milliseconds: the
// information report's, and every report's time of a recording.
std::string DurationText(std::int32_t milliseconds);
// `text` filled on the left with "0" up to `width` characters.
std::string ZeroPad(const std::string& text, std::size_t width);

// "1 byte", "7 bytes": an exact count, as findings give it.
std::string Bytes(std::uint64_t count);
// "1 byte", "900 bytes", "1.5 MiB": in units of 1024 bytes, the words every
// report and the desktop program give a size in.
std::string ByteCount(std::uint64_t bytes);

// A share (0 to 1) as every report and the desktop program give it:
// "12.5%", "less than 0.1%".
std::string ShareText(double share);

// "348 ms", "1.2 s", "2 min 3 s", "1 h 2 min": a length of time in the
// desktop program's sentences.
std::string DurationWords(std::uint64_t milliseconds);
// "0:12", "1:02:03": seconds still to go, as a progress line tells them.
std::string ClockText(double seconds);
