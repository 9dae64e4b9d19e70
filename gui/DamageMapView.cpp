/*
 * Draws the stretches of a file's data chunks as a horizontal bar and turns points on that bar
 * back into file offsets and words. SetMap copies the map and fixes the byte range from m_first to
 * m_last; XOf and OffsetAt both scale by that range, and an empty one means there is nothing to
 * show. Painting goes to Draw, which layers intact, lost and missing stretches, then ticks, frame
 * and mark. Pointer moves and clicks pass through OffsetAt and DescribeOffset to the listener. The
 * legend functions reuse the bar's colours.
 */
#include "gui/DamageMapView.h"
#include "model/Words.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

const wxColour kIntact(76, 160, 80);
const wxColour kDamaged(210, 52, 44);
// The cross-hatch over damaged stretches, dark enough to be seen on red
// and still read as red.
const wxColour kDamagedPattern(110, 15, 15);
const wxColour kMissing(150, 150, 150);
const wxColour kTick(40, 40, 40);
const int kMargin = 6;
const int kTickHeight = 8;

}  // namespace

// Times are capped at INT32_MAX, since a larger value could turn negative in the cast: anything
// above 2147483647 ms shows as 24 days, 20:31:23.647.
wxString TimeText(std::uint64_t milliseconds) {
    // In the one form every report gives times in.
    return wxString::FromUTF8(
        DurationText(static_cast<std::int32_t>(std::min<std::uint64_t>(milliseconds, INT32_MAX))));
}

DamageMapView::DamageMapView(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(200, 56), wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC in OnPaint requires this style, and it has to be set before the first
    // paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(120, 56));
    Bind(wxEVT_PAINT, &DamageMapView::OnPaint, this);
    Bind(wxEVT_MOTION, &DamageMapView::OnMotion, this);
    Bind(wxEVT_LEFT_DOWN, &DamageMapView::OnClick, this);
    Bind(wxEVT_LEAVE_WINDOW, &DamageMapView::OnLeave, this);
}

void DamageMapView::SetMap(const DamageMap& map, TimeAt timeAt) {
    m_map = map;
    m_timeAt = std::move(timeAt);
    // The mark is an offset into the previous file and would point at an unrelated byte in this
    // one.
    m_marked.reset();
    // What the pointer last told belongs to the file shown before.
    UnsetToolTip();
    m_first = 0;
    m_last = 0;
    // Without data chunks both ends stay 0, even if the map lists lost ranges; the other methods
    // test m_last <= m_first for this state.
    if (!m_map.dataChunks.empty()) {
        m_first = m_map.dataChunks.front().offset;
        for (const auto& chunk : m_map.dataChunks) {
            // The chunks may come in any order, so both ends are searched for rather than taken
            // from the first and last entries.
            m_first = std::min(m_first, chunk.offset);
            m_last = std::max(m_last, chunk.end);
        }
        // A lost range may reach past the last chunk's end, and the bar is lengthened to show it.
        for (const auto& range : m_map.lost) m_last = std::max(m_last, range.offset + range.length);
    }
    Refresh();
}

// The bar lies below the ticks: in a 200 by 56 client area it starts at (6, 16) and measures 188
// by 34. The minimum of 1 keeps OffsetAt from dividing by zero in a tiny window.
wxRect DamageMapView::BarRect() const {
    const wxSize size = GetClientSize();
    const int top = kMargin + kTickHeight + 2;
    return wxRect(kMargin, top, std::max(1, size.x - 2 * kMargin), std::max(1, size.y - top - kMargin));
}

// With a bar 188 wide from x = 6 and bytes 1000 to 3000, x = 100 gives a share of 0.5 and so
// offset 2000. Points left or right of the bar count as its ends, and the last step keeps the
// result below m_last, which is exclusive.
std::uint64_t DamageMapView::OffsetAt(int x) const {
    const wxRect bar = BarRect();
    if (m_last <= m_first) return m_first;
    const double share = std::clamp(double(x - bar.x) / double(bar.width), 0.0, 1.0);
    const auto offset = m_first + static_cast<std::uint64_t>(share * double(m_last - m_first));
    return std::min(offset, m_last - 1);
}

// The inverse of OffsetAt, rounded to the nearest pixel. Offsets outside the range land on the
// bar's edges, and m_last itself gives bar.x + bar.width, one pixel past the bar, which suits it
// as the exclusive end of a rectangle.
int DamageMapView::XOf(std::uint64_t offset) const {
    const wxRect bar = BarRect();
    if (m_last <= m_first) return bar.x;
    const double share = double(std::clamp(offset, m_first, m_last) - m_first) / double(m_last - m_first);
    return bar.x + static_cast<int>(share * bar.width + 0.5);
}

