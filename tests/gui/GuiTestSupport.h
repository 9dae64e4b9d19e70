#pragma once

// Helpers of the GUI tests: dialog expectations that record what was shown
// and never leave a real dialog waiting, a fixture holding a main frame as
// the program starts with it, and fixture files.

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "gui/Ids.h"
#include "gui/MainApp.h"
#include "gui/FixingPage.h"
#include "gui/MainFrame.h"
#include "gui/ToolsPanel.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

// Readable failure messages for the wx types the tests compare.
inline void PrintTo(const wxString& text, std::ostream* out) { *out << '"' << text.utf8_string() << '"'; }

// Every wxTEST_DIALOG of the tests uses the hook below.
#define wxTEST_DIALOG_HOOK_CLASS FailingModalHook
#include <wx/testing.h>

// wx reports an unexpected or missing dialog through an assertion and then
// shows the unexpected dialog for real, which would hang the run. This hook
// fails the test instead and answers such a dialog with Cancel.
class FailingModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dialog) override {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};

// Chooses `path` in the file dialog. GTK's file chooser takes a new path on
// only after a turn of the event loop, so the expectation lets the loop run
// until the dialog reports it.
class ExpectFileChoice : public wxExpectModalBase<wxFileDialog, ExpectFileChoice> {
public:
    explicit ExpectFileChoice(std::string path, int answer = wxID_OK) : m_path(std::move(path)), m_answer(answer) {}

    // The chooser only takes on a file that exists, so a file that is to be
    // missing is chosen first and then removed, as if it went away between
    // the choice and the check.
    ExpectFileChoice RemovedAfterChoice() const {
        ExpectFileChoice removing(*this);
        removing.m_remove = true;
        return removing;
    }
    // A dialog other than File > Open's, known by its message.
    ExpectFileChoice Asking(const wxString& message) const {
        ExpectFileChoice other(*this);
        other.m_message = message;
        return other;
    }

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage(), m_message);
        if (m_message == kOpenMessage) {
            EXPECT_EQ(dialog->GetWildcard(), "*.rm");
        }
        if (m_answer != wxID_OK) return m_answer;
        const wxString path = wxString::FromUTF8(m_path);
        dialog->SetPath(path);
        for (int turn = 0; turn < 10000 && dialog->GetPath() != path; ++turn) wxTheApp->Yield(true);
        EXPECT_EQ(dialog->GetPath(), path);
        if (m_remove) std::filesystem::remove(m_path);
        return m_answer;
    }

private:
    static constexpr const char* kOpenMessage = "Select a Realmedia movie for Testing & Fixing.";
    std::string m_path;
    int m_answer;
    bool m_remove = false;
    wxString m_message = kOpenMessage;
};

// What a message box showed.
struct BoxSeen {
    int count = 0;
    wxString caption;
    wxString text;
    long style = 0;
    wxWindow* parent = nullptr;
};

// Records a message box and answers it (OK, or Yes/No for a question).
class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox> {
public:
    explicit ExpectBox(BoxSeen* seen, int answer = wxID_OK) : m_seen(seen), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        ++m_seen->count;
        m_seen->caption = box->GetCaption();
        m_seen->text = box->GetMessage();
        m_seen->style = box->GetMessageDialogStyle();
        m_seen->parent = box->GetParent();
        return m_answer;
    }

private:
    BoxSeen* m_seen;
    int m_answer;
};

// What the progress dialog showed when it went into its finished state.
struct FinishSeen {
    int count = 0;
    int value = -1;
    wxString message;
};

class ExpectFinishedProgress : public wxExpectModalBase<wxProgressDialog, ExpectFinishedProgress> {
public:
    explicit ExpectFinishedProgress(FinishSeen* seen) : m_seen(seen) {}

protected:
    int OnInvoked(wxProgressDialog* dialog) const override {
        ++m_seen->count;
        m_seen->value = dialog->GetValue();
        m_seen->message = dialog->GetMessage();
        return wxID_CANCEL;
    }

private:
    FinishSeen* m_seen;
};

// One progress update as the check sent it, with the dialog's answer.
struct UpdateSeen {
    int value;
    std::string message;
    bool operator==(const UpdateSeen&) const = default;
};

inline void PrintTo(const UpdateSeen& update, std::ostream* out) {
    *out << "(" << update.value << ", \"" << update.message << "\")";
}

// Passes every update on to the frame's progress dialog and records it.
class RecordingProgress final : public CheckProgress {
public:
    RecordingProgress(CheckProgress& target, std::vector<UpdateSeen>& updates) : m_target(target), m_updates(updates) {}
    bool Update(int value, const std::string& message) override {
        m_updates.push_back({value, message});
        return m_target.Update(value, message);
    }
    bool Finish(const std::string& message) override {
        m_updates.push_back({CheckProgressMaximum, message});
        return m_target.Finish(message);
    }

private:
    CheckProgress& m_target;
    std::vector<UpdateSeen>& m_updates;
};

