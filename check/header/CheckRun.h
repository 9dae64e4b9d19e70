#pragma once

#include "check/header/RMFile.h"

#include <cstdint>
#include <functional>
#include <string>

// Receives the progress of one check. The desktop program shows it in its
// progress dialog; the command-line checker ignores it.
class CheckProgress {
public:
    virtual ~CheckProgress() = default;
    // Answers false once the user has asked to cancel. A cancelled check
    // still runs to its end; only the closing status line differs. Values
    // climb by 20 per header chunk, so a file of nine or more chunks reaches
    // CheckProgressMaximum and goes past it before the walk ends.
    virtual bool Update(int value, const std::string& message) = 0;
    // The last update of a check that passed, at CheckProgressMaximum.
    virtual bool Finish(const std::string& message) = 0;
};

// The progress value of the final update.
constexpr int CheckProgressMaximum = 200;

enum class Verdict { Ok, Unreadable, FileProblem, HeaderProblem, DataProblem, IndexProblem };

// How one check ended.
struct CheckOutcome {
    Verdict verdict = Verdict::Ok;
    // The failure's message; for Unreadable the system's reason (after
    // "cannot be read: " where a read failed); empty for Ok.
    std::string message;
    // File offset of the structure that failed, or of the read the system
    // refused; -1 where there is none.
    std::int64_t offset = -1;
    // Answer of the last progress update before the check ended.
    bool cont = true;

    // The walk read the headers up to the data chunk and the properties are
    // there to report: the endings after which File Info is offered. (A walk
    // that ends without any PROP chunk is a file problem.)
    bool HeadersRead() const {
        return verdict == Verdict::Ok || verdict == Verdict::DataProblem || verdict == Verdict::IndexProblem;
    }
};

// Runs the whole check of an opened checker in the calling order the checker
// expects, updating `progress` as it goes, and maps the failure kind that
// ended it, if any, to its outcome. Memory exhaustion is not caught.
CheckOutcome RunCheck(RMFile& checker, CheckProgress& progress);
CheckOutcome RunCheck(RMFile& checker);
// As RunCheck, calling `beforeIndex` once the walk over the header chunks has
// ended well, right before the index verification starts.
CheckOutcome RunCheck(RMFile& checker, CheckProgress& progress, const std::function<void()>& beforeIndex);
CheckOutcome RunCheck(RMFile& checker, const std::function<void()>& beforeIndex);

// The outcome of a check during which the system refused to read the file
// at `failure`: nothing it read can be judged, so the file is unreadable,
// not damaged.
CheckOutcome UnreadableOutcome(const ReadFailure& failure);

// The stable one-word name of a verdict ("ok", "index-problem", ...).
const char* VerdictName(Verdict verdict);
// Caption of the message box that reports a verdict ("Index Problem.", ...),
// empty for Ok.
const char* VerdictCaption(Verdict verdict);
// The status line logged after a check that ended this way, or empty where
// none is logged.
std::string StatusLine(const CheckOutcome& outcome);

extern const char* const DataMissingMessage;
extern const char* const CannotOpenMessage;
extern const char* const CancelledStatusLine;
