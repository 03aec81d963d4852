// Tavi5900DB: opening, closing, the statement lock and the shared statement machinery.
#include "engine/Tavi5900DB.h"

#include "engine/HtmlLog.h"
#include "engine/StoreEnv.h"

#include "plat/whole_file.h"

#include <cstring>

namespace {

// The six tables, in the order Init creates them.
enum { TBL_PROFILES, TBL_CHOSEN, TBL_CONTACTS, TBL_GROUPS, TBL_USAGE, TBL_SMS, TBL_COUNT };

// Indexed by the enum above, so both must keep the same order. The statements leave out "if not
// exists" on purpose: the resulting error is how CreateTables tells an old table from one it has
// just made.
const char* const kCreateTable[TBL_COUNT] = {
    "Create Table NetworkConnProfileTable (No\tinteger primary key,\tProfileName\tvarchar(50),"
    "\tNumber\tvarchar(32),\tUserName\tvarchar(50),\tPassword\tvarchar(50))",

    "Create Table ProfileTable (ProfileName\tvarchar(50))",

    "Create Table AddressBookTable (ANo\tinteger primary key,\tName\tvarchar(30),"
    "\tPhoneNum\tvarchar(20),\tPhoneType\tinteger,\tGroupName\tvarchar(120),\tSex\tinteger,"
    "\tCharImage\tinteger,\tBirthday\tvarchar(20),\tEmail\tvarchar(50),"
    "\tHomeAddress\tvarchar(100),\tHomePhoneNum\tvarchar(20),\tOfficeName\tvarchar(50),"
    "\tOfficeAddress\tvarchar(100),\tOfficePhoneNum\tvarchar(20),\tFax\tvarchar(20),"
    "\tMemo\tvarchar(100))",

    "Create Table GroupInfoTable (GNo\tinteger primary key,\tGroupName\tvarchar(20),"
    "\tGroupMemo\tvarchar(50),\tNuberOfMember\tinteger)",

    "Create Table InternetLog (No\tinteger primary key,\tToday\tinteger,\tUseTime\tinteger,"
    "\tRx\tinteger,\tTx\tinteger,\tTotal\tinteger)",

    "Create Table SMSTable (SNo\tinteger primary key,\tType\tinteger,\tDatenTime\tvarchar(20),"
    "\tPhoneNum\tvarchar(20),\tContent\ttext,\tStatus\tinteger,\tMsgID\tinteger,\tTID\tinteger,"
    "\tPriority\tinteger,\tDeliveryAck\tinteger,\tbReaded\tinteger,\tRevType\tinteger)",
};

const char kBuiltInProfile[] = "KIRO Linvera";
const char kBuiltInNumber[] = "#777";
const char kNotOpen[] = "database is not open";

// Looks for damage before anything is written: every page and row of the file is checked
// (with 100,000 messages well under a tenth of the start). The first fault reported, ""
// for a sound file.
std::string StoreDamage(sqlite3* pDB) {
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDB, "pragma quick_check", -1, &pStmt, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(pDB);
    std::string fault;
    int rc;
    // A sound file yields the single row "ok". The first row that differs is kept as the fault,
    // and later ones are read but ignored.
    while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
        const char* row = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
        if (fault.empty() && !(row && std::strcmp(row, "ok") == 0)) fault = row ? row : "damaged";
    }
    // A check that breaks off counts as a fault too, so a file read only in part does not pass as
    // sound.
    if (rc != SQLITE_DONE && fault.empty()) fault = sqlite3_errmsg(pDB);
    sqlite3_finalize(pStmt);
    return fault;
}

// Accepts both kinds of separator, since compilers write __FILE__ in either style. A path without
// one is returned whole.
const char* BaseName(const char* pszPath) {
    const char* p = pszPath;
    for (const char* s = pszPath; *s; ++s)
        if (*s == '/' || *s == '\\') p = s + 1;
    return p;
}

} // namespace

// ---- SqlValue ----------------------------------------------------------------------------

int SqlValue::Bind(sqlite3_stmt* pStmt, int nIndex) const {
    if (!m_bText) return sqlite3_bind_int64(pStmt, nIndex, m_nValue);
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the text must outlive the
    // run of the statement; EndKept clears the bindings for this reason. A null pointer is bound
    // as text, not as SQL NULL.
    return sqlite3_bind_text(pStmt, nIndex, m_pText ? m_pText : "", static_cast<int>(m_nLen),
                             SQLITE_STATIC);
}

