#pragma once

class wxFileDialog;

// Gives a file dialog made with the wildcard "*.rm" the filters a person
// needs: RealMedia and RealAudio files (.rm, .rmvb and .ra in any letter
// case) first, then all files. The dialog still answers "*.rm" as its
// wildcard.
void OfferRealMediaFilters(wxFileDialog& dialog);

// The wildcard behind those filters.
extern const char* const RealMediaFilters;
