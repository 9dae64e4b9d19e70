#pragma once

#include "gui/CollectionChecks.h"
#include "gui/CollectionReport.h"
#include "gui/RememberedFolders.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxDataViewEvent;
class wxDataViewListCtrl;
class wxGauge;
class wxStaticText;

// A window over many files: each is checked and scanned by the core's batch
// runner, and the table shows its size, verdict, health, damaged share and
// findings. The records the runner gave are kept for the exported report.
// Double-clicking a row opens that file in the main window, through the
// callback the window was made with. Each row names
// the file first and its folder in the last column, and every column is as
// wide as its texts.
class CollectionWindow : public wxFrame {
public:
    // The status next to the name, so that no width of the window hides
    // it; the header-and-index check's verdict after the numbers.
    enum Column {
        FileColumn,
        StatusColumn,
        DamagedColumn,
        FindingsColumn,
        SizeColumn,
        VerdictColumn,
        FolderColumn,
        // On request (SetDetails).
        DurationColumn,
        CodecsColumn,
        Sha256Column,
    };

    // Opens a file of the collection in the main window; given the path's
    // own bytes, whatever their encoding.
    using OpenInMain = std::function<void(const std::string& path)>;

    CollectionWindow(wxFrame* main, OpenInMain openInMain);
    ~CollectionWindow() override;

    // Checks these files, and the RealMedia files in these folders.
    void CheckPaths(const wxArrayString& paths);
    void CheckPaths(const std::vector<std::string>& paths);
    void CheckFiles(const std::vector<std::string>& files);
    void CheckCollected(const std::vector<CollectedFile>& files);
    // Stops the checks, or the repairs of Repair all while they run.
    void Cancel();
    bool IsBusy() const { return m_checks.Running() || m_repairing; }

    // Shows only the files with a problem.
    void SetProblemsOnly(bool only);
    // Shows only the files whose media data is damaged (not those that only
    // need a new index).
    void SetDamagedOnly(bool only);
    // Has every frame of every file decoded too: the files are checked
    // again.
    void SetDecode(bool decode);
    // Shows each file's duration, codecs (as FFmpeg reads them) and SHA-256
    // in columns of their own: the files are checked again to learn them.
    void SetDetails(bool details);
    // Writes a repaired copy of every file that can have one under
    // `folder`, on a worker thread: the tree below each folder checked is
    // mirrored there, and a name taken gets a number, as the command-line
    // checker's --repair-dir does.
    void RepairAllInto(const std::string& folder);
    // The same for the selected rows only.
    void RepairSelectedInto(const std::string& folder);
    // Writes the report of the files checked so far to `path`; answers empty
    // on success, otherwise why not.
    std::string ExportReport(const std::string& path, ReportKind kind) const;
    // Opens the file of a table row in the main window.
    void OpenRow(int row);

