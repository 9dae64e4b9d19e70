// vornix-check: the check of the desktop program for scripts and whole
// archives. Every file named on the command line, and every RealMedia file
// in the folders named, gets its verdict, in that order, whatever happens to
// the others.

#include "check/file/DisplayText.h"
#include "check/file/FileCheck.h"
#include "check/header/ThreadPolicy.h"
#include "check/batch/BatchInput.h"
#include "check/batch/BatchRunner.h"
#include "check/batch/CsvReport.h"
#include "check/batch/HtmlReport.h"
#include "check/batch/PathList.h"
#include "check/batch/RecordJson.h"
#include "check/batch/RunSummary.h"
#include "check/batch/WalkCount.h"
#include "check/batch/StateStore.h"
#include "cli/Destinations.h"
#include "cli/HumanReport.h"
#include "cli/JsonReport.h"
#include "cli/Options.h"
#include "cli/ProgressLine.h"
#include "cli/StandardInputFile.h"
#include "cli/StandardOutput.h"
#include "cli/Terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>

namespace {

const ToolIdentity Tool{"vornix-check", VORNIX_VERSION};

// Output that could not be written ends the run as a usage error does: 1
// would say something about the files checked.
constexpr int WriteFailedExitStatus = 2;

// A record of the file standard input was kept in, as "-".
FileRecord ShownAsGiven(const FileRecord& record) {
    FileRecord shown = record;
    shown.path = StandardInputName;
    shown.result.path = StandardInputName;
    return shown;
}

// The one file of --repair, checked as it always was.
int RepairOne(const Options& options, StandardOutput& out, std::ostream& diagnostics,
              const std::string& standardInput) {
    CheckRequest request;
    request.info = options.info;
    request.deep = options.deep;
    request.decode = options.decode;
    request.repairTo = options.repairTo;
    request.force = options.force;
    request.reference = options.reference;
    request.md5 = options.md5;
    request.sha1 = options.sha1;
    request.sha256 = options.sha256;
    request.sha512 = options.sha512;
    request.threads = Cores();
    FileResult result;
    const auto started = std::chrono::steady_clock::now();
    try {
        result = CheckFile(options.files.front(), request, diagnostics);
        if (!standardInput.empty() && options.files.front() == standardInput) result.path = StandardInputName;
    } catch (const std::bad_alloc&) {
        std::cerr << "vornix-check: out of memory while checking " << DisplaySafely(options.files.front()) << "\n";
        return 1;
    }
    std::ostringstream text;
    FileRecord record;
    record.path = result.path == StandardInputName ? std::string(StandardInputName) : options.files.front();
    record.facts = FactsOf(result.opened);
    if (result.repair && result.repair->Written()) record.repairPath = *options.repairTo;
    // The result, wherever it went: the records take it over.
    const FileResult* reported = &result;
    if (options.json) {
        WriteJsonReport(text, result, options.info);
    } else if (options.format == ReportFormat::JsonLines) {
        record.result = std::move(result);
        reported = &record.result;
        text << RecordToJson(record, Tool, options.info).dump() << '\n';
    } else if (options.format == ReportFormat::Csv) {
        record.result = std::move(result);
        reported = &record.result;
        WriteCsvHeader(text);
        WriteCsvRow(text, record, Tool);
    } else {
        WriteHumanReport(text, result, ColourWanted(STDOUT_FILENO));
    }
    out.Write(text.str());
    out.Flush();
    if (options.summary) {
        BatchTotals totals;
        totals.files = 1;
        totals.bytes = record.facts.known ? record.facts.size : 0;
        totals.repaired = reported->repair->Written() ? 1 : 0;
        totals.elapsed = std::chrono::steady_clock::now() - started;
        ++totals.perStatus[RecordStatus(*reported)];
        std::cerr << SummaryLine(totals) << "\n";
    }
    // A repair run answers whether the copy was made; a damaged file is
    // what it is for.
    return reported->repair->Written() ? 0 : 1;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a file fails the run under --fail-on.
bool Fails(const FileResult& result, FailOn failOn) {
    return failOn == FailOn::Damage ? result.Damaged() : !result.Passed();
}

// What the head of the HTML report says of this run.
ReportContext ContextOf(const Options& options, int argc, char** argv) {
    ReportContext context;
    context.startedSeconds = static_cast<std::int64_t>(std::time(nullptr));
    context.commandLine = DisplayUtf8(ShellQuoted(std::vector<std::string>(argv, argv + argc)));
    std::string here;
    if (char* folder = getcwd(nullptr, 0)) {
        here = folder;
        std::free(folder);
    }
    for (const std::string& path : options.files)
        context.roots.push_back(DisplayUtf8(path.starts_with('/') || here.empty() ? path : here + "/" + path));
    if (options.filesFrom)
        context.roots.push_back("the paths listed in " + (*options.filesFrom == "-" ? std::string("standard input")
                                                                                    : DisplayUtf8(*options.filesFrom)));
    return context;
}

int Run(int argc, char** argv, StandardOutput& out) {
    int exitStatus = 0;
    std::ostringstream help;
    auto options = ParseOptions(argc, argv, exitStatus, help);
    if (!options) {
        out.Write(help.str());
        out.Flush();
        return exitStatus;
    }
    // "-" is standard input, kept in a file of its own and checked as one.
    StandardInputFile standardInput;
    const auto dashes = std::count(options->files.begin(), options->files.end(), StandardInputName);
    if (dashes > 0) {
        if (dashes > 1 || (options->filesFrom && *options->filesFrom == "-")) {
            ReportUsageError("standard input (-) can be read only once");
            return UsageExitStatus;
        }
        if (std::string failed = standardInput.Take(); !failed.empty()) {
            std::cerr << "vornix-check: " << failed << "\n";
            return 1;
        }
        std::replace(options->files.begin(), options->files.end(), std::string(StandardInputName),
                     standardInput.Path());
    }

    // The checker writes a line per header position; without --trace nobody
    // wants them. A stream without a buffer swallows everything cheaply.
    std::ostream discard(nullptr);
    if (options->repairTo) return RepairOne(*options, out, options->trace ? std::cerr : discard, standardInput.Path());

    Destinations destinations;
    if (!OpenDestinations(*options, destinations)) return UsageExitStatus;

    std::unique_ptr<PathList> listFile;
    ChainedPaths feed;
    feed.Add(std::make_unique<ListedPaths>(options->files));
    if (options->filesFrom) {
        std::istream* list = &std::cin;
        if (*options->filesFrom != "-") {
            listFile = std::make_unique<PathList>(*options->filesFrom);
            if (!listFile->Error().empty()) {
                ReportUsageError(listFile->Error());
                return UsageExitStatus;
            }
            list = &listFile->Stream();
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
    settings.request.reference = options->reference;
    settings.request.md5 = options->md5;
    settings.request.sha1 = options->sha1;
    settings.request.sha256 = options->sha256;
    settings.request.sha512 = options->sha512;
    settings.request.damageMap = options->htmlReport.has_value();
    settings.jobs = FilesAtOnce(options->jobs, manyFiles);
    // The cores the jobs leave over go to each file's own check.
    settings.request.threads = ThreadsPerFile(settings.jobs);
    settings.repairFolder = options->repairFolder.value_or("");
    settings.trace = options->trace;
    settings.state = destinations.state.get();
    settings.ownOutputs = destinations.files;
    settings.tool = Tool;
    const bool colour = text && ColourWanted(STDOUT_FILENO);
    // Each record is written out on the thread that checked its file.
    settings.render = [&options = *options, colour, &standardInput](const FileRecord& given) {
        std::optional<FileRecord> shown;
        if (!standardInput.Path().empty() && given.path == standardInput.Path()) shown = ShownAsGiven(given);
        const FileRecord& record = shown ? *shown : given;
        std::ostringstream rendered;
        if (options.json)
            WriteJsonReport(rendered, record.result, options.info);
        else if (options.format == ReportFormat::JsonLines)
            rendered << RecordToJson(record, Tool, options.info).dump() << '\n';
        else if (options.format == ReportFormat::Csv)
            WriteCsvRow(rendered, record, Tool);
        else
            WriteHumanReport(rendered, record.result, colour);
        return std::move(rendered).str();
    };
    // Progress would interleave with the trace lines on standard error. It
    // tells the bytes still to check, so it asks their sizes ahead.
    const bool showProgress = manyFiles && !options->json && !options->trace && IsTerminal(STDERR_FILENO);
    settings.sizesAhead = showProgress;
    ProgressLine progress(showProgress);
    // The paths on the command line can be walked twice; a list read from
    // a stream cannot, and its run tells its totals once it has read it.
    std::unique_ptr<WalkCount> count;
    if (showProgress && !options->filesFrom) count = std::make_unique<WalkCount>(options->files, rules);
    const auto started = std::chrono::steady_clock::now();
    // The counts of the line: `done` files, and `bytes` of them done.
    const auto counts = [&](std::size_t done, std::uint64_t bytes, const BatchProgress& now) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        return ProgressText(done, bytes, count ? count->Completed(now) : now, elapsed.count());
    };
    const BatchRunner* running = nullptr;
    // While a long file is checked, the line moves with its bytes.
    if (showProgress)
        settings.whileWaiting = [&] {
            if (running == nullptr) return;
            const BatchProgress now = running->Progress();
            progress.Refresh(counts(now.reported, now.bytes + now.checkingBytes, now));
        };
    BatchRunner runner(settings);
    running = &runner;
    std::unique_ptr<HtmlReport> html;
    // The page for standard output is written there whole at the end, the
    // table's rows in the order the files are reported.
    std::ostringstream page;
    if (destinations.html)
        html = std::make_unique<HtmlReport>(destinations.html->Stream(), Tool, ContextOf(*options, argc, argv));
    else if (destinations.htmlToStandardOutput)
        html = std::make_unique<HtmlReport>(page, Tool, ContextOf(*options, argc, argv));
    if (options->format == ReportFormat::Csv) {
        std::ostringstream header;
        WriteCsvHeader(header);
        out.Write(header.str());
    }

    // A person at a terminal sees each file as it is reported.
    const bool lineByLine = IsTerminal(STDOUT_FILENO);
    bool allOk = true;
    const auto report = [&](const FileRecord& record) {
        progress.Clear();
        if (!record.trace.empty()) std::cerr << record.trace << std::flush;
        if (!destinations.htmlToStandardOutput) out.Write(record.rendered);
        // Whoever reads the output line by line (a pipe, a terminal shared
        // with the progress line) sees each file as soon as it is done; while
        // more finished files wait for their turn, they go out together.
        const BatchProgress now = runner.Progress();
        if (lineByLine || now.finished <= now.reported + 1) out.Flush();
        if (html && !standardInput.Path().empty() && record.path == standardInput.Path())
            html->Add(ShownAsGiven(record));
        else if (html)
            html->Add(record);
        if (Fails(record.result, options->failOn)) allOk = false;
        if (record.result.repair && !record.result.repair->Written()) allOk = false;
        if (progress.Enabled())
            progress.Show(counts(now.reported + 1, now.bytes + record.facts.size, now), record.result.path);
    };

    BatchTotals totals;
    try {
        totals = runner.Run(input, report);
    } catch (const OutputFailed&) {
        throw;
    } catch (const StateWriteFailed& failure) {
        // An output of the run that cannot be written, as a full disk under
        // the report is.
        progress.Clear();
        out.Flush();
        std::cerr << "vornix-check: " << DisplaySafely(failure.what()) << "\n";
        return WriteFailedExitStatus;
    } catch (const std::bad_alloc&) {
        // As in the desktop program, running out of memory ends the run;
        // the files reported so far keep their verdicts.
        progress.Clear();
        out.Flush();
        std::cerr << "vornix-check: out of memory while checking " << DisplaySafely(runner.FailedPath()) << "\n";
        return 1;
    } catch (const std::exception& failure) {
        progress.Clear();
        out.Flush();
        std::cerr << "vornix-check: " << DisplaySafely(failure.what()) << "\n";
        return 1;
    }
    progress.Clear();
    out.Flush();
    if (html && destinations.htmlToStandardOutput) {
        html->Finish(totals);
        out.Write(page.str());
        out.Flush();
    } else if (html) {
        html->Finish(totals);
        if (const std::string failed = destinations.html->Finish(); !failed.empty()) {
            std::cerr << "vornix-check: cannot write the report " << DisplaySafely(*options->htmlReport) << ": "
                      << failed << "\n";
            return WriteFailedExitStatus;
        }
    }
    // One rule: a run over more than one file (several paths, a folder, a
    // list) ends in its summary, and any run does when asked.
    if (manyFiles || options->summary) std::cerr << SummaryLine(totals) << "\n";
    return allOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    TakeOverWriteSignals();
    StandardOutput out;
    try {
        return Run(argc, argv, out);
    } catch (const OutputFailed& failed) {
        // Everything the run held is closed by now: the report's temporary
        // file is gone, the state is whole.
        if (failed.PipeClosed()) EndForClosedPipe();
        std::cerr << "vornix-check: " << failed.what() << "\n";
        return WriteFailedExitStatus;
    }
}
