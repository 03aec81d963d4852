// Tavi5900DB: the dialer's local SQLite store (messages, contacts, groups, connection
// profiles, daily usage). One connection; one recursive lock serialises every statement.
// Every value reaches SQL as a bound parameter.
//
// Results: DB_OK (0) ran / row read, DB_NO_ROW (100) a read found no row, DB_ERROR (-1)
// the statement failed (its error text is in the HTML log). Count methods return the
// count. A reader's result is never dropped unseen: a failed read is not an empty one.
#pragma once

#include "engine/ContactNumberIndex.h"
#include "engine/StoreRecords.h"

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// One value bound, in order, to the '?' parameters of a statement.
class SqlValue {
public:
    SqlValue(int n) : m_bText(false), m_nValue(n) {}
    SqlValue(unsigned int n) : m_bText(false), m_nValue(n) {}
    SqlValue(long n) : m_bText(false), m_nValue(n) {}
    SqlValue(unsigned long n) : m_bText(false), m_nValue(static_cast<long long>(n)) {}
    SqlValue(long long n) : m_bText(false), m_nValue(n) {}
    SqlValue(const char* psz)
        : m_bText(true), m_pText(psz ? psz : ""),
          m_nLen(psz ? std::char_traits<char>::length(psz) : 0) {}
    SqlValue(const CString& s) : m_bText(true), m_pText(s.GetString()), m_nLen(s.GetLength()) {}
    SqlValue(const std::string& s) : m_bText(true), m_pText(s.data()), m_nLen(s.size()) {}
    SqlValue(const char* pch, std::size_t nLen) : m_bText(true), m_pText(pch), m_nLen(nLen) {}
    // The text of a fixed record field (bounded by the field even without terminator).
    template <std::size_t N> static SqlValue Field(const char (&field)[N]) {
        return SqlValue(field, FieldLen(field));
    }

    int Bind(sqlite3_stmt* pStmt, int nIndex) const;

private:
    bool m_bText;
    long long m_nValue = 0;
    const char* m_pText = nullptr;
    std::size_t m_nLen = 0;
};

using SqlValues = std::initializer_list<SqlValue>;

class StoreTransaction;

class Tavi5900DB {
public:
    Tavi5900DB();
    ~Tavi5900DB();
    Tavi5900DB(const Tavi5900DB&) = delete;
    Tavi5900DB& operator=(const Tavi5900DB&) = delete;

    // ---- object and statement machinery
    int IsAvailable();
    // Opens or creates "VeltraAdd.rdb" under the application-data folder and its tables.
    // 0 when the file is open, -1 when it cannot be opened, is not a database or is
    // damaged (logged, shown in a message box; the file is left as it is).
    int Init();
    // Closes the connection; a second call does nothing. A later statement reopens the
    // file Init opened.
    void Close();
    // Enters the statement lock (reopening the file after Close); EndQuery finalises
    // pStmt (null allowed) and leaves it.
    void BeginQuery();
    void EndQuery(sqlite3_stmt* pStmt);
    // Runs fixed SQL text that returns no rows (no values in it: those go bound, below).
    int Exec(const char* pszSQL);
    // Runs one statement with its '?' parameters bound to values, in order.
    int Exec(const char* pszSQL, SqlValues values);
    // Column 0 of each row into *pnCount (the last row remains; untouched when none).
    [[nodiscard]] int SelectCount(const char* pszSQL, int* pnCount);
    [[nodiscard]] int SelectCount(const char* pszSQL, int* pnCount, SqlValues values);

    // ---- messages (SMSTable)
    [[nodiscard]] int SelectSMS(int nType, CString strName);
    // An insert puts the new row's SNo into *pnSNo (when given).
    int SaveSMS(int nType, CString strDateTime, CString strPhoneNum, CString strContent,
                int nStatus, int nMsgID, int nTID, int nPriority, int nDeliveryAck, int nRevType,
                int* pnSNo = nullptr);
    int DeleteSMS(int nMode, int nSNo);
    int SetSMSRead(int nSNo);
    [[nodiscard]] int SearchSMS(int nType, int nField, CString strKeyword);
    // Count of equal rows; -1 when the count failed, so a duplicate test that skips on
    // anything but 0 never stores a duplicate because of a database error.
    [[nodiscard]] int CountSameSMS(int nType, CString strDateTime, CString strPhoneNum,
                                   CString strContent);
    [[nodiscard]] int CountDialupSMS(CString strSince);
    [[nodiscard]] int SelectDialupSMS(CString strSince);
    int SetDialupSMSSent(int nSNo, int nStatus);
    [[nodiscard]] int CountNewSMS();
    int ResetNewSMSFlags();

