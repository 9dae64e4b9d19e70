#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a file the program writes of its own (a report, the state, a repaired
// copy) may not go to `path`, or empty. What stands there must be a regular
// file or nothing at all: a FIFO would stall the run, a device or a socket
// would be replaced by a file or written to, a folder cannot take a file.
// And it must not be any of `inputs` under any name (same device and inode),
// whose bytes would be lost to the output. The reason reads "it is a FIFO,
// not a regular file", to follow the path in a message.
std::string RefuseOutputPlace(const std::string& path, const std::vector<std::string>& inputs = {});

// What a file that is not a regular one is, for a message: "a folder", "a
// FIFO", "a device" or "a socket"; null for a regular file or anything else.
const char* KindOfFile(unsigned mode);

// The device and inode of a file, for telling it among others under any name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed), or nothing when there
// is none.
bool IdentifyFile(const std::string& path, FileIdentity& identity);
