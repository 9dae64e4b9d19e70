/*
 * Starts a program in a child process, collects what it writes and reports how it ended.
 * RunChecker and RunCheckerWithInput both go through RunProgram, which picks temporary files, a
 * pseudo-terminal or, by way of RunWithOutputElsewhere, a path or a pipe without a reader. In each
 * case the child redirects its descriptors and ends in Exec, while the parent waits and reads the
 * captured text back. Input text travels in a variable of this file that the child inherits at the
 * fork, so runs with input must not overlap.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace clitest {

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // A read may return fewer bytes than asked for; appending by count also keeps zero
            // bytes in the output.
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // End of file, or EIO once the last holder of a pseudo-terminal
            // has closed it.
            return text;
        }
    }
}

// The child wrote through a duplicate of this descriptor, which shares its file offset, so without
// the rewind the read would start at the end.
std::string ReadFile(std::FILE* file) {
    std::rewind(file);
    return ReadAll(fileno(file));
}

// What RunCheckerWithInput gives the program on standard input.
std::string standardInput;

// Runs only in the child and never returns. It leaves by _exit, since exit would run the test
// process's exit handlers and flush its copied stdio buffers.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    // Standard input from a file that holds the input, so that a large one
    // cannot stall the program behind a full pipe.
    std::FILE* input = std::tmpfile();
    if (input != nullptr) {
        std::fwrite(standardInput.data(), 1, standardInput.size(), input);
        std::fflush(input);
        // The duplicate shares this offset, which writing left at the end; without the seek the
        // program would see an empty input.
        lseek(fileno(input), 0, SEEK_SET);
        dup2(fileno(input), STDIN_FILENO);
    }
    // Changed in the child alone, so the test's own environment stays as it is. A PATH set here
    // already governs the lookup by execvp.
    for (const auto& [name, value] : options.environment) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    if (options.workingFolder && chdir(options.workingFolder->c_str()) != 0) _exit(127);
    if (options.fileSizeLimit) {
        // The signal a write past the limit raises ends the program unless
        // the program takes it over: as a shell leaves it.
        signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limit alike. It is set after the input file is written, so it cannot cut
        // the input short.
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The pointers borrow from program and args, which live until execvp replaces the process; the
    // closing null ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    return status;
}

int ExitStatus(pid_t pid) {
    const int status = WaitFor(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard output somewhere else than a file the test reads back.
RunResult RunWithOutputElsewhere(const std::string& program, const std::vector<std::string>& args,
                                 const RunOptions& options) {
    int target = -1;
    if (options.stdoutPath) {
        target = open(options.stdoutPath->c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Closed before the fork, so no process holds a reading end and the program's first write
        // already meets a broken pipe.
        close(ends[0]);
        target = ends[1];
    }
    if (target < 0) throw std::runtime_error("cannot open " + options.stdoutPath.value_or("a pipe"));
    std::FILE* err = std::tmpfile();
    if (err == nullptr) throw std::runtime_error("no temporary file");
    const pid_t pid = fork();
    if (pid == 0) {
        // The program itself decides what a closed pipe does to it.
        signal(SIGPIPE, SIG_DFL);
        dup2(target, STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        Exec(program, args, options);
    }
    close(target);
    const int status = WaitFor(pid);
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.err = ReadFile(err);
    std::fclose(err);
    return result;
}

}  // namespace

RunResult RunChecker(const std::vector<std::string>& args, const RunOptions& options) {
    return RunProgram(VORNIX_CHECK_BINARY, args, options);
}

RunResult RunCheckerWithInput(const std::vector<std::string>& args, const std::string& input) {
    // Must be set before the fork, which copies it into the child, and is cleared so that the next
    // run starts with empty input.
    standardInput = input;
    RunResult result = RunChecker(args);
    standardInput.clear();
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    // These two options take precedence over the terminal ones, which are then ignored.
    if (options.stdoutPath || options.stdoutPipeClosed) return RunWithOutputElsewhere(program, args, options);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) throw std::runtime_error("no temporary file");

    int master = -1;
    const bool terminal = options.terminal || options.terminalStderr;
    if (terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
        const pid_t pid = fork();
        if (pid == 0) {
            close(master);
            setsid();
            dup2(options.terminal ? slave : fileno(out), STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            close(slave);
            Exec(program, args, options);
        }
        // While the parent holds this end open, ReadAll would never reach the end of the
        // terminal's output.
        close(slave);
        // Drained while the program runs: a full terminal buffer would stall it.
        std::string shown = ReadAll(master);
        close(master);
        RunResult result;
        result.status = ExitStatus(pid);
        // With both streams on the terminal their text arrives mixed, so err stays empty.
        if (options.terminal) {
            result.out = std::move(shown);
        } else {
            result.out = ReadFile(out);
            result.err = std::move(shown);
        }
        std::fclose(out);
        std::fclose(err);
        return result;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        Exec(program, args, options);
    }
    RunResult result;
    // Waiting before reading is fine here: a file, unlike a pipe or a terminal, does not fill up
    // and stall the program.
    result.status = ExitStatus(pid);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    // Empty lines are skipped; a line that is not JSON makes parse throw, which fails the calling
    // test.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace clitest
