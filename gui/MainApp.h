#pragma once

#include <wx/app.h>

class MainFrame;

class MainApp : public wxApp {
public:
    bool OnInit() override;

    // The main frame as the program starts with it, not yet shown: menus
    // attached and the file commands disabled.
    static MainFrame* BuildMainFrame();
};
