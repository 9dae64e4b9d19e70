#include "gui/OpenFilters.h"

#include <wx/filedlg.h>

// GTK matches patterns case-sensitively, so each letter is a class.
const char* const RealMediaFilters =
    "RealMedia and RealAudio files (*.rm, *.rmvb, *.ra)|*.[rR][mM];*.[rR][mM][vV][bB];*.[rR][aA]|All files|*";

void OfferRealMediaFilters(wxFileDialog& dialog) {
    const wxString wildcard = dialog.GetWildcard();
    // The toolkit's chooser takes the filters; the dialog's own record of its
    // wildcard stays what it was made with.
    dialog.SetWildcard(RealMediaFilters);
    dialog.wxFileDialogBase::SetWildcard(wildcard);
}
