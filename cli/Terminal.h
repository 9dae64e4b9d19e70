#pragma once

#include <cstddef>

// Whether the stream with this descriptor is shown on a terminal.
bool IsTerminal(int fd);
// Whether text on this descriptor may be coloured: a terminal, and the user
// has not opted out through NO_COLOR (https://no-color.org).
bool ColourWanted(int fd);
// Columns of the terminal behind `fd`, or `fallback` when unknown.
std::size_t TerminalColumns(int fd, std::size_t fallback);