// Ranges are half-open: offset 100 with length 50 covers 100 to 149. The first match in list order
// wins, and `found` is left untouched when there is none.
bool DamageMapView::IsLost(std::uint64_t offset, const LostRange** found) const {
    for (const auto& range : m_map.lost)
        if (offset >= range.offset && offset < range.offset + range.length) {
            if (found) *found = &range;
            return true;
        }
    return false;
}

wxString DamageMapView::DescribeOffset(std::uint64_t offset) const {
    if (m_last <= m_first) return wxString();
    wxString text = wxString::Format("offset %llu", static_cast<unsigned long long>(offset));
    const LostRange* range = nullptr;
    // This test comes before IsLost, so a lost range beyond the file's end is described as past
    // the end and not as damaged.
    if (offset >= m_map.fileLength) {
        text += ", past the end of the file: lost";
    } else if (IsLost(offset, &range)) {
        text += ", damaged";
        if (range->timeKnown) text += ", lost from " + TimeText(range->fromMs) + " to " + TimeText(range->toMs);
    } else {
        text += ", intact";
    }
    // Only intact bytes are given a time here; a damaged stretch has its own span of times, where
    // known.
    if (!range && offset < m_map.fileLength && m_timeAt)
        if (const auto ms = m_timeAt(offset)) text += ", time " + TimeText(*ms);
    return text;
}

wxString DamageMapView::DescribeAt(int x) const { return DescribeOffset(OffsetAt(x)); }

// Passing nothing removes the mark and repaints, but the listener is not told.
void DamageMapView::Mark(std::optional<std::uint64_t> offset) {
    m_marked = offset;
    Refresh();
    if (m_listener && offset) m_listener(DescribeOffset(*offset));
}

void DamageMapView::OnMotion(wxMouseEvent& event) {
    const wxString text = DescribeAt(event.GetX());
    SetToolTip(text);
    if (m_listener) m_listener(text);
}

void DamageMapView::OnClick(wxMouseEvent& event) {
    // On an empty map OffsetAt still returns m_first, so without this test a click would mark
    // offset 0.
    if (m_last > m_first) Mark(OffsetAt(event.GetX()));
}

void DamageMapView::OnLeave(wxMouseEvent&) {
    // The text falls back to the marked point, or is cleared when nothing is marked.
    if (m_listener) m_listener(m_marked ? DescribeOffset(*m_marked) : wxString());
}

