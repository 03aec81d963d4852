// Tavi5900DB: dial-up connection profiles (NetworkConnProfileTable), the chosen profile
// (ProfileTable) and the daily usage rows (InternetLog).
#include "engine/StoreEnv.h"
#include "engine/Tavi5900DB.h"

#include "plat/kernel.h"
#include "plat/protect.h"

#include <string>
#include <vector>

namespace {

// Accepts both cases, and -1 marks a character that is no hexadecimal digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes of a hexadecimal text; false when it is not one.
bool FromHex(const char* psz, std::vector<BYTE>& out) {
    out.clear();
    for (; psz[0]; psz += 2) {
        const int hi = HexDigit(psz[0]);
        // With an odd number of digits the second one is the terminator. Taking it as invalid ends
        // the loop before psz += 2 could step past the end of the text. "4A6F" gives the bytes
        // 0x4A and 0x6F, while "4A6" fails.
        const int lo = psz[1] ? HexDigit(psz[1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

} // namespace

// Encrypts the password for the current Windows user and writes the blob as hexadecimal text,
// since its bytes may include zeros that a text column would not carry. The same password gives a
// different blob each time, so stored values cannot be compared with each other. On failure
// strStored keeps its old value.
bool Tavi5900DB::ProtectPassword(const CString& strPlain, CString& strStored) {
    DATA_BLOB in{static_cast<DWORD>(strPlain.GetLength()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(strPlain.GetString()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(out.cbData * 2);
    for (DWORD i = 0; i < out.cbData; ++i) {
        // High half first, the order in which FromHex reads it back: 0x4A becomes "4A".
        hex += kHex[out.pbData[i] >> 4];
        hex += kHex[out.pbData[i] & 0x0F];
    }
    // The system allocates the output blob, and the caller has to release it with LocalFree.
    LocalFree(out.pbData);
    strStored = hex.c_str();
    return true;
}

// A stored value that cannot be unprotected (a plain value of an older file) is the
// password itself.
CString Tavi5900DB::UnprotectPassword(const char* pszStored) {
    if (!pszStored) return CString();
    std::vector<BYTE> blob;
    // FromHex accepts an empty text, so that case is settled first. A plain password such as
    // "1234" also passes as hexadecimal; it is then returned as it stands because
    // CryptUnprotectData rejects its two bytes.
    if (!*pszStored || !FromHex(pszStored, blob)) return CString(pszStored);
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return CString(pszStored);
    // The decrypted bytes have no terminator, so the length must be given.
    CString strPlain(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    LocalFree(out.pbData);
    return strPlain;
}

int Tavi5900DB::InsertNetworkConnProfile(CString strName, CString strNumber, CString strUser,
                                         CString strPassword, int* pnNo) {
    CString strStored;
    // Protection comes before the insert, so a failure leaves the table unchanged and no row holds
    // an unprotected password.
    if (!ProtectPassword(strPassword, strStored)) {
        LogLine("the password cannot be protected", Where{__builtin_FILE(), __builtin_LINE()});
        return -1;
    }
    return ExecAt("Insert into NetworkConnProfileTable (ProfileName, Number, UserName, Password)"
                  " values (?, ?, ?, ?)",
                  {strName, strNumber, strUser, strStored}, pnNo);
}

int Tavi5900DB::UpdateNetworkConnProfile(int nNo, CString strName, CString strNumber,
                                         CString strUser, CString strPassword) {
    CString strStored;
    if (!ProtectPassword(strPassword, strStored)) {
        LogLine("the password cannot be protected", Where{__builtin_FILE(), __builtin_LINE()});
        return -1;
    }
    // All four fields are overwritten, so the caller must also pass the ones that are to stay the
    // same.
    return ExecAt("Update NetworkConnProfileTable set ProfileName=?,Number=?,UserName=?,"
                  "Password=? where No=?",
                  {strName, strNumber, strUser, strStored, nNo});
}

int Tavi5900DB::CountNetworkConnProfile(CString strName) {
    int nCount = 0;
    // A failed read also returns 0, so the caller cannot tell it from a name that is not in use.
    if (SelectCountAt("select count(No) from NetworkConnProfileTable where ProfileName=?", &nCount,
                      {strName}) < 0)
        return 0;
    return nCount;
}

int Tavi5900DB::DeleteNetworkConnProfile(CString strName) {
    // Removes every profile that has this name, not just one.
    return ExecAt("Delete from NetworkConnProfileTable where ProfileName=?", {strName});
}

void Tavi5900DB::ReadProfileRow(sqlite3_stmt* pStmt, __NetworkConnProfile* pProfile) {
    // Columns are taken by position from "select *", so the table must keep the order No,
    // ProfileName, Number, UserName, Password.
    pProfile->No = sqlite3_column_int(pStmt, 0);
    pProfile->ProfileName = ColumnString(pStmt, 1);
    pProfile->Number = ColumnString(pStmt, 2);
    pProfile->UserName = ColumnString(pStmt, 3);
    pProfile->Password = UnprotectPassword(ColumnString(pStmt, 4));
}

int Tavi5900DB::GetNetworkConnProfile(CString strName, __NetworkConnProfile* pProfile) {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    if (Prepare("select * from NetworkConnProfileTable where ProfileName=? order by No asc",
                {strName}, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        // With several profiles of one name, the row with the highest No is left in pProfile, as
        // each row overwrites the one before. A null pProfile turns the call into a test of
        // existence.
        if (pProfile) ReadProfileRow(pStmt, pProfile);
        ++nRows;
    }
    EndQuery(pStmt);
    // A read that broke off is an error even if rows arrived before it. Otherwise 0 means at least
    // one row and 100 means none; the other reads here use the same codes.
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::SelectNetworkConnProfiles() {
    BeginQuery();
    // The list lock is taken after BeginQuery, as in the other methods that fill a list. Taking
    // the two in the opposite order could make two threads wait for each other.
    StoreListLock listLock(kContactIndexKept);
    // The list is emptied before the query is prepared, so a failed call does not leave the
    // earlier profiles in it.
    g_NetworkConnProfileList.RemoveAll();
    sqlite3_stmt* pStmt = nullptr;
    if (Prepare("select * from NetworkConnProfileTable order by No asc", {}, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        __NetworkConnProfile rec;
        ReadProfileRow(pStmt, &rec);
        g_NetworkConnProfileList.AddTail(rec);
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::GetSelectedProfile(CString& strName) {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    if (Prepare("Select * from ProfileTable", {}, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        // SetSelectedProfile adds a row only to an empty table, so one row is expected; with more,
        // the last one read wins. Without a row strName stays as it was.
        strName = ColumnString(pStmt, 0);
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::SetSelectedProfile(CString strName) {
    // Count and change under one hold of the lock.
    BeginQuery();
    int nCount = 0;
    int result = SelectCountAt("select count(*) from ProfileTable", &nCount, {});
    // A failed count skips the write. The update has no condition because the table is meant to
    // hold a single choice.
    if (result >= 0)
        result = nCount == 0
                     ? ExecAt("insert into ProfileTable (ProfileName) values (?)", {strName})
                     : ExecAt("update ProfileTable set ProfileName=?", {strName});
    EndQuery(nullptr);
    return result < 0 ? -1 : result;
}

// Shared reader behind the InternetLog selects. With bAppend the rows go to the end of
// g_IlogInfoList, which is not emptied here, so repeated calls add up; otherwise the last row goes
// to pRow, which stays untouched when there is none. The SQL must yield No, Today, UseTime, Rx,
// Tx, Total in that order.
int Tavi5900DB::ReadIlogRows(const char* pszSQL, SqlValues values, __IlogInfo* pRow, bool bAppend) {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    if (Prepare(pszSQL, values, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    StoreListLock listLock(kContactIndexKept);
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        __IlogInfo rec{};
        rec.No = sqlite3_column_int(pStmt, 0);
        rec.Today = sqlite3_column_int(pStmt, 1);
        rec.UseTime = sqlite3_column_int(pStmt, 2);
        rec.Rx = sqlite3_column_int(pStmt, 3);
        rec.Tx = sqlite3_column_int(pStmt, 4);
        rec.Total = sqlite3_column_int(pStmt, 5);
        if (bAppend)
            g_IlogInfoList.AddTail(rec);
        else if (pRow)
            *pRow = rec;
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::SelectInternetLogRow(const char* pszSQL, __IlogInfo* pRow) {
    return ReadIlogRows(pszSQL, {}, pRow, false);
}

int Tavi5900DB::SelectInternetLogRow(const char* pszSQL, __IlogInfo* pRow, SqlValues values) {
    return ReadIlogRows(pszSQL, values, pRow, false);
}

int Tavi5900DB::SelectInternetLog(const char* pszSQL) {
    return ReadIlogRows(pszSQL, {}, nullptr, true);
}

int Tavi5900DB::SelectInternetLog(const char* pszSQL, SqlValues values) {
    return ReadIlogRows(pszSQL, values, nullptr, true);
}

int Tavi5900DB::SelectInternetLogDays(long long nFromDay, long long nToDay) {
    // Both ends are included, so equal arguments select a single day.
    return ReadIlogRows(
        "select * from InternetLog where Today >= ? and Today <= ? order by Today asc",
        {nFromDay, nToDay}, nullptr, true);
}

int Tavi5900DB::AddInternetLogUsage(int nToday, int nUseTime, int nRx, int nTx) {
    // The row is read and written under one transaction: no other session's sum is lost
    // between the two.
    StoreTransaction tx(*this);
    __IlogInfo row{};
    const int found =
        SelectInternetLogRow("Select * from InternetLog where Today=?", &row, {nToday});
    if (found < 0) return -1;
    int result;
    // 0 means the day already has a row, 100 that it needs one. With Rx 100 and Tx 40 stored,
    // adding 10 and 5 writes 110, 45 and a Total of 155.
    if (found == 0) {
        const int nRxSum = row.Rx + nRx, nTxSum = row.Tx + nTx;
        result = ExecAt("update InternetLog Set UseTime=?, Rx=?, Tx=? , Total = ? where Today=?",
                        {row.UseTime + nUseTime, nRxSum, nTxSum, nRxSum + nTxSum, nToday});
    } else {
        result = ExecAt("Insert into InternetLog (Today,UseTime,Rx,Tx,Total) values (?,?,?,?,?)",
                        {nToday, nUseTime, nRx, nTx, nRx + nTx});
    }
    if (result != 0) return -1;
    return tx.Commit();
}

// Takes two sets of figures: the full values start a new day's row, while the growth values are
// added to an existing one. With UseTime 60, Rx 100, Tx 40 and Total 140 stored, growth of 5, 10
// and 0 gives 65, 110, 40 and 150.
int Tavi5900DB::AddInternetLogGrowth(int nToday, int nUseTime, int nRx, int nTx, int nUseGrowth,
                                     int nRxGrowth, int nTxGrowth) {
    StoreTransaction tx(*this);
    __IlogInfo row{};
    const int found =
        SelectInternetLogRow("Select * from InternetLog where Today=?", &row, {nToday});
    if (found < 0) return -1;
    int result;
    if (found != 0)
        result = ExecAt("Insert into InternetLog (Today,UseTime,Rx,Tx,Total) values (?,?,?,?,?)",
                        {nToday, nUseTime, nRx, nTx, nRx + nTx});
    else if (nRxGrowth != 0 || nTxGrowth != 0)
        result =
            ExecAt("update InternetLog Set UseTime=?, Rx=Rx+?, Tx=Tx+? , Total = ? where Today=?",
                   {row.UseTime + nUseGrowth, nRxGrowth, nTxGrowth,
                    row.Total + nRxGrowth + nTxGrowth, nToday});
    else
        result = ExecAt("update InternetLog Set UseTime=? where Today=?",
                        {row.UseTime + nUseGrowth, nToday});
    // Any result but 0 leaves before Commit, so the change is not confirmed.
    if (result != 0) return -1;
    return tx.Commit();
}
