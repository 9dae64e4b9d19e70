// The desktop program's command line, answered on the terminal before any
// window opens: the program is run as a user runs it.

#include "GuiTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

// POSIX leaves it to each program to declare this variable. RunProgram copies the child's
// environment from it.
extern char** environ;

namespace {

// The status stays -1 when the program cannot be started or is ended by a signal, so it then
// matches no exit status a case expects.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, the same as an empty one.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs the desktop program with `args`, its output into files, without a
// display: the command line must not need one.
ProgramRun RunProgram(const std::vector<std::string>& args, const testfiles::TempFolder& files) {
    // The pointers borrow the text of the program's name and of args, which outlives the call. The
    // casts only satisfy the argument type of posix_spawn, which does not write to the strings.
    std::vector<char*> argv{const_cast<char*>(VORNIX_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Owns the entries envp points into. It is filled completely first, because a push_back that
    // reallocates would move the strings and leave earlier pointers dangling.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0 && std::string(*entry).rfind("WAYLAND_DISPLAY=", 0) != 0)
            environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Files instead of pipes: the parent can wait for the exit first and read afterwards, and no
    // amount of output blocks the child on a full pipe.
    const std::string out = files.Path("out"), err = files.Path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A read from standard input meets end of file at once, so the child cannot wait for someone
    // to type.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    ProgramRun run;
    if (posix_spawn(&child, VORNIX_PROGRAM, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    const char* out;  // in standard output, or "" for none at all
    const char* err;  // likewise for standard error
};

TEST(CommandLineTest, HelpVersionAndMistakesAreAnsweredOnTheTerminal) {
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "Usage: vornix", ""},
        {{"-h"}, 0, "Usage: vornix", ""},
        {{"--version"}, 0, "vornix " VORNIX_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "bogus"},
        {{"-x", "song.rm"}, 2, "", "Usage: vornix"},
        {{"song.rm", "--help"}, 0, "Usage: vornix", ""},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        // A fresh folder for each case, so no output of the run before can be read again.
        testfiles::TempFolder files;
        const ProgramRun run = RunProgram(c.args, files);
        EXPECT_EQ(run.status, c.status);
        if (*c.out)
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "");
        // A non-empty text need only occur somewhere in the stream; an empty one demands that the
        // stream stay silent. So help must leave standard error empty, and a mistake must leave
        // standard output empty.
        if (*c.err)
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, "");
    }
}

}  // namespace
