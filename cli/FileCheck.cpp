/*
 * Runs the check on one path and turns its outcome into a FileResult with UTF-8 texts, adding the
 * information text only if wanted and the headers were read.
 */
#include "cli/FileCheck.h"

#include "check/DisplayText.h"
#include "check/RMFile.h"

FileResult CheckFile(const std::string& path, bool wantInfo, std::ostream& diagnostics) {
    RMFile checker(path, diagnostics);
    const CheckOutcome outcome = RunCheck(checker);

    FileResult result;
    result.path = DisplayUtf8(path);
    result.verdict = outcome.verdict;
    result.message = DisplayUtf8(outcome.message);
    result.offset = outcome.offset;
    if (wantInfo && outcome.HeadersRead()) result.info = checker.InfoText(DisplayUtf8);
    return result;
}
