#pragma once

#include "check/batch/FileRecord.h"

#include <memory>
#include <optional>
#include <string>

#include <stdexcept>

struct sqlite3;

// A result that could not be stored: the state file, an output of the run,
// cannot be written (a full disk, a file gone read-only).
class StateWriteFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The results of earlier runs, in an SQLite database, so that a long run
// that was stopped goes on where it stopped. Each result is committed in a
// transaction of its own, in write-ahead-log mode: a run killed at any
// moment loses no result it had stored, and the database stays whole.
class StateStore {
public:
    // Opens or creates the database; throws std::runtime_error with the
    // reason when it cannot.
    explicit StateStore(const std::string& path);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The stored record of the file at `path` when it was checked with the
    // same `settings` and its size, modification time and inode are those of
    // `facts`.
    std::optional<std::string> Find(const std::string& path, const FileFacts& facts, const std::string& settings);
    // Throws StateWriteFailed when the record cannot be written.
    void Store(const std::string& path, const FileFacts& facts, const std::string& settings, const std::string& record);

private:
    void Execute(const char* sql);
    // Execute, waiting for a lock even where SQLite would not.
    void ExecuteWaiting(const char* sql);
    sqlite3* m_db = nullptr;
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};
