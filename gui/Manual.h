#pragma once

#include <wx/string.h>

class wxHyperlinkCtrl;
class wxWindow;

// Where the user manual is: as the package installs it, else in the source
// tree the program was built from; "" where neither is there.
wxString ManualPath();

// A "User manual" link that opens the manual at `section` (an id of its
// headings) in the browser; nullptr where there is no manual to open.
wxHyperlinkCtrl* MakeManualLink(wxWindow* parent, const char* section);
