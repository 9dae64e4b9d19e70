#include "gui/SalvageBar.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

SalvageBar::SalvageBar(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    Hide();
    // The colours of a tooltip: a note apart from the window's own controls,
    // readable in light and dark themes alike.
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_text = new wxStaticText(this, wxID_ANY, "");
    m_text->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    m_button = new wxButton(this, wxID_ANY, L"Save repaired copy\u2026");
    m_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_save) m_save();
    });
    sizer->Add(m_text, 1, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    sizer->Add(m_button, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 6);
    SetSizer(sizer);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Wrap();
        event.Skip();
    });
}

void SalvageBar::Offer(const wxString& words, bool canSave) {
    m_words = words;
    m_text->SetToolTip(words);
    m_button->Enable(canSave);
    Show();
    Wrap();
    GetParent()->Layout();
}

void SalvageBar::Withdraw() {
    if (!IsShown()) return;
    Hide();
    GetParent()->Layout();
}

void SalvageBar::Wrap() {
    // The words take the width the button leaves, on as many lines as they
    // need: the strip grows downwards rather than cutting them off.
    const int width = std::max(120, GetClientSize().x - m_button->GetBestSize().x - 24);
    m_text->SetLabel(m_words);
    m_text->Wrap(width);
    const int height = GetSizer()->CalcMin().y;
    if (height != GetMinSize().y) {
        SetMinSize(wxSize(-1, height));
        GetParent()->Layout();
    }
}
