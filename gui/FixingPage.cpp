#include "gui/FixingPage.h"

#include "check/repair/RealAudioRepair.h"
#include "check/repair/RepairedFile.h"
#include "check/repair/Salvage.h"
#include "gui/DamageMapView.h"
#include "gui/FixingWords.h"
#include "gui/Manual.h"
#include "gui/MessageBox.h"
#include "gui/SalvageBar.h"
#include "gui/WxText.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wrapsizer.h>

#include <malloc.h>

namespace {

wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// `text` in lines no wider than `width` as `window` draws them, broken
// between words, and inside a word only where it is wider on its own.
std::vector<wxString> WrapToWidth(const wxWindow& window, const wxString& text, int width) {
    std::vector<wxString> lines;
    wxString line;
    const auto fits = [&](const wxString& candidate) { return window.GetTextExtent(candidate).x <= width; };
    for (const wxString& word : wxSplit(text, ' ', '\0')) {
        const wxString joined = line.empty() ? word : line + " " + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line = word;
        while (line.length() > 1 && !fits(line)) {
            std::size_t take = line.length() - 1;
            while (take > 1 && !fits(line.Left(take))) --take;
            lines.push_back(line.Left(take));
            line = line.Mid(take);
        }
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

FixingPage::FixingPage(wxWindow* parent)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTAB_TRAVERSAL | wxNO_BORDER | wxVSCROLL),
      m_pulse(this) {
    // Everything the page shows lies on one panel, and scrolling moves that
    // panel alone: GTK complains of every hidden window it is asked to move,
    // and the busy row, the map and the buttons are hidden at times.
    m_content = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    m_file = new wxStaticText(m_content, wxID_ANY, "No file checked yet.", wxDefaultPosition, wxDefaultSize,
                              wxST_ELLIPSIZE_START);
    m_file->SetFont(m_file->GetFont().Bold());
    // Wide texts are ellipsized, wrapped or scrolled inside their own
    // controls; none of them may make the page wider than its window.
    m_file->SetMinSize(wxSize(60, -1));
    sizer->Add(m_file, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    m_status = new wxStaticText(m_content, wxID_ANY, "");
    sizer->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    // The controls that act stand on panels of their own, which a disabled
    // tools panel greys while the rest of the page can still be read.
    m_busyRow = new wxPanel(m_content, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* busy = new wxBoxSizer(wxHORIZONTAL);
    m_gauge = new wxGauge(m_busyRow, wxID_ANY, 1000, wxDefaultPosition, wxSize(60, -1));
    m_busyText = new wxStaticText(m_busyRow, wxID_ANY, "");
    m_cancel = new wxButton(m_busyRow, wxID_ANY, "Cancel");
    busy->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    busy->Add(m_busyText, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    busy->Add(m_cancel, 0, wxALIGN_CENTER_VERTICAL);
    m_busyRow->SetSizer(busy);
    sizer->Add(m_busyRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    m_map = new DamageMapView(m_content);
    sizer->Add(m_map, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
    m_legend = MakeMapLegend(m_content);
    sizer->Add(m_legend, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
    m_point = new wxStaticText(m_content, wxID_ANY, "");
    sizer->Add(m_point, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    m_map->OnPointDescribed([this](const wxString& text) { m_point->SetLabel(text); });

    m_findings = new wxListCtrl(m_content, wxID_ANY, wxDefaultPosition, wxSize(-1, 64),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    // GTK's scroll bars complain when squeezed below their own height.
    m_findings->SetMinSize(wxSize(60, 120));
    m_findings->AppendColumn("Offset", wxLIST_FORMAT_RIGHT, 90);
    m_findings->AppendColumn("Severity", wxLIST_FORMAT_LEFT, 70);
    // Sized to its longest text whenever the findings change.
    m_findings->AppendColumn("Finding", wxLIST_FORMAT_LEFT, 600);
    sizer->Add(m_findings, 3, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    // On a narrow page the second button goes under the first.
    m_buttonRow = new wxPanel(m_content, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* repair = new wxWrapSizer(wxHORIZONTAL);
    m_decode = new wxButton(m_buttonRow, wxID_ANY, "Decode every frame");
    m_decode->SetToolTip(
        "Hand every packet to FFmpeg's decoders: finds frames whose bytes were damaged although the packets "
        "around them are whole. Takes about as long as playing the file through FFmpeg without output.");
    m_repair = new wxButton(m_buttonRow, wxID_ANY, L"Save repaired copy\u2026");
    // Only after a scan was cancelled: how the file stands is not known.
    m_scanAgainButton = new wxButton(m_buttonRow, wxID_ANY, "Scan again");
    m_scanAgainButton->SetToolTip("Scan every media packet of the file again.");
    m_scanAgainButton->Hide();
    m_repairNote = new wxStaticText(m_content, wxID_ANY, "");
    repair->Add(m_scanAgainButton, 0, wxRIGHT | wxBOTTOM, 6);
    repair->Add(m_decode, 0, wxRIGHT | wxBOTTOM, 6);
    repair->Add(m_repair, 0, wxRIGHT | wxBOTTOM, 6);
    m_buttonRow->SetSizer(repair);
    sizer->Add(m_buttonRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
    // Below the buttons, with the page's width to wrap in.
    sizer->Add(m_repairNote, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
    if (wxHyperlinkCtrl* manual = MakeManualLink(m_content, "page")) sizer->Add(manual, 0, wxLEFT | wxRIGHT | wxTOP, 4);

    sizer->Add(new wxStaticText(m_content, wxID_ANY, "Checks:"), 0, wxLEFT | wxRIGHT, 4);
    m_log = new wxTextCtrl(m_content, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 48),
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    // Never squeezed away (nor below what GTK's scroll bars need): a small
    // window scrolls the page instead.
    m_log->SetMinSize(wxSize(-1, 120));
    sizer->Add(m_log, 2, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    m_content->SetSizer(sizer);
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(m_content, 1, wxEXPAND);
    SetSizer(page);
    SetScrollRate(0, 12);
    // The page takes the room its window gives it and scrolls what does not
    // fit, rather than asking for all of its content's height.
    SetMinSize(wxSize(60, 60));

    m_decode->Disable();
    m_repair->Disable();
    sizer->Hide(m_busyRow);
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CancelScan(); });
    m_repair->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveRepairedCopy(); });
    m_decode->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DecodeEveryFrame(); });
    m_scanAgainButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ScanAgain(); });
    m_findings->Bind(wxEVT_LIST_ITEM_SELECTED, &FixingPage::OnFindingSelected, this);
    m_findings->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // Wrapped rows follow the width; not from inside the list's own
        // size handling.
        if (m_wrapFindings && m_findings->GetClientSize().x != m_wrappedAt)
            CallAfter([this] {
                if (m_wrapFindings && m_findings->GetClientSize().x != m_wrappedAt) ShowFindings();
            });
    });
    // The wheel turned over the page scrolls the page; over a list or the
    // check log it scrolls that, unless the page was being scrolled a moment
    // ago: a list that comes under the pointer as the page moves does not
    // take over.
    m_content->Bind(wxEVT_MOUSEWHEEL, &FixingPage::OnPageWheel, this);
    m_log->Bind(wxEVT_MOUSEWHEEL, &FixingPage::OnInnerWheel, this);
    m_findings->Bind(wxEVT_MOUSEWHEEL, &FixingPage::OnInnerWheel, this);
    // The list's rows and its header are windows of their own.
    for (wxWindow* part : m_findings->GetChildren()) part->Bind(wxEVT_MOUSEWHEEL, &FixingPage::OnInnerWheel, this);
    Bind(wxEVT_TIMER, &FixingPage::OnPulse, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        WrapLabels();
        event.Skip();
    });
}

void FixingPage::WrapLabels() {
    const int width = std::max(120, GetClientSize().x - 8);
    m_status->SetLabel(m_statusWords);
    m_status->Wrap(width);
    m_repairNote->SetLabel(m_repairWords);
    m_repairNote->Wrap(width);
    // Only the height scrolls: the labels wrap to the width there is.
    Relayout();
}

void FixingPage::EnableControls(bool enable) {
    m_busyRow->Enable(enable);
    m_buttonRow->Enable(enable);
}

void FixingPage::Relayout() {
    // The panel keeps the best size it had before the change, and the
    // page's scrolled height follows from it.
    m_content->InvalidateBestSize();
    FitInside();
    Layout();
    m_content->Layout();
}

void FixingPage::SetStatusWords(const wxString& words) {
    m_statusWords = words;
    WrapLabels();
}

void FixingPage::SetRepairNote(const wxString& note) {
    m_repairWords = note;
    m_repairNote->SetToolTip(note);
    WrapLabels();
}

void FixingPage::ShowNewFile(const std::string& path) {
    m_scanAgainButton->Hide();
    ShowFile(path);
    // Each file's page opens at its heading, wherever the one before was
    // scrolled to.
    Scroll(0, 0);
}

void FixingPage::ShowFile(const std::string& path) {
    m_file->SetLabel(FromBytes(path));
    m_file->SetToolTip(FromBytes(path));
}

void FixingPage::FillFindings(const std::vector<Finding>& findings, bool wrap) {
    m_shownFindings = findings;
    m_wrapFindings = wrap;
    ShowFindings();
}

void FixingPage::ShowFindings() {
    m_findings->DeleteAllItems();
    m_wrappedAt = m_findings->GetClientSize().x;
    // The cells' padding is not to be had from GTK: a little room is left.
    const int width = std::max(120, m_wrappedAt - m_findings->GetColumnWidth(0) - m_findings->GetColumnWidth(1) - 24);
    long row = 0;
    for (const Finding& finding : m_shownFindings) {
        const wxString text = Utf8(finding.text);
        const std::vector<wxString> lines =
            m_wrapFindings ? WrapToWidth(*m_findings, text, width) : std::vector<wxString>{text};
        for (std::size_t line = 0; line < lines.size(); ++line, ++row) {
            wxString offset =
                finding.offset >= 0 ? wxString::Format("%lld", static_cast<long long>(finding.offset)) : wxString("-");
            m_findings->InsertItem(row, line == 0 ? offset : wxString());
            m_findings->SetItem(row, 1, line == 0 ? wxString(SeverityName(finding.severity)) : wxString());
            m_findings->SetItem(row, 2, lines[line]);
        }
    }
    // The whole of every finding can be read: its column is as wide as the
    // longest, and the list scrolls sideways, or its rows wrap.
    if (m_wrapFindings)
        m_findings->SetColumnWidth(2, width + 12);
    else
        m_findings->SetColumnWidth(2, row > 0 ? wxLIST_AUTOSIZE : 600);
}

int FixingPage::MissingHeight() const { return std::max(0, m_content->GetSizer()->CalcMin().y - GetClientSize().y); }

FixingPage::~FixingPage() {
    // Both threads post to this window; they end before it does.
    m_pulse.Stop();
    m_scanWork.Stop();
    m_repairWork.Stop();
}

void FixingPage::LogLine(const wxString& line) {
    m_log->AppendText(wxDateTime::Now().FormatISOTime() + ": " + line + "\n");
}

void FixingPage::ShowBusy() {
    const bool busy = IsBusy();
    m_content->GetSizer()->Show(m_busyRow, busy);
    m_cancel->Enable(busy);
    if (m_scanning)
        m_busyText->SetLabel(m_realAudio ? L"Checking the audio frames\u2026" : L"Scanning packets\u2026");
    else if (m_decoding)
        m_busyText->SetLabel(L"Decoding every frame\u2026");
    else if (m_repairing)
        m_busyText->SetLabel(m_realAudio ? L"Writing the mended copy\u2026" : L"Writing the repaired copy\u2026");
    if (busy)
        m_pulse.Start(100);
    else
        m_pulse.Stop();
    Relayout();
    TellRealAudio();
}

void FixingPage::Examine(CheckedFile checked) {
    m_scanAgain = checked;
    const unsigned generation = ++m_generation;
    m_realAudio = false;
    m_examination.reset();
    ShowNewFile(checked.path);
    SetStatusWords(L"Scanning every media packet\u2026");
    TellStatusLine(Utf8(BusyLine(checked.path, "scanning every media packet\u2026")));
    m_map->SetMap(DamageMap{});
    FillFindings({});
    // The last file's scan is gone now: its pages go back to the system,
    // so that checking one long file after another does not keep the
    // largest of them.
    malloc_trim(0);
    m_decode->Disable();
    m_repair->Disable();
    SetRepairNote("");
    ShowScanControls(true);
    m_point->SetLabel("");
    m_gauge->SetValue(0);
    m_scanning = true;
    m_decoding = false;
    ShowBusy();

    m_scanWork.Start([this, generation, checked = std::move(checked)](const StopFlag& stop) {
        const ScanProgress progress = GaugeProgress(generation, stop);
        std::shared_ptr<Examination> examination = ExamineChecked(checked, progress);
        CallAfter([this, generation, examination] { OnScanned(generation, examination); });
    });
}

ScanProgress FixingPage::GaugeProgress(unsigned generation, const StopFlag& stop) {
    // The gauge moves in thousandths: only a change of those is posted.
    auto shownPermille = std::make_shared<std::uint64_t>(1001);
    return [this, generation, &stop, shownPermille](std::uint64_t done, std::uint64_t total) {
        const std::uint64_t permille = total ? done * 1000 / total : 0;
        if (permille != *shownPermille) {
            *shownPermille = permille;
            CallAfter([this, generation, done, total] { OnScanProgress(generation, done, total); });
        }
        return !stop;
    };
}

void FixingPage::CancelScan() {
    m_scanWork.Cancel();
    // A repair stops too, leaving nothing where its copy was to go.
    if (m_repairing) m_repairWork.Cancel();
    m_busyText->SetLabel(L"Cancelling\u2026");
    TellRealAudio();
}

void FixingPage::OnScanProgress(unsigned generation, std::uint64_t done, std::uint64_t total) {
    if (generation != m_generation || total == 0) return;
    m_gauge->SetValue(static_cast<int>(done * 1000 / total));
}

void FixingPage::OnPulse(wxTimerEvent&) {
    // Until the scan reports how far it got, the gauge only shows that it works.
    if (m_gauge->GetValue() == 0 || m_repairing) m_gauge->Pulse();
}

void FixingPage::OnScanned(unsigned generation, std::shared_ptr<Examination> examination) {
    if (generation != m_generation) return;
    m_scanning = false;
    ShowBusy();
    // Headers that read, but lead to no packets (a garbled data offset):
    // the packets found without them are offered as a salvage.
    if (examination->Salvageable())
        OfferSalvage(std::move(examination));
    else
        ShowExamination(std::move(examination));
}

void FixingPage::ScanAgain() {
    if (!m_scanAgain || m_scanning || m_decoding || m_repairing) return;
    CheckedFile again = *m_scanAgain;
    LogLine("Scanning " + FromBytes(again.path) + " again");
    Examine(std::move(again));
}

void FixingPage::LookForPackets(CheckedFile checked) {
    m_scanAgain.reset();
    const unsigned generation = m_generation;
    m_scanning = true;
    ShowBusy();
    m_scanWork.Start([this, generation, checked = std::move(checked)](const StopFlag& stop) {
        std::shared_ptr<Examination> examination = ExamineChecked(checked, GaugeProgress(generation, stop));
        CallAfter([this, generation, examination] {
            if (generation != m_generation) return;
            m_scanning = false;
            ShowBusy();
            if (examination->cancelled) LogLine("The search for packets was cancelled.");
            // Nothing found: the header chunks alone tell how the file
            // stands, and the page has no scan to set beside the verdict.
            if (!examination->Salvageable()) {
                SetStatusWords(Utf8(HealthWords(*examination)) + "\n" + Utf8(CheckOnlyWords(examination->outcome)));
                TellStatusLine(Utf8(HealthLine(*examination)));
                return;
            }
            LogLine(FromBytes(examination->path) + ": " + Utf8(std::to_string(examination->found.packets)) +
                    " media packets found without the header chunks");
            OfferSalvage(examination);
        });
    });
}

void FixingPage::ShowNothing(const std::string& path, const CheckOutcome& outcome) {
    // Nor the checker of the file before: the frame lets it go.
    m_scanAgain.reset();
    ++m_generation;
    m_realAudio = false;
    ShowNewFile(path);
    m_scanWork.Cancel();
    m_scanning = false;
    m_decoding = false;
    ShowBusy();
    m_examination.reset();
    m_decode->Disable();
    SetStatusWords(Utf8(CheckOnlyWords(outcome)));
    m_map->SetMap(DamageMap{});
    m_point->SetLabel("");
    FillFindings({});
    m_repair->Disable();
    SetRepairNote(outcome.verdict == Verdict::Unreadable ? "No repaired copy: the file cannot be read."
                  : !outcome.cont                        ? "No repaired copy: the check was cancelled."
                                                         : "No repaired copy: the header chunks do not read.");
    ShowScanControls(true);
    TellSalvage("", false);
    TellStatusLine(Utf8(CheckOnlyLine(path, outcome)));
    Relayout();
}

void FixingPage::ExamineRealAudio(CheckedFile checked) {
    m_scanAgain.reset();
    const unsigned generation = ++m_generation;
    m_realAudio = true;
    m_mendWords.clear();
    m_examination.reset();
    ShowNewFile(checked.path);
    SetStatusWords(L"A RealAudio file: checking its header and every frame\u2026");
    TellStatusLine(Utf8(BusyLine(checked.path, "checking the RealAudio header and every frame\u2026")));
    m_map->SetMap(DamageMap{});
    m_point->SetLabel("");
    FillFindings({});
    SetRepairNote("");
    ShowScanControls(true, false);
    m_gauge->SetValue(0);
    m_scanning = true;
    m_decoding = false;
    ShowBusy();
    m_scanWork.Start([this, generation, checked = std::move(checked)](const StopFlag& stop) {
        std::shared_ptr<Examination> examination = ExamineChecked(checked, GaugeProgress(generation, stop));
        CallAfter([this, generation, examination] {
            if (generation != m_generation) return;
            m_scanning = false;
            if (examination->cancelled) LogLine("The check of the RealAudio frames was cancelled.");
            ShowBusy();
            ShowExamination(examination);
        });
    });
}

void FixingPage::TellRealAudio() {
    if (!m_realAudio || !m_realAudioListener) return;
    // Between the end of the work and the page showing what it found there
    // is nothing new to offer.
    if (!IsBusy() && !m_examination) return;
    BarOffer offer;
    offer.saveLabel = L"Save a mended copy\u2026";
    offer.decode = true;
    // An intact file has nothing to mend.
    offer.save = m_examination && m_examination->AudioJudged() && m_examination->health.status != HealthStatus::Intact;
    if (IsBusy()) {
        offer.words = m_busyText->GetLabel();
        offer.cancel = true;
    } else {
        const Examination& e = *m_examination;
        offer.words = m_mendWords.empty() ? Utf8(RealAudioOfferWords(e)) : m_mendWords;
        offer.canDecode = DecodePossible();
        offer.canSave = RepairPossible(e);
    }
    m_realAudioListener(offer);
}

void FixingPage::OfferSalvage(std::shared_ptr<const Examination> examination) {
    ShowExamination(std::move(examination));
    TellSalvage(Utf8(SalvageOfferWords(*m_examination)), RepairPossible(*m_examination) && !m_repairing);
}

void FixingPage::TellStatusLine(const wxString& line) {
    if (m_healthListener) m_healthListener(line);
}

void FixingPage::TellSalvage(const wxString& words, bool canSave) {
    if (m_salvageListener) m_salvageListener(words, canSave);
}

void FixingPage::ShowExamination(std::shared_ptr<const Examination> examination) {
    m_examination = std::move(examination);
    const Examination& e = *m_examination;
    ShowFile(e.path);
    SetStatusWords(Utf8(HealthWords(e) + VerdictWords(e)));
    m_point->SetLabel("");

    if (e.Scanned()) {
        const PacketScan* scan = &*e.scan;
        std::shared_ptr<const Examination> keep = m_examination;
        m_map->SetMap(e.map, [keep, scan](std::uint64_t offset) { return TimeAtOffset(*scan, offset); });
        FillFindings(scan->findings, true);
    } else if (const RealAudioFile* file = e.AudioFile()) {
        // The audio has no packets to carry times: its bytes do, at the
        // header's rate.
        std::shared_ptr<const Examination> keep = m_examination;
        m_map->SetMap(e.map, [keep, file](std::uint64_t offset) -> std::optional<std::uint32_t> {
            if (offset < file->audioStart || !file->TimeKnown()) return std::nullopt;
            return file->TimeAt(offset - file->audioStart);
        });
        FillFindings(e.audioFindings, true);
    } else {
        m_map->SetMap(DamageMap{});
        FillFindings(e.foundFindings, true);
    }
    m_repair->Enable(RepairPossible(e) && !m_repairing);
    m_decode->Enable(DecodePossible());
    m_scanAgainButton->Show(e.cancelled && m_scanAgain.has_value() && m_scanAgain->path == e.path);
    SetRepairNote(Utf8(RepairNote(e)));
    // Packets found without the header chunks follow a check that leaves
    // the panel, and this page with it, disabled: the frame offers their
    // copy outside it, and the page keeps its room for what was found: with
    // no data chunk there is no map either. A RealAudio file follows such
    // a check too: its map stays, its buttons are offered outside.
    ShowScanControls(!e.Salvageable(), !e.realAudio);
    Relayout();
    TellStatusLine(Utf8(HealthLine(e)));
    if (e.realAudio) {
        m_realAudio = true;
        TellRealAudio();
    }
}

void FixingPage::ShowScanControls(bool show, bool buttons) {
    m_content->GetSizer()->Show(m_map, show);
    // A legend of nothing drawn says nothing.
    m_content->GetSizer()->Show(m_legend, show && m_map->Last() > m_map->First());
    m_content->GetSizer()->Show(m_buttonRow, show && buttons);
    m_repairNote->Show(show);
    // At once, not at the next size event: GTK complains of the scroll bar
    // of a page whose content changed height under it.
    Relayout();
}

bool FixingPage::DecodePossible() const {
    if (!m_examination || IsBusy()) return false;
    const Examination& e = *m_examination;
    // Decoded once is decoded: the button goes grey with the answer shown.
    if (const RealAudioFile* file = e.AudioFile()) return !e.decode && file->wholeUnits > 0;
    return e.Scanned() && !e.decode && e.health.status != HealthStatus::NotRealMedia &&
           e.health.status != HealthStatus::Unreadable;
}

void FixingPage::DecodeEveryFrame() {
    if (!DecodePossible()) return;
    const unsigned generation = m_generation;
    std::shared_ptr<const Examination> examined = m_examination;
    // What came of a mended copy belongs to the examination the decode
    // replaces.
    m_mendWords.clear();
    m_decoding = true;
    m_decode->Disable();
    m_repair->Disable();
    m_gauge->SetValue(0);
    ShowBusy();
    LogLine("Decoding every frame of " + FromBytes(examined->path));

    m_scanWork.Start([this, generation, examined](const StopFlag& stop) {
        const ScanProgress progress = GaugeProgress(generation, stop);
        std::shared_ptr<Examination> decoded;
        std::string failure;
        try {
            decoded = DecodeFrames(*examined, progress);
        } catch (const std::bad_alloc&) {
            failure = "There was not enough memory to decode this file.";
        }
        if (!decoded && failure.empty()) failure = "The decode was cancelled.";
        CallAfter([this, generation, decoded, failure] { OnDecoded(generation, decoded, failure); });
    });
}

void FixingPage::OnDecoded(unsigned generation, std::shared_ptr<Examination> decoded, const std::string& failure) {
    if (generation != m_generation) return;
    m_decoding = false;
    ShowBusy();
    if (!decoded) {
        // The page keeps what the scan found.
        LogLine(Utf8(failure));
        if (m_examination) ShowExamination(m_examination);
        return;
    }
    ShowExamination(std::move(decoded));
    const Examination& e = *m_examination;
    std::size_t errors = e.decode ? e.decode->Errors() : 0;
    // A RealAudio file's decoder rejects frames, not packets.
    const wxString unit = e.realAudio ? (errors == 1 ? "frame" : "frames") : (errors == 1 ? "packet" : "packets");
    LogLine(FromBytes(e.path) + ": " +
            (e.decode && !e.decode->notDecoded.empty()
                 ? "not decoded: " + Utf8(e.decode->notDecoded)
                 : wxString::Format("decoded, %zu %s that %s not decode", errors, unit, errors == 1 ? "does" : "do")));
}

void FixingPage::OnPageWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
        event.Skip();
        return;
    }
    ScrollByWheel(event);
}

void FixingPage::OnInnerWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || !m_pageWheeled ||
        std::chrono::steady_clock::now() - *m_pageWheeled > WheelLatch) {
        event.Skip();
        return;
    }
    ScrollByWheel(event);
}

