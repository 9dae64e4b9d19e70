#include "gui/ToolsPanel.h"

#include "gui/FixingPage.h"
#include "gui/MessageBox.h"
#include "gui/Resources.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

// clang-format off
wxBEGIN_EVENT_TABLE(ToolsPanel, wxPanel)
    EVT_SIZE(ToolsPanel::OnSize)
    EVT_NOTEBOOK_PAGE_CHANGING(ToolsPanel::ID_NOTEBOOK, ToolsPanel::OnPageChanging)
    EVT_NOTEBOOK_PAGE_CHANGED(ToolsPanel::ID_NOTEBOOK, ToolsPanel::OnIgnore)
    EVT_RADIOBOX(ToolsPanel::ID_RADIOBOX, ToolsPanel::OnRadioBox)
    EVT_BUTTON(ToolsPanel::ID_BUTTON, ToolsPanel::OnButton)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    const char* const kTabImages[] = {"Tools", "Fixing"};
    const int kTabImageSize = 16;

    wxPanel* NewPage(wxNotebook * notebook) {
        return new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    }

}  // namespace

ToolsPanel::ToolsPanel(wxFrame* parent, int x, int y, int width, int height, BitmapLoader loadBitmap)
    : wxPanel(parent, wxID_ANY, wxPoint(x, y), wxSize(width, height), wxTAB_TRAVERSAL | wxNO_BORDER),
      m_choice("Check") {
    if (!loadBitmap) loadBitmap = LoadResourceBitmap;

    // The log target comes first so that whatever goes wrong below shows up
    // in the panel.
    m_text = new wxTextCtrl(this, wxID_ANY,
                            "This window will show some details about the internal processing.\n"
                            "Feel free to ignore.\n",
                            wxPoint(0, 250), wxSize(100, 50), wxTE_MULTILINE | wxTE_READONLY);
    // Wheat as wx named it for years; wx 3.2's colour table has a warmer
    // X11 wheat, so the value is spelled out.
    m_text->SetBackgroundColour(wxColour(216, 216, 191));
    m_logTargetOld = wxLog::SetActiveTarget(new wxLogTextCtrl(m_text));

    m_notebook = new wxNotebook(this, ID_NOTEBOOK);

    // The notebook shows the list but does not own it: the destructor
    // deletes it.
    auto* images = new wxImageList(kTabImageSize, kTabImageSize, false, 2);
    for (int page = 0; page < 2; ++page) {
        const wxBitmap bitmap = loadBitmap(kTabImages[page]);
        if (!bitmap.IsOk() || images->Add(bitmap) == -1)
            wxLogWarning("Couldn't load the image '%s' for the notebook page %d.", kTabImages[page], page);
    }
    m_notebook->SetImageList(images);

    wxPanel* tools = NewPage(m_notebook);
    const wxString choices[] = {"Check", "Rebuild Index"};
    m_radio = new wxRadioBox(tools, ID_RADIOBOX, "Options", wxPoint(10, 10), wxDefaultSize, WXSIZEOF(choices), choices,
                             1, wxRA_SPECIFY_COLS);
    m_radio->SetToolTip("Ever seen a radiobox?");
    m_ok = new wxButton(tools, ID_BUTTON, "&Ok", wxPoint(180, 30), wxSize(60, 30));
    m_notebook->AddPage(tools, "Tools", true, 0);

    m_fixingPage = NewPage(m_notebook);
    m_notebook->AddPage(m_fixingPage, "Fixing", false, 1);
}

FixingPage* ToolsPanel::FixingContent() {
    if (!m_fixing) {
        m_fixing = new FixingPage(m_fixingPage);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_fixing, 1, wxEXPAND);
        m_fixingPage->SetSizer(sizer);
        m_fixingPage->Layout();
        m_fixing->EnableControls(IsEnabled());
    }
    return m_fixing;
}

void ToolsPanel::ShowFixingPage() {
    m_turningPage = true;
    m_notebook->SetSelection(1);
    m_turningPage = false;
}

void ToolsPanel::DoEnable(bool enable) {
    // Not the base class's, which would grey the notebook and every page.
    m_radio->Enable(enable);
    m_ok->Enable(enable);
    if (m_fixing) m_fixing->EnableControls(enable);
}

void ToolsPanel::OnPageChanging(wxNotebookEvent& event) {
    // The tabs stay where the program put them, as they did when the whole
    // notebook was greyed.
    if (!IsEnabled() && !m_turningPage) event.Veto();
}

ToolsPanel::~ToolsPanel() {
    delete wxLog::SetActiveTarget(m_logTargetOld);
    // The notebook lives on until the base class destroys the children, so
    // it lets go of the list before the list goes.
    wxImageList* images = m_notebook->GetImageList();
    m_notebook->SetImageList(nullptr);
    delete images;
}

void ToolsPanel::OnSize(wxSizeEvent&) {
    // Not skipped: the panel's own layout would undo these positions.
    const wxSize client = GetClientSize();
    const int w = client.x;
    const int h = client.y;
    // A window manager may send a first size event for a client area of a
    // few pixels, before the frame has its real size; the split cannot be
    // made there, and GTK complains of every negative size, so the children
    // keep their places until a size arrives that holds them.
    if (w - 4 <= 0 || h / 3 - 4 <= 0) return;
    if (m_notebook) m_notebook->SetSize(2, 2, w - 4, (2 * h) / 3 - 4);
    if (m_text) m_text->SetSize(2, (2 * h) / 3 + 2, w - 4, h / 3 - 4);
}

void ToolsPanel::OnIgnore(wxNotebookEvent&) {}

void ToolsPanel::OnRadioBox(wxCommandEvent& event) { m_choice = event.GetString(); }

void ToolsPanel::OnButton(wxCommandEvent&) {
    if (m_choice == "Check")
        ShowMessageBox(this, "You selected Check", "Nice one!");
    else if (m_choice == "Rebuild Index")
        ShowMessageBox(this, "You wanna rebuild some indexes, huh?", "Okies");
    else
        ShowMessageBox(this, "You should probably select an option", "DumbAss");
}
