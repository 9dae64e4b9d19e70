#include "gui/DialogProgress.h"

#include "gui/WxText.h"

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

// The longest message a check shows, as the check words it.
const char* const WidestMessage = "Checking Index, this might take a few seconds.";
const char* const OpeningMessage = "This will just take a sec.";

}  // namespace

std::unique_ptr<wxProgressDialog> DialogProgress::NewDialog(wxWindow* parent) {
    // Made with the widest message, the window and the message's label are
    // that wide from the first, and the label keeps its width for the
    // shorter ones. A label that grows later gets its new width from GTK only
    // when the event loop runs again, and the index check holds the loop for
    // as long as it takes: "Checking Index, this might take a few seconds."
    // stood cut at "Checking Index, this" all that time.
    auto dialog = std::make_unique<wxProgressDialog>(
        "Loading in Progress", WidestMessage, CheckProgressMaximum, parent,
        wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
    if (wxStaticText* label = DialogProgress(*dialog).MessageLabel())
        label->SetWindowStyleFlag(label->GetWindowStyleFlag() | wxST_NO_AUTORESIZE);
    dialog->Update(0, OpeningMessage);
    return dialog;
}

int DialogProgress::ShownValue(int value) { return std::clamp(value, 0, CheckProgressMaximum - 1); }

bool DialogProgress::Update(int value, const std::string& message) {
    const wxString text = FromBytes(message);
    MakeRoomFor(text);
    return m_dialog.Update(ShownValue(value), text);
}

bool DialogProgress::Finish(const std::string& message) {
    const wxString text = FromBytes(message);
    MakeRoomFor(text);
    return m_dialog.Update(CheckProgressMaximum, text);
}

wxStaticText* DialogProgress::MessageLabel() const {
    for (wxWindow* child : m_dialog.GetChildren())
        if (auto* label = wxDynamicCast(child, wxStaticText); label && label->GetLabel() == m_dialog.GetMessage())
            return label;
    return nullptr;
}

void DialogProgress::MakeRoomFor(const wxString& message) {
    wxStaticText* label = MessageLabel();
    if (!label || !m_dialog.IsShown()) return;
    const int width = label->GetTextExtent(message).x;
    if (width <= label->GetSize().x) return;
    // A message wider than any the dialog was made for: its label and the
    // dialog grow first, and the loop runs a moment for GTK and the window
    // manager to give them the width (wx tells of no moment when they have)
    // before the message is set.
    const int margin = std::max(0, label->GetPosition().x);
    const int screen = wxDisplay(&m_dialog).GetClientArea().width;
    const int frame = m_dialog.GetSize().x - m_dialog.GetClientSize().x;
    label->SetMinSize(wxSize(std::min(width, screen - frame - 2 * margin), -1));
    m_dialog.Fit();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const wxStopWatch waited;
    while (loop && waited.Time() < 200) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        wxMilliSleep(5);
    }
}
