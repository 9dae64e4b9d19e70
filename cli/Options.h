#pragma once

#include <optional>
#include <string>
#include <vector>

// What makes the exit status 1: any problem at all, or only lost media data
// (a file that only lacks its index passes).
enum class FailOn { Any, Damage };

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool info = false;
    bool trace = false;
    bool deep = false;
    // Where to write a repaired copy of the one file given.
    std::optional<std::string> repairTo;
    bool force = false;
    FailOn failOn = FailOn::Any;
};

// Exit status of a command line that could not be parsed.
constexpr int UsageExitStatus = 2;

// Parses the command line. When the run should end at once (--help,
// --version, a usage error) the texts have been written already and
// `exitStatus` says how to end.
std::optional<Options> ParseOptions(int argc, char** argv, int& exitStatus);
