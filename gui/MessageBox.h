#pragma once

#include <wx/string.h>

class wxWindow;

// Every box of the program is modal, has an OK button only and no icon, and
// its answer is of no interest. On GTK a plain wxOK would add an
// information icon, hence wxICON_NONE.
void ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption);
