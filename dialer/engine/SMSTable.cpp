// Tavi5900DB: the short messages of the PC (SMSTable).
#include "engine/ContactNumberIndex.h"
#include "engine/StoreEnv.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"

#include <string>
#include <unordered_map>

namespace {

// LIKE pattern "%keyword%" in which the keyword's own % and _ match themselves.
std::string ContainsPattern(const CString& strKeyword) {
    std::string pattern = "%";
    for (int i = 0; i < strKeyword.GetLength(); ++i) {
        const char c = strKeyword.GetString()[i];
        // The backslash is the escape character named in SearchSMS, so it needs escaping as well.
        // "5%_a" becomes "%5\%\_a%", and an empty keyword gives "%%", which matches any text.
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// Columns 0-5 of a SMSTable row (the rest zero).
void ReadSmsHead(sqlite3_stmt* pStmt, __SMS& rec) {
    // Positions follow the column order of SMSTable, as both callers use "select *".
    rec.SNo = sqlite3_column_int(pStmt, 0);
    rec.Type = sqlite3_column_int(pStmt, 1);
    ColumnText(pStmt, 2, rec.DatenTime);
    ColumnText(pStmt, 3, rec.PhoneNum);
    ColumnText(pStmt, 4, rec.Content);
    rec.Status = sqlite3_column_int(pStmt, 5);
}

} // namespace

// Fills g_SmsList, newest first: nType 3 takes all messages, 4 those of the contact strName, and
// other values are matched against the Type column.
int Tavi5900DB::SelectSMS(int nType, CString strName) {
    char szNum[21] = {};
    const char* pszSQL = "select * from SMSTable where Type=? order by DatenTime desc";
    if (nType == 3) {
        pszSQL = "select * from SMSTable order by DatenTime desc";
    } else if (nType == 4) {
        // The number is looked up before the query begins. If there is none, the call returns with
        // g_SmsList still holding the rows of the previous read.
        if (const int found = GetPhoneNumByName(strName, szNum); found != 0) {
            if (found < 0) return -1; // the name could not be read: no "no data"
            LogLine("No Data", Where{__builtin_FILE(), __builtin_LINE()});
            return 100;
        }
        pszSQL = "select * from SMSTable where PhoneNum=? order by DatenTime desc";
    }

    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    // The cases must match those that chose the SQL, since the number of bound values has to equal
    // the number of placeholders.
    const int rc = nType == 3   ? Prepare(pszSQL, {}, &pStmt)
                   : nType == 4 ? Prepare(pszSQL, {SqlValue::Field(szNum)}, &pStmt)
                                : Prepare(pszSQL, {nType}, &pStmt);
    if (rc != 0) {
        EndQuery(nullptr);
        return -1;
    }
    StoreListLock listLock(kContactIndexKept);
    // The rows go over the list's nodes from the last read (the rest are added, the
    // surplus removed); the names come from the contacts' number index, or, should this
    // thread hold the list lock to change the contacts, once per number from the list.
    const ContactNumberIndex* pIndex = CurrentContactIndex();
    std::unordered_map<std::string, CString> names;
    POSITION next = g_SmsList.GetHeadPosition();
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        // GetNext hands out the current node and moves on; once the old nodes are used up, next is
        // null and new ones are added.
        __SMS& rec = next ? g_SmsList.GetNext(next) : g_SmsList.GetAt(g_SmsList.AddTail(__SMS{}));
        // A reused node still holds an earlier message. Without this reset, a number without a
        // contact would show the old name.
        rec = __SMS{};
        ReadSmsHead(pStmt, rec);
        rec.MsgID = sqlite3_column_int(pStmt, 6);
        rec.TID = sqlite3_column_int(pStmt, 7);
        rec.Priority = sqlite3_column_int(pStmt, 8);
        rec.DeliveryAck = sqlite3_column_int(pStmt, 9);
        rec.bReaded = sqlite3_column_int(pStmt, 10);
        rec.MemType = 1;
        const std::size_t nLen = FieldLen(rec.PhoneNum);
        if (pIndex) {
            if (const _NPhoneBook* c = pIndex->Find(rec.PhoneNum, nLen))
                SetField(rec.Name, c->Name, FieldLen(c->Name));
        } else {
            const std::string number(rec.PhoneNum, nLen);
            auto it = names.find(number);
            if (it == names.end()) {
                // A number without a contact is remembered with an empty name, so it too is
                // searched only once.
                CString strFound;
                FindNameByNumber(CString(number), &strFound);
                it = names.emplace(number, strFound).first;
            }
            SetField(rec.Name, it->second.GetString(), it->second.GetLength());
        }
        ++nRows;
    }
    if (step != SQLITE_DONE) nRows = 0; // a read that broke off shows nothing
    // With 5 old nodes and 3 rows, the last 2 are removed here. After a broken read nRows is 0 and
    // the list is emptied.
    while (g_SmsList.GetCount() > nRows)
        g_SmsList.RemoveTail();
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::SaveSMS(int nType, CString strDateTime, CString strPhoneNum, CString strContent,
                        int nStatus, int nMsgID, int nTID, int nPriority, int nDeliveryAck,
                        int nRevType, int* pnSNo) {
    // For type 3 an existing message is changed instead of a new one added: nMsgID then carries
    // the SNo of the row, and only time, content and status are written. pnSNo is not set in this
    // case.
    if (nType == 3)
        return ExecAt("update SMSTable set DatenTime=?, Content=?, Status=? where SNo=?",
                      {strDateTime, strContent, nStatus, nMsgID});
    return ExecAt("insert into SMSTable (Type, DatenTime, PhoneNum, Content, Status, MsgID, TID,"
                  " Priority, DeliveryAck, bReaded, RevType)"
                  " values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
                  {nType, strDateTime, strPhoneNum, strContent, nStatus, nMsgID, nTID, nPriority,
                   nDeliveryAck, nRevType},
                  pnSNo);
}

int Tavi5900DB::DeleteSMS(int nMode, int nSNo) {
    // nSNo matters only for mode 0; modes 1 to 3 clear whole groups of messages.
    switch (nMode) {
    case 0:
        return ExecAt("Delete From SMSTable where SNo=?", {nSNo});
    case 1:
        return ExecAt("Delete From SMSTable where Type=1", {});
    case 2:
        return ExecAt("Delete From SMSTable where Type=2", {});
    case 3:
        return ExecAt("Delete From SMSTable", {});
    default:
        LogLine("no such delete mode", Where{__builtin_FILE(), __builtin_LINE()});
        return -1;
    }
}

int Tavi5900DB::SetSMSRead(int nSNo) {
    // RevType is reset along with the read flag, so CountNewSMS no longer counts the message.
    return ExecAt("Update SMSTable set bReaded='1', RevType=? where SNo=?", {SMS_REV_NONE, nSNo});
}

int Tavi5900DB::SearchSMS(int nType, int nField, CString strKeyword) {
    std::string pattern;
    const char* pszCond = nullptr;
    if (nField == 1 || nField == 2) {
        pattern = ContainsPattern(strKeyword);
        // The keyword is bound as a value and does not become part of the SQL text. The escape
        // clause is what gives the backslashes from ContainsPattern their meaning.
        pszCond = nField == 1 ? "PhoneNum like ? escape '\\'" : "Content like ? escape '\\'";
    } else if (nField == 3) {
        // Status words: bytes 2-3 of strings 57389 (success) and 57390 (failure).
        CString strOk, strFail;
        strOk.LoadString(IDS_SMS_SENT);
        strFail.LoadString(IDS_SMS_FAILED);
        // The success word is tried first, so a keyword found in both words selects the sent
        // messages. One found in neither returns 100 before g_SmsList is touched.
        if (strOk.Mid(2, 2).Find(strKeyword) >= 0)
            pszCond = "Status=1";
        else if (strFail.Mid(2, 2).Find(strKeyword) >= 0)
            pszCond = "Status<>1";
        else
            return 100;
    } else {
        LogLine("no such search field", Where{__builtin_FILE(), __builtin_LINE()});
        return -1;
    }

    std::string sql = "select * from SMSTable where ";
    // The type condition comes first, so nType has to be bound before the keyword. For a number
    // search within one type the text reads "where Type=? and PhoneNum like ? escape '\' order by
    // SNo asc".
    if (nType != 3) sql += "Type=? and ";
    sql += pszCond;
    sql += " order by SNo asc";

    BeginQuery();
    StoreListLock listLock(kContactIndexKept);
    g_SmsList.RemoveAll();
    sqlite3_stmt* pStmt = nullptr;
    const SqlValue kw(pattern.data(), pattern.size());
    int rc;
    // An empty pattern marks a status search, which has no keyword to bind; a text search always
    // has at least "%%".
    if (nType != 3)
        rc = pattern.empty() ? Prepare(sql.c_str(), {nType}, &pStmt)
                             : Prepare(sql.c_str(), {nType, kw}, &pStmt);
    else
        rc =
            pattern.empty() ? Prepare(sql.c_str(), {}, &pStmt) : Prepare(sql.c_str(), {kw}, &pStmt);
    if (rc != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        // Only the first six columns are filled. Unlike after SelectSMS, the name, message id and
        // read flag stay zero in these records.
        __SMS rec{};
        ReadSmsHead(pStmt, rec);
        g_SmsList.AddTail(rec);
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::CountSameSMS(int nType, CString strDateTime, CString strPhoneNum,
                             CString strContent) {
    int nCount = 0;
    // Here a failed count returns -1, so the caller can tell it from "no such message";
    // CountDialupSMS and CountNewSMS return 0 for both.
    if (SelectCountAt("select count(SNo) from SMSTable where Type=? and DatenTime=? and"
                      " PhoneNum=? and Content=?",
                      &nCount, {nType, strDateTime, strPhoneNum, strContent}) < 0)
        return -1;
    return nCount;
}

int Tavi5900DB::CountDialupSMS(CString strSince) {
    int nCount = 0;
    // strSince must be written in the same format as the stored DatenTime, or the comparison does
    // not follow the order of time.
    if (SelectCountAt("select count(SNo) from SMSTable where Type=? and DatenTime>=?", &nCount,
                      {SMS_TYPE_DIALUP, strSince}) < 0)
        return 0;
    return nCount;
}

int Tavi5900DB::SelectDialupSMS(CString strSince) {
    BeginQuery();
    StoreListLock listLock(kContactIndexKept);
    g_SmsOnDialupList.RemoveAll();
    sqlite3_stmt* pStmt = nullptr;
    // The columns are named here, so the indexes below follow this list and not the order of the
    // table.
    if (Prepare("select sno, phonenum, content, msgid, tid, priority, deliveryack from SMSTable"
                " where Type=? and DatenTime>=?",
                {SMS_TYPE_DIALUP, strSince}, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        __SMSContentOnDialup rec{};
        rec.SNo = sqlite3_column_int(pStmt, 0);
        ColumnText(pStmt, 1, rec.PhoneNum);
        ColumnText(pStmt, 2, rec.Content);
        rec.MsgID = sqlite3_column_int(pStmt, 3);
        // TID is read as text for this record, whereas SelectSMS reads the same column as a
        // number.
        ColumnText(pStmt, 4, rec.TID);
        rec.Priority = sqlite3_column_int(pStmt, 5);
        rec.DeliveryAck = sqlite3_column_int(pStmt, 6);
        g_SmsOnDialupList.AddTail(rec);
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::SetDialupSMSSent(int nSNo, int nStatus) {
    // The change of type also takes the message out of CountDialupSMS and SelectDialupSMS, so it
    // is not picked up for sending again.
    return ExecAt("Update SMSTable set Type=?,status=? where sno=?",
                  {SMS_TYPE_SENT, nStatus, nSNo});
}

int Tavi5900DB::CountNewSMS() {
    int nCount = 0;
    if (SelectCountAt("select count(sno) from SMSTable where type=2 and RevType=?", &nCount,
                      {SMS_REV_NEW}) < 0)
        return 0;
    return nCount;
}

int Tavi5900DB::ResetNewSMSFlags() {
    // The condition limits the write to rows whose flag really changes.
    return ExecAt("Update SMSTable set RevType=? where RevType<>?", {SMS_REV_NONE, SMS_REV_NONE});
}
