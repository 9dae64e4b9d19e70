#pragma once

#include "check/file/BackgroundWork.h"
#include "check/repair/Repair.h"
#include "check/file/FileExamination.h"

#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class DamageMapView;
struct BarOffer;
class wxButton;
class wxMouseEvent;
class wxGauge;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

// The content of the "Fixing" page: after a check whose headers were read,
// the deep scan runs on a worker thread and the page shows how the file
// stands in plain words, a map of the damage, the findings, and a button
// that saves a repaired copy beside the file. It also keeps the check log,
// one line naming the file as each check starts and one with its verdict.
// A window too small for all of it scrolls. A RealAudio file, which fails
// the RealMedia check, gets its own check shown the same way.
class FixingPage : public wxScrolled<wxPanel> {
public:
    explicit FixingPage(wxWindow* parent);
    ~FixingPage() override;

    // Greys the page's buttons, or gives them back their own states; the
    // page itself still scrolls, and its texts and lists can be read.
    void EnableControls(bool enable);

    // Adds a time-stamped line to the check log.
    void LogLine(const wxString& line);

    // Scans the checked file on a worker thread, going on from its check;
    // the page shows the result when it comes, unless another examination
    // has started by then. The worker reads through the file's checker from
    // now on.
    void Examine(CheckedFile checked);
    // Examines the file of the last Examine again: what "Scan again" does
    // after a cancelled scan.
    void ScanAgain();
    // What an examination found, shown on the page.
    void ShowExamination(std::shared_ptr<const Examination> examination);
    // Leaves the page without a result for `path`, saying why: the file
    // cannot be read, its headers do not read, or its check was cancelled.
    void ShowNothing(const std::string& path, const CheckOutcome& outcome);
    // After ShowNothing for a file whose header chunks lead to no packets:
    // looks for the packets without them on a worker thread, and shows what
    // was found, if anything.
    void LookForPackets(CheckedFile checked);
    // After ShowNothing for a RealAudio file, which the RealMedia check
    // cannot read: runs its own check on a worker thread, every frame looked
    // at, and shows what it found, as for a RealMedia file. The decode and
    // the mended copy are offered outside the disabled panel
    // (OnRealAudioOffer).
    void ExamineRealAudio(CheckedFile checked);
    // Cancels the scan or the decode, and a repair that is being written.
    void CancelScan();
    bool IsBusy() const { return m_scanning || m_decoding || m_repairing; }

    // Hands every frame of the examined file to FFmpeg's decoders on a
    // worker thread; the page then shows what they found.
    void DecodeEveryFrame();
    bool DecodePossible() const;

    // Asks where to put a repaired copy (of a RealAudio file, a mended one)
    // and writes it there on a worker thread.
    void SaveRepairedCopy();
    // Writes the repaired copy to `path` on a worker thread, without asking.
    // A file whose headers are gone takes the media properties it lacks from
    // `reference`, a sound file of the same source.
    void WriteRepairedCopy(const std::string& path, bool overwrite,
                           const std::optional<std::string>& reference = std::nullopt);
    // Called on the GUI thread when a repair ends: the output path and why
    // nothing was written (empty when it was).
    void OnRepairDone(std::function<void(const std::string& path, const std::string& refusal)> listener) {
        m_repairListener = std::move(listener);
    }

    // Told what a copy of packets found without the header chunks would
    // keep, then that it is being written and how that ended, with whether
    // it can be saved (again); told with empty words when the page turns to
    // another file. The panel holding the page is disabled after such a
    // check, so the frame makes this offer outside it.
    using SalvageListener = std::function<void(const wxString& words, bool canSave)>;
    void OnSalvageOffer(SalvageListener listener) { m_salvageListener = std::move(listener); }

    // Told a line for the status bar whenever the page shows how a file
    // stands ("clip.rm: damaged (12.6% lost)"), sets out to find out
    // ("clip.rm: scanning every media packet…") or cannot tell. The status
    // bar says what the page says, never the header-and-index check's
    // verdict alone, which is that check's and is told as such.
    using HealthListener = std::function<void(const wxString& line)>;
    void OnHealthShown(HealthListener listener) { m_healthListener = std::move(listener); }

    // Told what the frame is to offer for the RealAudio file shown, outside
    // the panel, whenever that changes: the decode, the mended copy, or
    // Cancel while either (or the check) runs.
    using RealAudioListener = std::function<void(const BarOffer& offer)>;
    void OnRealAudioOffer(RealAudioListener listener) { m_realAudioListener = std::move(listener); }

