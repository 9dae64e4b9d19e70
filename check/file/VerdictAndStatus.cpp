/*
 * Puts the header-and-index check's verdict into words beside the deep scan's status. One function
 * renders the verdict as a single line; the other picks a sentence for pairs of verdict and status
 * that look contradictory. Both only read a finished FileResult, so they can be called in any
 * order, and an empty string from the second means that there is nothing to explain.
 */
#include "check/file/VerdictAndStatus.h"

std::string HeaderCheckLine(const FileResult& result) {
    std::string line = "header-and-index check: ";
    // The caption for Ok is empty, so the word is supplied here.
    line += result.verdict == Verdict::Ok ? "OK" : VerdictCaption(result.verdict);
    std::string message = result.message;
    for (char& c : message)
        if (c == '\n') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    if (!message.empty()) line += ' ' + message;
    // Offset 0 is a real place in the file; only a negative one means that there is none to name.
    if (result.offset >= 0) line += " (at offset " + std::to_string(result.offset) + ")";
    return line;
}

std::string WhyVerdictAndStatusDiffer(const FileResult& result) {
    if (!result.health) return {};
    const Health& health = *result.health;
    // Tested before the status, because a RealAudio file needs the same explanation whatever its
    // status and verdict are.
    if (health.realAudio || result.format.family == FormatFamily::RealAudio)
        return "A RealAudio file is no RealMedia file: it has no header chunks or index for that check, and is "
               "checked on its own terms.";
    if (result.format.family == FormatFamily::Metafile) return {};
    // A clause ending in a comma, to be followed by " and found ...". It mentions FFmpeg only if
    // frames were decoded, so the report claims no more than was done.
    const std::string scan = health.decoded == FramesDecoded::None
                                 ? "the deep scan walked every packet,"
                                 : "the deep scan walked every packet and FFmpeg decoded their frames,";
    switch (health.status) {
        case HealthStatus::Intact:
            if (result.verdict == Verdict::Ok) return {};
            return "The header-and-index check stops at the first problem it meets in the header chunks and the "
                   "index; " +
                   scan + " and found every one of them whole.";
        // The verdict decides the wording here: an index problem already agrees with a missing
        // index and needs none, while the other verdicts each stopped somewhere else.
        case HealthStatus::IndexMissing:
            switch (result.verdict) {
                case Verdict::IndexProblem: return {};
                case Verdict::Ok:
                    return "The header-and-index check found the index sound; " + scan +
                           " and found counts or chunk sizes around the data that do not fit them, which a repair "
                           "sets right without loss.";
                case Verdict::DataProblem:
                    return "The header-and-index check stops where the headers say the index starts, which the file "
                           "does not reach; " +
                           scan + " and found every one of them whole, so what is missing is the index, not media.";
                default:
                    return "The header-and-index check stops at the first field of the header chunks that fails it; " +
                           scan +
                           " and found every one of them whole, so a repair writes those fields anew from "
                           "them without loss.";
            }
        case HealthStatus::Damaged:
            switch (result.verdict) {
                case Verdict::Ok:
                    return "The header-and-index check reads the header chunks, the index and the headers of the "
                           "packets the index points to; " +
                           scan + " and found the damage the status names.";
                case Verdict::IndexProblem:
                    return "The header-and-index check stops at the first problem, the index; " + scan +
                           " and found media lost as well.";
                case Verdict::FileProblem:
                case Verdict::HeaderProblem:
                    // The sentence is true only if packets turned up despite broken headers;
                    // otherwise both checks tell of the same trouble and nothing is added.
                    if (health.damage.headersBroken && health.damage.packetsFound > 0)
                        return "The header-and-index check stops at the broken header chunks; the deep scan found "
                               "media packets without them.";
                    return {};
                default: return {};
            }
        case HealthStatus::Unreadable:
            if (result.verdict == Verdict::Unreadable) return {};
            return "The header-and-index check read what it needed; the system refused to read part of the file the "
                   "deep scan went on to read.";
        case HealthStatus::NotRealMedia: return {};
    }
    // Reached only by a status value outside the enumerators above.
    return {};
}
