// File > Open: choose a file and check it under a progress dialog.

#include "check/file/FileCheck.h"
#include "check/file/FileFormat.h"
#include "check/header/RMFile.h"
#include "check/header/ThreadPolicy.h"
#include "gui/CheckLines.h"
#include "gui/DialogProgress.h"
#include "gui/FixingPage.h"
#include "gui/Ids.h"
#include "gui/MainFrame.h"
#include "gui/MessageBox.h"
#include "gui/OpenFilters.h"
#include "gui/SalvageBar.h"
#include "gui/ToolsPanel.h"
#include "gui/WxText.h"

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Whether the checked file is a RealAudio file, which has a check of its own.
// Read through a duplicate: the checker's stream is the Fixing page's now.
bool IsRealAudio(const RMFile& checker, const std::string& path) {
    return IdentifyFormat(checker.Stream().Duplicate(), path).family == FormatFamily::RealAudio;
}

}  // namespace

void MainFrame::OnOpen(wxCommandEvent&) {
    wxFileDialog chooser(this, "Select a Realmedia movie for Testing & Fixing.", "", "", "*.rm", wxFD_OPEN);
    OfferRealMediaFilters(chooser);
    if (chooser.ShowModal() != wxID_OK) return;
    CheckPath(chooser.GetPath());
}

void MainFrame::CheckPath(const wxString& path) { CheckFile(std::string(path.fn_str())); }

void MainFrame::CheckFile(const std::string& bytes) {
    FixingPage* fixing = m_panel->FixingContent();
    AcceptDrops(fixing->GetCheckLog());
    fixing->OnSalvageOffer([this](const wxString& words, bool canSave) { ShowSalvageOffer(words, canSave); });
    fixing->OnRealAudioOffer([this](const BarOffer& offer) { ShowRealAudioOffer(offer); });
    // The status bar tells what the page tells: how the file stands as a
    // whole, or that the page is finding out. The header-and-index check's
    // verdict has its box and the log.
    fixing->OnHealthShown([this](const wxString& line) { SetStatusText(line, 1); });
    m_salvageBar->Withdraw();
    m_checkedPath = bytes;
    fixing->LogLine(FromBytes(CheckStartLine(bytes)));
    SetTitle(m_programTitle + " - " + FromBytes(ShownName(bytes)));

    std::unique_ptr<wxProgressDialog> dialog;
    try {
        if (m_checker) {
            EnableFileCommands(false);
            m_checker.reset();
        }
        m_checker = std::make_shared<RMFile>(bytes);
        // A long index is shared out among the cores; the dialog waits either way.
        m_checker->SetIndexThreads(ThreadsForFile(m_checker->Stream().Length(), Cores()));

        dialog = DialogProgress::NewDialog(this);
        DialogProgress progress(*dialog);
        const CheckOutcome outcome = m_runCheck(*m_checker, progress);

        fixing->LogLine(FromBytes(VerdictLine(bytes, outcome)));
        // The page's scan goes on from this check: the file is not checked
        // a second time.
        if (outcome.HeadersRead() && outcome.cont)
            fixing->Examine(CheckedFile{bytes, m_checker, outcome, std::nullopt});
        else
            fixing->ShowNothing(bytes, outcome);
        // A RealAudio file fails the RealMedia check as any other file
        // would, and is then checked on its own terms.
        if (!outcome.HeadersRead() && outcome.verdict != Verdict::Unreadable && outcome.cont) {
            if (IsRealAudio(*m_checker, bytes))
                fixing->ExamineRealAudio(CheckedFile{bytes, m_checker, outcome});
            else
                fixing->LookForPackets(CheckedFile{bytes, m_checker, outcome});
        }
        // The page names the file and its verdict whatever the ending; the
        // panel stays disabled where the check says so, but is drawn.
        m_panel->ShowFixingPage();

        if (outcome.verdict == Verdict::Unreadable) {
            // A file opened whose reads the system then refused is said so,
            // with where: it is not damaged as far as anyone knows.
            if (outcome.offset >= 0) {
                dialog.reset();
                ShowMessageBox(this, FromBytes(ReadRefusedMessage(outcome)), "WTF?");
            } else {
                ShowMessageBox(this, CannotOpenMessage, "WTF?");
            }
            return;
        }
        // A failure is reported with the progress dialog gone; a passed check
        // has already had the dialog's own finished state.
        if (outcome.verdict != Verdict::Ok) {
            dialog.reset();
            ShowMessageBox(this, FromBytes(outcome.message), VerdictCaption(outcome.verdict));
        }
        Report(outcome);
        if (outcome.HeadersRead() && outcome.cont) MakeRoomForFixingPage();
    } catch (const std::bad_alloc&) {
        dialog.reset();
        ShowMessageBox(this, "Close some of those windows for me, will you.", "Memory Problem.");
        // Cleaning up needs memory that is not there.
        m_endOutOfMemory();
    }
}

void MainFrame::MakeRoomForFixingPage() {
    const wxRect screen = wxDisplay(this).GetClientArea();
    const wxSize room(std::min(900, screen.width), std::min(720, screen.height));
    if (GetSize().x >= room.x && GetSize().y >= room.y) return;
    wxRect grown(GetPosition(), wxSize(std::max(GetSize().x, room.x), std::max(GetSize().y, room.y)));
    // Grown where it stood, a window near a small screen's edge would reach
    // past it and cut its texts: it moves back onto the screen.
    grown.x = std::max(screen.x, std::min(grown.x, screen.GetRight() + 1 - grown.width));
    grown.y = std::max(screen.y, std::min(grown.y, screen.GetBottom() + 1 - grown.height));
    SetSize(grown);
}

void MainFrame::GrowToShowFixingPage() {
    const FixingPage* page = m_panel->GetFixing();
    if (!page) return;
    Layout();
    const int missing = page->MissingHeight();
    if (missing <= 0) return;
    const wxRect screen = wxDisplay(this).GetClientArea();
    // The notebook has two thirds of the panel's height, the log the rest.
    wxRect grown(GetPosition(), wxSize(GetSize().x, std::min(screen.height, GetSize().y + (missing * 3 + 1) / 2)));
    grown.y = std::max(screen.y, std::min(grown.y, screen.GetBottom() + 1 - grown.height));
    if (grown.height > GetSize().y) SetSize(grown);
}

void MainFrame::ShowSalvageOffer(const wxString& words, bool canSave) {
    if (words.empty()) {
        m_salvageBar->Withdraw();
        return;
    }
    MakeRoomForFixingPage();
    m_salvageBar->Offer(words, canSave);
}

void MainFrame::ShowRealAudioOffer(const BarOffer& offer) {
    if (!m_salvageBar->IsShown()) MakeRoomForFixingPage();
    m_salvageBar->Offer(offer);
    if (!offer.cancel) GrowToShowFixingPage();
    // The panel stays disabled after the RealMedia check's File Problem, but
    // File Info shows the RealAudio header once the page has read it.
    const FixingPage* fixing = m_panel->GetFixing();
    const Examination* examination = fixing ? fixing->GetExamination() : nullptr;
    if (wxMenuBar* menus = GetMenuBar())
        menus->Enable(ID_FILE_INFO, examination && examination->realAudio && examination->info.has_value());
}

void MainFrame::Report(const CheckOutcome& outcome) {
    if (outcome.HeadersRead() && outcome.cont) EnableFileCommands(true);
    const std::string line = StatusLine(outcome);
    if (!line.empty()) wxLogStatus("%s", FromBytes(line));
}