// Collects GTK's critical warnings while it lives. GTK carries on after
// each (a window given a negative size, a hidden one moved), but every one
// is a fault of the program's. GLib is in the process through wx: its
// function is looked up there rather than built against.
class GtkCriticals {
public:
    GtkCriticals() {
        using Handler = void (*)(const char*, int, const char*, void*);
        using SetHandler = unsigned (*)(const char*, int, Handler, void*);
        const auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "g_log_set_handler"));
        if (!set) return;
        // G_LOG_LEVEL_CRITICAL with G_LOG_FLAG_FATAL and G_LOG_FLAG_RECURSION.
        m_id = set("Gtk", (1 << 3) | (1 << 1) | (1 << 0), &GtkCriticals::Record, this);
        m_listening = true;
    }
    ~GtkCriticals() {
        using RemoveHandler = void (*)(const char*, unsigned);
        const auto remove = reinterpret_cast<RemoveHandler>(dlsym(RTLD_DEFAULT, "g_log_remove_handler"));
        if (m_listening && remove) remove("Gtk", m_id);
    }
    GtkCriticals(const GtkCriticals&) = delete;
    GtkCriticals& operator=(const GtkCriticals&) = delete;

    bool Listening() const { return m_listening; }
    // The warnings whose text holds `part`.
    std::vector<std::string> Containing(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& message : m_messages)
            if (message.find(part) != std::string::npos) found.push_back(message);
        return found;
    }

private:
    static void Record(const char*, int, const char* message, void* self) {
        static_cast<GtkCriticals*>(self)->m_messages.emplace_back(message ? message : "");
    }

    unsigned m_id = 0;
    bool m_listening = false;
    std::vector<std::string> m_messages;
};

// Sends std::cout into a string while it lives.
class CoutCapture {
public:
    CoutCapture() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(m_old); }
    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

// The findings a list of the Fixing page shows, each its whole text: a
// finding wraps over as many rows as it needs, the first with its offset.
inline std::vector<wxString> FindingsShown(const wxListCtrl& list) {
    std::vector<wxString> findings;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (!list.GetItemText(row, 0).empty() || findings.empty())
            findings.push_back(list.GetItemText(row, 2));
        else
            findings.back() += " " + list.GetItemText(row, 2);
    }
    return findings;
}

inline const char* const kInitialLog =
    "This window will show some details about the internal processing.\nFeel free to ignore.\n";

// Lets the event loop run until `done` holds, for a bounded number of
// turns: what worker threads find reaches the GUI thread through it.
template <class Done>
bool RunLoopUntil(Done done) {
    for (int turn = 0; turn < 400000 && !done(); ++turn) wxTheApp->Yield(true);
    return done();
}

// A main frame as the program starts with it, shown, destroyed afterwards.
class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        frame = MainApp::BuildMainFrame();
        frame->Show(true);
        frame->SetCheckRunner([this](RMFile& checker, CheckProgress& progress) {
            fileCommandsAtCheckStart = FileCommandsEnabled();
            RecordingProgress recording(progress, updates);
            return RunCheck(checker, recording);
        });
    }
    void TearDown() override {
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }

    wxMenuBar* Menus() const { return frame->GetMenuBar(); }
    ToolsPanel* Panel() const { return frame->GetPanel(); }
    wxString LogText() const { return Panel()->GetLogText()->GetValue(); }
    FixingPage* Fixing() const { return Panel()->GetFixing(); }

    // Checks `path` as File > Open does (a check that does not pass ends
    // with its message box) and waits until the Fixing page is done with it.
    void CheckAndWait(const std::string& path, bool passes) {
        CoutCapture quiet;
        if (passes) {
            FinishSeen finish;
            wxTEST_DIALOG(frame->CheckPath(wxString::FromUTF8(path)), ExpectFinishedProgress(&finish));
        } else {
            BoxSeen box;
            wxTEST_DIALOG(frame->CheckPath(wxString::FromUTF8(path)), ExpectBox(&box));
        }
        ASSERT_NE(Fixing(), nullptr);
        ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    }

    // The four things that are switched together, each reported.
    bool FileCommandsEnabled() const {
        const bool undo = Menus()->IsEnabledTop(1);
        const bool info = Menus()->IsEnabled(ID_FILE_INFO);
        const bool preferences = Menus()->IsEnabled(ID_PREFERENCES);
        const bool panel = Panel()->IsEnabled();
        EXPECT_TRUE(undo == info && info == preferences && preferences == panel)
            << "undo " << undo << ", info " << info << ", preferences " << preferences << ", panel " << panel;
        return undo;
    }

    void SendMenu(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    // File > Open on a file that passes: the progress dialog ends in its
    // finished state and no box is shown.
    void OpenSound(const std::string& path) {
        FinishSeen finish;
        wxTEST_DIALOG(SendMenu(ID_OPEN), ExpectFileChoice(path), ExpectFinishedProgress(&finish));
        ASSERT_EQ(finish.count, 1);
    }

    MainFrame* frame = nullptr;
    std::vector<UpdateSeen> updates;
    bool fileCommandsAtCheckStart = false;
};
