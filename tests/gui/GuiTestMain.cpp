// Runs the GUI tests from inside the wx event loop, as modal dialogs, the
// progress dialog and the log need a running application.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

// A failed wx assertion would otherwise open a dialog and wait for someone
// to press a button.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " failed in " << func.utf8_string() << " at "
                  << file.utf8_string() << ":" << line << ": " << msg.utf8_string();
}

class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        wxSetAssertHandler(FailOnAssert);
        // The default GUI log target collects messages into a box shown on
        // idle; stderr keeps the run unattended between frames.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        Bind(wxEVT_IDLE, &GuiTestApp::OnFirstIdle, this);
        return true;
    }

    int OnRun() override {
        wxApp::OnRun();
        return m_result;
    }

private:
    void OnFirstIdle(wxIdleEvent&) {
        Unbind(wxEVT_IDLE, &GuiTestApp::OnFirstIdle, this);
        m_result = RUN_ALL_TESTS();
        ExitMainLoop();
    }

    int m_result = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The results the collection keeps across sessions, and the folders
    // remembered, go to a folder of the tests' own, never into the user's.
    std::string data = (std::filesystem::temp_directory_path() / "vornix-gui-data-XXXXXX").string();
    if (::mkdtemp(data.data()) == nullptr) return 1;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", data.c_str(), 1);
    const int result = wxEntry(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return result;
}
