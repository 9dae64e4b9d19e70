#pragma once

#include "check/scan/Health.h"

#include <wx/window.h>

class wxBitmap;
class wxDC;
class wxSizer;

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A picture of where a file's media data lies and where it was lost: the
// data chunks from start to end as a bar, intact stretches green, damaged
// ones red and cross-hatched (told apart without colour too), bytes the file no longer holds hatched grey on the
// background, a line where the file ends, and a tick above the bar for every index record. A lost stretch never shows
// green, whether the file still holds its bytes (zeros, say) or not. Pointing at the bar or clicking it tells the
// offset and time there.
class DamageMapView : public wxWindow {
public:
    // The time at an offset, where one is known.
    using TimeAt = std::function<std::optional<std::uint32_t>(std::uint64_t offset)>;

    DamageMapView(wxWindow* parent, wxWindowID id = wxID_ANY);

    void SetMap(const DamageMap& map, TimeAt timeAt = nullptr);
    const DamageMap& GetMap() const { return m_map; }

    // The bytes the bar shows, from the first data chunk's start to the
    // farthest of the chunks' ends and the file's end.
    std::uint64_t First() const { return m_first; }
    std::uint64_t Last() const { return m_last; }

    // What the bar shows at an x position, or at an offset: empty where there
    // is nothing to say.
    wxString DescribeAt(int x) const;
    wxString DescribeOffset(std::uint64_t offset) const;
    // The offset under x, clamped to the bar.
    std::uint64_t OffsetAt(int x) const;
    int XOf(std::uint64_t offset) const;

    // Marks one offset (a clicked point or a chosen finding).
    void Mark(std::optional<std::uint64_t> offset);
    std::optional<std::uint64_t> Marked() const { return m_marked; }

    // Receives the description of the point under the pointer or clicked.
    void OnPointDescribed(std::function<void(const wxString&)> listener) { m_listener = std::move(listener); }

    wxSize DoGetBestSize() const override { return wxSize(200, 56); }

    // Draws the picture at the view's client size onto `dc`: what the view
    // paints, and what a test can look at pixel by pixel.
    void Draw(wxDC& dc) const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);

    wxRect BarRect() const;
    bool IsLost(std::uint64_t offset, const LostRange** range = nullptr) const;

    DamageMap m_map;
    TimeAt m_timeAt;
    std::uint64_t m_first = 0;
    std::uint64_t m_last = 0;
    std::optional<std::uint64_t> m_marked;
    std::function<void(const wxString&)> m_listener;
};

// What the map draws, each as its legend shows it.
enum class MapShade { Intact, Damaged, Missing, IndexRecord };
// A square of `size` pixels drawn as the map draws `shade`.
wxBitmap MapSwatch(MapShade shade, int size);
// The legend of the map: a swatch and a word for each thing it draws, in a
// sizer that wraps where the page is narrow.
wxSizer* MakeMapLegend(wxWindow* parent);

// "00:00:01:02.345" for milliseconds: days, hours, minutes, seconds and
// milliseconds, as File Info and the reports give times.
wxString TimeText(std::uint64_t milliseconds);
