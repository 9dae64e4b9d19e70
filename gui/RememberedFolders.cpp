/*
 * Keeps one folder per use in a small configuration file. Reading and writing take the path from
 * RememberedFoldersPath and the key from KeyOf, so what one call stores a later one finds.
 * Failures stay quiet: a read falls back to "" and a write is dropped.
 */
#include "gui/RememberedFolders.h"

#include "gui/UserFolders.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace {

const char* KeyOf(FolderUse use) {
    switch (use) {
        case FolderUse::CheckFolder: return "/Folders/CheckFolder";
        case FolderUse::RepairCopies: return "/Folders/RepairCopies";
        case FolderUse::ExportReport: return "/Folders/ExportReport";
    }
    return "/Folders/Other";
}

}  // namespace

wxString RememberedFoldersPath() {
    const std::string folder = UserFolder("XDG_CONFIG_HOME", ".config");
    return folder.empty() ? wxString() : wxString::FromUTF8(folder + "/folders.conf");
}

wxString RememberedFolder(FolderUse use) {
    const wxString path = RememberedFoldersPath();
    if (path.empty() || !wxFileName::FileExists(path)) return "";
    wxLogNull quiet;  // a damaged file is no reason to bother the user
    wxFileConfig config("vornix", "", path, "", wxCONFIG_USE_LOCAL_FILE);
    const wxString folder = config.Read(KeyOf(use), "");
    // The entry of a vanished folder is left in the file, so it counts again once the folder is
    // back.
    return !folder.empty() && wxFileName::DirExists(folder) ? folder : wxString();
}

void RememberFolder(FolderUse use, const wxString& folder) {
    const wxString path = RememberedFoldersPath();
    if (path.empty() || folder.empty()) return;
    wxLogNull quiet;
    // The directory may not exist yet; wxPATH_MKDIR_FULL makes missing parents too and succeeds
    // where it is already there.
    if (!wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) return;
    wxFileConfig config("vornix", "", path, "", wxCONFIG_USE_LOCAL_FILE);
    config.Write(KeyOf(use), folder);
    config.Flush();
}
