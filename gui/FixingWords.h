#pragma once

#include "check/repair/Repair.h"
#include "gui/FileExamination.h"

#include <cstdint>
#include <string>

// The Fixing page's texts, in plain words, built from an examination.

// How the file stands: intact, only the index missing (a repair loses
// nothing), or damaged with how much as time and share of the recording.
std::string HealthWords(const Examination& examination);
// What the decode found, per stream, as a sentence after the status (with a
// leading space), or empty before any decode.
std::string DecodeWords(const Examination& examination);
// Whether a repaired copy can be saved and, when not, why.
std::string RepairNote(const Examination& examination);
bool RepairPossible(const Examination& examination);
// What the frame offers for a file whose packets were found without the
// header chunks: how many, and what a repaired copy of them needs.
std::string SalvageOfferWords(const Examination& examination);
// What a written copy kept and left out.
std::string RepairSummaryText(const RepairSummary& summary);

// For a RealAudio file, which has no packets and no index: what the frame
// offers outside the disabled panel, and what a mended copy kept and left
// out. HealthWords, RepairNote and RepairPossible speak of its own check.
std::string RealAudioOfferWords(const Examination& examination);
std::string MendSummaryText(const RepairSummary& summary, const Examination& examination);
// "1.5 KiB", "3.2 MiB", "17 bytes".
std::string ByteText(std::uint64_t bytes);
// "348 ms", "1.2 s", "2 min 3 s", "1 h 2 min".
std::string DurationWords(std::uint64_t milliseconds);

// The status bar's line for a file the page shows the health of: its name,
// the status and, for a damaged file, how much is lost ("clip.rm: damaged
// (12.6% lost)"), as the page's own words say it.
std::string HealthLine(const Examination& examination);
