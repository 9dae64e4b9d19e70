#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/string.h>

class FixingPage;
class wxBitmap;
class wxCommandEvent;
class wxFrame;
class wxLog;

class wxRadioBox;
class wxSizeEvent;
class wxTextCtrl;

// The main frame's content: a notebook with the "Tools" and "Fixing" pages
// above a log text control that receives everything logged while the panel
// exists.
class ToolsPanel : public wxPanel {
public:
    enum {
        ID_NOTEBOOK = 1000,
        ID_RADIOBOX = 101,
        ID_BUTTON = 102,
    };

    // Loads a tab picture by name; an invalid bitmap means it is missing.
    using BitmapLoader = wxBitmap (*)(const wxString& name);

    ToolsPanel(wxFrame* parent, int x, int y, int width, int height, BitmapLoader loadBitmap = nullptr);
    ~ToolsPanel() override;

    wxNotebook* GetNotebook() const { return m_notebook; }
    wxTextCtrl* GetLogText() const { return m_text; }
    wxRadioBox* GetRadioBox() const { return m_radio; }
    // The "Fixing" page's content, made on first use: until a file has been
    // checked the page stays empty. GetFixing answers null until then.
    FixingPage* FixingContent();
    FixingPage* GetFixing() const { return m_fixing; }
    void ShowFixingPage();

protected:
    // A disabled panel greys its controls, not the windows that are read:
    // GTK greys everything inside a disabled window, and a greyed page
    // neither scrolls nor lets its lists and logs be scrolled.
    void DoEnable(bool enable) override;

private:
    void OnSize(wxSizeEvent& event);
    void OnIgnore(wxNotebookEvent& event);
    void OnPageChanging(wxNotebookEvent& event);
    void OnRadioBox(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);

    wxNotebook* m_notebook = nullptr;
    wxTextCtrl* m_text = nullptr;
    wxRadioBox* m_radio = nullptr;
    wxWindow* m_ok = nullptr;
    wxLog* m_logTargetOld = nullptr;
    wxString m_choice;
    wxPanel* m_fixingPage = nullptr;
    FixingPage* m_fixing = nullptr;
    // The program itself turns the pages while the panel is disabled.
    bool m_turningPage = false;

    wxDECLARE_EVENT_TABLE();
};
