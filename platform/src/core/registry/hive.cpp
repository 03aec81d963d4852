/*
 * Keeps a registry tree in one SQLite file and gives the process a single, locked connection to
 * it. A Session takes the process-wide lock, replaces a connection inherited through a fork and
 * opens the hive when needed; callers then run cached statements through Stmt and group writes in
 * a Txn. Opening creates a missing file, applies the schema and drops volatile keys of other
 * boots. Handles live in memory and name key rows by id, so they survive a fork but not a root
 * change. The lock is not recursive: a thread holding one Session must not create another.
 */
#include "platform/src/core/registry/hive.h"

#include "plat/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace plat::reg {
namespace {

constexpr int kBusyTimeoutMs = 30000;

// This runs at every open, so each statement must be harmless when repeated. The roots rely on
// their fixed ids for that, because UNIQUE treats their NULL parents as different. AUTOINCREMENT
// keeps a new key from taking a deleted key's id, which an old handle may still hold; in a fresh
// hive the first created key gets id 9.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name BLOB NOT NULL,
    fold BLOB NOT NULL,
    volatile INTEGER NOT NULL DEFAULT 0,
    boot TEXT NOT NULL DEFAULT '',
    written INTEGER NOT NULL DEFAULT 0,
    UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name BLOB NOT NULL,
    fold BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, fold));
-- Names are blobs (CP949 bytes), also here.
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
    (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),
    (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),
    (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),
    (4, NULL, CAST('HKEY_USERS' AS BLOB), CAST('HKEY_USERS' AS BLOB));
-- The standard top keys every machine has (non-volatile).
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
    (5, 2, CAST('Software' AS BLOB), CAST('SOFTWARE' AS BLOB)),
    (6, 3, CAST('SOFTWARE' AS BLOB), CAST('SOFTWARE' AS BLOB)),
    (7, 3, CAST('SYSTEM' AS BLOB), CAST('SYSTEM' AS BLOB)),
    (8, 3, CAST('HARDWARE' AS BLOB), CAST('HARDWARE' AS BLOB));
INSERT OR IGNORE INTO meta(name, value) VALUES ('generation', '0');
)sql";

struct Global {
    std::mutex lock;
    Hive hive;
};

// Never destroyed: objects with static storage (the settings object) may still close
// their keys while the program ends.
Global& G() {
    static Global* g = new Global;
    return *g;
}

void DropOnRootChange() {
    auto& g = G();
    // Takes the same lock as Session, so a thread must not change the machine root while it holds
    // a Session, or it waits for itself.
    std::lock_guard<std::mutex> l(g.lock);
    g.hive.Reset();
}

std::string LinuxBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id.empty() ? std::string("boot") : id;
}

} // namespace

std::string FoldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The second byte of a double-byte character can lie in the range a to z. In the pair 0x81
        // 0x61, folding 0x61 to 0x41 would turn it into another character, so both bytes are
        // copied together. A lead byte at the very end is copied alone.
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) {
            out.push_back(name[i]);
            out.push_back(name[++i]);
        } else if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::int64_t FileTimeNow() {
    using namespace std::chrono;
    constexpr std::int64_t kEpochDiff = 116444736000000000LL; // 1601 -> 1970 in 100 ns
    auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Example: one second after the 1970 epoch, since is 1000000000 ns, which adds 10000000 units
    // and gives 116444736010000000.
    return kEpochDiff + since / 100;
}

// ---- Stmt / Txn ----

Stmt::Stmt(Hive& hive, const char* sql) : hive_(hive), s_(hive.Prepare(sql)) {}

Stmt::~Stmt() {
    // The statement stays in the cache, so the reset ends any read still in progress and makes it
    // ready for its next user.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
}

Stmt& Stmt::Bind(int idx, sqlite3_int64 v) {
    if (sqlite3_bind_int64(s_, idx, v) != SQLITE_OK) hive_.Fail("bind");
    return *this;
}

