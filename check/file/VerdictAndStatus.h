#pragma once

#include "check/file/FileCheck.h"

#include <string>

// A checked file has two answers: the header-and-index check's verdict,
// which stops at the first problem it meets in the header chunks and the
// index, and the status the deep scan gives from every packet. A report
// leads with the status and names the verdict as the other check's.

// The verdict on one line, named as the header-and-index check's:
// "header-and-index check: Index Problem. No Index found. You'll need to
// rebuild the index." The message's lines are joined; where the check
// stopped follows (" (at offset 4878)").
std::string HeaderCheckLine(const FileResult& result);

// Where verdict and status seem to disagree (an OK beside damage, an index
// problem beside "a repair loses nothing"), the sentence that says why;
// empty where they agree or there is no status.
std::string WhyVerdictAndStatusDiffer(const FileResult& result);
