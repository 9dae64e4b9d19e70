/*
 * Lays out words and up to three buttons in a strip that its parent's layout opens and closes.
 * Each Offer sets the words and every button anew, so nothing of an earlier offer lingers, while
 * Withdraw only hides the strip. Wrap fits the words to the width, after an offer and at each size
 * event.
 */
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
    m_decodeButton = new wxButton(this, wxID_ANY, "Decode every frame");
    m_decodeButton->SetToolTip(
        "Hand every frame to FFmpeg's decoder: finds audio whose bytes were damaged although the file is whole.");
    m_button = new wxButton(this, wxID_ANY, L"Save repaired copy\u2026");
    m_cancelButton = new wxButton(this, wxID_ANY, "Cancel");
    // The handlers keep the address of the member, not its content, so an action set after
    // construction is the one called. An empty one is skipped, as calling it would throw.
    const auto call = [](const std::function<void()>* action) {
        return [action](wxCommandEvent&) {
            if (*action) (*action)();
        };
    };
    m_decodeButton->Bind(wxEVT_BUTTON, call(&m_decode));
    m_button->Bind(wxEVT_BUTTON, call(&m_save));
    m_cancelButton->Bind(wxEVT_BUTTON, call(&m_cancel));
    sizer->Add(m_text, 1, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    for (wxButton* button : {m_decodeButton, m_button, m_cancelButton})
        sizer->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 6);
    SetSizer(sizer);
    m_decodeButton->Hide();
    m_cancelButton->Hide();
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Wrap();
        event.Skip();
    });
}

void SalvageBar::Offer(const wxString& words, bool canSave) {
    BarOffer offer;
    offer.words = words;
    offer.canSave = canSave;
    Offer(offer);
}

void SalvageBar::Offer(const BarOffer& offer) {
    m_words = offer.words;
    m_text->SetToolTip(offer.words);
    m_decodeButton->Show(offer.decode);
    m_decodeButton->Enable(offer.canDecode);
    m_button->SetLabel(offer.saveLabel);
    m_button->Show(offer.save);
    m_button->Enable(offer.canSave);
    m_cancelButton->Show(offer.cancel);
    Show();
    Layout();
    // Wrap counts only the buttons on show, so it comes after the Show calls above.
    Wrap();
    GetParent()->Layout();
}

void SalvageBar::Withdraw() {
    if (!IsShown()) return;
    Hide();
    GetParent()->Layout();
}

void SalvageBar::Wrap() {
    // The words take the width the buttons leave, on as many lines as they
    // need: the strip grows downwards rather than cutting them off.
    int buttons = 0;
    for (const wxButton* button : {m_decodeButton, m_button, m_cancelButton})
        if (button->IsShown()) buttons += button->GetBestSize().x + 6;
    // In a strip 700 wide, one button of 150 leaves 700 - 156 - 18 = 526 for the words.
    const int width = std::max(120, GetClientSize().x - buttons - 18);
    // Wrapping writes line breaks into the label, so the unbroken words are put back first;
    // otherwise a widened strip would keep its old breaks.
    m_text->SetLabel(m_words);
    m_text->Wrap(width);
    const int height = GetSizer()->CalcMin().y;
    // The parent's layout can resize the strip and so lead back here; an unchanged height ends
    // that circle.
    if (height != GetMinSize().y) {
        SetMinSize(wxSize(-1, height));
        GetParent()->Layout();
    }
}
