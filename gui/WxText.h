#pragma once

#include <wx/string.h>

#include <string>

// A wxString for bytes read from a file or built by the checker. A plain
// conversion from char* in a UTF-8 locale would turn a Latin-1 title into an
// empty string, so the bytes go through the checker's own display rule.
wxString FromBytes(const std::string& bytes);
