#include "gui/FixingPage.h"

#include "check/repair/RepairedFile.h"
#include "gui/DamageMapView.h"
#include "gui/FixingWords.h"
#include "gui/MessageBox.h"
#include "gui/WxText.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

FixingPage::FixingPage(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), m_pulse(this) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    m_file = new wxStaticText(this, wxID_ANY, "No file checked yet.", wxDefaultPosition, wxDefaultSize,
                              wxST_ELLIPSIZE_START);
    m_file->SetFont(m_file->GetFont().Bold());
    sizer->Add(m_file, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    m_status = new wxStaticText(this, wxID_ANY, "");
    sizer->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    auto* busy = new wxBoxSizer(wxHORIZONTAL);
    m_gauge = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxSize(120, -1));
    m_busyText = new wxStaticText(this, wxID_ANY, "");
    m_cancel = new wxButton(this, wxID_ANY, "Cancel");
    busy->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    busy->Add(m_busyText, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    busy->Add(m_cancel, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(busy, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    m_map = new DamageMapView(this);
    sizer->Add(m_map, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
    m_point = new wxStaticText(this, wxID_ANY, "");
    sizer->Add(m_point, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    m_map->OnPointDescribed([this](const wxString& text) { m_point->SetLabel(text); });

    m_findings = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 64),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    // GTK's scroll bars complain when squeezed below their own height.
    m_findings->SetMinSize(wxSize(-1, 120));
    m_findings->AppendColumn("Offset", wxLIST_FORMAT_RIGHT, 90);
    m_findings->AppendColumn("Severity", wxLIST_FORMAT_LEFT, 70);
    m_findings->AppendColumn("Finding", wxLIST_FORMAT_LEFT, 600);
    sizer->Add(m_findings, 3, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    auto* repair = new wxBoxSizer(wxHORIZONTAL);
    m_repair = new wxButton(this, wxID_ANY, L"Save repaired copy\u2026");
    m_repairNote = new wxStaticText(this, wxID_ANY, "");
    repair->Add(m_repair, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    repair->Add(m_repairNote, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(repair, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);

    sizer->Add(new wxStaticText(this, wxID_ANY, "Checks:"), 0, wxLEFT | wxRIGHT, 4);
    m_log = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 48),
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    m_log->SetMinSize(wxSize(-1, 48));
    sizer->Add(m_log, 2, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    SetSizer(sizer);

    m_repair->Disable();
    sizer->Hide(busy);
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CancelScan(); });
    m_repair->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveRepairedCopy(); });
    m_findings->Bind(wxEVT_LIST_ITEM_SELECTED, &FixingPage::OnFindingSelected, this);
    Bind(wxEVT_TIMER, &FixingPage::OnPulse, this);
    // The status words wrap at the page's width, whatever it becomes.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        SetStatusWords(m_statusWords);
        event.Skip();
    });
}

void FixingPage::SetStatusWords(const wxString& words) {
    m_statusWords = words;
    m_status->SetLabel(words);
    m_status->Wrap(std::max(120, GetClientSize().x - 8));
}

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
    const bool busy = m_scanning || m_repairing;
    GetSizer()->Show(m_gauge->GetContainingSizer(), busy);
    m_cancel->Enable(busy);
    if (m_scanning)
        m_busyText->SetLabel(L"Scanning packets\u2026");
    else if (m_repairing)
        m_busyText->SetLabel(L"Writing the repaired copy\u2026");
    if (busy)
        m_pulse.Start(100);
    else
        m_pulse.Stop();
    Layout();
}

void FixingPage::Examine(const std::string& path) {
    const unsigned generation = ++m_generation;
    m_examination.reset();
    m_file->SetLabel(FromBytes(path));
    SetStatusWords(L"Scanning every media packet\u2026");
    m_map->SetMap(DamageMap{});
    m_findings->DeleteAllItems();
    m_repair->Disable();
    m_repairNote->SetLabel("");
    m_point->SetLabel("");
    m_gauge->SetValue(0);
    m_scanning = true;
    ShowBusy();

    m_scanWork.Start([this, generation, path](const std::atomic<bool>& stop) {
        std::uint64_t shownPermille = 1001;
        auto progress = [&](std::uint64_t done, std::uint64_t total) {
            const std::uint64_t permille = total ? done * 1000 / total : 0;
            if (permille != shownPermille) {
                shownPermille = permille;
                CallAfter([this, generation, done, total] { OnScanProgress(generation, done, total); });
            }
            return !stop;
        };
        std::shared_ptr<Examination> examination = ExamineFile(path, progress);
        CallAfter([this, generation, examination] { OnScanned(generation, examination); });
    });
}