    // ---- contacts and groups
    [[nodiscard]] int SelectAddressBook();
    // nMode 1 inserts (the new row's ANo into *pnANo, when given), else updates row ANo.
    int SaveAddressBook(const _NPhoneBook* pEntry, int nMode, int* pnANo = nullptr);
    [[nodiscard]] int SelectGroupInfo();
    // nMode 1 inserts (the new row's GNo into *pnGNo, when given), else updates row GNo.
    int SaveGroupInfo(const __GroupInfo* pGroup, int nMode, int* pnGNo = nullptr);
    // pszNum: a buffer of 21 bytes.
    [[nodiscard]] int GetPhoneNumByName(CString strName, char* pszNum);
    // What the contacts windows change. Each is one transaction.
    int DeleteAddressBook(int nANo);
    // Deletes the contacts of one group (the group row stays).
    int DeleteGroupMembers(CString strGroupName);
    // Deletes every contact and every group.
    int DeleteAllContacts();
    // Deletes group row nGNo; its contacts (GroupName strGroupName) stay, without a group.
    int DeleteGroupInfo(int nGNo, CString strGroupName);
    // Gives the group named strOldName its new name and memo; its contacts follow a rename.
    int RenameGroupInfo(CString strOldName, CString strNewName, CString strMemo);
    // Contacts whose GroupName is strGroupName; 0 when the count failed.
    [[nodiscard]] int CountGroupMembers(CString strGroupName);

    // ---- connection profiles and usage log
    // The new row's No into *pnNo (when given).
    int InsertNetworkConnProfile(CString strName, CString strNumber, CString strUser,
                                 CString strPassword, int* pnNo = nullptr);
    int UpdateNetworkConnProfile(int nNo, CString strName, CString strNumber, CString strUser,
                                 CString strPassword);
    [[nodiscard]] int CountNetworkConnProfile(CString strName);
    int DeleteNetworkConnProfile(CString strName);
    [[nodiscard]] int GetNetworkConnProfile(CString strName, __NetworkConnProfile* pProfile);
    [[nodiscard]] int SelectNetworkConnProfiles();
    [[nodiscard]] int GetSelectedProfile(CString& strName);
    int SetSelectedProfile(CString strName);
    [[nodiscard]] int SelectInternetLogRow(const char* pszSQL, __IlogInfo* pRow);
    [[nodiscard]] int SelectInternetLogRow(const char* pszSQL, __IlogInfo* pRow, SqlValues values);
    [[nodiscard]] int SelectInternetLog(const char* pszSQL);
    [[nodiscard]] int SelectInternetLog(const char* pszSQL, SqlValues values);
    // Appends the usage rows of the days from nFromDay to nToDay (day keys), in day order,
    // to g_IlogInfoList.
    [[nodiscard]] int SelectInternetLogDays(long long nFromDay, long long nToDay);
    // Adds one session's time (ms) and bytes to the row of day nToday, made when missing;
    // read and write in one transaction.
    int AddInternetLogUsage(int nToday, int nUseTime, int nRx, int nTx);
    // Running counts of a connection: a day without a row gets them as they are; a day with
    // one grows by the growths, its bytes only when nRxGrowth or nTxGrowth is not 0.
    int AddInternetLogGrowth(int nToday, int nUseTime, int nRx, int nTx, int nUseGrowth,
                             int nRxGrowth, int nTxGrowth);

    // Linux path of the file Init opened ("" before).
    const std::string& FilePath() const { return m_strPath; }

    // Schema version this program writes (PRAGMA user_version of the file). A file without
    // one is of version 1; Init refuses a file of a later version.
    static constexpr int kSchemaVersion = 1;
    // How long a statement waits for another connection's lock on the file (ms).
    static constexpr int kBusyTimeoutMs = 10000;

