// vornix-check: the check of the desktop program for scripts and whole
// archives. Every file named on the command line gets its verdict, in the
// order given, whatever happens to the others.

#include "check/FileCheck.h"
#include "cli/HumanReport.h"
#include "cli/JsonReport.h"
#include "cli/Options.h"
#include "cli/ProgressLine.h"
#include "cli/Terminal.h"

#include <unistd.h>

#include <iostream>
#include <new>
#include <ostream>

int main(int argc, char** argv) {
    int exitStatus = 0;
    const auto options = ParseOptions(argc, argv, exitStatus);
    if (!options) return exitStatus;

    // The checker writes a line per header position; without --trace nobody
    // wants them. A stream without a buffer swallows everything cheaply.
    std::ostream discard(nullptr);
    std::ostream& diagnostics = options->trace ? std::cerr : discard;

    const bool colour = !options->json && ColourWanted(STDOUT_FILENO);
    // Progress would interleave with the trace lines on standard error.
    ProgressLine progress(options->files.size() > 1 && !options->json && !options->trace &&
                          IsTerminal(STDERR_FILENO));

    CheckRequest request;
    request.info = options->info;
    request.deep = options->deep;
    request.repairTo = options->repairTo;
    request.force = options->force;

    const std::size_t total = options->files.size();
    bool allOk = true;
    for (std::size_t done = 0; done < total; ++done) {
        const std::string& path = options->files[done];
        progress.Show(done, total, path);
        FileResult result;
        try {
            result = CheckFile(path, request, diagnostics);
        } catch (const std::bad_alloc&) {
            // As in the desktop program, running out of memory ends the run;
            // the files reported so far keep their verdicts.
            progress.Clear();
            std::cout.flush();
            std::cerr << "vornix-check: out of memory while checking " << path << "\n";
            return 1;
        }
        progress.Clear();

        if (options->json)
            WriteJsonReport(std::cout, result, options->info);
        else
            WriteHumanReport(std::cout, result, colour);
        // Whoever reads the output line by line (a pipe, a terminal shared
        // with the progress line) sees each file as soon as it is done.
        std::cout.flush();
        // A repair run answers whether the copy was made; a damaged file is
        // what it is for.
        const bool failed = options->failOn == FailOn::Damage ? result.Damaged() : !result.Passed();
        if (result.repair ? !result.repair->Written() : failed) allOk = false;
    }
    return allOk ? 0 : 1;
}
