#include "gui/ShareRenderer.h"

#include "check/scan/Health.h"

#include <wx/dc.h>

#include <algorithm>

ShareRenderer::ShareRenderer() : wxDataViewCustomRenderer("double", wxDATAVIEW_CELL_INERT, wxALIGN_LEFT) {}

bool ShareRenderer::SetValue(const wxVariant& value) {
    m_share = value.GetDouble();
    return true;
}

bool ShareRenderer::GetValue(wxVariant& value) const {
    value = m_share;
    return true;
}

wxString ShareRenderer::Text(double share) {
    if (share < 0) return {};
    return wxString::FromUTF8(ShareText(share));
}

namespace {

// The width of the widest words a share takes, as `extent` measures a text:
// the two bounds in words, and a share of three digits.
template <typename Extent>
int WidestWords(const Extent& extent) {
    int widest = 0;
    for (const double share : {0.0001, 0.9999, 0.888}) widest = std::max(widest, extent(ShareRenderer::Text(share)).x);
    return widest;
}

}  // namespace

int ShareRenderer::WidestTextWidth(const wxWindow& window) {
    return WidestWords([&](const wxString& text) { return window.GetTextExtent(text); });
}

wxSize ShareRenderer::GetSize() const {
    // The widest words and room for the bar.
    const int widest = WidestWords([this](const wxString& text) { return GetTextExtent(text); });
    return wxSize(widest + 48, GetTextExtent(Text(0.5)).y + 4);
}

bool ShareRenderer::Render(wxRect cell, wxDC* dc, int state) {
    if (m_share < 0) return true;
    // The bar takes a fixed part of the cell, the words the rest, so that the
    // words are never drawn over.
    const int barWidth = std::min(40, cell.width / 3);
    const wxRect bar(cell.x, cell.y + cell.height / 4, barWidth, cell.height / 2);
    dc->SetPen(*wxGREY_PEN);
    dc->SetBrush(*wxTRANSPARENT_BRUSH);
    dc->DrawRectangle(bar);
    if (m_share > 0) {
        // Any loss shows, however small.
        const int filled = std::max(1, static_cast<int>(barWidth * m_share));
        dc->SetBrush(wxBrush(wxColour(200, 40, 40)));
        dc->SetPen(*wxTRANSPARENT_PEN);
        dc->DrawRectangle(wxRect(bar.x, bar.y, filled, bar.height));
    }
    wxRect words = cell;
    words.x += barWidth + 6;
    words.width = std::max(0, cell.width - barWidth - 6);
    RenderText(Text(m_share), 0, words, dc, state);
    return true;
}
