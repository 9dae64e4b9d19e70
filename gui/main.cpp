#include "gui/MainApp.h"

wxIMPLEMENT_APP(MainApp);