// ---- life ----------------------------------------------------------------------------------

Tavi5900DB* g_pMainStoreDB = nullptr;

Tavi5900DB::Tavi5900DB() : m_pDB(nullptr), m_nDepth(0) {}

Tavi5900DB::~Tavi5900DB() {
    Close();
}

int Tavi5900DB::IsAvailable() {
    return 1;
}

// Opens the store in stages: open the file, read its schema, check for damage, read the version,
// then create what is missing. Returns 0 when the store is open, also if it was open before, and
// -1 after telling the user why not. The inner block limits the lock, and err lives outside it so
// that the message box comes up with the lock released.
int Tavi5900DB::Init() {
    std::string err, newer;
    {
        std::lock_guard<std::recursive_mutex> guard(m_cs);
        if (m_pDB) return 0;

        const std::string path = StoreFilePath();
        sqlite3* pDB = nullptr;
        // The file is made the user's alone, and a link at its place is not followed.
        int rc =
            plat::CreateOwnFileIfMissing(path)
                ? sqlite3_open_v2(path.c_str(), &pDB,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                  nullptr)
                : SQLITE_CANTOPEN;
        // Another process's lock is waited for from the first read on.
        if (rc == SQLITE_OK) sqlite3_busy_timeout(pDB, kBusyTimeoutMs);
        // A file that is not a database opens lazily: read its schema now, so that such a
        // file takes the failure path below and is never written to.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(pDB, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
        std::string damage;
        if (rc == SQLITE_OK) damage = StoreDamage(pDB);
        // A file that is not a database, or one whose schema cannot be read, is damaged.
        else if ((rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) && pDB)
            damage = sqlite3_errmsg(pDB);
        if (rc == SQLITE_OK && damage.empty()) {
            // Set before the store is accepted, because ReadSchemaVersion and the transaction work
            // through m_pDB. Both members are reset below if the version is refused; a path left
            // behind would let BeginQuery reopen the refused file.
            m_pDB = pDB;
            m_strPath = path;
            sqlite3_busy_timeout(m_pDB, kBusyTimeoutMs);
            const int nVersion = ReadSchemaVersion();
            // A version that cannot be read is -1 and fails the first test; one from a newer
            // program fails the second. Neither file is written to.
            if (nVersion >= 0 && nVersion <= kSchemaVersion) {
                // One transaction: a store is made whole or not at all. A file without a
                // version (0) is of version 1, the first, and gets it written.
                StoreTransaction tx(*this);
                CreateTables();
                if (nVersion < kSchemaVersion)
                    ExecAt(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), {});
                tx.Commit();
                return 0;
            }
            m_pDB = nullptr;
            m_strPath.clear();
            if (nVersion > kSchemaVersion)
                newer = "store version " + std::to_string(nVersion) + ", this Kevlon knows up to " +
                        std::to_string(kSchemaVersion);
            else
                rc = SQLITE_ERROR;
        }
        // The most specific reason wins. SQLite's own message belongs to the handle, so it is
        // copied before the close below; without a handle the text comes from the result code.
        err = !newer.empty()    ? newer
              : !damage.empty() ? damage
              : pDB             ? sqlite3_errmsg(pDB)
                                : sqlite3_errstr(rc);
        // A failed open can still hand back a handle that has to be closed; closing null does
        // nothing.
        sqlite3_close(pDB);
        g_HtmlLog.Write("<B> DB</b> : %s<br>", err.c_str());
        LogLine(err.c_str(), Where{__builtin_FILE(), __builtin_LINE()});
        if (!newer.empty())
            err = "The message store was written by a newer Kevlon:\n" + path + "\n(" + newer +
                  ")\n\nKevlon leaves the file as it is. Use the newer Kevlon, or move the file "
                  "away to start a new store.";
        else if (!damage.empty())
            err = "The message store is damaged:\n" + path + "\n(" + damage +
                  ")\n\nKevlon leaves the file as it is. Restore it from a copy, or move it "
                  "away to start a new store.";
    }
    StoreMessageBox(err.c_str());
    return -1;
}

