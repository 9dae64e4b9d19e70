#pragma once

#include <wx/app.h>

#include <string>
#include <vector>

class MainFrame;

class MainApp : public wxApp {
public:
    bool OnInit() override;

    // The main frame as the program starts with it, not yet shown: menus
    // attached and the file commands disabled.
    static MainFrame* BuildMainFrame();

    // The files and folders of the command line, as their bytes, opened
    // once the window is up.
    static void SetPathsToOpen(std::vector<std::string> paths);
};
