#include "gui/CommandLine.h"
#include "gui/MainApp.h"

#include <cstdlib>
#include <iostream>

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    const CommandLine line = ReadCommandLine(argc, argv, std::cout, std::cerr);
    if (line.exitStatus) return *line.exitStatus;
    MainApp::SetPathsToOpen(line.paths);
    // Nothing here is drawn with OpenGL, yet GTK opens the system's GL when
    // it starts, to choose its visuals: with Mesa's software renderer that
    // loads LLVM, half the program's memory. Set before GTK starts and
    // before any thread; a GDK_GL the user gives stands.
    setenv("GDK_GL", "disable", 0);
    return wxEntry(argc, argv);
}
