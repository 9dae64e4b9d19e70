#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <iostream>

std::optional<Options> ParseOptions(int argc, char** argv, int& exitStatus) {
    Options options;
    CLI::App app{"Checks RealMedia (.rm) files for damage, the way the desktop program does.", "vornix-check"};
    app.set_version_flag("--version", "vornix-check " VORNIX_VERSION);
    app.add_flag("--json", options.json, "Write one JSON object per file (JSON Lines) instead of text");
    app.add_flag("--info", options.info, "Also give the information report of every file whose headers were read");
    app.add_flag("--trace", options.trace, "Write the header position diagnostics to standard error");
    app.add_flag("--deep", options.deep,
                 "Also walk every media packet of the data chunk and hold the index against the packets");
    auto* repair = app.add_option("--repair", options.repairTo,
                                  "Write a repaired copy of FILE to OUT: every whole packet up to the first damage "
                                  "and a fresh index. FILE is only read")
                       ->type_name("OUT");
    app.add_flag("--force", options.force, "Let --repair replace an existing OUT")->needs(repair);
    std::string failOn = "any";
    app.add_option("--fail-on", failOn,
                   "What makes the exit status 1: any problem (any, the default), or only damage: a damaged, "
                   "unreadable or non-RealMedia file (damage, which implies --deep)")
        ->check(CLI::IsMember({"any", "damage"}))
        ->type_name("WHAT");
    app.add_option("FILE", options.files, "The files to check, in this order")->required();
    app.footer(
        "Exit status: 0 when every file checks out (and, with --deep, no packet scan found an error),\n"
        "1 when any does not, 2 for a usage error. With --fail-on=damage, 1 only when a file is damaged,\n"
        "unreadable or not RealMedia. With --repair: 0 when the copy was written, 1 when not.\n"
        "Colour is used only on a terminal and never when NO_COLOR is set.");

    try {
        app.parse(argc, argv);
        if (options.repairTo && options.files.size() != 1)
            throw CLI::ValidationError("--repair", "repairs exactly one FILE");
        if (failOn == "damage") {
            options.failOn = FailOn::Damage;
            options.deep = true;
        }
    } catch (const CLI::Success& done) {
        // --help and --version: their text goes to standard output.
        exitStatus = app.exit(done);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // CLI11 numbers its errors by kind; scripts only need to tell a usage
        // error from a failed check, so every kind ends with the one status.
        std::cerr << "vornix-check: " << error.what() << "\n"
                  << "Usage: vornix-check [OPTIONS] FILE...\n"
                  << "       vornix-check [OPTIONS] --repair OUT FILE\n"
                  << "Run 'vornix-check --help' for more information.\n";
        exitStatus = UsageExitStatus;
        return std::nullopt;
    }
    return options;
}