void DamageMapView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void DamageMapView::Draw(wxDC& dc) const {
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc) return;
    const wxRect bar = BarRect();

    if (m_last <= m_first) {
        gc->SetFont(GetFont(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        gc->DrawText("No data chunk to show.", bar.x, bar.y);
        return;
    }

    // Bytes that are not in the file: the background, hatched. The hatch
    // leaves gaps, so whatever lies beneath must be the background too.
    const auto drawMissing = [&](int x0, int x1) {
        if (x1 <= x0) return;
        gc->SetBrush(wxBrush(background));
        gc->DrawRectangle(x0, bar.y, x1 - x0, bar.height);
        gc->SetBrush(wxBrush(kMissing, wxBRUSHSTYLE_BDIAGONAL_HATCH));
        gc->DrawRectangle(x0, bar.y, x1 - x0, bar.height);
    };

    // The data chunks as intact, then what was lost on top: red where the
    // file still holds the lost bytes, hatched from where it ends.
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(kIntact));
    for (const auto& chunk : m_map.dataChunks) {
        const int x0 = XOf(chunk.offset);
        // A chunk is cut at the file's end; one that starts beyond it gets x1 <= x0 and draws
        // nothing.
        const int x1 = XOf(std::min<std::uint64_t>(chunk.end, m_map.fileLength));
        if (x1 > x0) gc->DrawRectangle(x0, bar.y, x1 - x0, bar.height);
    }
    for (const auto& range : m_map.lost) {
        const std::uint64_t end = range.offset + range.length;
        // Splits a lost range at the file's end. With a file of 5000 bytes, a missing range from
        // 4000 to 7000 has held = 5000: red up to there, hatched after. One starting at 6000 has
        // held = 6000 and no red part.
        const std::uint64_t held = range.missing ? std::clamp(m_map.fileLength, range.offset, end) : end;
        const int x0 = XOf(range.offset);
        // At least two pixels wide, so that a few lost bytes in a long file remain visible.
        const int xHeld = held > range.offset ? std::max(x0 + 2, XOf(held)) : x0;
        if (xHeld > x0) {
            gc->SetBrush(wxBrush(kDamaged));
            gc->DrawRectangle(x0, bar.y, xHeld - x0, bar.height);
            gc->SetBrush(wxBrush(kDamagedPattern, wxBRUSHSTYLE_CROSSDIAG_HATCH));
            gc->DrawRectangle(x0, bar.y, xHeld - x0, bar.height);
        }
        if (end > held) drawMissing(xHeld, std::max(xHeld + 2, XOf(end)));
    }
    // Bytes the chunks' sizes promise beyond the file's end.
    if (m_map.fileLength < m_last) {
        const int x0 = XOf(m_map.fileLength);
        drawMissing(x0, XOf(m_last));
        gc->SetPen(wxPen(kDamaged, 2, wxPENSTYLE_SHORT_DASH));
        gc->StrokeLine(x0, kMargin, x0, bar.GetBottom());
    }

    gc->SetPen(wxPen(kTick, 1));
    for (std::uint64_t target : m_map.indexTargets) {
        // Targets outside the shown range are clamped by XOf, so their ticks stand at the bar's
        // edges.
        const int x = XOf(target);
        gc->StrokeLine(x, kMargin, x, kMargin + kTickHeight);
    }

    gc->SetPen(wxPen(wxColour(60, 60, 60), 1));
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    // A graphics context strokes the far edges at x + width and y + height, hence one less for
    // each to keep the frame on the bar.
    gc->DrawRectangle(bar.x, bar.y, bar.width - 1, bar.height - 1);

    if (m_marked) {
        const int x = XOf(*m_marked);
        gc->SetPen(wxPen(*wxBLUE, 2));
        gc->StrokeLine(x, bar.y - 3, x, bar.GetBottom() + 3);
    }
}

wxBitmap MapSwatch(MapShade shade, int size) {
    wxBitmap swatch(size, size);
    wxMemoryDC dc(swatch);
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    switch (shade) {
        case MapShade::Intact:
            dc.SetBrush(wxBrush(kIntact));
            dc.DrawRectangle(0, 0, size, size);
            break;
        case MapShade::Damaged:
            dc.SetBrush(wxBrush(kDamaged));
            dc.DrawRectangle(0, 0, size, size);
            dc.SetBrush(wxBrush(kDamagedPattern, wxBRUSHSTYLE_CROSSDIAG_HATCH));
            dc.DrawRectangle(0, 0, size, size);
            break;
        case MapShade::Missing:
            // The hatch leaves gaps, through which the background cleared above shows, as on the
            // map.
            dc.SetBrush(wxBrush(kMissing, wxBRUSHSTYLE_BDIAGONAL_HATCH));
            dc.DrawRectangle(0, 0, size, size);
            break;
        case MapShade::IndexRecord:
            dc.SetPen(wxPen(kTick, 1));
            dc.DrawLine(size / 2, 0, size / 2, size * 2 / 3);
            break;
    }
    if (shade != MapShade::IndexRecord) {
        dc.SetPen(wxPen(wxColour(60, 60, 60), 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(0, 0, size, size);
    }
    // The bitmap has to be released from the DC before it is used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return swatch;
}

// The bitmaps and texts belong to `parent`; the sizer belongs to no one until the caller adds it
// to a layout.
wxSizer* MakeMapLegend(wxWindow* parent) {
    struct Entry {
        MapShade shade;
        const char* words;
    };
    const Entry entries[] = {{MapShade::Intact, "intact"},
                             {MapShade::Damaged, "damaged"},
                             {MapShade::Missing, "not in the file"},
                             {MapShade::IndexRecord, "index record"}};
    const int size = std::max(10, parent->GetCharHeight() - 2);
    auto* legend = new wxWrapSizer(wxHORIZONTAL);
    for (const Entry& entry : entries) {
        auto* item = new wxBoxSizer(wxHORIZONTAL);
        item->Add(new wxStaticBitmap(parent, wxID_ANY, MapSwatch(entry.shade, size)), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        item->Add(new wxStaticText(parent, wxID_ANY, entry.words), 0, wxALIGN_CENTER_VERTICAL);
        legend->Add(item, 0, wxRIGHT | wxBOTTOM, 12);
    }
    return legend;
}
