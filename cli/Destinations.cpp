/*
 * Opens the places a run writes to, in a fixed order: the HTML report, the folder of repaired
 * copies, the state. Report and state paths first pass RefuseTarget, which compares them with the
 * run's inputs and the folders it walks. The first failure writes a usage error and ends the work,
 * with what was opened before it still held in `destinations`. Along the way the identities of the
 * run's own files gather in `destinations.files`.
 */
#include "cli/Destinations.h"

#include "check/file/DisplayText.h"
#include "check/batch/BatchInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// stat follows links, so a link to a folder counts as one; a path that can't be looked up does
// not.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `path` names a place below `folder`, links resolved as far as
// they exist.
bool LiesIn(const std::string& path, const std::string& folder) {
    std::error_code failed;
    // The target may not exist yet, which weakly_canonical allows; the folder must exist for
    // canonical.
    const auto place = std::filesystem::weakly_canonical(path, failed);
    if (failed) return false;
    const auto top = std::filesystem::canonical(folder, failed);
    if (failed) return false;
    // Compared by whole path parts, not by letters. Below /a/b, the path /a/b/x.rm gives x.rm and
    // lies in it; /a/bc/x.rm gives ../bc/x.rm and does not, though its text begins the same. The
    // folder itself gives a single dot and doesn't count either.
    const auto below = place.lexically_relative(top);
    return !below.empty() && *below.begin() != ".." && below != ".";
}

// Why the run may not write a file of its own at `path`, or empty.
std::string RefuseTarget(const std::string& path, const Options& options) {
    // Every file the run reads: those given, and the list of paths.
    std::vector<std::string> inputs = options.files;
    // A list read from standard input has no path of its own, so the device name stands in for it
    // in the comparison.
    if (options.filesFrom) inputs.push_back(*options.filesFrom == "-" ? "/dev/stdin" : *options.filesFrom);
    if (options.reference) inputs.push_back(*options.reference);
    if (std::string reason = RefuseOutputPlace(path, inputs); !reason.empty()) return reason;
    // A file of that name would be among the files of the walk, now or in
    // the next run.
    if (HasRealMediaName(path))
        for (const std::string& given : options.files)
            if (IsFolder(given) && LiesIn(path, given))
                return "it has a RealMedia name in " + DisplaySafely(given) + ", a folder being checked";
    return {};
}

// A path that can't be identified adds nothing, so callers may pass names that might not exist.
void AddIdentity(const std::string& path, std::vector<FileIdentity>& files) {
    FileIdentity identity;
    if (IdentifyFile(path, identity)) files.push_back(identity);
}

// Identities settle it when both files can be identified, however their paths are spelled.
// Otherwise, as when one is still to be created, the resolved paths are compared.
bool SameFile(const std::string& one, const std::string& other) {
    FileIdentity a, b;
    if (IdentifyFile(one, a) && IdentifyFile(other, b)) return a == b;
    std::error_code failed;
    return std::filesystem::weakly_canonical(one, failed) == std::filesystem::weakly_canonical(other, failed);
}

}  // namespace

bool OpenDestinations(const Options& options, Destinations& destinations) {
    // Asked before either is opened, so that neither is touched when both options name one file.
    if (options.htmlReport && options.stateFile && SameFile(*options.htmlReport, *options.stateFile)) {
        ReportUsageError("the report and the state cannot be one file: " + DisplaySafely(*options.htmlReport));
        return false;
    }
    if (options.htmlReport && *options.htmlReport == "-") {
        if (options.json || options.formatGiven) {
            ReportUsageError("--html - writes the page to standard output, where --json or --format would write too");
            return false;
        }
        // No ReportFile is made in this case: `html` stays null and this flag alone tells where
        // the page goes.
        destinations.htmlToStandardOutput = true;
    } else if (options.htmlReport) {
        const std::string& path = *options.htmlReport;
        std::string refused = RefuseTarget(path, options);
        if (refused.empty()) {
            // The report it replaces, if any, is the run's own too.
            AddIdentity(path, destinations.files);
            destinations.html = std::make_unique<ReportFile>(path);
            // ReportFile hands its failure over as a text, empty when it opened, so it shares the
            // message below with a refused target.
            refused = destinations.html->Error();
        }
        if (!refused.empty()) {
            ReportUsageError("cannot write the report " + DisplaySafely(path) + ": " + refused);
            return false;
        }
        destinations.files.push_back(destinations.html->Identity());
    }
    if (options.repairFolder) {
        std::error_code made;
        // An error here doesn't decide anything yet; the test below asks whether the folder is
        // there and can be used. New entries in a folder need both the write and the search
        // permission.
        std::filesystem::create_directories(*options.repairFolder, made);
        if (!IsFolder(*options.repairFolder) || access(options.repairFolder->c_str(), W_OK | X_OK) != 0) {
            ReportUsageError("cannot write repaired copies into " + *options.repairFolder + ": " +
                             (made ? made.message() : std::string(std::strerror(errno))));
            return false;
        }
    }
    if (options.stateFile) {
        const std::string& path = *options.stateFile;
        if (const std::string refused = RefuseTarget(path, options); !refused.empty()) {
            ReportUsageError("cannot open the state file " + DisplaySafely(path) + ": " + refused);
            return false;
        }
        // Unlike ReportFile, StateStore throws when it fails; the exception becomes a usage error
        // here and goes no further.
        try {
            destinations.state = std::make_unique<StateStore>(path);
        } catch (const std::exception& failure) {
            ReportUsageError(failure.what());
            return false;
        }
        // Done once the store is open, so that files made by opening it are there to be
        // identified. The empty suffix stands for the state file itself.
        for (const char* companion : {"", "-wal", "-shm", "-journal"})
            AddIdentity(path + companion, destinations.files);
    }
    return true;
}
