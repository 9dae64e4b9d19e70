#pragma once

#include <string>

// The program's folder among the user's, by the XDG rules: $`variable`/vornix
// where the variable holds an absolute path, else ~/`underHome`/vornix; ""
// where neither names a home. What the desktop program keeps across
// sessions goes there, and nowhere else.
std::string UserFolder(const char* variable, const char* underHome);