void FixingPage::ScrollByWheel(const wxMouseEvent& event) {
    m_pageWheeled = std::chrono::steady_clock::now();
    // Touchpads turn in small steps: they add up to whole lines.
    m_wheelRotation += event.GetWheelRotation();
    const int delta = std::max(1, event.GetWheelDelta());
    const int lines = m_wheelRotation / delta;
    m_wheelRotation -= lines * delta;
    int x = 0;
    int y = 0;
    GetViewStart(&x, &y);
    Scroll(-1, std::max(0, y - lines * event.GetLinesPerAction()));
}

void FixingPage::OnFindingSelected(wxCommandEvent& event) {
    auto& list = static_cast<wxListEvent&>(event);
    long long offset = -1;
    if (list.GetText().ToLongLong(&offset) && offset >= 0) m_map->Mark(static_cast<std::uint64_t>(offset));
}

void FixingPage::SaveRepairedCopy() {
    if (!m_examination || !RepairPossible(*m_examination)) return;
    if (m_examination->realAudio) {
        const wxFileName proposed(FromBytes(MendedPathBeside(m_examination->path)));
        wxFileDialog chooser(this, "Save a mended copy", proposed.GetPath(), proposed.GetFullName(),
                             "RealAudio files (*.ra)|*.[rR][aA]|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (chooser.ShowModal() != wxID_OK) return;
        const std::string path(chooser.GetPath().fn_str());
        // A file there now is one the dialog asked about and was told to
        // replace; one that turns up later is not.
        WriteRepairedCopy(path, wxFileName::Exists(chooser.GetPath(), wxFILE_EXISTS_ANY));
        return;
    }
    std::optional<std::string> reference;
    if (m_examination->NeedsReference()) {
        const wxFileName checked(FromBytes(m_examination->path));
        wxFileDialog referenceChooser(this, "Choose a sound file of the same source", checked.GetPath(), "",
                                      "RealMedia files (*.rm)|*.rm;*.RM|All files|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (referenceChooser.ShowModal() != wxID_OK) return;
        reference = std::string(referenceChooser.GetPath().fn_str());
    }
    const wxFileName proposed(FromBytes(RepairedPathBeside(m_examination->path)));
    wxFileDialog chooser(this, "Save a repaired copy", proposed.GetPath(), proposed.GetFullName(),
                         "RealMedia files (*.rm)|*.rm;*.RM|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return;
    // The dialog has asked before replacing a file; the core still refuses
    // the checked file itself under any name.
    WriteRepairedCopy(std::string(chooser.GetPath().fn_str()), true, reference);
}

void FixingPage::WriteRepairedCopy(const std::string& path, bool overwrite,
                                   const std::optional<std::string>& reference) {
    // The decode reads through the examination's checker, as the repair does.
    if (!m_examination ||
        (!m_examination->Scanned() && !m_examination->Salvageable() && !m_examination->AudioJudged()) || m_repairing ||
        m_decoding)
        return;
    std::shared_ptr<const Examination> examination = m_examination;
    m_repairing = true;
    m_repair->Disable();
    m_decode->Disable();
    SetRepairNote("Writing " + FromBytes(path) + L"\u2026");
    if (examination->realAudio) m_mendWords = "Writing " + FromBytes(path) + L"\u2026";
    if (examination->Salvageable()) TellSalvage("Writing " + FromBytes(path) + L"\u2026", false);
    ShowBusy();
    m_repairWork.Start([this, examination, path, overwrite, reference](const StopFlag& stop) {
        RepairedFileResult result;
        try {
            result = CopyExamined(*examination, CopyPlace{path, {}}, reference, overwrite, &stop);
        } catch (const std::bad_alloc&) {
            result.refusal = RepairRefusal::CannotWrite;
            result.reason = "There was not enough memory to write the repaired copy.";
        }
        const std::string refusal =
            result.refusal ? (result.reason.empty() ? RefusalText(*result.refusal) : result.reason) : "";
        CallAfter([this, examination, path, refusal, summary = result.summary] {
            OnRepaired(*examination, path, refusal, summary);
        });
    });
}

void FixingPage::OnRepaired(const Examination& repaired, const std::string& path, const std::string& refusal,
                            const RepairSummary& summary) {
    m_repairing = false;
    ShowBusy();
    if (m_examination) m_repair->Enable(RepairPossible(*m_examination));
    m_decode->Enable(DecodePossible());
    wxString text;
    if (repaired.realAudio)
        text = refusal.empty()
                   ? "Mended copy saved as " + FromBytes(path) + ". " + Utf8(MendSummaryText(summary, repaired))
                   : "No mended copy was saved: " + Utf8(refusal);
    else if (refusal.empty())
        text = "Repaired copy saved as " + FromBytes(path) + ". " + Utf8(RepairSummaryText(summary));
    else
        text = "No repaired copy was saved: " + Utf8(refusal);
    SetRepairNote(text);
    // The log keeps to one line of what became of the copy: the note and the
    // offer above the panel say what it kept.
    LogLine(repaired.realAudio && refusal.empty() ? "Mended copy saved as " + FromBytes(path) + "." : text);
    Relayout();
    // The offer outside the panel speaks of the file shown, not of one
    // whose copy went on after another file was opened.
    if (repaired.Salvageable() && &repaired == m_examination.get()) TellSalvage(text, RepairPossible(repaired));
    if (repaired.realAudio && &repaired == m_examination.get()) {
        // What the copy kept is on the page; the offer keeps to its place.
        m_mendWords = refusal.empty() ? "Mended copy saved as " + FromBytes(path) + "." : text;
        TellRealAudio();
    }
    if (m_repairListener) m_repairListener(path, refusal);
}
