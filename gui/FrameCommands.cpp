// The main frame's menu commands other than File > Open.

#include "check/file/DisplayText.h"
#include "check/file/Metadata.h"
#include "check/header/RMFile.h"
#include "gui/FixingPage.h"
#include "gui/MainFrame.h"
#include "gui/MessageBox.h"
#include "gui/ReportDialog.h"
#include "gui/ToolsPanel.h"
#include "gui/WxText.h"

void MainFrame::OnQuit(wxCommandEvent&) { Close(true); }

void MainFrame::OnFileInfo(wxCommandEvent&) {
    // The menu item is disabled until a check has completed, but a command
    // event can still be sent to the frame directly.
    if (!m_checker) return;
    // A RealAudio file has no RealMedia header chunks to report: its own
    // header's report came with the page's check of it.
    const FixingPage* fixing = m_panel->GetFixing();
    if (const Examination* examination = fixing ? fixing->GetExamination() : nullptr;
        examination && examination->realAudio) {
        if (examination->info) ShowReport(this, wxString::FromUTF8(*examination->info), "File Info.");
        return;
    }
    // The metadata later producers put after the data (RJMD, ID3v1), the
    // properties of a logical-fileinfo stream and what FFmpeg tells of the
    // streams follow the report as it always was. The Fixing page's worker
    // may be reading through the checker's own stream meanwhile.
    const InputStream stream = m_checker->Stream().Duplicate();
    const std::string additions = TrailingMetadataText(ReadTrailingMetadata(stream), DisplayUtf8) +
                                  FileInfoText(ReadFileInfo(*m_checker), DisplayUtf8) +
                                  TechnicalText(ReadTechnicalMetadata(stream));
    ShowReport(this, FromBytes(m_checker->InfoText(DisplayUtf8) + additions), "File Info.");
}

void MainFrame::OnIgnore(wxCommandEvent&) {}

void MainFrame::OnToggleUndofile(wxCommandEvent&) {
    // The menu item has flipped its own check mark already.
    m_createUndofile = !m_createUndofile;
}

void MainFrame::OnHelp(wxCommandEvent&) { ShowMessageBox(this, "Gimme a big smile!", "Help"); }

void MainFrame::OnHomepage(wxCommandEvent&) {
    ShowMessageBox(this, wxString("Backup sta ") + (m_createUndofile ? "aan." : "af."), "Blow Snowcones");
}

void MainFrame::OnAbout(wxCommandEvent&) {
    ShowMessageBox(this, "This mudda checks yer rm-file headers, that's all for now :)",
                   "About 'Vornix - Win98 Edition'");
}
