#include "gui/CommandLine.h"
#include "gui/MainApp.h"

#include <iostream>

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    const CommandLine line = ReadCommandLine(argc, argv, std::cout, std::cerr);
    if (line.exitStatus) return *line.exitStatus;
    MainApp::SetPathsToOpen(line.paths);
    return wxEntry(argc, argv);
}
