/*
 * Runs a header check from the first bytes to the index and turns however it ends into a
 * CheckOutcome. The checker's methods signal a problem by throwing, so the walk is a straight line
 * of calls, and the place that catches decides the verdict. Progress goes to the caller's sink on
 * the way, and its latest answer travels in the outcome. The remaining functions translate a
 * verdict into a name, a caption or a status line.
 */
#include "check/header/CheckRun.h"

const char* const DataMissingMessage = "This file is incomplete, data was lost.\nTry rebuilding the index.";
const char* const CannotOpenMessage = "This is some weird shit, I can't seem to open that file.";
const char* const CancelledStatusLine = "Why did you do it, why did you do that thing to me!?!";

namespace {

// Stands in where the caller wants no progress; answering true each time keeps the outcome from
// reading as cancelled.
class SilentProgress final : public CheckProgress {
public:
    bool Update(int, const std::string&) override { return true; }
    bool Finish(const std::string&) override { return true; }
};

// Keeps the answer of the most recent update, as the outcome reports it.
class TrackedProgress {
public:
    explicit TrackedProgress(CheckProgress& target, CheckOutcome& outcome) : m_target(target), m_outcome(outcome) {}
    // The answer is recorded but does not stop the walk, and a later true replaces an earlier
    // false.
    void Update(int value, const std::string& message) { m_outcome.cont = m_target.Update(value, message); }
    void Finish(const std::string& message) { m_outcome.cont = m_target.Finish(message); }

private:
    CheckProgress& m_target;
    // Refers to the outcome RunCheck is filling, so that must outlive this object.
    CheckOutcome& m_outcome;
};

// Throws at the first problem, so Finish is reached only if everything passed. With three headers
// the values run 0, 20, 35, 40, 55, 60, 75, 80 and 95.
void Walk(RMFile& checker, TrackedProgress& progress, const std::function<void()>& beforeIndex) {
    progress.Update(0, "Starting Header Checking.");
    checker.Identify();
    int value = 20;
    progress.Update(value, "File Header Checks out.");

    std::string tag = checker.ReadTag();
    bool finished = false;
    while (!finished) {
        const std::string checked = tag;
        finished = checker.ReadHeader(checked);
        // The next tag is read even after the last header, before the loop ends; this moves the
        // stream on and can itself throw.
        tag = checker.ReadTag();
        value += 15;
        progress.Update(value, checked + " Header Checks out.");
        value += 5;
        progress.Update(value, "Checking " + tag + " Header.");
    }

    value += 15;
    progress.Update(value, "Checking Index, this might take a few seconds.");
    // The hook runs once the headers have passed and before any index work; an empty function is
    // skipped. If a header fails, it is not called.
    if (beforeIndex) beforeIndex();
    checker.CheckIndex();
    progress.Finish("Strange... Everything checks out.");
}

}  // namespace

CheckOutcome RunCheck(RMFile& checker, CheckProgress& progress) { return RunCheck(checker, progress, nullptr); }

CheckOutcome RunCheck(RMFile& checker, CheckProgress& progress, const std::function<void()>& beforeIndex) {
    CheckOutcome outcome;
    // Leaves before any progress is reported, since there is no file to walk.
    if (!checker.IsOpen()) {
        outcome.verdict = Verdict::Unreadable;
        outcome.message = checker.OpenError();
        return outcome;
    }
    TrackedProgress tracked(progress, outcome);
    // Handlers are tried from top to bottom, so an exception type derived from another one listed
    // here must stand above it.
    try {
        Walk(checker, tracked, beforeIndex);
    } catch (const RMFile::DataMissingException& failure) {
        outcome.verdict = Verdict::DataProblem;
        outcome.message = DataMissingMessage;
        outcome.offset = failure.offset;
    } catch (const VBHeader::FailedIndexException& failure) {
        outcome.verdict = Verdict::IndexProblem;
        outcome.message = failure.message;
        outcome.offset = failure.offset;
    } catch (const VBHeader::HeaderException& failure) {
        outcome.verdict = Verdict::FileProblem;
        outcome.message = failure.message;
        outcome.offset = failure.offset;
    } catch (const VBHeader::FailedCheckException& failure) {
        outcome.verdict = Verdict::HeaderProblem;
        outcome.message = failure.message;
        outcome.offset = failure.offset;
    }
    // A failed read outranks the verdict reached so far, because the check may have judged bytes
    // it never got. Only the progress answer is carried over.
    if (const auto failure = checker.Stream().ReadFailed()) {
        const bool cont = outcome.cont;
        outcome = UnreadableOutcome(*failure);
        outcome.cont = cont;
    }
    return outcome;
}

CheckOutcome UnreadableOutcome(const ReadFailure& failure) {
    CheckOutcome outcome;
    outcome.verdict = Verdict::Unreadable;
    outcome.message = "cannot be read: " + failure.Reason();
    outcome.offset = static_cast<std::int64_t>(failure.offset);
    return outcome;
}

CheckOutcome RunCheck(RMFile& checker) {
    SilentProgress silent;
    return RunCheck(checker, silent);
}

CheckOutcome RunCheck(RMFile& checker, const std::function<void()>& beforeIndex) {
    SilentProgress silent;
    return RunCheck(checker, silent, beforeIndex);
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok: return "ok";
        case Verdict::Unreadable: return "unreadable";
        case Verdict::FileProblem: return "file-problem";
        case Verdict::HeaderProblem: return "header-problem";
        case Verdict::DataProblem: return "data-problem";
        case Verdict::IndexProblem: return "index-problem";
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
    // warn when a new verdict is not handled.
    return "";
}

// Ok has no caption, so callers that need a word for it, such as HeaderCheckLine, supply their
// own.
const char* VerdictCaption(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok: return "";
        case Verdict::Unreadable: return "WTF?";
        case Verdict::FileProblem: return "File Problem.";
        case Verdict::HeaderProblem: return "Header Properties Problem";
        case Verdict::DataProblem: return "Data Problem.";
        case Verdict::IndexProblem: return "Index Problem.";
    }
    return "";
}

// For Ok, data and index problems a false last progress answer replaces the text with the
// cancelled line. The other three verdicts give an empty line whatever the answer was.
std::string StatusLine(const CheckOutcome& outcome) {
    switch (outcome.verdict) {
        case Verdict::Ok: return outcome.cont ? "Headers checked." : CancelledStatusLine;
        case Verdict::DataProblem:
            return outcome.cont ? "Headers checked, data and index incomplete.\nIndex rebuilding is advised."
                                : CancelledStatusLine;
        case Verdict::IndexProblem:
            return outcome.cont
                       ? "Headers checked, index incomplete.\nAfter an Index Rebuild the file should be ok again."
                       : CancelledStatusLine;
        case Verdict::Unreadable:
        case Verdict::FileProblem:
        case Verdict::HeaderProblem: return "";
    }
    return "";
}
