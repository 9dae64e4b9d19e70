#include "cli/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool ColourWanted(int fd) {
    // NO_COLOR set to an empty string does not count as set.
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && noColour[0] != '\0') return false;
    return IsTerminal(fd);
}

std::size_t TerminalColumns(int fd, std::size_t fallback) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return fallback;
}
