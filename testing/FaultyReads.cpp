/*
 * Defines pread and pread64 itself, so that calls to them arrive here and reads of one chosen file
 * can fail, come up short or find the file cut. Arm notes the file's identity and the plan in a
 * single shared state, then raises the flag that Pread looks at first. Reads made while the flag
 * is down, or of another file, go straight to the kernel. Disarm lowers the flag but leaves the
 * counts to be read.
 */
#include "testing/FaultyReads.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace faulty {
namespace {

struct Armed {
    std::mutex mutex;
    std::atomic<bool> on{false};
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    Plan plan;
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<bool> shrunk{false};
};

// Built on first use, so it is ready even for a read or a constructor that runs while the program
// is still loading.
Armed& State() {
    static Armed armed;
    return armed;
}

ssize_t SystemPread(int fd, void* into, std::size_t count, off_t offset) {
    // Calling pread by name would lead back to the definition below and recurse without end.
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, into, count, offset));
}

ssize_t Pread(int fd, void* into, std::size_t count, off_t offset) {
    Armed& armed = State();
    // Pairs with the release store in Arm: a thread that sees the flag raised also sees the
    // identity and plan stored before it.
    if (!armed.on.load(std::memory_order_acquire)) return SystemPread(fd, into, count, offset);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != armed.device || info.st_ino != armed.inode)
        return SystemPread(fd, into, count, offset);

    const Plan& plan = armed.plan;
    const std::uint64_t seen = armed.reads.fetch_add(1) + 1;
    // The exchange lets one thread alone do the cut. It comes before the read itself: with
    // shrinkAfterReads at 3, the third read already meets the shorter file.
    if (plan.shrinkAfterReads != 0 && seen >= plan.shrinkAfterReads && !armed.shrunk.exchange(true))
        (void)::truncate(armed.path.c_str(), static_cast<off_t>(plan.shrinkTo));
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= plan.failFrom) {
        armed.failed.fetch_add(1);
        errno = plan.error;
        return -1;
    }
    // `at` is below failFrom here, so the subtraction cannot wrap. With failFrom 1000, 300 bytes
    // asked for at 900 become 100.
    if (count > plan.failFrom - at) count = static_cast<std::size_t>(plan.failFrom - at);
    if (plan.shortReads != 0 && count > plan.shortReads) count = plan.shortReads;
    return SystemPread(fd, into, count, offset);
}

}  // namespace

bool Arm(const std::string& path, const Plan& plan) {
    Armed& armed = State();
    struct stat info {};
    // The file must exist already, as it is known by device and inode; on failure an earlier plan
    // stays as it was.
    if (::stat(path.c_str(), &info) != 0) return false;
    std::lock_guard lock(armed.mutex);
    armed.on.store(false);
    armed.device = info.st_dev;
    armed.inode = info.st_ino;
    armed.path = path;
    armed.plan = plan;
    armed.reads = 0;
    armed.failed = 0;
    armed.shrunk = false;
    armed.on.store(true, std::memory_order_release);
    return true;
}

void Disarm() { State().on.store(false); }
std::uint64_t ReadsSeen() { return State().reads.load(); }
std::uint64_t ReadsFailed() { return State().failed.load(); }

#if defined(VORNIX_FAULTY_READS_FROM_ENVIRONMENT)
namespace {
std::uint64_t Number(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Armed from the environment when the library is loaded into a program.
[[gnu::constructor]] void ArmFromEnvironment() {
    const char* path = std::getenv("VORNIX_FAULTY_FILE");
    if (path == nullptr) return;
    Plan plan;
    plan.failFrom = Number("VORNIX_FAIL_FROM", plan.failFrom);
    plan.error = static_cast<int>(Number("VORNIX_FAIL_ERRNO", static_cast<std::uint64_t>(plan.error)));
    plan.shortReads = static_cast<std::size_t>(Number("VORNIX_SHORT_READS", 0));
    plan.shrinkAfterReads = Number("VORNIX_SHRINK_AFTER", 0);
    plan.shrinkTo = Number("VORNIX_SHRINK_TO", 0);
    Arm(path, plan);
}
}  // namespace
#endif

}  // namespace faulty

extern "C" ssize_t pread(int fd, void* into, std::size_t count, off_t offset) {
    return faulty::Pread(fd, into, count, offset);
}

extern "C" ssize_t pread64(int fd, void* into, std::size_t count, off64_t offset) {
    return faulty::Pread(fd, into, count, offset);
}
