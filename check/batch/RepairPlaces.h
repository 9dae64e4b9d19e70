#pragma once

#include "check/repair/RepairedFile.h"

#include <mutex>
#include <set>
#include <string>

// Where the repaired copies of a batch go: the source tree mirrored under
// one folder, each copy named <stem>.repaired.rm. A name taken, on disk or by
// another copy of this batch, gets a number instead: <stem>.repaired.1.rm,
// .2 and so on. Safe to use from several threads.
//
// A run that goes on where an earlier one stopped (`resuming`) may find the
// copy of a file already in place under one of its names, put there just
// before that run was stopped: those names are offered as where the copy
// may stand already, so that it is not written twice.
class RepairPlaces {
public:
    explicit RepairPlaces(std::string folder, bool resuming = false);

    // A free name for the copy of the file at `path`, found `relative` below
    // a walked folder ("" for a path given as such), its folders made; an
    // empty path when none can be made (the reason in `error`).
    // The copy's name ends in `ending` (".rm"; ".ra" for a RealAudio file).
    CopyPlace Claim(const std::string& path, const std::string& relative, std::string& error,
                    const char* ending = ".rm");

private:
    std::string m_folder;
    bool m_resuming;
    std::mutex m_mutex;
    std::set<std::string> m_claimed;
};

// Gives the copy the source's permissions and times.
void CopyModeAndTimes(const std::string& source, const std::string& copy);