// Creates each table that is missing, in order; the built-in profile goes in only with a
// new profile table, and becomes the chosen one only with a new ProfileTable.
int Tavi5900DB::CreateTables() {
    bool bLoggedExists = false;
    for (int i = 0; i < TBL_COUNT; ++i) {
        char* pszErr = nullptr;
        const int rc = sqlite3_exec(m_pDB, kCreateTable[i], nullptr, nullptr, &pszErr);
        const bool bCreated = rc == SQLITE_OK;
        if (!bCreated) {
            const char* text = pszErr ? pszErr : sqlite3_errmsg(m_pDB);
            // SQLite reports an existing table with the general SQLITE_ERROR code, so only the
            // message text tells this expected case from a real failure. It is logged once per
            // run, not once per table.
            if (std::strstr(text, "exists")) {
                if (!bLoggedExists)
                    LogLine("table already exists", Where{__builtin_FILE(), __builtin_LINE()});
                bLoggedExists = true;
            } else {
                LogLine(text, Where{__builtin_FILE(), __builtin_LINE()});
            }
        }
        // Comes after the last use of text, which may point into this buffer.
        sqlite3_free(pszErr);
        if (!bCreated) continue;
        if (i == TBL_PROFILES) {
            const CString word = GetDefaultAccessWord();
            InsertNetworkConnProfile(kBuiltInProfile, kBuiltInNumber, word, word);
        } else if (i == TBL_CHOSEN) {
            SetSelectedProfile(kBuiltInProfile);
        }
    }
    return 0;
}

// Returns -1 when the version cannot be read, which keeps that case apart from 0, the value SQLite
// gives a file that never had one set.
int Tavi5900DB::ReadSchemaVersion() {
    sqlite3_stmt* pStmt = nullptr;
    int nVersion = -1;
    if (sqlite3_prepare_v2(m_pDB, "PRAGMA user_version", -1, &pStmt, nullptr) == SQLITE_OK &&
        sqlite3_step(pStmt) == SQLITE_ROW)
        nVersion = sqlite3_column_int(pStmt, 0);
    sqlite3_finalize(pStmt);
    if (nVersion < 0) LogLine(sqlite3_errmsg(m_pDB), Where{__builtin_FILE(), __builtin_LINE()});
    return nVersion;
}

void Tavi5900DB::Close() {
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (!m_pDB) return;
    // sqlite3_close refuses with SQLITE_BUSY while prepared statements exist, so the kept ones are
    // finalised first.
    DropKeptStatements();
    if (sqlite3_close(m_pDB) != SQLITE_OK) {
        LogLine(sqlite3_errmsg(m_pDB), Where{__builtin_FILE(), __builtin_LINE()});
        sqlite3_close_v2(m_pDB); // closes once its last statement is finalised
    } else {
        LogLine("DB Close", Where{__builtin_FILE(), __builtin_LINE()});
    }
    // m_strPath stays set, so the next BeginQuery reopens the same file.
    m_pDB = nullptr;
}