void FixingPage::CancelScan() {
    m_scanWork.Cancel();
    // A repair stops too, leaving nothing where its copy was to go.
    if (m_repairing) m_repairWork.Cancel();
    m_busyText->SetLabel(L"Cancelling\u2026");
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
    Show(std::move(examination));
}

void FixingPage::ShowNothing(const wxString& why) {
    ++m_generation;
    m_scanWork.Cancel();
    m_scanning = false;
    ShowBusy();
    m_examination.reset();
    SetStatusWords(why);
    m_map->SetMap(DamageMap{});
    m_findings->DeleteAllItems();
    m_repair->Disable();
    m_repairNote->SetLabel("No repaired copy: " + why);
    Layout();
}

void FixingPage::Show(std::shared_ptr<const Examination> examination) {
    m_examination = std::move(examination);
    const Examination& e = *m_examination;
    m_file->SetLabel(FromBytes(e.path));
    m_file->SetToolTip(FromBytes(e.path));
    SetStatusWords(Utf8(HealthWords(e)));

    m_findings->DeleteAllItems();
    if (e.Scanned()) {
        const PacketScan* scan = &*e.scan;
        std::shared_ptr<const Examination> keep = m_examination;
        m_map->SetMap(e.map, [keep, scan](std::uint64_t offset) { return TimeAtOffset(*scan, offset); });
        long row = 0;
        for (const Finding& finding : scan->findings) {
            m_findings->InsertItem(row, finding.offset >= 0
                                            ? wxString::Format("%lld", static_cast<long long>(finding.offset))
                                            : wxString("-"));
            m_findings->SetItem(row, 1, SeverityName(finding.severity));
            m_findings->SetItem(row, 2, Utf8(finding.text));
            ++row;
        }
    } else {
        m_map->SetMap(DamageMap{});
    }
    m_repair->Enable(RepairPossible(e) && !m_repairing);
    m_repairNote->SetLabel(Utf8(RepairNote(e)));
    Layout();
}

void FixingPage::OnFindingSelected(wxCommandEvent& event) {
    auto& list = static_cast<wxListEvent&>(event);
    long long offset = -1;
    if (list.GetText().ToLongLong(&offset) && offset >= 0) m_map->Mark(static_cast<std::uint64_t>(offset));
}

void FixingPage::SaveRepairedCopy() {
    if (!m_examination || !RepairPossible(*m_examination)) return;
    const wxFileName proposed(FromBytes(RepairedPathBeside(m_examination->path)));
    wxFileDialog chooser(this, "Save a repaired copy", proposed.GetPath(), proposed.GetFullName(),
                         "RealMedia files (*.rm)|*.rm;*.RM|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return;
    // The dialog has asked before replacing a file; the core still refuses
    // the checked file itself under any name.
    WriteRepairedCopy(std::string(chooser.GetPath().fn_str()), true);
}

void FixingPage::WriteRepairedCopy(const std::string& path, bool overwrite) {
    if (!m_examination || !m_examination->Scanned() || m_repairing) return;
    std::shared_ptr<const Examination> examination = m_examination;
    m_repairing = true;
    m_repair->Disable();
    m_repairNote->SetLabel("Writing " + FromBytes(path) + L"\u2026");
    ShowBusy();
    m_repairWork.Start([this, examination, path, overwrite](const std::atomic<bool>& stop) {
        RepairedFileResult result;
        try {
            result = RepairToFile(*examination->checker, examination->outcome, &*examination->scan, path,
                                  examination->path, overwrite, &stop);
        } catch (const std::bad_alloc&) {
            result.refusal = RepairRefusal::CannotWrite;
            result.reason = "There was not enough memory to write the repaired copy.";
        }
        const std::string refusal =
            result.refusal ? (result.reason.empty() ? RefusalText(*result.refusal) : result.reason) : "";
        CallAfter([this, path, refusal, summary = result.summary] { OnRepaired(path, refusal, summary); });
    });
}

void FixingPage::OnRepaired(const std::string& path, const std::string& refusal, const RepairSummary& summary) {
    m_repairing = false;
    ShowBusy();
    if (m_examination) m_repair->Enable(RepairPossible(*m_examination));
    wxString text;
    if (refusal.empty())
        text = "Repaired copy saved as " + FromBytes(path) + ". " + Utf8(RepairSummaryText(summary));
    else
        text = "No repaired copy was saved: " + Utf8(refusal);
    m_repairNote->SetLabel(text);
    m_repairNote->Wrap(std::max(200, m_repairNote->GetSize().x));
    LogLine(text);
    Layout();
    if (m_repairListener) m_repairListener(path, refusal);
}
