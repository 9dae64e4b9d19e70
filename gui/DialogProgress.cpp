#include "gui/DialogProgress.h"

#include "gui/WxText.h"

#include <wx/progdlg.h>

#include <algorithm>

int DialogProgress::ShownValue(int value) { return std::clamp(value, 0, CheckProgressMaximum - 1); }

bool DialogProgress::Update(int value, const std::string& message) {
    return m_dialog.Update(ShownValue(value), FromBytes(message));
}

bool DialogProgress::Finish(const std::string& message) {
    return m_dialog.Update(CheckProgressMaximum, FromBytes(message));
}
