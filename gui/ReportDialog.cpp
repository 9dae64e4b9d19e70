/*
 * Shows a report in whichever window holds it. ShowReport estimates the height a message box would
 * need and opens a ReportDialog only when that is too much. The dialog copies and saves straight
 * from its read-only text control, so both give the text on show. The path of the checked file is
 * taken once, in the constructor, and only shapes the folder and name that saving proposes.
 */
#include "gui/ReportDialog.h"

#include "gui/MainFrame.h"
#include "gui/MessageBox.h"
#include "gui/WxText.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/ffile.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

ReportDialog::ReportDialog(wxWindow* parent, const wxString& text, const wxString& caption)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    sizer->Add(m_text, 1, wxEXPAND | wxALL, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* copy = new wxButton(this, wxID_COPY, "&Copy");
    auto* save = new wxButton(this, wxID_SAVE, L"&Save\u2026");
    auto* close = new wxButton(this, wxID_OK, "&Close");
    buttons->Add(copy, 0, wxRIGHT, 6);
    buttons->Add(save, 0, wxRIGHT, 6);
    buttons->AddStretchSpacer();
    buttons->Add(close);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(sizer);
    // Close carries wxID_OK, so Escape is pointed at it as well: there is no Cancel button for it
    // to find.
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_OK);

    copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyText(); });
    save->Bind(wxEVT_BUTTON, &ReportDialog::OnSave, this);

    // The top-level window above `parent` is asked, so a report opened from a panel inside the
    // main frame finds the path too. Over any other window m_about stays empty.
    if (const auto* frame = wxDynamicCast(wxGetTopLevelParent(parent), MainFrame)) m_about = frame->CheckedPath();

    // Two thirds of the screen high at most; the text scrolls inside.
    const wxRect screen = wxDisplay(parent).GetClientArea();
    SetSize(std::min(560, screen.width), std::min(screen.height * 2 / 3, 700));
    SetMinSize(wxSize(300, 200));
    CentreOnParent();
    close->SetFocus();
}

bool ReportDialog::CopyText() {
    wxClipboardLocker lock;
    if (!lock) return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    return wxTheClipboard->SetData(new wxTextDataObject(m_text->GetValue()));
}

bool ReportDialog::SaveText(const wxString& path) {
    wxFFile file(path, "wb");
    if (!file.IsOpened()) return false;
    // The buffer may point into the string, which must outlive it.
    const wxString text = m_text->GetValue();
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // Closing flushes what is still buffered, so a full disk may show only there; its result
    // counts as much as that of the write.
    return file.Write(utf8.data(), utf8.length()) == utf8.length() && file.Close();
}

wxString ReportDialog::ProposedFolder() const {
    return m_about.empty() ? wxString() : wxFileName(FromBytes(m_about)).GetPath();
}

wxString ReportDialog::ProposedName() const {
    // The caption is cut at its first dot, so "File Info." over "clip.rm" gives "clip - File
    // Info.txt".
    const wxString report = GetTitle().BeforeFirst('.');
    return m_about.empty() ? report + ".txt" : wxFileName(FromBytes(m_about)).GetName() + " - " + report + ".txt";
}

void ReportDialog::OnSave(wxCommandEvent&) {
    wxFileDialog chooser(this, "Save the report", ProposedFolder(), ProposedName(),
                         "Text files (*.txt)|*.txt|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return;
    if (!SaveText(chooser.GetPath())) ShowMessageBox(this, "The report could not be saved.", "Save");
}

bool TooTallForMessageBox(const wxWindow* window, const wxString& text) {
    // Without a window, or with one that is on no display, the first display is measured.
    const int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    const int screen = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea().height;
    const int lineHeight = window ? window->GetCharHeight() : 17;
    const int lines = static_cast<int>(text.Freq('\n')) + 1;
    // Lines as GTK's message box sets them, with room for its title,
    // margins and button.
    const int boxHeight = lines * (lineHeight + 3) + 150;
    // With a character height of 17 and a screen of 768, 30 lines need 30 * 20 + 150 = 750 and
    // fit; 31 need 770 and do not.
    return boxHeight > std::max(screen, 768);
}

void ShowReport(wxWindow* parent, const wxString& text, const wxString& caption) {
    if (!TooTallForMessageBox(parent, text)) {
        ShowMessageBox(parent, text, caption);
        return;
    }
    ReportDialog dialog(parent, text, caption);
    dialog.ShowModal();
}
