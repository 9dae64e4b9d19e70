/*
 * Looks for the manual on disk and builds the link to it, so a link is made only when a file was
 * found.
 */
#include "gui/Manual.h"

#include <wx/filename.h>
#include <wx/hyperlink.h>

wxString ManualPath() {
    for (const char* path : {VORNIX_MANUAL_INSTALLED, VORNIX_MANUAL_SOURCE})
        if (wxFileName::FileExists(wxString::FromUTF8(path))) return wxString::FromUTF8(path);
    return "";
}

wxHyperlinkCtrl* MakeManualLink(wxWindow* parent, const char* section) {
    const wxString path = ManualPath();
    if (path.empty()) return nullptr;
    // The fragment is joined on after the conversion: inside a file name "#" is an ordinary
    // character.
    const wxString url = wxFileName::FileNameToURL(wxFileName(path)) + "#" + section;
    auto* link = new wxHyperlinkCtrl(parent, wxID_ANY, "User manual", url);
    link->SetToolTip("Open the user manual in the browser.");
    return link;
}
