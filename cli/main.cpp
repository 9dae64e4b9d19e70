// vornix-check: the check of the desktop program for scripts and whole
// archives. Every file named on the command line, and every RealMedia file
// in the folders named, gets its verdict, in that order, whatever happens to
// the others.

#include "check/FileCheck.h"
#include "check/batch/BatchInput.h"
#include "check/batch/BatchRunner.h"
#include "check/batch/CsvReport.h"
#include "check/batch/HtmlReport.h"
#include "check/batch/RecordJson.h"
#include "check/batch/RunSummary.h"
#include "check/batch/StateStore.h"
#include "cli/HumanReport.h"
#include "cli/JsonReport.h"
#include "cli/Options.h"
#include "cli/ProgressLine.h"
#include "cli/Terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

const ToolIdentity Tool{"vornix-check", VORNIX_VERSION};

// The one file of --repair, checked as it always was.
int RepairOne(const Options& options, std::ostream& diagnostics) {
    CheckRequest request;
    request.info = options.info;
    request.deep = options.deep;
    request.decode = options.decode;
    request.repairTo = options.repairTo;
    request.force = options.force;
    request.sha256 = options.sha256;
    request.threads = std::max(1u, std::thread::hardware_concurrency());
    FileResult result;
    try {
        result = CheckFile(options.files.front(), request, diagnostics);
    } catch (const std::bad_alloc&) {
        std::cerr << "vornix-check: out of memory while checking " << options.files.front() << "\n";
        return 1;
    }
    if (options.json)
        WriteJsonReport(std::cout, result, options.info);
    else
        WriteHumanReport(std::cout, result, !options.json && ColourWanted(STDOUT_FILENO));
    std::cout.flush();
    // A repair run answers whether the copy was made; a damaged file is
    // what it is for.
    return result.repair->Written() ? 0 : 1;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a file fails the run under --fail-on.
bool Fails(const FileResult& result, FailOn failOn) {
    return failOn == FailOn::Damage ? result.Damaged() : !result.Passed();
}

// Reports the run must be able to write, opened before any file is checked.
struct Destinations {
    std::ofstream html;
    std::unique_ptr<StateStore> state;
};

bool OpenDestinations(const Options& options, Destinations& destinations) {
    if (options.htmlReport) {
        destinations.html.open(*options.htmlReport, std::ios::binary | std::ios::trunc);
        if (!destinations.html) {
            ReportUsageError("cannot write the report " + *options.htmlReport + ": " + std::strerror(errno));
            return false;
        }
    }
    if (options.repairFolder) {
        std::error_code made;
        std::filesystem::create_directories(*options.repairFolder, made);
        if (!IsFolder(*options.repairFolder) || access(options.repairFolder->c_str(), W_OK | X_OK) != 0) {
            ReportUsageError("cannot write repaired copies into " + *options.repairFolder + ": " +
                             (made ? made.message() : std::string(std::strerror(errno))));
            return false;
        }
    }
    if (options.stateFile) {
        try {
            destinations.state = std::make_unique<StateStore>(*options.stateFile);
        } catch (const std::exception& failure) {
            ReportUsageError(failure.what());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int exitStatus = 0;
    const auto options = ParseOptions(argc, argv, exitStatus);
    if (!options) return exitStatus;

    // The checker writes a line per header position; without --trace nobody
    // wants them. A stream without a buffer swallows everything cheaply.
    std::ostream discard(nullptr);
    if (options->repairTo) return RepairOne(*options, options->trace ? std::cerr : discard);

    Destinations destinations;
    if (!OpenDestinations(*options, destinations)) return UsageExitStatus;

    std::ifstream listFile;
    ChainedPaths feed;
    feed.Add(std::make_unique<ListedPaths>(options->files));
    if (options->filesFrom) {
        std::istream* list = &std::cin;
        if (*options->filesFrom != "-") {
            listFile.open(*options->filesFrom, std::ios::binary);
            if (!listFile) {
                ReportUsageError("cannot read the list " + *options->filesFrom + ": " + std::strerror(errno));
                return UsageExitStatus;
            }
            list = &listFile;
        }
        feed.Add(std::make_unique<StreamedPaths>(*list, options->nulSeparated ? '\0' : '\n'));
    }
    WalkRules rules;
    rules.allFiles = options->allFiles;
    rules.followLinks = options->followLinks;
    BatchInput input(feed, rules);

    bool anyFolder = false;
    for (const std::string& path : options->files) anyFolder = anyFolder || IsFolder(path);
    const bool manyFiles = options->files.size() > 1 || anyFolder || options->filesFrom;
    const bool text = !options->json && options->format == ReportFormat::Text;

    BatchSettings settings;
    settings.request.info = options->info;
    settings.request.deep = options->deep;
    settings.request.decode = options->decode;
    settings.request.sha256 = options->sha256;
    settings.request.damageMap = options->htmlReport.has_value();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    settings.jobs = options->jobs != 0 ? options->jobs : manyFiles ? cores : 1;
    // The cores the jobs leave over go to each file's own check.
    settings.request.threads = std::max(1u, cores / settings.jobs);
    settings.repairFolder = options->repairFolder.value_or("");
    settings.trace = options->trace;
    settings.state = destinations.state.get();
    settings.tool = Tool;
    const bool colour = text && ColourWanted(STDOUT_FILENO);
    // Each record is written out on the thread that checked its file.
    settings.render = [&options = *options, colour](const FileRecord& record) {
        std::ostringstream out;
        if (options.json)
            WriteJsonReport(out, record.result, options.info);
        else if (options.format == ReportFormat::JsonLines)
            out << RecordToJson(record, Tool, options.info).dump() << '\n';
        else if (options.format == ReportFormat::Csv)
            WriteCsvRow(out, record, Tool);
        else
            WriteHumanReport(out, record.result, colour);
        return std::move(out).str();
    };
    BatchRunner runner(settings);

    // Progress would interleave with the trace lines on standard error.
    ProgressLine progress(manyFiles && !options->json && !options->trace && IsTerminal(STDERR_FILENO));
    std::unique_ptr<HtmlReport> html;
    if (options->htmlReport) html = std::make_unique<HtmlReport>(destinations.html, Tool);
    if (options->format == ReportFormat::Csv) WriteCsvHeader(std::cout);

    bool allOk = true;
    const auto report = [&](const FileRecord& record) {
        progress.Clear();
        if (!record.trace.empty()) std::cerr << record.trace << std::flush;
        std::cout << record.rendered;
        // Whoever reads the output line by line (a pipe, a terminal shared
        // with the progress line) sees each file as soon as it is done; while
        // more finished files wait for their turn, they go out together.
        const BatchProgress now = runner.Progress();
        if (now.finished <= now.reported + 1) std::cout.flush();
        if (html) html->Add(record);
        if (Fails(record.result, options->failOn)) allOk = false;
        if (record.result.repair && !record.result.repair->Written()) allOk = false;
        progress.Show(now.reported + 1, now.found, now.inputDone, record.result.path);
    };

    BatchTotals totals;
    try {
        totals = runner.Run(input, report);
    } catch (const std::bad_alloc&) {
        // As in the desktop program, running out of memory ends the run;
        // the files reported so far keep their verdicts.
        progress.Clear();
        std::cout.flush();
        std::cerr << "vornix-check: out of memory while checking " << runner.FailedPath() << "\n";
        return 1;
    } catch (const std::exception& failure) {
        progress.Clear();
        std::cout.flush();
        std::cerr << "vornix-check: " << failure.what() << "\n";
        return 1;
    }
    progress.Clear();
    if (html) {
        html->Finish(totals);
        destinations.html.flush();
        if (!destinations.html) {
            std::cerr << "vornix-check: cannot write the report " << *options->htmlReport << "\n";
            allOk = false;
        }
    }
    if (options->ArchiveRun() || anyFolder) std::cerr << SummaryLine(totals) << "\n";
    return allOk ? 0 : 1;
}
