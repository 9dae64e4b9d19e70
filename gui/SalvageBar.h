#pragma once

#include <wx/panel.h>
#include <wx/string.h>

#include <functional>

class wxButton;
class wxStaticText;

// What the strip offers: its words and the buttons beside them.
struct BarOffer {
    wxString words;
    // "Decode every frame": shown, and pressable.
    bool decode = false;
    bool canDecode = false;
    // The save button: shown, pressable, and what it says.
    bool save = true;
    bool canSave = false;
    wxString saveLabel = L"Save repaired copy\u2026";
    // Work runs that the Cancel button stops.
    bool cancel = false;
};

// A strip above the tools panel that offers what the Fixing page cannot
// while the panel is disabled: a repaired copy of a file whose header chunks
// are broken, and the decode and the mended copy of a RealAudio file. After
// such a check the panel stays disabled, Fixing page and all, so the offer
// has to stand outside it. Hidden until there is something to offer.
class SalvageBar : public wxPanel {
public:
    explicit SalvageBar(wxWindow* parent);

    // Shows `words` beside the save button, which is pressable or not.
    void Offer(const wxString& words, bool canSave);
    void Offer(const BarOffer& offer);
    // Hides the strip; the frame's layout closes over it.
    void Withdraw();
    // Called when a button is pressed.
    void OnSave(std::function<void()> save) { m_save = std::move(save); }
    void OnDecode(std::function<void()> decode) { m_decode = std::move(decode); }
    void OnCancel(std::function<void()> cancel) { m_cancel = std::move(cancel); }

    wxButton* GetSaveButton() const { return m_button; }
    wxButton* GetDecodeButton() const { return m_decodeButton; }
    wxButton* GetCancelButton() const { return m_cancelButton; }
    // The words before they were wrapped.
    const wxString& GetWords() const { return m_words; }

private:
    void Wrap();

    wxStaticText* m_text = nullptr;
    wxButton* m_decodeButton = nullptr;
    wxButton* m_button = nullptr;
    wxButton* m_cancelButton = nullptr;
    wxString m_words;
    std::function<void()> m_save;
    std::function<void()> m_decode;
    std::function<void()> m_cancel;
};
