#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

// The pictures built into the program: "Vornix" (the application icon, 48
// pixels; "Vornix-16" and "Vornix-32" are its smaller sizes), "Tools" and "Fixing" (the 16 x 16 notebook tab images).
// Answers an invalid bitmap for any other name.
wxBitmap LoadResourceBitmap(const wxString& name);