// Takes the lock and returns with it held, even if reopening fails. Each call therefore needs its
// EndQuery or EndKept, and callers must test m_pDB before using it. m_nDepth counts the nested
// calls of the thread that holds the lock.
void Tavi5900DB::BeginQuery() {
    m_cs.lock();
    ++m_nDepth;
    // An empty path means that no Init has succeeded, so there is no file to go back to.
    if (m_pDB || m_strPath.empty()) return;
    // Reopen the file Init opened; never create a new one in its place.
    sqlite3* pDB = nullptr;
    if (sqlite3_open_v2(m_strPath.c_str(), &pDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // Copied, since the message belongs to the handle closed on the next line.
        const std::string err = pDB ? sqlite3_errmsg(pDB) : "cannot open database";
        sqlite3_close(pDB);
        LogLine(err.c_str(), Where{__builtin_FILE(), __builtin_LINE()});
        // The box waits for the user: not while other threads wait for the lock, unless
        // the caller holds it already.
        if (m_nDepth == 1) {
            // At depth 1 a single unlock really frees the recursive mutex; at depth 2 an outer
            // call would still hold it. The counter is itself guarded by the mutex, so it goes
            // down before the unlock and up after the new lock.
            --m_nDepth;
            m_cs.unlock();
            StoreMessageBox(err.c_str());
            m_cs.lock();
            ++m_nDepth;
        } else {
            StoreMessageBox(err.c_str());
        }
        return;
    }
    m_pDB = pDB;
    sqlite3_busy_timeout(m_pDB, kBusyTimeoutMs);
    g_HtmlLog.Write("<b>DB</b> : [%s,%d]<br> Reconnect DB<br>", BaseName(__FILE__), __LINE__);
}

// The statement is finalised while the lock is still held. Null is accepted, for paths that have
// no statement to release.
void Tavi5900DB::EndQuery(sqlite3_stmt* pStmt) {
    sqlite3_finalize(pStmt);
    --m_nDepth;
    m_cs.unlock();
}

// ---- statements ------------------------------------------------------------------------------

int Tavi5900DB::Exec(const char* pszSQL) {
    BeginQuery();
    int result = 0;
    char* pszErr = nullptr;
    if (!m_pDB) {
        LogLine(kNotOpen, Where{__builtin_FILE(), __builtin_LINE()});
        result = -1;
    } else if (TransactionNotBegun(Where{__builtin_FILE(), __builtin_LINE()})) {
        result = -1;
    } else if (sqlite3_exec(m_pDB, pszSQL ? pszSQL : "", nullptr, nullptr, &pszErr) != SQLITE_OK) {
        LogLine(pszErr ? pszErr : sqlite3_errmsg(m_pDB), Where{__builtin_FILE(), __builtin_LINE()});
        result = -1;
    }
    sqlite3_free(pszErr);
    EndQuery(nullptr);
    return result;
}

int Tavi5900DB::Exec(const char* pszSQL, SqlValues values) {
    return ExecAt(pszSQL, values);
}

int Tavi5900DB::SelectCount(const char* pszSQL, int* pnCount) {
    return SelectCountAt(pszSQL, pnCount, {});
}

int Tavi5900DB::SelectCount(const char* pszSQL, int* pnCount, SqlValues values) {
    return SelectCountAt(pszSQL, pnCount, values);
}

// After a failed "begin", each statement would run in autocommit mode and be stored on its own,
// though the transaction as a whole reports failure. Refusing them keeps the all-or-nothing
// promise.
bool Tavi5900DB::TransactionNotBegun(Where where) {
    if (m_nTxDepth == 0 || !m_bTxNotBegun) return false;
    LogLine("statement refused: its transaction did not begin", where);
    return true;
}

// Has three outcomes: -1 with a null statement on failure, 0 with a bound statement, and 0 with a
// null statement for a text that holds no SQL. Callers must handle the last one as a success with
// nothing to run.
int Tavi5900DB::Prepare(const char* pszSQL, SqlValues values, sqlite3_stmt** ppStmt, Where where) {
    *ppStmt = nullptr;
    if (!m_pDB) {
        LogLine(kNotOpen, where);
        return -1;
    }
    if (TransactionNotBegun(where)) return -1;
    if (sqlite3_prepare_v2(m_pDB, pszSQL ? pszSQL : "", -1, ppStmt, nullptr) != SQLITE_OK) {
        LogLine(sqlite3_errmsg(m_pDB), where);
        sqlite3_finalize(*ppStmt);
        *ppStmt = nullptr;
        return -1;
    }
    if (!*ppStmt) return 0; // empty text: nothing to run
    if (BindValues(*ppStmt, values, where) != 0) {
        sqlite3_finalize(*ppStmt);
        *ppStmt = nullptr;
        return -1;
    }
    return 0;
}

int Tavi5900DB::BindValues(sqlite3_stmt* pStmt, SqlValues values, Where where) {
    // SQLite treats an unbound parameter as NULL, so a missing value would pass unnoticed. A text
    // with two placeholders and one value is refused here.
    if (sqlite3_bind_parameter_count(pStmt) != static_cast<int>(values.size())) {
        LogLine("wrong number of values for the statement", where);
        return -1;
    }
    // SQLite numbers parameters from 1, not 0.
    int i = 1;
    for (const SqlValue& v : values) {
        if (v.Bind(pStmt, i++) != SQLITE_OK) {
            LogLine(sqlite3_errmsg(m_pDB), where);
            return -1;
        }
    }
    return 0;
}

int Tavi5900DB::Step(sqlite3_stmt* pStmt, Where where) {
    // Matches the null statement that Prepare gives for an empty text: a reading loop simply sees
    // no rows.
    if (!pStmt) return SQLITE_DONE;
    const int rc = sqlite3_step(pStmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) LogLine(sqlite3_errmsg(m_pDB), where);
    return rc;
}

// Looks the SQL text up among the statements kept from earlier calls. An idle one is bound anew
// and spares the parsing; otherwise a new one is prepared, and kept if its text is not known yet
// and fewer than 64 are held. Must run between BeginQuery and EndKept, since the lock guards
// m_kept.
int Tavi5900DB::PrepareKept(const char* pszSQL, SqlValues values, sqlite3_stmt** ppStmt,
                            Where where) {
    // A bound on the kept texts, for callers that make up their text each time.
    constexpr std::size_t kMaxKept = 64;
    const std::string_view text = pszSQL ? pszSQL : "";
    // Checked here as well because reusing a kept statement does not go through Prepare.
    if (TransactionNotBegun(where)) return -1;
    auto it = m_kept.find(text);
    if (m_pDB && it != m_kept.end() && !it->second.bInUse) {
        *ppStmt = it->second.pStmt;
        if (BindValues(*ppStmt, values, where) != 0) {
            // Binding may have failed halfway; the values already bound point to the caller's
            // texts and must not stay in a statement that lives on.
            sqlite3_clear_bindings(*ppStmt);
            *ppStmt = nullptr;
            return -1;
        }
        it->second.bInUse = true;
        return 0;
    }
    if (Prepare(pszSQL, values, ppStmt, where) != 0) return -1;
    // A statement of a text in use stays a one-off (a caller inside another's run).
    if (*ppStmt && it == m_kept.end() && m_kept.size() < kMaxKept)
        m_kept.emplace(std::string(text), KeptStatement{*ppStmt, true});
    return 0;
}

// Counterpart of PrepareKept. A kept statement is reset, which ends its hold on the database, and
// its bindings are cleared before the caller's texts go away. A one-off is not found in the map
// and goes to EndQuery to be finalised. All this happens before the lock is released.
void Tavi5900DB::EndKept(sqlite3_stmt* pStmt) {
    bool bKept = false;
    if (pStmt) {
        for (auto& [text, kept] : m_kept) {
            if (kept.pStmt != pStmt) continue;
            sqlite3_reset(pStmt);
            sqlite3_clear_bindings(pStmt);
            kept.bInUse = false;
            bKept = true;
            break;
        }
    }
    EndQuery(bKept ? nullptr : pStmt);
}

void Tavi5900DB::DropKeptStatements() {
    for (auto& [text, kept] : m_kept)
        sqlite3_finalize(kept.pStmt);
    m_kept.clear();
}

int Tavi5900DB::ExecAt(const char* pszSQL, SqlValues values, Where where) {
    return ExecAt(pszSQL, values, static_cast<int*>(nullptr), where);
}

// Runs a statement to its end and discards the rows it may return. The row id is written only on
// success; after a statement that inserts nothing it is that of the connection's latest earlier
// insert.
int Tavi5900DB::ExecAt(const char* pszSQL, SqlValues values, int* pnRowId, Where where) {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    if (PrepareKept(pszSQL, values, &pStmt, where) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    // Starts as done, so an empty text counts as success.
    int rc = SQLITE_DONE;
    if (pStmt) {
        while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
        }
    }
    int result = 0;
    if (rc != SQLITE_DONE) {
        LogLine(sqlite3_errmsg(m_pDB), where);
        result = -1;
    } else if (pnRowId) {
        // Read before the lock is left: no other insert comes between.
        *pnRowId = static_cast<int>(sqlite3_last_insert_rowid(m_pDB));
    }
    EndKept(pStmt);
    return result;
}

// Returns 0 when a row was read, 100 when there was none and -1 on failure. Without a row *pnCount
// keeps its old value, so callers must check the result before using it.
int Tavi5900DB::SelectCountAt(const char* pszSQL, int* pnCount, SqlValues values, Where where) {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    if (PrepareKept(pszSQL, values, &pStmt, where) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    bool bRead = false;
    int rc = SQLITE_DONE;
    while (pStmt && (rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
        // With several rows the last one wins; a count query gives one.
        if (pnCount) *pnCount = sqlite3_column_int(pStmt, 0);
        bRead = true;
    }
    // A count that broke off is no count: -1, so that it never reads as "none".
    if (rc != SQLITE_DONE) {
        LogLine(sqlite3_errmsg(m_pDB), where);
        EndKept(pStmt);
        return -1;
    }
    EndKept(pStmt);
    return bRead ? 0 : 100;
}

// ---- transactions -------------------------------------------------------------------------

void Tavi5900DB::BeginTransaction() {
    // The lock taken here is held until the matching EndTransaction, so no other thread's
    // statements can slip into the transaction on this shared connection.
    BeginQuery();
    // SQLite has no nested "begin", so inner levels just join: the outer call sees 0 and begins,
    // an inner one sees 1 and returns.
    if (m_nTxDepth++ > 0) return;
    m_bTxFailed = false;
    m_bTxNotBegun = false;
    char* pszErr = nullptr;
    if (!m_pDB) {
        LogLine(kNotOpen, Where{__builtin_FILE(), __builtin_LINE()});
        // m_bTxNotBegun stays false here: without a database the statements are refused anyway.
        m_bTxFailed = true;
    } else if (sqlite3_exec(m_pDB, "begin immediate", nullptr, nullptr, &pszErr) != SQLITE_OK) {
        LogLine(pszErr ? pszErr : sqlite3_errmsg(m_pDB), Where{__builtin_FILE(), __builtin_LINE()});
        m_bTxFailed = true;
        m_bTxNotBegun = true;
    }
    sqlite3_free(pszErr);
}

int Tavi5900DB::EndTransaction(bool bKeep) {
    // Failure sticks across levels. If an inner level ends without keeping, the outer Commit
    // returns -1 and everything is rolled back, the outer level's own changes included. An inner
    // level that returns 0 has stored nothing yet; that depends on the outermost commit.
    if (!bKeep) m_bTxFailed = true;
    int result = m_bTxFailed ? -1 : 0;
    if (--m_nTxDepth == 0 && m_pDB) {
        char* pszErr = nullptr;
        // A commit can fail and leave the transaction open, for instance while another process is
        // reading; the result then turns to -1 and the rollback below ends it.
        if (result == 0 && sqlite3_exec(m_pDB, "commit", nullptr, nullptr, &pszErr) != SQLITE_OK) {
            LogLine(pszErr ? pszErr : sqlite3_errmsg(m_pDB),
                    Where{__builtin_FILE(), __builtin_LINE()});
            result = -1;
        }
        sqlite3_free(pszErr);
        // A failed statement may have ended the transaction already.
        if (result != 0 && !m_bTxNotBegun && !sqlite3_get_autocommit(m_pDB))
            sqlite3_exec(m_pDB, "rollback", nullptr, nullptr, nullptr);
        m_bTxNotBegun = false;
    }
    // Runs at every level, since each BeginTransaction took the lock once.
    EndQuery(nullptr);
    return result;
}

StoreTransaction::StoreTransaction(Tavi5900DB& db) : m_db(db) {
    m_db.BeginTransaction();
}

StoreTransaction::~StoreTransaction() {
    // Leaving the scope without Commit, by an early return or an exception, rolls the work back.
    if (!m_bEnded) m_db.EndTransaction(false);
}

int StoreTransaction::Commit() {
    if (m_bEnded) return -1;
    // Set before the call so that the destructor does not end the transaction a second time, even
    // if the commit fails. A second Commit returns -1 and leaves the depth alone.
    m_bEnded = true;
    return m_db.EndTransaction(true);
}

// The place logged is the one passed in, so a shared helper such as Prepare reports the
// statement's caller and not itself.
void Tavi5900DB::LogLine(const char* pszText, Where where) {
    g_HtmlLog.Write("<B>DB</b> : [%s,%d]<br> %s<br>", BaseName(where.file),
                    static_cast<int>(where.line), pszText ? pszText : "");
}
