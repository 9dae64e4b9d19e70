#pragma once

#include <wx/dataview.h>

// A table cell for the share of a recording that was lost: a bar as long as
// the share and the share in words beside it ("25.0%", "less than 0.1%"),
// so that a small loss is never an empty bar. Its value is the share itself
// (0 to 1), so that the column sorts as a number and says what every report
// says; a negative value leaves the cell empty (a file not checked, or no
// recording to judge).
class ShareRenderer : public wxDataViewCustomRenderer {
public:
    ShareRenderer();

    bool SetValue(const wxVariant& value) override;
    bool GetValue(wxVariant& value) const override;
    wxSize GetSize() const override;
    bool Render(wxRect cell, wxDC* dc, int state) override;

    // What the cell says of a share.
    static wxString Text(double share);
    // The width `window` draws the widest of those words in.
    static int WidestTextWidth(const wxWindow& window);

private:
    double m_share = -1;
};
