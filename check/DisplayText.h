#pragma once

#include <string>

// Texts from a file are bytes in no declared encoding: real files carry
// Latin-1, Windows-1252 and sometimes UTF-8. A text that is valid UTF-8 as a
// whole is taken as UTF-8, any other as Latin-1, one character per byte.
bool IsValidUtf8(const std::string& bytes);
// The text as UTF-8, by the rule above.
std::string DisplayUtf8(const std::string& bytes);
