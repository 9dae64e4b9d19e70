// Stand-in for the core's health functions until they land; removed then.
#include "check/scan/Health.h"

// Turns a check's outcome and its packet scan into one status with at most one lost range, then
// into a map of that damage. AssessHealth comes first; MapDamage copies its ranges and needs the
// same scan, since both measure against that scan's declared end.
const char* HealthStatusName(HealthStatus status) {
    switch (status) {
        case HealthStatus::Intact: return "intact";
        case HealthStatus::IndexMissing: return "index-missing";
        case HealthStatus::Damaged: return "damaged";
        case HealthStatus::NotRealMedia: return "not-realmedia";
        case HealthStatus::Unreadable: return "unreadable";
    }
    return "";
}

std::string Health::Summary() const { return HealthStatusName(status); }

Health AssessHealth(const CheckOutcome& outcome, const RMFile& checker, const PacketScan* scan) {
    Health health;
    // The order matters: a null scan is caught before the branches that read through it.
    if (outcome.verdict == Verdict::Unreadable) health.status = HealthStatus::Unreadable;
    else if (!scan) health.status = HealthStatus::NotRealMedia;
    else if (scan->intactCount < scan->packets.size() || scan->declaredEnd > checker.Stream().Length()) {
        health.status = HealthStatus::Damaged;
        LostRange range;
        // With packets from 1000, all intact, a declared end of 5000 and a 4000-byte file, the
        // range is 1000 bytes at 4000, missing, with share 0.25.
        range.offset = scan->intactCount < scan->packets.size() ? scan->packets[scan->intactCount].offset
                                                                : checker.Stream().Length();
        range.length = scan->declaredEnd > range.offset ? scan->declaredEnd - range.offset : 0;
        range.missing = range.offset >= checker.Stream().Length();
        health.damage.ranges.push_back(range);
        health.damage.bytes = range.length;
        health.damage.share = scan->declaredEnd > scan->PacketsStart()
                                  ? double(range.length) / double(scan->declaredEnd - scan->PacketsStart())
                                  : 0;
    } else if (outcome.verdict != Verdict::Ok || scan->ErrorCount() > 0)
        health.status = HealthStatus::IndexMissing;
    return health;
}

DamageMap MapDamage(const PacketScan& scan, const Health& health) {
    DamageMap map;
    map.dataChunks.push_back({scan.dataChunkOffset, scan.declaredEnd});
    map.lost = health.damage.ranges;
    map.fileLength = scan.declaredEnd;
    // A missing range starts at the file's end or beyond, so its offset replaces the declared end:
    // 4000 instead of 5000 in that example.
    for (const auto& range : health.damage.ranges)
        if (range.missing) map.fileLength = range.offset;
    return map;
}
