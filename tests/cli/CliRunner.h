#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

struct RunResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    int signal = 0;   // the signal that ended the program, if one did
    std::string out;
    std::string err;
};

struct RunOptions {
    // Variables to set (a value) or remove (no value) for the program.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Connect standard output and standard error to a pseudo-terminal of 80
    // columns instead of files; everything written then lands in `out`, with
    // the line feeds the terminal turns into CR LF.
    bool terminal = false;
    // Connect only standard error to the terminal; it lands in `err`.
    bool terminalStderr = false;
    // Standard output to this file instead (such as /dev/full); `out` stays
    // empty.
    std::optional<std::string> stdoutPath{};
    // Standard output to a pipe whose reader is gone, as after `| head`.
    bool stdoutPipeClosed = false;
    // No file the program writes may grow past this many bytes (ulimit -f):
    // a write beyond fails, as on a full disk.
    std::optional<unsigned long> fileSizeLimit{};
    // The folder the program starts in, where relative paths begin.
    std::optional<std::string> workingFolder{};
};

// Runs vornix-check with these arguments (no shell in between, so any bytes
// pass unchanged) and waits for it.
RunResult RunChecker(const std::vector<std::string>& args, const RunOptions& options = {});
// The same with `input` on standard input (else the program reads nothing).
RunResult RunCheckerWithInput(const std::vector<std::string>& args, const std::string& input);
// The same for any program, looked up on PATH; exit status 127 when it
// cannot be started.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Each line of `out` parsed as JSON.
std::vector<nlohmann::json> JsonLines(const std::string& out);

}  // namespace clitest