Stmt& Stmt::BindBlob(int idx, std::string_view v) {
    // A zero-length blob must still be a blob (not NULL).
    if (sqlite3_bind_blob(s_, idx, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        hive_.Fail("bind");
    return *this;
}

bool Stmt::Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    hive_.Fail("step");
}

sqlite3_int64 Stmt::Int(int col) {
    return sqlite3_column_int64(s_, col);
}

std::string Stmt::Blob(int col) {
    const void* p = sqlite3_column_blob(s_, col);
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

bool Stmt::IsNull(int col) {
    return sqlite3_column_type(s_, col) == SQLITE_NULL;
}

Txn::Txn(Hive& hive) : hive_(hive) {
    // IMMEDIATE takes the write lock at the start, so what is checked inside the transaction still
    // holds when the write follows. SQLite does not nest BEGIN, so only one Txn may be open at a
    // time.
    hive_.Exec("BEGIN IMMEDIATE");
}

Txn::~Txn() {
    if (!done_) sqlite3_exec(hive_.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Txn::Commit() {
    hive_.Exec("COMMIT");
    // Set only after COMMIT has succeeded, so a failed commit is still rolled back by the
    // destructor.
    done_ = true;
}

// ---- Hive ----

void Hive::Fail(const char* what) {
    std::string msg = std::string("registry hive: ") + what;
    if (db_) msg += std::string(": ") + sqlite3_errmsg(db_);
    throw HiveError(msg);
}

sqlite3_stmt* Hive::Prepare(const char* sql) {
    // The cache compares the pointer, not the text. Pass string literals only: a reused buffer
    // could return the statement prepared for its earlier contents. Two live Stmt objects on one
    // literal would also share a single statement and disturb each other.
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        Fail("prepare");
    stmts_.emplace(sql, s);
    return s;
}

void Hive::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = std::string("registry hive: ") + (err ? err : "exec");
        sqlite3_free(err);
        throw HiveError(msg);
    }
}

void Hive::ComputeBoot() {
    Stmt s(*this, "SELECT value FROM meta WHERE name = 'generation'");
    std::string gen = s.Step() ? s.Blob(0) : std::string("0");
    static const std::string linuxBoot = LinuxBootId();
    // Joins the Linux boot id and the registry's own generation, so a change in either one makes
    // earlier volatile keys stale. Reboot turns a suffix of #0 into #1.
    boot_ = linuxBoot + "#" + gen;
}

namespace {

// Puts a new hive at path when there is none: made whole (0600, its schema written) beside it
// and linked into place, so that no hive is ever seen with zero bytes. Another process that
// made one first wins.
void MakeFreshHive(const std::string& path) {
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) return;
    ::close(fd);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                              nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closing the last connection moves the WAL contents into the main file. The link must wait
    // for this, because only the main file gets the final name.
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    struct stat st {};
    if (ok && ::stat(tmp.c_str(), &st) == 0 && st.st_size > 0)
        (void)::link(tmp.c_str(), path.c_str());
    for (const char* ext : {"", "-wal", "-shm"})
        ::unlink((tmp + ext).c_str());
}

} // namespace

void Hive::Open() {
    path_ = RegistryHivePath();
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        MakeFreshHive(path_);
        ::lstat(path_.c_str(), &st);
    }
    // A link at the hive's place is not followed, and an empty file is no hive.
    if (!S_ISREG(st.st_mode) || st.st_size == 0)
        throw HiveError("registry hive: " + path_ + " is damaged (empty, a link or not a file)");
    int rc = sqlite3_open_v2(path_.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc != SQLITE_OK) {
        Close(false);
        throw HiveError("registry hive: cannot open " + path_);
    }
    pid_ = static_cast<int>(::getpid());
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    try {
        // Switching to WAL needs a moment alone with the file; another process opening the
        // fresh hive at the same time can refuse it briefly.
        for (int tries = 0;; ++tries) {
            int prc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (prc == SQLITE_OK) break;
            // Extended codes are on, so the low byte holds the primary code: SQLITE_BUSY_RECOVERY
            // is 261, and 261 & 0xff is 5, SQLITE_BUSY.
            if ((prc & 0xff) != SQLITE_BUSY && (prc & 0xff) != SQLITE_LOCKED) Fail("journal");
            if (tries > 500) Fail("journal");
            ::usleep(10000);
        }
        Exec("PRAGMA synchronous=NORMAL");
        // SQLite ignores this setting inside a transaction, so it must come before the Txn.
        // Without it, deleting a key would leave its values and subkeys behind.
        Exec("PRAGMA foreign_keys=ON");
        Txn t(*this);
        Exec(kSchema);
        ComputeBoot();
        PurgeStaleVolatile();
        t.Commit();
    } catch (...) {
        Close(false);
        throw;
    }
}

