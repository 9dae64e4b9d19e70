#pragma once

#include "check/header/CheckRun.h"

#include <string>

class wxProgressDialog;

// Shows a check's progress in a progress dialog whose maximum is
// CheckProgressMaximum. Reaching the maximum puts the dialog in its finished
// state, so only the final update may go there: a walk over many chunks
// climbs past it on the way and is held one step below.
class DialogProgress final : public CheckProgress {
public:
    explicit DialogProgress(wxProgressDialog& dialog) : m_dialog(dialog) {}

    bool Update(int value, const std::string& message) override;
    bool Finish(const std::string& message) override;

    // The gauge value that an update to `value` shows.
    static int ShownValue(int value);

private:
    wxProgressDialog& m_dialog;
};