    wxDataViewListCtrl* GetTable() const { return m_table; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetSummary() const { return m_summary; }
    // The summary's text as set, without the line breaks of its wrapping.
    const wxString& GetSummaryText() const { return m_summaryText; }
    wxButton* GetCancelButton() const { return m_cancel; }
    wxButton* GetRepairAllButton() const { return m_repairAll; }
    wxButton* GetRepairSelectedButton() const { return m_repairSelected; }
    wxButton* GetExportButton() const { return m_export; }
    // The files in the order given, with their results as far as they came.
    const std::vector<std::string>& Files() const { return m_files; }
    const std::vector<std::shared_ptr<const FileSummary>>& Results() const { return m_results; }
    // The records of the files checked so far, in the order given.
    const std::vector<std::shared_ptr<const FileRecord>>& Records() const { return m_records; }
    // The table row of a file, or -1 when it is filtered out.
    int RowOf(std::size_t index) const { return m_rowOf[index]; }

    // Where a chooser of this window starts: the folder last used for
    // `use`, else the one holding what was checked (rather than GTK's list
    // of recent files).
    wxString StartFolder(FolderUse use) const;

private:
    void Rebuild();
    // Whether the filters let the file's row show.
    bool Shown(std::size_t index) const;
    void AddRow(std::size_t index);
    void FillRow(unsigned row, std::size_t index);
    void OnRecord(std::shared_ptr<const FileRecord> record);
    void OnFinished(const BatchTotals& totals, const std::string& failure);
    BatchTotals TotalsSoFar() const;
    void UpdateSummary();
    void SetSummary(const wxString& text);
    // Widens a column to hold `text`; columns never shrink.
    void FitColumn(unsigned column, const wxString& text);
    // Widens the window, as far as its screen allows, to show every column
    // shown whole; it never narrows it.
    void FitWindowToColumns();
    // The widths of the columns shown, added up.
    int ColumnsWidth() const;
    void OnActivated(wxDataViewEvent& event);
    // Checks the files listed again, each keeping its place below its folder.
    void CheckAgain();
    // The gauge by bytes checked of all the files' bytes, so that a long
    // file moves it too.
    void UpdateGauge();
    void OnRepairAll(wxCommandEvent& event);
    void OnRepairSelected(wxCommandEvent& event);
    // The files that can have a repaired copy, of all or of the selected rows.
    std::vector<std::size_t> Repairable(bool selectedOnly) const;
    void RepairInto(const std::string& folder, const std::vector<std::size_t>& indexes);
    // Enables the repair buttons where they have a file to repair.
    void UpdateRepairButtons();
    void OnExport(wxCommandEvent& event);
    // Keeps the copy Repair all wrote of a file in its record.
    void NoteCopy(std::size_t index, const RepairResult& copy);
    // Counts the copy the repair run wrote of a file, or why it did not.
    void OnRepairRecord(const FileRecord& record);
    void OnRepaired(const std::string& folder, const BatchTotals& totals, const std::string& failure);

    OpenInMain m_openInMain;
    wxCheckBox* m_problemsOnly = nullptr;
    wxCheckBox* m_damagedOnly = nullptr;
    wxCheckBox* m_decode = nullptr;
    wxCheckBox* m_details = nullptr;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_summary = nullptr;
    wxButton* m_cancel = nullptr;
    wxDataViewListCtrl* m_table = nullptr;
    wxButton* m_repairAll = nullptr;
    wxButton* m_repairSelected = nullptr;
    wxButton* m_export = nullptr;

    wxString m_summaryText;
    std::vector<int> m_columnWidths;
    std::vector<std::string> m_files;
    // The folder holding the first path checked, as bytes.
    std::string m_startFolder;
    // Where each file lies below the folder it was found in.
    std::vector<std::string> m_relative;
    // What the exported report names as checked, and when the checks began.
    ReportContext m_context;
    std::vector<std::shared_ptr<const FileSummary>> m_results;
    std::vector<std::shared_ptr<const FileRecord>> m_records;
    std::vector<int> m_rowOf;
    std::size_t m_done = 0;
    // Each file's size as listed (-1 where it could not be asked), and their sum.
    std::vector<std::int64_t> m_listedSizes;
    std::uint64_t m_totalBytes = 0;
    wxTimer m_progressTimer;
    bool m_repairing = false;
    std::optional<BatchTotals> m_totals;  // once the run has ended
    // The files of the repair run, by the run's own numbering, and the
    // copies it could not write so far, with the reason of the last.
    std::vector<std::size_t> m_repairIndexes;
    std::size_t m_repairRefused = 0;
    std::string m_lastRefusal;
    CollectionChecks m_checks;
};

// The Status column's text: the status the exported reports give.
wxString StatusText(const FileSummary& summary);
// Why a repaired copy was not made, as a desktop user reads it: a file
// standing where it was to go is named without the command line's flag.
std::string DesktopRefusal(const RepairResult& repair);
