#pragma once

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

// A report too tall for a message box, in a resizable dialog with a
// scrollable text, a Copy button that puts the text on the clipboard and a
// Save button that writes it to a file.
class ReportDialog : public wxDialog {
public:
    ReportDialog(wxWindow* parent, const wxString& text, const wxString& caption);

    wxTextCtrl* GetText() const { return m_text; }
    // Puts the whole text on the clipboard; false when it cannot be opened.
    bool CopyText();
    // Writes the text as UTF-8 to `path`; false on failure.
    bool SaveText(const wxString& path);
    // Where Save proposes to write the text: beside the file the report is
    // about, named after it and the report ("clip - File Info.txt"). A
    // report over the main frame is about the file checked there; one about
    // no file is proposed by its caption alone.
    wxString ProposedFolder() const;
    wxString ProposedName() const;

private:
    void OnSave(wxCommandEvent& event);

    wxTextCtrl* m_text = nullptr;
    // The path of the file the report is about, as the system takes it.
    std::string m_about;
};

// Whether a text of this many lines would make a message box taller than the
// screen `window` is on. Screens smaller than 768 pixels count as 768 high, so
// that the report of an ordinary file, with up to three streams, keeps its
// message box everywhere.
bool TooTallForMessageBox(const wxWindow* window, const wxString& text);

// Shows `text` in a message box, or in a ReportDialog when it is too tall.
void ShowReport(wxWindow* parent, const wxString& text, const wxString& caption);
