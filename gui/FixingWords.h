#pragma once

#include "model/Words.h"
#include "check/repair/Repair.h"
#include "check/file/FileExamination.h"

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

// Whether the examination says how the file stands: its scan, the search
// for packets or the audio's own check ran to its end, or the header chunks
// alone tell (not RealMedia, broken, no data chunk, unreadable).
bool HealthKnown(const Examination& examination);
// The status bar's line for a file the page shows: its name, the status
// and, for a damaged file, how much is lost ("clip.rm: damaged (12.6%
// lost)"), as the page's own words say it; where no status is known, why
// ("clip.rm: not known (the scan was cancelled)").
std::string HealthLine(const Examination& examination);

// The header-and-index check's verdict, named as that check's, with why it
// seems to disagree with the status, as lines to go under the status; empty
// where the two agree. The status leads: the verdict is only the first check's.
std::string VerdictWords(const Examination& examination);

// For a file the page has no examination of, because the check found it
// unreadable, did not read its headers or was cancelled: the page's words
// (the system's reason, or the verdict named as the header-and-index
// check's) and the status bar's line ("gone.rm: unreadable (No such file or
// directory)"; for the others, what the page goes on to do or that the
// check was cancelled).
std::string CheckOnlyWords(const CheckOutcome& outcome);
std::string CheckOnlyLine(const std::string& path, const CheckOutcome& outcome);
// The status bar's line while the page is finding out how a file stands:
// "clip.rm: scanning every media packet…".
std::string BusyLine(const std::string& path, const std::string& doing);