void Hive::Close(bool abandon) {
    if (!abandon) {
        for (auto& [sql, s] : stmts_)
            sqlite3_finalize(s);
        if (db_) sqlite3_close_v2(db_);
    }
    // After a fork the parent's connection is left alone: closing it here could disturb the
    // parent's locks on the file.
    stmts_.clear();
    db_ = nullptr;
    pid_ = 0;
}

void Hive::Reset() {
    // nextHandle_ is not reset, so handles from the old root are refused instead of meaning keys
    // in the new one.
    Close(db_ && pid_ != static_cast<int>(::getpid()));
    handles_.clear();
}

void Hive::PurgeStaleVolatile() {
    Stmt s(*this, "DELETE FROM keys WHERE volatile = 1 AND boot <> ?");
    // Bound as a blob because RegCreateKeyExA stores it as one. SQLite never finds text equal to a
    // blob, so binding text here would make every volatile key look stale.
    s.BindBlob(1, boot_);
    s.Step();
}

void Hive::Reboot() {
    Txn t(*this);
    Exec("UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE name = 'generation'");
    // Must come before the purge, which compares with boot_; with the old value, the keys of the
    // boot now ending would stay.
    ComputeBoot();
    PurgeStaleVolatile();
    t.Commit();
}

HKEY Hive::AddHandle(KeyId id, REGSAM access) {
    // Handles start at 0x10000 and go up by 8 (0x10000, 0x10008, ...), so none is null and a
    // closed one is not handed out again. Opening a key twice gives two independent handles.
    std::uintptr_t v = nextHandle_;
    nextHandle_ += 8;
    handles_[v] = KeyHandle{id, access};
    return reinterpret_cast<HKEY>(v);
}

bool Hive::FindHandle(HKEY h, KeyHandle* out) const {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == handles_.end()) return false;
    *out = it->second;
    return true;
}

bool Hive::RemoveHandle(HKEY h) {
    return handles_.erase(reinterpret_cast<std::uintptr_t>(h)) > 0;
}

// ---- Session ----

Session::Session() {
    auto& g = G();
    static const int hook = plat::OnMachineRootChanged(&DropOnRootChange);
    (void)hook;
    lock_ = std::unique_lock<std::mutex>(g.lock);
    hive_ = &g.hive;
    if (hive_->db_ && hive_->pid_ != static_cast<int>(::getpid())) {
        // Forked child: a connection of its own (key handles stay valid: they name rows).
        hive_->Close(true);
    }
    if (!hive_->db_) hive_->Open();
}

} // namespace plat::reg

namespace plat {

std::string RegistryHivePath() {
    return (std::filesystem::path(MachineRoot()) / "registry.hive").string();
}

bool RegistryHiveSound(std::string* detail) {
    const std::string path = RegistryHivePath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    sqlite3* db = nullptr;
    std::string found;
    if (!S_ISREG(st.st_mode)) {
        found = "not a regular file (a link or another kind of file)";
    } else if (st.st_size == 0) {
        found = "empty (a hive is never left with zero bytes)";
    } else if (sqlite3_open_v2(path.c_str(), &db,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                               nullptr) != SQLITE_OK) {
        found = db ? sqlite3_errmsg(db) : "cannot open";
    } else {
        sqlite3_busy_timeout(db, reg::kBusyTimeoutMs);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK) {
            found = sqlite3_errmsg(db);
        } else {
            int rc;
            // quick_check yields a single "ok" row for a sound file and one row per problem
            // otherwise; the first problem is kept as the detail.
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const char* row = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                if (row && std::string_view(row) == "ok") continue;
                if (found.empty()) found = row ? row : "damaged";
            }
            if (rc != SQLITE_DONE && found.empty()) found = sqlite3_errmsg(db);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    if (detail) *detail = found;
    return found.empty();
}

void RebootMachineRegistry() {
    // There is no Guarded here, so a HiveError reaches the caller.
    reg::Session s;
    s->Reboot();
}

} // namespace plat