    const Examination* GetExamination() const { return m_examination.get(); }
    DamageMapView* GetMap() const { return m_map; }
    wxStaticText* GetStatusText() const { return m_status; }
    wxListCtrl* GetFindings() const { return m_findings; }
    wxButton* GetRepairButton() const { return m_repair; }
    wxButton* GetDecodeButton() const { return m_decode; }
    wxButton* GetScanAgainButton() const { return m_scanAgainButton; }
    wxStaticText* GetRepairNote() const { return m_repairNote; }
    wxStaticText* GetHeading() const { return m_file; }
    // The texts of the status and the repair note before they were wrapped.
    const wxString& GetStatusWords() const { return m_statusWords; }
    const wxString& GetRepairWords() const { return m_repairWords; }
    wxTextCtrl* GetCheckLog() const { return m_log; }
    wxGauge* GetGauge() const { return m_gauge; }
    // How many pixels more than it has the page needs to show all it holds
    // without scrolling; 0 when it has room.
    int MissingHeight() const;
    wxButton* GetCancelButton() const { return m_cancel; }

private:
    void ShowBusy();
    void SetStatusWords(const wxString& words);
    void SetRepairNote(const wxString& note);
    // The map, the buttons and the repair note, which a file whose packets
    // were found without the header chunks has no use for on the page; a
    // RealAudio file's buttons stand outside the panel.
    void ShowScanControls(bool show, bool buttons = true);
    // Labels that wrap at the page's width, whatever it becomes.
    void WrapLabels();
    // Lays the content out again after a part of it changed size or was
    // shown or hidden, and sets the height the page scrolls over.
    void Relayout();
    void ShowFile(const std::string& path);
    // The same for a file the page did not show before, at its top.
    void ShowNewFile(const std::string& path);
    // With `wrap` (as every list of findings is shown), each finding goes on
    // as many rows as it needs at the list's width, to be read whole without
    // scrolling sideways.
    void FillFindings(const std::vector<Finding>& findings, bool wrap = false);
    void ShowFindings();
    void OnScanProgress(unsigned generation, std::uint64_t done, std::uint64_t total);
    // For the worker thread: posts how far the scan or decode of
    // `generation` has come, and answers false once `stop` is set.
    ScanProgress GaugeProgress(unsigned generation, const StopFlag& stop);
    void OnScanned(unsigned generation, std::shared_ptr<Examination> examination);
    void OnDecoded(unsigned generation, std::shared_ptr<Examination> decoded, const std::string& failure);
    void OnRepaired(const Examination& repaired, const std::string& path, const std::string& refusal,
                    const RepairSummary& summary);
    void TellSalvage(const wxString& words, bool canSave);
    void TellStatusLine(const wxString& line);
    // Tells the frame what to offer for the RealAudio file shown, from what
    // the page knows and does now.
    void TellRealAudio();
    // Shows packets found without the header chunks and offers their copy.
    void OfferSalvage(std::shared_ptr<const Examination> examination);
    void OnPulse(wxTimerEvent& event);
    void OnPageWheel(wxMouseEvent& event);
    void OnInnerWheel(wxMouseEvent& event);
    void ScrollByWheel(const wxMouseEvent& event);
    void OnFindingSelected(wxCommandEvent& event);

    wxPanel* m_content = nullptr;
    wxPanel* m_busyRow = nullptr;
    wxPanel* m_buttonRow = nullptr;
    wxStaticText* m_file = nullptr;
    wxStaticText* m_status = nullptr;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_busyText = nullptr;
    wxButton* m_cancel = nullptr;
    DamageMapView* m_map = nullptr;
    wxSizer* m_legend = nullptr;  // of the map
    wxStaticText* m_point = nullptr;
    wxListCtrl* m_findings = nullptr;
    wxButton* m_decode = nullptr;
    wxButton* m_scanAgainButton = nullptr;
    // What the last Examine went on from, for Scan again.
    std::optional<CheckedFile> m_scanAgain;
    wxButton* m_repair = nullptr;
    wxStaticText* m_repairNote = nullptr;
    wxTextCtrl* m_log = nullptr;
    wxTimer m_pulse;
    wxString m_statusWords;
    wxString m_repairWords;
    std::vector<Finding> m_shownFindings;
    bool m_wrapFindings = false;
    // When the wheel last scrolled the page. For this long after it, the
    // wheel goes on scrolling the page over the lists too.
    static constexpr std::chrono::milliseconds WheelLatch{600};
    std::optional<std::chrono::steady_clock::time_point> m_pageWheeled;
    int m_wheelRotation = 0;
    int m_wrappedAt = 0;

    std::shared_ptr<const Examination> m_examination;
    std::function<void(const std::string&, const std::string&)> m_repairListener;
    SalvageListener m_salvageListener;
    RealAudioListener m_realAudioListener;
    // The page shows a RealAudio file, and what came of its latest mended
    // copy (empty until one was asked for).
    bool m_realAudio = false;
    wxString m_mendWords;
    HealthListener m_healthListener;
    // Results of work started before the latest are dropped.
    unsigned m_generation = 0;
    bool m_scanning = false;
    bool m_decoding = false;
    bool m_repairing = false;
    // The scan and the decode after it share a thread. A repair goes on when
    // another file is opened, so it has a thread of its own.
    BackgroundWork m_scanWork;
    BackgroundWork m_repairWork;
};
