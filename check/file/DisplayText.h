#pragma once

#include <string>

// Texts from a file are bytes in no declared encoding: real files carry
// Latin-1, Windows-1252 and sometimes UTF-8. A text that is valid UTF-8 as a
// whole is taken as UTF-8, any other as Latin-1, one character per byte.
bool IsValidUtf8(const std::string& bytes);
// The text as UTF-8, by the rule above.
std::string DisplayUtf8(const std::string& bytes);
// The UTF-8 text with every control character (C0, DEL and C1, and the
// characters that reorder text or break lines: bidirectional controls, the
// line and paragraph separators) shown as '?', as `ls` shows names on a terminal: a name or title written for a
// person can then neither drive the terminal with escape sequences nor start
// a line of its own.
std::string WithoutControls(const std::string& utf8);
// Texts from a file as a terminal or a text report may show them: as UTF-8
// by the rule above, without control characters.
std::string DisplaySafely(const std::string& bytes);
