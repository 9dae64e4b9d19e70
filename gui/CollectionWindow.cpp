#include "gui/CollectionWindow.h"

#include "check/file/DisplayText.h"
#include "check/repair/OutputPlace.h"
#include "check/batch/RepairPlaces.h"
#include "check/repair/Salvage.h"
#include "check/repair/RepairedFile.h"
#include "gui/CheckLines.h"
#include "gui/DamageMapView.h"
#include "check/file/FileExamination.h"
#include "gui/FixingWords.h"
#include "gui/Manual.h"
#include "gui/MessageBox.h"
#include "gui/ShareRenderer.h"
#include "gui/WxText.h"
#include "gui/RememberedFolders.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/hyperlink.h>
#include <wx/wrapsizer.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <sys/stat.h>
#include <ctime>
#include <filesystem>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

wxString StatusText(const FileSummary& s) { return wxString::FromUTF8(s.statusName); }

std::string DesktopRefusal(const RepairResult& repair) {
    // A name taken between choosing it and writing there: the core's own
    // words name the command line's flag.
    if (repair.refusal == RepairRefusal::DestinationTaken)
        return repair.output + " exists already and was left as it is.";
    // A refusal's reason is never empty (RefusedCopy gives it its words).
    return repair.reason;
}

namespace {

// The gauge's steps while the files are checked: thousandths of their bytes.
constexpr int GaugeSteps = 1000;
// Around the table: the panel's margins and a vertical scroll bar.
constexpr int MarginsAndScrollBar = 2 * 6 + 24;

// The folder part of a path: "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path without the slashes it may end in ("/" stays).
std::string TrimmedSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

wxString CollectionWindow::StartFolder(FolderUse use) const {
    const wxString remembered = RememberedFolder(use);
    if (!remembered.empty() || m_startFolder.empty()) return remembered;
    struct stat info {};
    return stat(m_startFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? FromBytes(m_startFolder) : wxString();
}

CollectionWindow::CollectionWindow(wxFrame* main, OpenInMain openInMain)
    : wxFrame(main, wxID_ANY, "Vornix - files", wxDefaultPosition, wxSize(760, 480)),
      m_openInMain(std::move(openInMain)),
      m_checks(*this) {
    if (main) SetIcons(main->GetIcons());
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // The boxes wrap onto a second line on a narrow screen; the gauge and
    // Cancel keep a line of their own beside them where there is room.
    auto* top = new wxWrapSizer(wxHORIZONTAL);
    auto* progress = new wxBoxSizer(wxHORIZONTAL);
    m_problemsOnly = new wxCheckBox(panel, wxID_ANY, "&Problems only");
    m_decode = new wxCheckBox(panel, wxID_ANY, "&Decode every frame");
    m_decode->SetToolTip(
        "Also hand every packet to FFmpeg's decoders, which finds frames whose bytes were damaged although the "
        "packets around them are whole. Much slower: the files are checked again.");
    m_gauge = new wxGauge(panel, wxID_ANY, 1, wxDefaultPosition, wxSize(160, -1));
    m_cancel = new wxButton(panel, wxID_CANCEL, "Cancel");
    top->Add(m_problemsOnly, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxBOTTOM, 12);
    // Media lost, not only an index to rebuild: what an archivist looks at first.
    m_damagedOnly = new wxCheckBox(panel, wxID_ANY, "D&amaged only");
    m_damagedOnly->SetToolTip("Show only the files whose media data is damaged.");
    top->Add(m_damagedOnly, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxBOTTOM, 12);
    top->Add(m_decode, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxBOTTOM, 12);
    m_details = new wxCheckBox(panel, wxID_ANY, "Checksums and &metadata");
    m_details->SetToolTip(
        "Also show each file's duration, its codecs as FFmpeg reads them and the SHA-256 of its bytes: "
        "the files are checked again.");
    top->Add(m_details, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxBOTTOM, 12);
    progress->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    progress->Add(m_cancel, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
    sizer->Add(progress, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    // The summary has a line of its own and wraps, so that no word of it
    // is lost at any width.
    m_summary = new wxStaticText(panel, wxID_ANY, "");
    sizer->Add(m_summary, 0, wxEXPAND | wxALL, 6);

    m_table = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_ROW_LINES | wxDV_MULTIPLE);
    const int sortable = wxDATAVIEW_COL_SORTABLE | wxDATAVIEW_COL_RESIZABLE;
    // Every column grows to its widest text, its title included (FitColumn);
    // a table wider than the window scrolls.
    // A file found in a folder is named by its path below it, so that
    // files of one name in different folders are told apart.
    m_table->AppendTextColumn("File", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    // How the file stands as a whole, from every packet.
    m_table->AppendTextColumn("Status", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    // Sizes, shares and counts are numbers, so that they sort as numbers.
    m_table->AppendColumn(new wxDataViewColumn("Damaged", new ShareRenderer, DamagedColumn, -1, wxALIGN_LEFT, sortable),
                          "double");
    m_table->AppendColumn(new wxDataViewColumn("Findings", new wxDataViewTextRenderer("long"), FindingsColumn, -1,
                                               wxALIGN_RIGHT, sortable),
                          "long");
    m_table->AppendColumn(new wxDataViewColumn("Size (bytes)", new wxDataViewTextRenderer("long"), SizeColumn, -1,
                                               wxALIGN_RIGHT, sortable),
                          "long");
    // The verdict of the header-and-index check, as File > Open's message
    // boxes give it, which stops at its first problem.
    m_table->AppendTextColumn("Header check", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    m_table->AppendTextColumn("Folder", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    // On request: what a catalogue of the archive needs beside the health.
    m_table->AppendTextColumn("Duration", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    m_table->AppendTextColumn("Codecs", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    m_table->AppendTextColumn("SHA-256", wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, sortable);
    // The header check's longest verdict, known before any file is.
    int verdicts = 0;
    for (const Verdict verdict : {Verdict::Unreadable, Verdict::FileProblem, Verdict::HeaderProblem,
                                  Verdict::DataProblem, Verdict::IndexProblem})
        verdicts = std::max(verdicts, m_table->GetTextExtent(VerdictCaption(verdict)).x + 24);
    for (unsigned column = 0; column < m_table->GetColumnCount(); ++column) {
        // Room for the title, the sort arrow and the column's padding.
        int width = m_table->GetTextExtent(m_table->GetColumn(column)->GetTitle()).x + 40;
        if (column == DamagedColumn) width = std::max(width, ShareRenderer::WidestTextWidth(*m_table) + 64);
        if (column == VerdictColumn) width = std::max(width, verdicts);
        m_columnWidths.push_back(width);
        m_table->GetColumn(column)->SetWidth(width);
    }
    for (const Column column : {DurationColumn, CodecsColumn, Sha256Column})
        m_table->GetColumn(column)->SetHidden(true);
    sizer->Add(m_table, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    // Wide enough for every column shown at first, titles whole; the frame
    // fits it to the screen.
    SetSize(wxSize(std::max(GetSize().x, ColumnsWidth() + MarginsAndScrollBar), GetSize().y));

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_repairAll = new wxButton(panel, wxID_ANY, L"&Repair all\u2026");
    m_repairSelected = new wxButton(panel, wxID_ANY, L"Repair &selected\u2026");
    m_repairSelected->SetToolTip("Write repaired copies of the selected files only.");
    m_export = new wxButton(panel, wxID_ANY, L"&Export report\u2026");
    m_export->Disable();
    bottom->Add(m_repairAll, 0, wxRIGHT, 6);
    bottom->Add(m_repairSelected, 0, wxRIGHT, 6);
    bottom->Add(m_export, 0);
    if (wxHyperlinkCtrl* manual = MakeManualLink(panel, "collection")) {
        bottom->AddStretchSpacer();
        bottom->Add(manual, 0, wxALIGN_CENTER_VERTICAL);
    }
    sizer->Add(bottom, 0, wxEXPAND | wxALL, 6);
    panel->SetSizer(sizer);

    m_problemsOnly->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { SetProblemsOnly(e.IsChecked()); });
    m_damagedOnly->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { SetDamagedOnly(e.IsChecked()); });
    m_decode->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { SetDecode(e.IsChecked()); });
    m_details->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { SetDetails(e.IsChecked()); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
    m_table->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CollectionWindow::OnActivated, this);
    m_repairAll->Bind(wxEVT_BUTTON, &CollectionWindow::OnRepairAll, this);
    m_repairSelected->Bind(wxEVT_BUTTON, &CollectionWindow::OnRepairSelected, this);
    m_table->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { UpdateRepairButtons(); });
    m_progressTimer.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { UpdateGauge(); }, m_progressTimer.GetId());
    m_export->Bind(wxEVT_BUTTON, &CollectionWindow::OnExport, this);
    m_repairAll->Disable();
    m_repairSelected->Disable();
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        SetSummary(m_summaryText);
        event.Skip();
    });
}

void CollectionWindow::FitColumn(unsigned column, const wxString& text) {
    const int width = m_table->GetTextExtent(text).x + 24;
    if (width <= m_columnWidths[column]) return;
    m_columnWidths[column] = width;
    m_table->GetColumn(column)->SetWidth(width);
    if (IsShown()) FitWindowToColumns();
}

int CollectionWindow::ColumnsWidth() const {
    int width = 0;
    for (unsigned column = 0; column < m_table->GetColumnCount(); ++column)
        if (!m_table->GetColumn(column)->IsHidden()) width += m_columnWidths[column];
    return width;
}

void CollectionWindow::FitWindowToColumns() {
    const wxRect screen = wxDisplay(this).GetClientArea();
    const int wanted = std::min(screen.width, ColumnsWidth() + MarginsAndScrollBar);
    if (wanted <= GetSize().x) return;
    wxRect grown = GetRect();
    grown.width = wanted;
    // Grown where it stands, it would reach past the screen's right edge.
    grown.x = std::max(screen.x, std::min(grown.x, screen.GetRight() + 1 - grown.width));
    SetSize(grown);
}

void CollectionWindow::SetSummary(const wxString& text) {
    m_summaryText = text;
    m_summary->SetLabel(text);
    m_summary->Wrap(std::max(120, m_summary->GetParent()->GetClientSize().x - 12));
    m_summary->SetToolTip(text);
    m_summary->GetParent()->Layout();
}

// Both workers are waited for by their destructors, before the window they
// call back goes.
CollectionWindow::~CollectionWindow() { m_checks.Stop(); }

void CollectionWindow::CheckPaths(const wxArrayString& paths) {
    std::vector<std::string> given;
    for (const wxString& path : paths) given.emplace_back(path.fn_str());
    CheckPaths(given);
}

void CollectionWindow::CheckPaths(const std::vector<std::string>& paths) {
    if (paths.size() == 1) SetTitle("Vornix - " + FromBytes(paths.front()));
    // Beside a folder checked, not in it: copies and reports put there
    // would be among its files at the next check.
    if (!paths.empty()) m_startFolder = FolderOf(TrimmedSlashes(paths.front()));
    CheckCollected(CollectFiles(paths));
    m_context.roots.clear();
    for (const std::string& path : paths) m_context.roots.push_back(DisplayUtf8(path));
}

void CollectionWindow::CheckFiles(const std::vector<std::string>& files) {
    if (!files.empty()) m_startFolder = FolderOf(files.front());
    std::vector<CollectedFile> given;
    for (const std::string& file : files) given.push_back({file, ""});
    CheckCollected(given);
}

void CollectionWindow::CheckCollected(const std::vector<CollectedFile>& collected) {
    std::vector<std::string> files;
    m_relative.clear();
    for (const CollectedFile& file : collected) {
        files.push_back(file.path);
        m_relative.push_back(file.relative);
    }
    m_files = files;
    m_context.startedSeconds = static_cast<std::int64_t>(std::time(nullptr));
    m_context.roots.clear();
    for (const std::string& path : files) m_context.roots.push_back(DisplayUtf8(path));
    m_results.assign(files.size(), nullptr);
    m_records.clear();
    m_totals.reset();
    m_done = 0;
    // Each file's size as listed, once: its row shows it while it waits,
    // and the gauge counts the bytes of all.
    m_listedSizes.assign(files.size(), -1);
    m_totalBytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat info {};
        if (stat(files[i].c_str(), &info) != 0) continue;
        m_listedSizes[i] = info.st_size;
        m_totalBytes += static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    }
    m_gauge->SetRange(GaugeSteps);
    m_gauge->SetValue(0);
    m_progressTimer.Start(250);
    m_cancel->Enable();
    m_repairAll->Disable();
    m_repairSelected->Disable();
    m_export->Disable();
    Rebuild();
    UpdateSummary();
    m_checks.Start(
        files, [this](std::shared_ptr<const FileRecord> record) { OnRecord(std::move(record)); },
        [this](const BatchTotals& totals, const std::string& failure) { OnFinished(totals, failure); });
}

void CollectionWindow::Cancel() {
    // A copy half written is given up at once; a check half done is
    // finished, so that its row says what it found.
    if (m_repairing)
        m_checks.Stop();
    else
        m_checks.Cancel();
}

void CollectionWindow::Rebuild() {
    m_table->DeleteAllItems();
    m_rowOf.assign(m_files.size(), -1);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (Shown(i)) AddRow(i);
    }
}

void CollectionWindow::AddRow(std::size_t index) {
    wxVector<wxVariant> values;
    const std::string& relative = m_relative[index];
    values.push_back(wxVariant(FromBytes(relative.empty() ? ShownName(m_files[index]) : relative)));
    for (int column = StatusColumn; column <= VerdictColumn; ++column)
        values.push_back(column == DamagedColumn                            ? wxVariant(-1.0)
                         : column == SizeColumn || column == FindingsColumn ? wxVariant(0L)
                                                                            : wxVariant(wxString()));
    values.push_back(wxVariant(FromBytes(FolderOf(m_files[index]))));
    for (int column = DurationColumn; column <= Sha256Column; ++column) values.push_back(wxVariant(wxString()));
    FitColumn(FileColumn, values[FileColumn].GetString());
    FitColumn(FolderColumn, values[FolderColumn].GetString());
    m_table->AppendItem(values, static_cast<wxUIntPtr>(index));
    m_rowOf[index] = m_table->GetItemCount() - 1;
    FillRow(static_cast<unsigned>(m_rowOf[index]), index);
}

void CollectionWindow::FillRow(unsigned row, std::size_t index) {
    const auto& s = m_results[index];
    if (!s) {
        // A file waiting for its turn, or one the run ended (cancelled)
        // before: its size is worth knowing as soon as it is listed.
        if (const long size = static_cast<long>(m_listedSizes[index]); size >= 0) {
            m_table->SetValue(wxVariant(size), row, SizeColumn);
            FitColumn(SizeColumn, wxString::Format("%ld", size));
        }
        const wxString state = m_totals ? "not checked" : "waiting";
        m_table->SetTextValue(state, row, StatusColumn);
        m_table->SetTextValue(state, row, VerdictColumn);
        FitColumn(StatusColumn, state);
        FitColumn(VerdictColumn, state);
        return;
    }
    m_table->SetValue(wxVariant(static_cast<long>(s->size)), row, SizeColumn);
    // A file of the family that is no RealMedia file (RealAudio, a
    // metafile) fails the header check by its nature: what it is says more.
    wxString verdict = !s->described.empty()       ? wxString::FromUTF8(s->described)
                       : s->verdict == Verdict::Ok ? wxString("OK")
                                                   : wxString(VerdictCaption(s->verdict));
    m_table->SetTextValue(verdict, row, VerdictColumn);
    m_table->SetTextValue(StatusText(*s), row, StatusColumn);
    // A share only where there is a recording to judge.
    const bool judged = s->scanned && (s->status == HealthStatus::Intact || s->status == HealthStatus::IndexMissing ||
                                       s->status == HealthStatus::Damaged);
    const double share = !judged ? -1.0 : s->status == HealthStatus::Damaged ? s->damagedShare : 0.0;
    m_table->SetValue(wxVariant(share), row, DamagedColumn);
    m_table->SetValue(wxVariant(static_cast<long>(s->findings)), row, FindingsColumn);
    FitColumn(SizeColumn, wxString::Format("%llu", static_cast<unsigned long long>(s->size)));
    FitColumn(VerdictColumn, verdict);
    FitColumn(StatusColumn, StatusText(*s));
    FitColumn(FindingsColumn, wxString::Format("%zu", s->findings));
    const wxString duration = s->durationMs > 0 ? TimeText(static_cast<std::uint64_t>(s->durationMs)) : wxString();
    const std::pair<Column, wxString> details[] = {
        {DurationColumn, duration}, {CodecsColumn, wxString::FromUTF8(s->codecs)}, {Sha256Column, s->sha256}};
    for (const auto& [column, text] : details) {
        m_table->SetTextValue(text, row, column);
        FitColumn(column, text);
    }
}

void CollectionWindow::OnRecord(std::shared_ptr<const FileRecord> record) {
    const std::size_t index = record->index;
    if (index >= m_files.size()) return;
    m_results[index] = std::make_shared<const FileSummary>(SummariseRecord(*record));
    m_records.push_back(std::move(record));
    ++m_done;
    m_export->Enable();
    UpdateGauge();
    if (m_rowOf[index] >= 0)
        FillRow(static_cast<unsigned>(m_rowOf[index]), index);
    else if (Shown(index))
        AddRow(index);
    UpdateSummary();
}

void CollectionWindow::UpdateGauge() {
    if (m_repairing) return;  // the gauge counts the copies then
    const BatchProgress progress = m_checks.Progress();
    // By files where the files hold no bytes (or are gone since listed).
    const double share = m_totalBytes > 0 ? static_cast<double>(progress.bytes + progress.checkingBytes) /
                                                static_cast<double>(m_totalBytes)
                         : m_files.empty() ? 0.0
                                           : static_cast<double>(m_done) / static_cast<double>(m_files.size());
    m_gauge->SetValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * GaugeSteps));
}

