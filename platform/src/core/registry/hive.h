// The hive behind the registry functions: one SQLite connection per process (opened on
// first use in the current machine root, dropped when the root changes or after a fork),
// the statement cache, transactions and the process's table of open key handles.
#pragma once

#include "plat/registry.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plat::reg {

using KeyId = sqlite3_int64;

// Fixed ids of the root rows.
constexpr KeyId kClassesRoot = 1;
constexpr KeyId kCurrentUser = 2;
constexpr KeyId kLocalMachine = 3;
constexpr KeyId kUsers = 4;

// Thrown for any SQLite failure; the API maps it to ERROR_REGISTRY_IO_FAILED.
struct HiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Upper-cases ASCII letters; the two bytes of a CP949 double-byte character stay as they are.
std::string FoldName(std::string_view name);

// Current time as a FILETIME count (100 ns since 1601).
std::int64_t FileTimeNow();

struct KeyHandle {
    KeyId id;
    REGSAM access;
};

class Hive;

// A prepared statement from the hive's cache, reset and unbound when it goes out of scope.
class Stmt {
public:
    Stmt(Hive& hive, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int idx, sqlite3_int64 v);
    Stmt& BindBlob(int idx, std::string_view v);
    // true for a row, false when done; throws on error.
    bool Step();
    sqlite3_int64 Int(int col);
    std::string Blob(int col);
    bool IsNull(int col);

private:
    Hive& hive_;
    sqlite3_stmt* s_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when not committed.
class Txn {
public:
    explicit Txn(Hive& hive);
    ~Txn();
    void Commit();

private:
    Hive& hive_;
    bool done_ = false;
};

class Hive {
public:
    sqlite3* Db() const { return db_; }
    sqlite3_stmt* Prepare(const char* sql);
    void Exec(const char* sql);
    [[noreturn]] void Fail(const char* what);

    // Boot id of volatile keys created now.
    const std::string& Boot() const { return boot_; }
    // Drops volatile keys of other boots (in an open transaction).
    void PurgeStaleVolatile();
    // Starts a new registry boot: volatile keys are dropped.
    void Reboot();

    // Handle table.
    HKEY AddHandle(KeyId id, REGSAM access);
    bool FindHandle(HKEY h, KeyHandle* out) const;
    bool RemoveHandle(HKEY h);

    std::string Path() const { return path_; }
    // Closes the connection and forgets every handle (machine root changed).
    void Reset();

private:
    friend class Session;
    void Open();
    void Close(bool abandon);
    void ComputeBoot();

    sqlite3* db_ = nullptr;
    int pid_ = 0;
    std::string path_;
    std::string boot_;
    std::unordered_map<const char*, sqlite3_stmt*> stmts_;
    std::unordered_map<std::uintptr_t, KeyHandle> handles_;
    std::uintptr_t nextHandle_ = 0x10000;
};

// Holds the process's registry lock and an open hive for the current machine root.
class Session {
public:
    Session();
    Hive& operator*() { return *hive_; }
    Hive* operator->() { return hive_; }

private:
    std::unique_lock<std::mutex> lock_;
    Hive* hive_;
};

} // namespace plat::reg
