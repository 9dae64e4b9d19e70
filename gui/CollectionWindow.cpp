#include "gui/CollectionWindow.h"

#include "check/DisplayText.h"
#include "check/OutputPlace.h"
#include "check/repair/RepairedFile.h"
#include "gui/CheckLines.h"
#include "gui/FileExamination.h"
#include "gui/FixingWords.h"
#include "gui/MessageBox.h"
#include "gui/MainFrame.h"
#include "gui/ToolsPanel.h"
#include "gui/WxText.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <ctime>
#include <filesystem>

wxString StatusText(const FileSummary& s) {
    if (s.verdict == Verdict::Unreadable) return "unreadable";
    if (!s.scanned) return "not scanned";
    return HealthStatusName(s.status);
}

CollectionWindow::CollectionWindow(MainFrame* main)
    : wxFrame(main, wxID_ANY, "Vornix - files", wxDefaultPosition, wxSize(760, 480)), m_main(main), m_checks(*this) {
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    m_problemsOnly = new wxCheckBox(panel, wxID_ANY, "&Problems only");
    m_gauge = new wxGauge(panel, wxID_ANY, 1, wxDefaultPosition, wxSize(160, -1));
    m_summary = new wxStaticText(panel, wxID_ANY, "");
    m_cancel = new wxButton(panel, wxID_CANCEL, "Cancel");
    top->Add(m_problemsOnly, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    top->Add(m_gauge, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    top->Add(m_summary, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    top->Add(m_cancel, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxALL, 6);

    m_table = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_ROW_LINES | wxDV_SINGLE);
    const int sortable = wxDATAVIEW_COL_SORTABLE | wxDATAVIEW_COL_RESIZABLE;
    m_table->AppendTextColumn("File", wxDATAVIEW_CELL_INERT, 240, wxALIGN_LEFT, sortable);
    // Sizes and counts are numbers, so that they sort as numbers.
    m_table->AppendColumn(new wxDataViewColumn("Size (bytes)", new wxDataViewTextRenderer("long"), SizeColumn, 100,
                                               wxALIGN_RIGHT, sortable),
                          "long");
    m_table->AppendTextColumn("Verdict", wxDATAVIEW_CELL_INERT, 150, wxALIGN_LEFT, sortable);
    m_table->AppendTextColumn("Status", wxDATAVIEW_CELL_INERT, 110, wxALIGN_LEFT, sortable);
    m_table->AppendProgressColumn("Damaged", wxDATAVIEW_CELL_INERT, 90, wxALIGN_CENTER, sortable);
    m_table->AppendColumn(new wxDataViewColumn("Findings", new wxDataViewTextRenderer("long"), FindingsColumn, 70,
                                               wxALIGN_RIGHT, sortable),
                          "long");
    sizer->Add(m_table, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_repairAll = new wxButton(panel, wxID_ANY, L"&Repair all\u2026");
    m_export = new wxButton(panel, wxID_ANY, L"&Export report\u2026");
    m_export->Disable();
    bottom->Add(m_repairAll, 0, wxRIGHT, 6);
    bottom->Add(m_export, 0);
    sizer->Add(bottom, 0, wxALL, 6);
    panel->SetSizer(sizer);

    m_problemsOnly->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { SetProblemsOnly(e.IsChecked()); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
    m_table->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CollectionWindow::OnActivated, this);
    m_repairAll->Bind(wxEVT_BUTTON, &CollectionWindow::OnRepairAll, this);
    m_export->Bind(wxEVT_BUTTON, &CollectionWindow::OnExport, this);
    m_repairAll->Disable();
}

// Both workers are waited for by their destructors, before the window they
// call back goes.
CollectionWindow::~CollectionWindow() {
    m_checks.Cancel();
    m_repairWork.Stop();
}

void CollectionWindow::CheckPaths(const wxArrayString& paths) {
    std::vector<std::string> given;
    for (const wxString& path : paths) given.emplace_back(path.fn_str());
    if (given.size() == 1) SetTitle("Vornix - " + FromBytes(given.front()));
    CheckFiles(CollectFiles(given));
    m_context.roots.clear();
    for (const std::string& path : given) m_context.roots.push_back(DisplayUtf8(path));
}

void CollectionWindow::CheckFiles(const std::vector<std::string>& files) {
    m_files = files;
    m_context.startedSeconds = static_cast<std::int64_t>(std::time(nullptr));
    m_context.roots.clear();
    for (const std::string& path : files) m_context.roots.push_back(DisplayUtf8(path));
    m_results.assign(files.size(), nullptr);
    m_records.clear();
    m_totals.reset();
    m_done = 0;
    m_gauge->SetRange(std::max<int>(1, static_cast<int>(files.size())));
    m_gauge->SetValue(0);
    m_cancel->Enable();
    m_repairAll->Disable();
    m_export->Disable();
    Rebuild();
    UpdateSummary();
    m_checks.Start(
        files, [this](std::shared_ptr<const FileRecord> record) { OnRecord(std::move(record)); },
        [this](const BatchTotals& totals, const std::string& failure) { OnFinished(totals, failure); });
}

void CollectionWindow::Cancel() { m_checks.Cancel(); }

void CollectionWindow::Rebuild() {
    m_table->DeleteAllItems();
    m_rowOf.assign(m_files.size(), -1);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const bool waiting = !m_results[i];
        if (m_problemsOnly->IsChecked() && (waiting || !m_results[i]->Problem())) continue;
        AddRow(i);
    }
}

void CollectionWindow::AddRow(std::size_t index) {
    wxVector<wxVariant> values;
    values.push_back(wxVariant(FromBytes(m_files[index])));
    for (int column = SizeColumn; column <= FindingsColumn; ++column)
        values.push_back(column == DamagedColumn || column == SizeColumn || column == FindingsColumn
                             ? wxVariant(0L)
                             : wxVariant(wxString()));
    m_table->AppendItem(values, static_cast<wxUIntPtr>(index));
    m_rowOf[index] = m_table->GetItemCount() - 1;
    FillRow(m_rowOf[index], index);
}

void CollectionWindow::FillRow(int row, std::size_t index) {
    const auto& s = m_results[index];
    if (!s) {
        m_table->SetTextValue("waiting", row, VerdictColumn);
        return;
    }
    m_table->SetValue(wxVariant(static_cast<long>(s->size)), row, SizeColumn);
    wxString verdict = s->verdict == Verdict::Ok ? wxString("OK") : wxString(VerdictCaption(s->verdict));
    m_table->SetTextValue(verdict, row, VerdictColumn);
    m_table->SetTextValue(StatusText(*s), row, StatusColumn);
    m_table->SetValue(wxVariant(static_cast<long>(s->damagedShare * 100 + 0.5)), row, DamagedColumn);
    m_table->SetValue(wxVariant(static_cast<long>(s->findings)), row, FindingsColumn);
}

void CollectionWindow::OnRecord(std::shared_ptr<const FileRecord> record) {
    const std::size_t index = record->index;
    if (index >= m_files.size()) return;
    m_results[index] = std::make_shared<const FileSummary>(SummariseRecord(*record));
    m_records.push_back(std::move(record));
    ++m_done;
    m_export->Enable();
    m_gauge->SetValue(static_cast<int>(m_done));
    if (m_rowOf[index] >= 0)
        FillRow(m_rowOf[index], index);
    else if (!m_problemsOnly->IsChecked() || m_results[index]->Problem())
        AddRow(index);
    UpdateSummary();
}

void CollectionWindow::OnFinished(const BatchTotals& totals, const std::string& failure) {
    m_totals = totals;
    m_cancel->Disable();
    bool anyRepairable = false;
    for (const auto& s : m_results) anyRepairable = anyRepairable || (s && s->Repairable());
    m_repairAll->Enable(anyRepairable && !m_repairing);
    UpdateSummary();
    if (!failure.empty())
        m_summary->SetLabel(m_summary->GetLabel() + " " + wxString::FromUTF8(failure));
    else if (totals.cancelled)
        m_summary->SetLabel(m_summary->GetLabel() + " Cancelled.");
}

BatchTotals CollectionWindow::TotalsSoFar() const {
    if (m_totals) return *m_totals;
    // A run still going is summed up from the records it has given.
    BatchTotals totals;
    for (const auto& record : m_records) {
        ++totals.files;
        totals.reused += record->reused;
        totals.bytes += record->facts.size;
        ++totals.perStatus[RecordStatus(record->result)];
    }
    totals.elapsed = m_checks.Elapsed();
    return totals;
}

std::string CollectionWindow::ExportReport(const std::string& path, ReportKind kind) const {
    // Never over a file of the collection, nor into a FIFO or a device.
    if (const std::string refused = RefuseOutputPlace(path, m_files); !refused.empty())
        return "cannot write " + DisplayUtf8(path) + ": " + refused;
    return WriteWholeFile(path, RenderReport(kind, m_records, TotalsSoFar(), m_context));
}

void CollectionWindow::OnExport(wxCommandEvent&) {
    static const ReportKind kinds[] = {ReportKind::Csv, ReportKind::JsonLines, ReportKind::Html};
    static const char* const endings[] = {".csv", ".jsonl", ".html"};
    wxFileDialog chooser(this, "Export the report", "", "report.csv",
                         "CSV (*.csv)|*.csv|JSON Lines (*.jsonl)|*.jsonl|HTML (*.html)|*.html",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return;
    std::string path(chooser.GetPath().fn_str());
    const int chosen = std::clamp(chooser.GetFilterIndex(), 0, 2);
    // A name with no ending of a report gets the one of the chosen kind.
    const std::string ending = std::filesystem::path(path).extension().string();
    ReportKind kind = kinds[chosen];
    if (ending.empty())
        path += endings[chosen];
    else if (wxString(ending).Lower() == ".csv" || wxString(ending).Lower() == ".jsonl" ||
             wxString(ending).Lower() == ".html" || wxString(ending).Lower() == ".htm")
        kind = ReportKindOfName(path);
    const std::string failure = ExportReport(path, kind);
    if (!failure.empty())
        ShowMessageBox(this, "The report was not written: " + wxString::FromUTF8(failure), "Export report");
    else
        m_summary->SetLabel("Report written to " + FromBytes(path) + ".");
}

void CollectionWindow::UpdateSummary() {
    std::size_t problems = 0;
    for (const auto& s : m_results) problems += s && s->Problem();
    m_summary->SetLabel(
        wxString::Format("%zu of %zu files checked, %zu with problems.", m_done, m_files.size(), problems));
}

void CollectionWindow::SetProblemsOnly(bool only) {
    m_problemsOnly->SetValue(only);
    Rebuild();
}

void CollectionWindow::OpenRow(int row) {
    if (row < 0 || row >= m_table->GetItemCount()) return;
    const auto index = static_cast<std::size_t>(m_table->GetItemData(m_table->RowToItem(row)));
    m_main->Raise();
    m_main->CheckPath(FromBytes(m_files[index]));
    m_main->GetPanel()->ShowFixingPage();
}

void CollectionWindow::OnActivated(wxDataViewEvent& event) {
    if (event.GetItem().IsOk()) OpenRow(m_table->ItemToRow(event.GetItem()));
}

void CollectionWindow::OnRepairAll(wxCommandEvent&) {
    wxDirDialog chooser(this, "Choose a folder for the repaired copies", "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return;
    RepairAllInto(std::string(chooser.GetPath().fn_str()));
}

void CollectionWindow::RepairAllInto(const std::string& folder) {
    std::vector<std::string> sources;
    for (const auto& s : m_results)
        if (s && s->Repairable()) sources.push_back(s->path);
    if (sources.empty() || m_repairing) return;
    m_repairing = true;
    m_repairAll->Disable();
    m_gauge->SetRange(static_cast<int>(sources.size()));
    m_gauge->SetValue(0);
    m_summary->SetLabel(wxString::Format(L"Writing %zu repaired copies\u2026", sources.size()));
    m_repairWork.Start([this, sources, folder](const std::atomic<bool>& stop) {
        std::size_t written = 0, refused = 0;
        std::string lastRefusal;
        for (std::size_t i = 0; i < sources.size() && !stop; ++i) {
            const std::string target =
                (std::filesystem::path(folder) / std::filesystem::path(RepairedPathBeside(sources[i])).filename())
                    .string();
            std::string refusal;
            try {
                const auto e = ExamineFile(sources[i], nullptr);
                if (!e->Scanned()) {
                    refusal = e->notScanned;
                } else {
                    const RepairedFileResult result =
                        RepairToFile(*e->checker, e->outcome, &*e->scan, target, sources[i], false);
                    if (result.refusal) refusal = result.reason.empty() ? RefusalText(*result.refusal) : result.reason;
                }
            } catch (const std::bad_alloc&) {
                refusal = "There was not enough memory.";
            }
            if (refusal.empty())
                ++written;
            else {
                ++refused;
                lastRefusal = ShownName(sources[i]) + ": " + refusal;
            }
            CallAfter([this, i] { m_gauge->SetValue(static_cast<int>(i + 1)); });
        }
        CallAfter([this, written, refused, folder, lastRefusal] { OnRepaired(written, refused, folder, lastRefusal); });
    });
}

void CollectionWindow::OnRepaired(std::size_t written, std::size_t refused, const std::string& folder,
                                  const std::string& lastRefusal) {
    m_repairing = false;
    m_repairAll->Enable();
    wxString text = wxString::Format("%zu repaired copies written to ", written) + FromBytes(folder) + ".";
    if (refused > 0)
        text += wxString::Format(" %zu not written; the last: ", refused) + wxString::FromUTF8(lastRefusal);
    m_summary->SetLabel(text);
    m_summary->SetToolTip(text);
}
