#pragma once

#include "check/file/FileCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the system says of a file before it is read: its status, where it
// could be asked.
struct FileFacts : InputStream::FileStatus {
    bool known = false;  // false when it could not be asked (the file is gone)
};

// What the system said, as the records keep it; not known without it.
FileFacts FactsOf(const std::optional<InputStream::FileStatus>& status);
// Asks the system, following links.
FileFacts StatFile(const std::string& path);

// One file of a batch, as it is reported.
struct FileRecord {
    std::size_t index = 0;  // its place in the input, from 0
    std::string path;       // the bytes of the path, as on disk
    std::string relative;   // below the folder it was found in, "" for a path given as such
    FileFacts facts;
    FileResult result;  // result.path is the path shown as UTF-8
    // The bytes of the repaired copy's path, when one was written.
    std::string repairPath;
    // The header position lines, when they were asked for.
    std::string trace;
    // The result was taken from the state of an earlier run.
    bool reused = false;
    // What BatchSettings::render made of it.
    std::string rendered;
};

// The one word a record is counted under: the health status where the file
// was scanned, else the verdict's name.
std::string RecordStatus(const FileResult& result);

// The program that wrote a report, named in each record.
struct ToolIdentity {
    std::string name;
    std::string version;
};
