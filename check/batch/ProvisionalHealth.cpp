// Stand-ins for the health assessment until the deep scan computes it: a
// plain reading of the verdict and the scan. Remove this file when
// check/scan defines these functions.

#include "check/scan/Health.h"

#include <algorithm>

// StatusNamed in RecordJson.cpp finds a status by comparing these names, so they must stay
// distinct, and a record that holds a name changed here can no longer be read back.
const char* HealthStatusName(HealthStatus status) {
    switch (status) {
        case HealthStatus::Intact: return "intact";
        case HealthStatus::IndexMissing: return "index-missing";
        case HealthStatus::Damaged: return "damaged";
        case HealthStatus::NotRealMedia: return "not-realmedia";
        case HealthStatus::Unreadable: return "unreadable";
    }
    return "damaged";
}

std::string Health::Summary() const {
    return HealthStatusName(status);
}

// The order of the tests matters: a null scan is dealt with before the scan is first used, and an
// error-free scan whose verdict is neither Ok nor IndexProblem falls through to Damaged.
Health AssessHealth(const CheckOutcome& outcome, const RMFile& checker, const PacketScan* scan) {
    Health health;
    if (outcome.verdict == Verdict::Unreadable) {
        health.status = HealthStatus::Unreadable;
        return health;
    }
    if (outcome.verdict == Verdict::FileProblem && outcome.offset <= 0) {
        health.status = HealthStatus::NotRealMedia;
        return health;
    }
    if (scan == nullptr) {
        health.status = HealthStatus::Damaged;
        return health;
    }
    if (scan->ErrorCount() == 0 && outcome.verdict == Verdict::Ok) return health;
    if (scan->ErrorCount() == 0 && outcome.verdict == Verdict::IndexProblem) {
        health.status = HealthStatus::IndexMissing;
        return health;
    }
    health.status = HealthStatus::Damaged;
    const std::uint64_t length = checker.Stream().Length();
    std::uint64_t keptEnd = scan->PacketsStart();
    for (std::size_t i = 0; i < scan->intactCount; ++i) keptEnd = std::max(keptEnd, scan->packets[i].End());
    // What lies between the last intact packet and the declared end is lost, split where the file
    // stops. With packets from 1000, kept up to 5000, a declared end of 9000 and a file of 7000
    // bytes, the ranges are 5000 for 2000 bytes in the file and 7000 for 2000 bytes marked
    // missing; the share is 4000 / 8000 = 0.5.
    const std::uint64_t end = std::max(scan->declaredEnd, keptEnd);
    if (end > keptEnd) {
        LostRange inFile{keptEnd, std::min(end, length) > keptEnd ? std::min(end, length) - keptEnd : 0};
        if (inFile.length > 0) health.damage.ranges.push_back(inFile);
        if (end > length) {
            LostRange cut{std::max(length, keptEnd), end - std::max(length, keptEnd)};
            cut.missing = true;
            health.damage.ranges.push_back(cut);
        }
    }
    for (const LostRange& range : health.damage.ranges) health.damage.bytes += range.length;
    health.damage.packets = scan->packets.size() > scan->intactCount ? scan->packets.size() - scan->intactCount : 0;
    const std::uint64_t dataBytes = end > scan->PacketsStart() ? end - scan->PacketsStart() : 0;
    // An empty data stretch gives a share of 0 instead of a division by zero.
    health.damage.share = dataBytes > 0 ? static_cast<double>(health.damage.bytes) / static_cast<double>(dataBytes) : 0;
    return health;
}

DamageMap MapDamage(const PacketScan& scan, const Health& health) {
    DamageMap map;
    map.dataChunks.push_back({scan.dataChunkOffset, scan.declaredEnd});
    map.lost = health.damage.ranges;
    return map;
}