void CollectionWindow::OnFinished(const BatchTotals& totals, const std::string& failure) {
    m_progressTimer.Stop();
    m_totals = totals;
    m_gauge->SetValue(totals.cancelled ? m_gauge->GetValue() : GaugeSteps);
    m_cancel->Disable();
    UpdateRepairButtons();
    // Files the run never reached say so now.
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (!m_results[i] && m_rowOf[i] >= 0) FillRow(static_cast<unsigned>(m_rowOf[i]), i);
    UpdateSummary();
    if (!failure.empty())
        SetSummary(m_summaryText + " " + wxString::FromUTF8(failure));
    else if (totals.cancelled)
        SetSummary(m_summaryText + " Cancelled.");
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
    wxFileDialog chooser(this, "Export the report", StartFolder(FolderUse::ExportReport), "report.csv",
                         "CSV (*.csv)|*.csv|JSON Lines (*.jsonl)|*.jsonl|HTML (*.html)|*.html",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return;
    RememberFolder(FolderUse::ExportReport, chooser.GetDirectory());
    std::string path(chooser.GetPath().fn_str());
    const int chosen = std::clamp(chooser.GetFilterIndex(), 0, 2);
    // A name with no ending of a report gets the one of the chosen kind.
    const std::string ending = std::filesystem::path(path).extension().string();
    ReportKind kind = kinds[chosen];
    if (ending.empty()) {
        path += endings[chosen];
        // The dialog asked about the name as typed, not about this one.
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0) {
            wxMessageDialog question(this, FromBytes(path) + " exists already.\nDo you want to replace it?",
                                     "Export report", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
            if (question.ShowModal() != wxID_YES) {
                SetSummary("The report was not written: " + FromBytes(path) + " was kept as it is.");
                return;
            }
        }
    } else if (wxString(ending).Lower() == ".csv" || wxString(ending).Lower() == ".jsonl" ||
               wxString(ending).Lower() == ".html" || wxString(ending).Lower() == ".htm") {
        kind = ReportKindOfName(path);
    }
    const std::string failure = ExportReport(path, kind);
    if (!failure.empty())
        ShowMessageBox(this, "The report was not written: " + wxString::FromUTF8(failure), "Export report");
    else
        SetSummary("Report written to " + FromBytes(path) + ".");
}

void CollectionWindow::UpdateSummary() {
    // By status, as the reports count them, with what a new index mends
    // without loss set apart from damage.
    std::size_t counts[static_cast<std::size_t>(HealthStatus::Unreadable) + 1] = {};
    for (const auto& s : m_results)
        if (s) ++counts[static_cast<std::size_t>(s->status)];
    const std::pair<HealthStatus, const char*> kinds[] = {
        {HealthStatus::Intact, "intact"},         {HealthStatus::IndexMissing, "need only a new index (lossless)"},
        {HealthStatus::Damaged, "damaged"},       {HealthStatus::NotRealMedia, "not RealMedia"},
        {HealthStatus::Unreadable, "unreadable"},
    };
    wxString text = wxString::Format("%zu of %zu files checked", m_done, m_files.size());
    const char* separator = ": ";
    for (const auto& [status, words] : kinds) {
        const std::size_t count = counts[static_cast<std::size_t>(status)];
        if (count == 0) continue;
        const bool one = count == 1 && status == HealthStatus::IndexMissing;
        text += wxString::Format("%s%zu %s", separator, count, one ? "needs only a new index (lossless)" : words);
        separator = ", ";
    }
    // Files whose results an earlier session kept, unchanged since.
    std::size_t known = 0;
    for (const auto& record : m_records) known += record->reused ? 1 : 0;
    if (known > 0) text += wxString::Format(" (%zu known from an earlier check)", known);
    SetSummary(text + ".");
}

bool CollectionWindow::Shown(std::size_t index) const {
    const auto& s = m_results[index];
    // A file waiting for its turn is shown while nothing is filtered.
    if (!s) return !m_problemsOnly->IsChecked() && !m_damagedOnly->IsChecked();
    if (m_damagedOnly->IsChecked()) return s->status == HealthStatus::Damaged;
    return !m_problemsOnly->IsChecked() || s->Problem();
}

void CollectionWindow::SetDamagedOnly(bool only) {
    m_damagedOnly->SetValue(only);
    Rebuild();
}

void CollectionWindow::SetProblemsOnly(bool only) {
    m_problemsOnly->SetValue(only);
    Rebuild();
}

void CollectionWindow::SetDecode(bool decode) {
    m_decode->SetValue(decode);
    if (decode == m_checks.Decode()) return;
    m_checks.SetDecode(decode);
    // The results shown must say what was checked, so the files go through
    // again (the box is greyed while copies are written from them).
    CheckAgain();
}

void CollectionWindow::SetDetails(bool details) {
    m_details->SetValue(details);
    for (const Column column : {DurationColumn, CodecsColumn, Sha256Column})
        m_table->GetColumn(column)->SetHidden(!details);
    if (details == m_checks.Details()) return;
    m_checks.SetDetails(details);
    // Only the files checked with them have them.
    if (details) CheckAgain();
}

void CollectionWindow::CheckAgain() {
    if (m_files.empty() || m_repairing) return;
    // Each file keeps its place below the folder it was found in, and the
    // report its roots.
    std::vector<CollectedFile> again;
    for (std::size_t i = 0; i < m_files.size(); ++i) again.push_back({m_files[i], m_relative[i]});
    const std::vector<std::string> roots = m_context.roots;
    CheckCollected(again);
    m_context.roots = roots;
}

void CollectionWindow::OpenRow(int row) {
    if (row < 0 || row >= m_table->GetItemCount()) return;
    const auto index = static_cast<std::size_t>(m_table->GetItemData(m_table->RowToItem(row)));
    // The path's own bytes: a name in another encoding than UTF-8 would not
    // survive a round trip through the text shown.
    if (m_openInMain) m_openInMain(m_files[index]);
}

void CollectionWindow::OnActivated(wxDataViewEvent& event) {
    if (event.GetItem().IsOk()) OpenRow(m_table->ItemToRow(event.GetItem()));
}

void CollectionWindow::OnRepairAll(wxCommandEvent&) {
    wxDirDialog chooser(this, "Choose a folder for the repaired copies", StartFolder(FolderUse::RepairCopies),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return;
    RememberFolder(FolderUse::RepairCopies, chooser.GetPath());
    RepairAllInto(std::string(chooser.GetPath().fn_str()));
}

void CollectionWindow::OnRepairSelected(wxCommandEvent&) {
    wxDirDialog chooser(this, "Choose a folder for the repaired copies of the selected files",
                        StartFolder(FolderUse::RepairCopies), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return;
    RememberFolder(FolderUse::RepairCopies, chooser.GetPath());
    RepairSelectedInto(std::string(chooser.GetPath().fn_str()));
}

std::vector<std::size_t> CollectionWindow::Repairable(bool selectedOnly) const {
    std::vector<std::size_t> indexes;
    if (selectedOnly) {
        wxDataViewItemArray selected;
        m_table->GetSelections(selected);
        for (const wxDataViewItem& item : selected)
            indexes.push_back(static_cast<std::size_t>(m_table->GetItemData(item)));
        std::sort(indexes.begin(), indexes.end());
    } else {
        for (std::size_t i = 0; i < m_results.size(); ++i) indexes.push_back(i);
    }
    std::erase_if(indexes, [this](std::size_t i) {
        return i >= m_results.size() || !m_results[i] || !m_results[i]->Repairable();
    });
    return indexes;
}

void CollectionWindow::UpdateRepairButtons() {
    const bool idle = !m_repairing && m_totals.has_value();  // the checks have ended
    m_repairAll->Enable(idle && !Repairable(false).empty());
    m_repairSelected->Enable(idle && !Repairable(true).empty());
}

void CollectionWindow::RepairAllInto(const std::string& folder) { RepairInto(folder, Repairable(false)); }

void CollectionWindow::RepairSelectedInto(const std::string& folder) { RepairInto(folder, Repairable(true)); }

void CollectionWindow::RepairInto(const std::string& folder, const std::vector<std::size_t>& indexes) {
    if (indexes.empty() || m_repairing || m_checks.Running()) return;
    // The files are checked again as the copies are written, by the core's
    // batch run with its repair pass (the command line's --repair-dir): the
    // collection keeps no scan of a file once its row is made.
    std::vector<CollectedFile> sources;
    for (const std::size_t i : indexes) sources.push_back({m_files[i], m_relative[i]});
    m_repairing = true;
    m_repairIndexes = indexes;
    m_repairRefused = 0;
    m_lastRefusal.clear();
    m_decode->Disable();
    m_details->Disable();
    m_repairAll->Disable();
    m_repairSelected->Disable();
    m_cancel->Enable();
    m_gauge->SetRange(static_cast<int>(sources.size()));
    m_gauge->SetValue(0);
    SetSummary(wxString::Format(L"Writing %zu repaired copies under ", sources.size()) + FromBytes(folder) + L"\u2026");
    m_checks.StartRepairs(
        std::move(sources), folder, [this](std::shared_ptr<const FileRecord> record) { OnRepairRecord(*record); },
        [this, folder](const BatchTotals& totals, const std::string& failure) { OnRepaired(folder, totals, failure); });
}

void CollectionWindow::OnRepairRecord(const FileRecord& record) {
    if (record.index >= m_repairIndexes.size()) return;
    const std::size_t index = m_repairIndexes[record.index];
    // Records come in the order the files were given.
    m_gauge->SetValue(static_cast<int>(record.index + 1));
    const FileResult& result = record.result;
    // A copy given up on Cancel is neither written nor refused.
    if (result.cancelled) return;
    std::string refusal;
    if (result.repair && result.repair->Written()) {
        NoteCopy(index, *result.repair);
        return;
    }
    if (result.repair)
        refusal = DesktopRefusal(*result.repair);
    else if (result.verdict == Verdict::Unreadable)
        refusal = result.message;
    else if (result.health && result.health->status == HealthStatus::Intact)
        refusal = "It checks out as intact now, so no copy was written.";
    else
        refusal = "It offers no repaired copy now (" + RecordStatus(result) + ").";
    ++m_repairRefused;
    m_lastRefusal = ShownName(record.path) + ": " + refusal;
}

void CollectionWindow::NoteCopy(std::size_t index, const RepairResult& copy) {
    // The exported reports name the copy, as the command line's do after
    // --repair-dir.
    for (auto& record : m_records)
        if (record->index == index) {
            auto noted = std::make_shared<FileRecord>(*record);
            noted->result.repair = copy;
            noted->repairPath = copy.placedAt;
            record = std::move(noted);
        }
}

void CollectionWindow::OnRepaired(const std::string& folder, const BatchTotals& totals, const std::string& failure) {
    const std::size_t written = totals.repaired;
    const std::size_t refused = m_repairRefused;
    m_repairing = false;
    UpdateRepairButtons();
    m_decode->Enable();
    m_details->Enable();
    m_cancel->Disable();
    wxString text = wxString::Format("%zu repaired %s written under ", written, written == 1 ? "copy" : "copies") +
                    FromBytes(folder) + ".";
    if (refused > 0) text += wxString::Format(" %zu not written; the last: ", refused) + FromBytes(m_lastRefusal);
    if (!failure.empty()) text += " " + wxString::FromUTF8(failure);
    if (totals.cancelled) text += " Cancelled.";
    SetSummary(text);
}
