#pragma once

#include <wx/panel.h>
#include <wx/string.h>

#include <functional>

class wxButton;
class wxStaticText;

// A strip above the tools panel that offers a repaired copy of a file whose
// header chunks are broken. After such a check the panel stays disabled,
// Fixing page and all, so the offer has to stand outside it. Hidden until
// there is something to offer.
class SalvageBar : public wxPanel {
public:
    explicit SalvageBar(wxWindow* parent);

    // Shows `words` beside the save button, which is pressable or not.
    void Offer(const wxString& words, bool canSave);
    // Hides the strip; the frame's layout closes over it.
    void Withdraw();
    // Called when the save button is pressed.
    void OnSave(std::function<void()> save) { m_save = std::move(save); }

    wxButton* GetSaveButton() const { return m_button; }
    // The words before they were wrapped.
    const wxString& GetWords() const { return m_words; }

private:
    void Wrap();

    wxStaticText* m_text = nullptr;
    wxButton* m_button = nullptr;
    wxString m_words;
    std::function<void()> m_save;
};
