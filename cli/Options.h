#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

enum class ReportFormat { Text, JsonLines, Csv };
// What makes the exit status 1: any problem at all, or only lost media data
// (a file that only lacks its index passes).
enum class FailOn { Any, Damage };

struct Options {
    std::vector<std::string> files;
    // The short JSON Lines record of --json, kept as scripts know it.
    bool json = false;
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;
    bool info = false;
    bool trace = false;
    // Every packet is walked unless --quick asks for the header-and-index
    // check alone.
    bool quick = false;
    bool deep = true;
    bool decode = false;
    // Where to write a repaired copy of the one file given.
    std::optional<std::string> repairTo;
    bool force = false;
    // A sound file of the same source, for a file whose headers are broken.
    std::optional<std::string> reference;

    // Whole archives.
    bool allFiles = false;
    bool followLinks = false;
    std::optional<std::string> filesFrom;
    bool nulSeparated = false;
    unsigned jobs = 0;  // 0: one per core
    std::optional<std::string> htmlReport;
    // The checksums of --hash.
    bool md5 = false;
    bool sha1 = false;
    bool sha256 = false;
    bool sha512 = false;
    std::optional<std::string> repairFolder;
    std::optional<std::string> stateFile;
    bool summary = false;
    FailOn failOn = FailOn::Any;
};

// Exit status of a command line that could not be parsed.
constexpr int UsageExitStatus = 2;

// Parses the command line. When the run should end at once (--help,
// --version, a usage error) the texts have been written already (those for
// standard output to `out`) and `exitStatus` says how to end.
std::optional<Options> ParseOptions(int argc, char** argv, int& exitStatus, std::ostream& out);

// Writes a usage error the way ParseOptions does.
void ReportUsageError(const std::string& message);
