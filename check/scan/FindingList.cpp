/*
 * Turns finding kinds into stable codes and caps how many findings of one kind reach the caller's
 * vector. Add tallies each finding under its kind and lists the first ten; Close then inserts one
 * summary line per overfull kind. The tallies hold places in that vector, so nothing may be
 * inserted, removed or reordered ahead of them before Close.
 */
#include "check/scan/FindingList.h"

#include <algorithm>

namespace {

// In the order of FindingKind. Scripts match on these: never change one.
constexpr const char* Codes[] = {
    "packet-version",
    "packet-length-short",
    "packet-past-file-end",
    "packet-past-data-end",
    "unknown-stream",
    "zero-fill",
    "ff-fill",
    "data-tail-short",
    "data-cut",
    "packets-resume",
    "no-packets-after",
    "ffmpeg-size-quirk",
    "sizes-not-recorded",
    "data-count",
    "properties-count",
    "data-chain-loop",
    "data-chain-outside",
    "data-chain-not-data",
    "index-record-stream",
    "index-record-timestamp",
    "index-record-inside-packet",
    "index-record-misses",
    "index-offset-shifted",
    "index-not-found",
    "keyframes-not-indexed",
    "packet-length",
    "data-size-too-large",
    "payload-fill",
    "decode-error",
    "stream-not-decoded",
    "headers-lost",
    "packets-found",
    "header-size",
    "realaudio-header",
    "bytes-after-frames",
};
// This compares the counts only: two codes swapped against the enum still compile.
static_assert(std::size(Codes) == static_cast<std::size_t>(FindingKind::Count));

}  // namespace

const char* FindingCode(FindingKind kind) { return Codes[static_cast<std::size_t>(kind)]; }

const char* const MoreFindingsCode = "more-not-listed";

void FindingList::Add(FindingKind kind, std::uint64_t offset, Severity severity, std::string text) {
    Tally& tally = m_tallies[static_cast<std::size_t>(kind)];
    // The count goes up for unlisted findings too, since Close works out the number left out from
    // it: 30 of a kind give 10 listed and "20 more".
    if (tally.count++ < ListedPerKind) {
        tally.lastListed = m_findings.size();
        m_findings.push_back({static_cast<std::int64_t>(offset), severity, FindingCode(kind), std::move(text)});
    } else if (tally.firstUnlisted < 0) {
        // Set once, by the eleventh finding of the kind; later ones only raise the count.
        tally.firstUnlisted = static_cast<std::int64_t>(offset);
        tally.severity = severity;
    }
}

void FindingList::Close() {
    std::vector<const Tally*> over;
    for (const Tally& tally : m_tallies)
        if (tally.count > ListedPerKind) over.push_back(&tally);
    // From the back, so that each insertion leaves the places of the others
    // as they were.
    std::sort(over.begin(), over.end(), [](const Tally* a, const Tally* b) { return a->lastListed > b->lastListed; });
    for (const Tally* tally : over)
        m_findings.insert(m_findings.begin() + static_cast<std::ptrdiff_t>(tally->lastListed + 1),
                          {tally->firstUnlisted, tally->severity, MoreFindingsCode,
                           std::to_string(tally->count - ListedPerKind) +
                               " more findings like the one before are not listed; the first of them is at "
                               "this offset."});
    // With the tallies cleared, a second Close adds no line twice, and a later Add lists up to ten
    // of each kind afresh.
    m_tallies = {};
}