    sqlite3* m_pDB;

private:
    friend class StoreTransaction;
    // Where a store operation was called from, for its log lines. The compiler fills it
    // in at the call site (a default argument of the builtins is the caller's place).
    struct Where {
        const char* file;
        unsigned line;
    };
    // Prepares pszSQL and binds values, inside the lock; logs and returns -1 on failure.
    int Prepare(const char* pszSQL, SqlValues values, sqlite3_stmt** ppStmt,
                Where where = {__builtin_FILE(), __builtin_LINE()});
    // The next row of a prepared statement: SQLITE_ROW, SQLITE_DONE at its end (also for no
    // statement), anything else (logged) when the read failed, as when another process holds
    // the lock past the busy time-out: a read that broke off is a failed read, never a short
    // result.
    int Step(sqlite3_stmt* pStmt, Where where = {__builtin_FILE(), __builtin_LINE()});
    // Prepare for ExecAt and SelectCountAt: the statement of a text run before is kept
    // prepared and only bound again; EndKept resets it (or finalises one not kept) and
    // leaves the lock as EndQuery does.
    int PrepareKept(const char* pszSQL, SqlValues values, sqlite3_stmt** ppStmt, Where where);
    void EndKept(sqlite3_stmt* pStmt);
    // True (logged) when a statement comes inside a transaction that did not begin.
    bool TransactionNotBegun(Where where);
    // Binds values to the parameters of pStmt, in order; -1 (logged) when they do not fit.
    int BindValues(sqlite3_stmt* pStmt, SqlValues values, Where where);
    // Finalises the kept statements (before the connection closes).
    void DropKeptStatements();
    // Exec with the caller's place in the log line.
    int ExecAt(const char* pszSQL, SqlValues values,
               Where where = {__builtin_FILE(), __builtin_LINE()});
    // ExecAt that puts the id of the row an insert made into *pnRowId (when given and it ran).
    int ExecAt(const char* pszSQL, SqlValues values, int* pnRowId,
               Where where = {__builtin_FILE(), __builtin_LINE()});
    // The transaction machinery of StoreTransaction: Begin holds the lock and opens the
    // transaction at the outermost level; End(bKeep) leaves one level and, at the
    // outermost, commits when every level kept its changes, else rolls back.
    void BeginTransaction();
    int EndTransaction(bool bKeep);
    // The schema version of the open file; -1 when it cannot be read.
    int ReadSchemaVersion();
    int SelectCountAt(const char* pszSQL, int* pnCount, SqlValues values,
                      Where where = {__builtin_FILE(), __builtin_LINE()});
    // "<B>DB</b> : [file,line]<br> text<br>" into the HTML log.
    static void LogLine(const char* pszText, Where where);
    int CreateTables();
    // Stored (hex, protected) form of a password; false when it cannot be protected.
    static bool ProtectPassword(const CString& strPlain, CString& strStored);
    static CString UnprotectPassword(const char* pszStored);
    void ReadProfileRow(sqlite3_stmt* pStmt, __NetworkConnProfile* pProfile);
    int ReadIlogRows(const char* pszSQL, SqlValues values, __IlogInfo* pRow, bool bAppend);

    std::recursive_mutex m_cs;
    int m_nDepth; // BeginQuery holds of m_cs (changed only by its holder)
    // Open transaction scopes (under m_cs) and whether one of them ended without keeping
    // its changes, or the transaction could not begin.
    int m_nTxDepth = 0;
    bool m_bTxFailed = false;
    // The outermost BEGIN failed: the scope's statements are refused, not run one by one
    // outside any transaction.
    bool m_bTxNotBegun = false;
    // SelectAddressBook reads into this list (only under m_cs) and then exchanges it with
    // g_NPhoneBookList; its nodes are reused from read to read.
    CList<_NPhoneBook, const _NPhoneBook&> m_spareBook;
    // The number index of m_spareBook, built before the exchange and exchanged with it.
    ContactNumberIndex m_spareIndex;
    std::string m_strPath;
    // Kept statements by their text (under m_cs); one in use is not handed out twice.
    struct KeptStatement {
        sqlite3_stmt* pStmt;
        bool bInUse;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, KeptStatement, TextHash, std::equal_to<>> m_kept;
};

// A transaction over the store for the life of the object. Commit keeps the changes;
// leaving the scope without it (an early return, an exception) rolls them back. Scopes
// nest: an inner one joins the transaction around it, and one that ends without Commit
// rolls back the whole. The store's lock is held throughout, so no other thread's
// statement lands inside; keep the user and the modem out of the scope.
class StoreTransaction {
public:
    explicit StoreTransaction(Tavi5900DB& db);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;
    // 0 when the changes are kept (an inner scope: handed to the outer one), -1 when the
    // transaction failed and nothing of it was kept.
    int Commit();

private:
    Tavi5900DB& m_db;
    bool m_bEnded = false;
};

// Name of the first contact of g_NPhoneBookList whose number matches strNumber (the last
// 10 characters when both have at least 10, else the whole texts); *pstrName untouched
// when none matches. Looked up in the list's number index, not by walking the list.
void FindNameByNumber(CString strNumber, CString* pstrName);

// The main window's store object (set by the main window; the card readers and the
// list views that count group members use it).
extern Tavi5900DB* g_pMainStoreDB;

// The carrier's default dial-up access word (a setting; "velocity" by default).
CString GetDefaultAccessWord();
