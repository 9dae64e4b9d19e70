#pragma once

#include <wx/string.h>

// The folders the program's own dialogs were last pointed at, kept across
// sessions in $XDG_CONFIG_HOME/vornix/folders.conf (else
// ~/.config/vornix/folders.conf), so that "Check a folder…", the repaired
// copies of the collection and its exported reports start where the user
// was last. (File > Open keeps its empty default folder.) Each call reads or
// writes the file itself: no configuration object is shared by the program.
enum class FolderUse { CheckFolder, RepairCopies, ExportReport };

// The folder last used for `use`, or "" (the dialog's own default) where
// none was kept or it is gone since.
wxString RememberedFolder(FolderUse use);
// Keeps `folder` for `use`; a file that cannot be written is done without.
void RememberFolder(FolderUse use, const wxString& folder);
// Where the folders are kept; "" where neither variable names a home.
wxString RememberedFoldersPath();
