#pragma once

#include "check/header/CheckRun.h"

#include <memory>
#include <string>

class wxProgressDialog;
class wxWindow;
class wxStaticText;
class wxString;

// Shows a check's progress in a progress dialog whose maximum is
// CheckProgressMaximum. Reaching the maximum puts the dialog in its finished
// state, so only the final update may go there: a walk over many chunks
// climbs past it on the way and is held one step below. Every message shows
// whole at any screen size.
class DialogProgress final : public CheckProgress {
public:
    explicit DialogProgress(wxProgressDialog& dialog) : m_dialog(dialog) {}

    // The "Loading in Progress" dialog of a check, shown over `parent` with
    // its opening message, as wide as the longest message a check shows.
    static std::unique_ptr<wxProgressDialog> NewDialog(wxWindow* parent);

    bool Update(int value, const std::string& message) override;
    bool Finish(const std::string& message) override;

    // The gauge value that an update to `value` shows.
    static int ShownValue(int value);

private:
    // The dialog's label that shows the message.
    wxStaticText* MessageLabel() const;
    // Widens the dialog to hold `message` whole, where it is too narrow.
    void MakeRoomFor(const wxString& message);

    wxProgressDialog& m_dialog;
};
