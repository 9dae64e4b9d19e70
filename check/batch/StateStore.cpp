#include "check/batch/StateStore.h"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <thread>

struct StateStore::Statements {
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* store = nullptr;
    ~Statements() {
        sqlite3_finalize(find);
        sqlite3_finalize(store);
    }
};

namespace {

constexpr int LockWaitMilliseconds = 30000;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(db, "cannot use the state file");
    return statement;
}

void BindKey(sqlite3_stmt* statement, const std::string& path, const FileFacts& facts, const std::string& settings) {
    sqlite3_bind_blob(statement, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(facts.size));
    sqlite3_bind_int64(statement, 3, facts.mtimeSeconds * 1000000000 + facts.mtimeNanoseconds);
    sqlite3_bind_int64(statement, 4, static_cast<sqlite3_int64>(facts.inode));
    sqlite3_bind_text(statement, 5, settings.data(), static_cast<int>(settings.size()), SQLITE_TRANSIENT);
}

}  // namespace

StateStore::StateStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string reason = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open the state file " + path + ": " + reason);
    }
    // Another run on the same state (a second machine's share of the
    // list) waits for the lock instead of failing: set before anything
    // touches the file.
    sqlite3_busy_timeout(m_db, LockWaitMilliseconds);
    // In WAL mode a commit is whole or absent after a kill; NORMAL skips
    // the sync per commit, which only a power cut could make matter.
    ExecuteWaiting("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    ExecuteWaiting(
        "CREATE TABLE IF NOT EXISTS results ("
        " path BLOB PRIMARY KEY,"
        " size INTEGER NOT NULL,"
        " mtime_ns INTEGER NOT NULL,"
        " inode INTEGER NOT NULL,"
        " settings TEXT NOT NULL,"
        " record TEXT NOT NULL,"
        " stored_at INTEGER NOT NULL)");
    m_statements = std::make_unique<Statements>();
    m_statements->find = Prepare(m_db,
                                 "SELECT record FROM results WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3 "
                                 "AND inode = ?4 AND settings = ?5");
    m_statements->store = Prepare(m_db,
                                  "INSERT OR REPLACE INTO results (path, size, mtime_ns, inode, settings, record, "
                                  "stored_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, strftime('%s','now'))");
}

StateStore::~StateStore() {
    m_statements.reset();
    sqlite3_close(m_db);
}

void StateStore::Execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("cannot use the state file: " + reason);
    }
}

void StateStore::ExecuteWaiting(const char* sql) {
    // SQLite answers "locked" without calling the busy handler where
    // waiting inside could deadlock: the switch to WAL mode while another
    // connection makes the file, and a read turned write whose snapshot
    // another has since changed. Waiting out here, with no lock held, is
    // safe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMilliseconds);
    for (;;) {
        const int answer = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (answer == SQLITE_OK) return;
        if ((answer & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error(std::string("cannot use the state file: ") + sqlite3_errmsg(m_db));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> StateStore::Find(const std::string& path, const FileFacts& facts,
                                            const std::string& settings) {
    sqlite3_stmt* statement = m_statements->find;
    sqlite3_reset(statement);
    BindKey(statement, path, facts, settings);
    std::optional<std::string> record;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        record.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    } else if (step != SQLITE_DONE) {
        Fail(m_db, "cannot read the state file");
    }
    sqlite3_reset(statement);
    return record;
}

void StateStore::Store(const std::string& path, const FileFacts& facts, const std::string& settings,
                       const std::string& record) {
    // A single statement is a transaction of its own.
    sqlite3_stmt* statement = m_statements->store;
    sqlite3_reset(statement);
    BindKey(statement, path, facts, settings);
    sqlite3_bind_text(statement, 6, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
    const int step = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (step != SQLITE_DONE)
        throw StateWriteFailed(std::string("cannot write the state file: ") + sqlite3_errmsg(m_db));
}
