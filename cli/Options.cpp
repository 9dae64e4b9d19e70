/*
 * Turns the command line into an Options value, or into an exit status when the run should end at
 * once. ParseOptions binds the options to fields of Options or to locals, lets CLI11 parse them
 * and check single values and simple conflicts, then translates the locals into enums and flags
 * and tests the rules that span several options. Usage errors from both stages go out through
 * ReportUsageError with the same status. The caller needs exitStatus only when no Options come
 * back.
 */
#include "cli/Options.h"

#include "check/file/DisplayText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <string>

// Only prints; setting or returning the exit status is left to the caller. The message passes
// through DisplaySafely because it can carry text from the command line.
void ReportUsageError(const std::string& message) {
    // Messages quote what was given, names and paths among them.
    std::cerr << "vornix-check: " << DisplaySafely(message) << "\n"
              << "Usage: vornix-check [OPTIONS] FILE...\n"
              << "       vornix-check [OPTIONS] --repair OUT FILE\n"
              << "Run 'vornix-check --help' for more information.\n";
}

// CLI11 writes through references during app.parse, so the bound locals have to live in this scope
// until then, and whatever is derived from them has to come after it. On success exitStatus is
// left untouched.
std::optional<Options> ParseOptions(int argc, char** argv, int& exitStatus, std::ostream& out) {
    Options options;
    CLI::App app{"Checks RealMedia (.rm) files for damage, the way the desktop program does.", "vornix-check"};
    app.set_version_flag("--version", "vornix-check " VORNIX_VERSION);
    auto* json = app.add_flag("--json", options.json,
                              "Write one JSON object per file (JSON Lines) instead of text: the short record "
                              "(file, verdict, message, offset, and what --info, the deep scan and --repair "
                              "add); --format jsonl gives the full record");
    // Stays empty when --format is not given, so neither comparison after the parse matches and
    // options.format keeps its default, Text.
    std::string format;
    // An exclusion in CLI11 works both ways, so --json with --format is refused in either order.
    auto* formatOption =
        app.add_option("--format", format,
                       "text, jsonl (the full record of every file, one JSON object a line) or csv (one row "
                       "per file under a header row, RFC 4180)")
            ->check(CLI::IsMember({"text", "jsonl", "csv"}))
            ->excludes(json);
    app.add_flag("--info", options.info,
                 "Also give the information report of every file whose headers were read, the file info properties "
                 "and what FFmpeg tells of each stream");
    app.add_flag("--trace", options.trace, "Write the header position diagnostics to standard error");
    // Nothing reads this value: --deep names the default, and its option is there to be accepted
    // and to conflict with --quick. The field options.deep is derived from options.quick at the
    // end.
    bool deep = false;
    auto* deepFlag = app.add_flag("--deep", deep,
                                  "Walk every media packet of the data chunk and hold the index against the packets "
                                  "(the default)");
    auto* decodeFlag =
        app.add_flag("--decode", options.decode,
                     "Also hand every packet of every stream to FFmpeg's decoders and report the frames they reject");
    auto* quickFlag =
        app.add_flag("--quick", options.quick,
                     "Check only the header chunks, the index and the packets the index points to, as the desktop "
                     "program's File > Open does, without walking every packet: damage between indexed packets is "
                     "not seen")
            ->excludes(deepFlag)
            ->excludes(decodeFlag);
    // The pointer is kept because --force needs this option and --repair-dir excludes it.
    auto* repair =
        app.add_option("--repair", options.repairTo,
                       "Write a repaired copy of FILE to OUT: the headers, every whole packet of every data "
                       "chunk, also those after a damaged stretch (only damaged or cut packets, and those of "
                       "streams no header announces, are left out), the metadata after the data and a "
                       "fresh index. FILE is only read")
            ->type_name("OUT");
    app.add_flag("--force", options.force, "Let --repair replace an existing OUT")->needs(repair);
    // Needs one of two other options, while needs() would demand every option it is given; the
    // rule is therefore tested after the parse.
    app.add_option("--reference", options.reference,
                   "Where a file's header chunks are broken or gone and a stream's media properties do not survive, "
                   "let --repair or --repair-dir take them from GOOD, a sound file of the same source (same producer "
                   "and settings); only what describes the encoding is taken")
        ->type_name("GOOD");

    app.add_flag("--all", options.allFiles,
                 "In folders, check every regular file, not only those named *.rm, *.rmvb, *.ra, *.ram or *.rpm (any "
                 "letter case)");
    app.add_flag("--follow", options.followLinks, "In folders, follow symbolic links");
    auto* filesFrom = app.add_option("--files-from", options.filesFrom,
                                     "Also check the paths listed in LIST, one per line ('-': standard input)")
                          ->type_name("LIST");
    app.add_flag("-0,--null", options.nulSeparated, "The paths of --files-from are separated by NUL bytes")
        ->needs(filesFrom);
    // The range applies only to a value that was given, so 0 is refused here and in options.jobs
    // can only mean that the option was absent.
    app.add_option("-j,--jobs", options.jobs, "Check N files at once (default: one per processor core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--html", options.htmlReport,
                   "Also write a report for people as one HTML page (its damage strips need the packet walk "
                   "that --quick leaves out)")
        ->type_name("REPORT.html");
    std::string hashList;
    // The check returns an empty string to accept the list and an error text to refuse it. It only
    // validates; the four flags are set after the parse.
    app.add_option("--hash", hashList,
                   "Add these checksums of every file, any of md5, sha1, sha256 and sha512, separated by commas, to "
                   "every report")
        ->check(
            [](const std::string& list) {
                // Takes one name per pass. For "md5,sha1" the first pass has from 0 and end 3, the
                // second from 4 and end 8, which is the size, so the list is accepted. A trailing
                // comma, as in "md5,", leaves an empty last name, which is refused. A repeated
                // name passes and sets the same flag again.
                for (std::size_t from = 0;;) {
                    const std::size_t end = std::min(list.find(',', from), list.size());
                    const std::string name = list.substr(from, end - from);
                    if (name != "md5" && name != "sha1" && name != "sha256" && name != "sha512")
                        return "'" + name + "' is no checksum: md5, sha1, sha256 or sha512";
                    if (end == list.size()) return std::string();
                    from = end + 1;
                }
            },
            "md5,sha1,sha256,sha512")
        ->type_name("LIST");
    app.add_option("--repair-dir", options.repairFolder,
                   "Write a repaired copy of every file whose status is index-missing or damaged under DIR, "
                   "as <name>.repaired.rm in the mirrored tree; walks every packet, so not with --quick")
        ->type_name("DIR")
        ->excludes(repair)
        ->excludes(quickFlag);
    app.add_option("--state", options.stateFile,
                   "Keep results in this SQLite file; a rerun reports the stored result of every file whose "
                   "size, modification time and inode are unchanged")
        ->type_name("FILE");
    app.add_flag("--summary", options.summary,
                 "Write the run's summary to standard error at the end (always done for a run over more than "
                 "one file: several paths, a folder or --files-from)");
    std::string failOn = "any";
    app.add_option("--fail-on", failOn,
                   "What makes the exit status 1: any problem (any, the default), or only damage: a damaged, "
                   "unreadable or non-RealMedia file (damage, which needs the packet walk that --quick leaves out)")
        ->check(CLI::IsMember({"any", "damage"}))
        ->type_name("WHAT");
    // Not marked as required, since --files-from alone can supply the paths; the test after the
    // parse covers both.
    app.add_option("FILE", options.files, "The files and folders to check, in this order; - is standard input");
    app.footer(
        "Folders are walked recursively in sorted order. Exit status: 0 when every file checks out (and, unless\n"
        "--quick, no packet scan found an error), 1 when any does not, 2 for a usage error or output that cannot be\n"
        "written. With --repair: 0 when the copy was written, 1 when not. A pipe closed by its reader ends the run\n"
        "quietly, by SIGPIPE. Colour is used only on a terminal and never when NO_COLOR is set.");

    // CLI::Success derives from CLI::ParseError, so its handler must stand first, or --help would
    // end as a usage error.
    try {
        app.parse(argc, argv);
        // These two rules are thrown as CLI11's own errors so that they share the handler below
        // with the errors of the parse.
        if (options.files.empty() && !options.filesFrom) throw CLI::RequiredError("FILE");
        if (options.repairTo && (options.files.size() != 1 || options.filesFrom))
            throw CLI::ValidationError("--repair", "repairs exactly one FILE");
    } catch (const CLI::Success& done) {
        // --help and --version: their text goes to standard output.
        exitStatus = app.exit(done, out);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // CLI11 numbers its errors by kind; scripts only need to tell a usage
        // error from a failed check, so every kind ends with the one status.
        ReportUsageError(error.what());
        exitStatus = UsageExitStatus;
        return std::nullopt;
    }
    // Tells an explicit "--format text" from the default, which options.format alone cannot.
    options.formatGiven = formatOption->count() > 0;
    if (format == "jsonl") options.format = ReportFormat::JsonLines;
    if (format == "csv") options.format = ReportFormat::Csv;
    // The added commas let the first and last names match like those in the middle: "md5,sha256"
    // becomes ",md5,sha256,", which holds ",md5," but not ",sha1,". Without --hash the text is
    // ",," and every flag is false.
    const auto named = [&hashList](const std::string& name) {
        return ("," + hashList + ",").find("," + name + ",") != std::string::npos;
    };
    options.md5 = named("md5");
    options.sha1 = named("sha1");
    options.sha256 = named("sha256");
    options.sha512 = named("sha512");
    if (failOn == "damage") options.failOn = FailOn::Damage;
    if (options.reference && !options.repairTo && !options.repairFolder) {
        ReportUsageError("--reference needs --repair or --repair-dir");
        exitStatus = UsageExitStatus;
        return std::nullopt;
    }
    // Tests the value, not the presence, of --fail-on: "--quick --fail-on any" stays allowed,
    // which an exclusion between the two options would refuse.
    if (options.quick && options.failOn == FailOn::Damage) {
        // Damage is what the packet walk finds.
        ReportUsageError("--fail-on damage needs the packet walk that --quick leaves out");
        exitStatus = UsageExitStatus;
        return std::nullopt;
    }
    options.deep = !options.quick;
    return options;
}
