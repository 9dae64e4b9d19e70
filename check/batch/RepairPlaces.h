#pragma once

#include <mutex>
#include <set>
#include <string>

// Where the repaired copies of a batch go: the source tree mirrored under
// one folder, each copy named <stem>.repaired.rm. A name taken, on disk or by
// another copy of this batch, gets a number instead: <stem>.repaired.1.rm,
// .2 and so on. Safe to use from several threads.
class RepairPlaces {
public:
    explicit RepairPlaces(std::string folder);

    // A free name for the copy of the file at `path`, found `relative` below
    // a walked folder ("" for a path given as such), its folders made; empty
    // when none can be made (the reason in `error`).
    std::string Claim(const std::string& path, const std::string& relative, std::string& error);

private:
    std::string m_folder;
    std::mutex m_mutex;
    std::set<std::string> m_claimed;
};

// Gives the copy the source's permissions and times.
void CopyModeAndTimes(const std::string& source, const std::string& copy);
