/*
 * Runs the check, packet scan and health assessment of one file, and later the optional decode,
 * gathering the results in an Examination. ExamineFile creates the checker and its stream;
 * DecodeFrames shares both with the new examination it returns, so the two must not read at the
 * same time. In both, a cancelled run is dealt with first, then a read failure, and only then are
 * health, damage map and repair refusal derived, in that order. TimeAtOffset looks up times in the
 * finished scan.
 */
#include "gui/FileExamination.h"

#include "check/repair/Repair.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <thread>

std::unique_ptr<std::ostream> DiscardingStream() {
    // Without a buffer every write only sets badbit.
    return std::make_unique<std::ostream>(nullptr);
}

namespace {

// Bytes the system refused to give are no damage to judge: nothing of the
// scan is kept.
std::shared_ptr<Examination> JudgedUnreadable(std::shared_ptr<Examination> examination, const ReadFailure& failure) {
    examination->outcome = UnreadableOutcome(failure);
    examination->notScanned = "The file cannot be read.";
    examination->scan.reset();
    examination->decode.reset();
    // AssessHealth takes the outcome, so this has to follow its replacement above; the null
    // pointer stands for the dropped scan.
    examination->health = AssessHealth(examination->outcome, *examination->checker, nullptr);
    return examination;
}

}  // namespace

std::shared_ptr<Examination> ExamineFile(const std::string& path, const ScanProgress& progress) {
    auto examination = std::make_shared<Examination>();
    examination->path = path;
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    // If the size cannot be had, it stays 0 and the check goes on.
    if (!ignored) examination->size = size;
    try {
        examination->diagnostics = DiscardingStream();
        examination->checker = std::make_shared<RMFile>(path, *examination->diagnostics);
        examination->checker->SetIndexThreads(std::thread::hardware_concurrency());
        examination->outcome = RunCheck(*examination->checker);
        const RMFile& checker = *examination->checker;
        if (!examination->outcome.HeadersRead() || !CanScanPackets(checker)) {
            examination->notScanned = "The headers were not read, so the media data cannot be walked.";
            examination->health = AssessHealth(examination->outcome, checker, nullptr);
            return examination;
        }
        bool stopped = false;
        examination->scan = ScanPackets(checker, [&](std::uint64_t done, std::uint64_t total) {
            // Remembers that the caller asked to stop, so that a partial scan can be told from a
            // whole one afterwards. An empty `progress` never stops the scan.
            stopped = progress && !progress(done, total);
            return !stopped;
        });
        if (stopped) {
            examination->cancelled = true;
            examination->notScanned = "The scan was cancelled.";
            // A partial scan would leave the unvisited packets unjudged, so it is dropped and
            // health and map keep their defaults.
            examination->scan.reset();
            return examination;
        }
        // Asked only after the scan, whose own reads may be the ones that failed.
        if (const auto failure = checker.Stream().ReadFailed())
            return JudgedUnreadable(std::move(examination), *failure);
        examination->health = AssessHealth(examination->outcome, checker, &*examination->scan);
        examination->map = MapDamage(*examination->scan, examination->health);
        if (const auto refusal = RepairedCopy::Refusal(examination->outcome, checker, &*examination->scan))
            examination->repairRefusal = RefusalText(*refusal);
    } catch (const std::bad_alloc&) {
        // Frees the scan's memory first, because assigning the message may itself need to
        // allocate.
        examination->scan.reset();
        examination->notScanned = "There was not enough memory to scan this file.";
    }
    return examination;
}

std::shared_ptr<Examination> DecodeFrames(const Examination& examined, const DecodeProgress& progress) {
    auto decoded = std::make_shared<Examination>();
    decoded->path = examined.path;
    decoded->size = examined.size;
    decoded->outcome = examined.outcome;
    decoded->diagnostics = examined.diagnostics;
    decoded->checker = examined.checker;
    // An examination without a scan also yields nullptr, not only a cancelled decode. Running out
    // of memory is not caught here and reaches the caller.
    if (!examined.Scanned() || !examined.checker) return nullptr;
    // The page goes on showing the examination it has; the decode adds its
    // findings to a copy.
    decoded->scan = examined.scan;
    const RMFile& checker = *decoded->checker;
    decoded->decode = DecodePackets(checker, checker.Stream(), *decoded->scan, progress);
    if (decoded->decode->cancelled) return nullptr;
    if (const auto failure = checker.Stream().ReadFailed()) return JudgedUnreadable(std::move(decoded), *failure);
    decoded->health = AssessHealth(decoded->outcome, checker, &*decoded->scan);
    // Has to follow AssessHealth, whose result replaces the whole health, and precede MapDamage,
    // which is given it.
    decoded->health.decoded = decoded->decode->Coverage();
    decoded->map = MapDamage(*decoded->scan, decoded->health);
    if (const auto refusal = RepairedCopy::Refusal(decoded->outcome, checker, &*decoded->scan))
        decoded->repairRefusal = RefusalText(*refusal);
    return decoded;
}

// Needs packets sorted by offset. With packets at 100, 200 and 300, offset 250 finds 300 as the
// first one after it and steps back to 200; offset 200 gives 200 itself, and 99 gives nothing, as
// does an empty scan.
std::optional<std::uint32_t> TimeAtOffset(const PacketScan& scan, std::uint64_t offset) {
    const auto& packets = scan.packets;
    auto after = std::upper_bound(packets.begin(), packets.end(), offset,
                                  [](std::uint64_t value, const ScannedPacket& p) { return value < p.offset; });
    if (after == packets.begin()) return std::nullopt;
    return std::prev(after)->timestamp;
}
