#pragma once

// Menu command ids of the main frame.
enum {
    ID_QUIT = 100,
    ID_OPEN = 101,
    ID_FILE_INFO = 102,
    ID_PREFERENCES = 103,
    ID_RESTORE = 200,
    ID_CREATE_UNDOFILE = 201,
    ID_HELP = 300,
    ID_ABOUT = 301,
    ID_HOMEPAGE = 302,
    // Added after the original commands, so every number above keeps its command.
    ID_CHECK_FOLDER = 104,
};
