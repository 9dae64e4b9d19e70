/*
 * Shows a message dialog and blocks until the user closes it.
 */
#include "gui/MessageBox.h"

#include <wx/msgdlg.h>

void ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption) {
    wxMessageDialog box(parent, text, caption, wxOK | wxICON_NONE | wxCENTRE);
    box.ShowModal();
}
