// Tavi5900DB: the PC address book (AddressBookTable), contact groups (GroupInfoTable) and
// the name lookup by number.
#include "engine/ContactNumberIndex.h"
#include "engine/StoreEnv.h"
#include "engine/Tavi5900DB.h"

#include <string_view>

// Keeps contacts and groups in SQLite and mirrors them in the shared lists g_NPhoneBookList and
// g_GroupInfoList. The two refill methods read a whole table into its list and return 0 for rows,
// 100 for none and -1 for a failure. The save, delete and rename methods work on the tables and do
// not refill the lists themselves. FindNameByNumber answers from memory, through an index whose
// results point into the contact list, so list and index have to change together under the list
// lock.
int Tavi5900DB::SelectAddressBook() {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    // The rows are read into the spare list, over the nodes it kept from the last read, and
    // the two lists then change places: a reader of g_NPhoneBookList waits for that
    // exchange only, not for the query. Still inside the statement lock, so refills land
    // in the order they read.
    auto& rows = m_spareBook;
    INT_PTR nRead = 0;
    const bool bPrepared =
        Prepare("select * from AddressBookTable order by ANo asc", {}, &pStmt) == 0;
    int step = SQLITE_DONE;
    if (bPrepared) {
        // Walks the nodes kept from an earlier read. With 3 kept nodes and 5 rows, three are
        // overwritten and two added; with 5 nodes and 3 rows, the surplus two are removed after
        // the loop.
        POSITION next = rows.GetHeadPosition();
        while ((step = Step(pStmt)) == SQLITE_ROW) {
            _NPhoneBook& rec = next ? rows.GetNext(next) : rows.GetAt(rows.AddTail(_NPhoneBook{}));
            // A reused node still holds an old contact, so it is cleared before the columns go in.
            rec = _NPhoneBook{};
            // Columns are taken by position from a "select *", so the numbers here have to follow
            // the column order of the table.
            rec.ANo = sqlite3_column_int(pStmt, 0);
            ColumnText(pStmt, 1, rec.Name);
            ColumnText(pStmt, 2, rec.PhoneNum);
            rec.PhoneType = sqlite3_column_int(pStmt, 3);
            ColumnText(pStmt, 4, rec.GroupName);
            rec.Sex = sqlite3_column_int(pStmt, 5);
            rec.CharImage = sqlite3_column_int(pStmt, 6);
            ColumnText(pStmt, 7, rec.Birthday);
            ColumnText(pStmt, 8, rec.Email);
            ColumnText(pStmt, 9, rec.HomeAddress);
            ColumnText(pStmt, 10, rec.HomePhoneNum);
            ColumnText(pStmt, 11, rec.OfficeName);
            ColumnText(pStmt, 12, rec.OfficeAddress);
            ColumnText(pStmt, 13, rec.OfficePhoneNum);
            ColumnText(pStmt, 14, rec.Fax);
            ColumnText(pStmt, 15, rec.Memo);
            ++nRead;
        }
    }
    // A failed query leaves the list empty, as a book without rows does; one that broke off
    // is failed as well (its caller must not take the rows read for the whole book).
    if (step != SQLITE_DONE) nRead = 0;
    while (rows.GetCount() > nRead)
        rows.RemoveTail();
    // The number index is built only when the numbers changed: otherwise the live one
    // takes the new nodes. A new one is built outside the lock.
    bool bSwapped = false;
    {
        StoreListLock listLock(kContactIndexKept);
        // The test and the exchange share one lock: an adopted index already points to the nodes
        // in rows, and a reader coming in between would find it paired with the old list.
        if (AdoptContactIndex(rows)) {
            g_NPhoneBookList.Swap(rows);
            bSwapped = true;
        }
    }
    if (!bSwapped) {
        m_spareIndex.Update(rows);
        StoreListLock listLock(kContactIndexKept);
        // List and index are exchanged under a single lock for the same reason: a lookup must not
        // get a node from the list that has just become the spare.
        g_NPhoneBookList.Swap(rows);
        SwapContactIndex(m_spareIndex);
    }
    EndQuery(bPrepared ? pStmt : nullptr);
    // For example, 12 rows give 0 and an empty table gives 100. A read that breaks off after 5
    // rows gives -1, with the list already emptied.
    return !bPrepared || step != SQLITE_DONE ? -1 : nRead == 0 ? 100 : 0;
}

// Mode 1 inserts and hands pnANo on for the new row's number. Other modes update the row named by
// the entry's own ANo and leave pnANo alone.
int Tavi5900DB::SaveAddressBook(const _NPhoneBook* pEntry, int nMode, int* pnANo) {
    if (!pEntry) return -1;
    const _NPhoneBook& e = *pEntry;
    using V = SqlValue;
    if (nMode == 1)
        return ExecAt("insert into AddressBookTable (Name, PhoneNum, PhoneType, GroupName, Sex,"
                      " CharImage, Birthday, Email, HomeAddress, HomePhoneNum, OfficeName,"
                      " OfficeAddress, OfficePhoneNum, Fax, Memo)"
                      " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {V::Field(e.Name), V::Field(e.PhoneNum), e.PhoneType, V::Field(e.GroupName),
                       e.Sex, e.CharImage, V::Field(e.Birthday), V::Field(e.Email),
                       V::Field(e.HomeAddress), V::Field(e.HomePhoneNum), V::Field(e.OfficeName),
                       V::Field(e.OfficeAddress), V::Field(e.OfficePhoneNum), V::Field(e.Fax),
                       V::Field(e.Memo)},
                      pnANo);
    // Values are bound by position: fifteen fields in the order of the set list, then ANo for the
    // where clause. A new column has to be added at the same place in both lists.
    return ExecAt("update AddressBookTable set Name=?, PhoneNum=?, PhoneType=?, GroupName=?,"
                  " Sex=?, CharImage=?, Birthday=?, Email=?, HomeAddress=?, HomePhoneNum=?,"
                  " OfficeName=?, OfficeAddress=?, OfficePhoneNum=?, Fax=?, Memo=? where ANo=?",
                  {V::Field(e.Name), V::Field(e.PhoneNum), e.PhoneType, V::Field(e.GroupName),
                   e.Sex, e.CharImage, V::Field(e.Birthday), V::Field(e.Email),
                   V::Field(e.HomeAddress), V::Field(e.HomePhoneNum), V::Field(e.OfficeName),
                   V::Field(e.OfficeAddress), V::Field(e.OfficePhoneNum), V::Field(e.Fax),
                   V::Field(e.Memo), e.ANo});
}

int Tavi5900DB::SelectGroupInfo() {
    BeginQuery();
    // Taken after BeginQuery, in the same order as in SelectAddressBook; the opposite order in one
    // of them could deadlock. Here the lock is held for the whole query, so readers of the list
    // wait for it.
    StoreListLock listLock(kContactIndexKept);
    // Emptied before the query is prepared, so a query that cannot start leaves no old groups
    // behind.
    g_GroupInfoList.RemoveAll();
    sqlite3_stmt* pStmt = nullptr;
    if (Prepare("select * from GroupInfoTable", {}, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        __GroupInfo rec{};
        rec.GNo = sqlite3_column_int(pStmt, 0);
        ColumnText(pStmt, 1, rec.GroupName);
        ColumnText(pStmt, 2, rec.GroupMemo);
        rec.NuberOfMember = sqlite3_column_int(pStmt, 3);
        g_GroupInfoList.AddTail(rec);
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

// Works by mode as SaveAddressBook does. The member count in the structure is not written.
int Tavi5900DB::SaveGroupInfo(const __GroupInfo* pGroup, int nMode, int* pnGNo) {
    if (!pGroup) return -1;
    if (nMode == 1)
        return ExecAt("Insert into GroupInfoTable (GroupName, GroupMemo) values (?, ?)",
                      {SqlValue::Field(pGroup->GroupName), SqlValue::Field(pGroup->GroupMemo)},
                      pnGNo);
    return ExecAt(
        "update GroupInfoTable set GroupName=?, GroupMemo=? where GNo=?",
        {SqlValue::Field(pGroup->GroupName), SqlValue::Field(pGroup->GroupMemo), pGroup->GNo});
}

int Tavi5900DB::GetPhoneNumByName(CString strName, char* pszNum) {
    BeginQuery();
    sqlite3_stmt* pStmt = nullptr;
    if (Prepare("select PhoneNum from AddressBookTable where Name=?", {strName}, &pStmt) != 0) {
        EndQuery(nullptr);
        return -1;
    }
    int nRows = 0;
    int step = SQLITE_DONE;
    while ((step = Step(pStmt)) == SQLITE_ROW) {
        // The text is fetched before its byte count, the order SQLite asks for, since fetching may
        // convert the value. A NULL column gives a null pointer and is copied with length 0.
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
        // The caller's buffer needs room for 21 characters. Several contacts with the name
        // overwrite one another, so the last row read stays. With a null buffer the call only
        // tells whether the name exists.
        if (pszNum)
            CopyTextField(pszNum, 21, p,
                          p ? static_cast<std::size_t>(sqlite3_column_bytes(pStmt, 0)) : 0);
        ++nRows;
    }
    EndQuery(pStmt);
    return step != SQLITE_DONE ? -1 : nRows ? 0 : 100;
}

int Tavi5900DB::DeleteAddressBook(int nANo) {
    return ExecAt("delete from AddressBookTable where ANo=?", {nANo});
}

// Deletes the contacts themselves and leaves the group's row. DeleteGroupInfo does the reverse: it
// removes the group and keeps its contacts without one.
int Tavi5900DB::DeleteGroupMembers(CString strGroupName) {
    return ExecAt("delete from AddressBookTable where GroupName=?", {strGroupName});
}

int Tavi5900DB::DeleteAllContacts() {
    StoreTransaction tx(*this);
    if (ExecAt("delete from AddressBookTable", {}) != 0 ||
        ExecAt("delete from GroupInfoTable", {}) != 0)
        return -1;
    // Reached only when both deletes succeeded, so contacts and groups go together.
    return tx.Commit();
}

int Tavi5900DB::DeleteGroupInfo(int nGNo, CString strGroupName) {
    StoreTransaction tx(*this);
    // Contacts refer to their group by name, while the group's row is deleted by number, so the
    // caller has to pass a number and name of the same group.
    if (ExecAt("update AddressBookTable set GroupName='' where GroupName=?", {strGroupName}) != 0 ||
        ExecAt("delete from GroupInfoTable where GNo=?", {nGNo}) != 0)
        return -1;
    return tx.Commit();
}

int Tavi5900DB::RenameGroupInfo(CString strOldName, CString strNewName, CString strMemo) {
    StoreTransaction tx(*this);
    if (ExecAt("update GroupInfoTable set GroupName=?, GroupMemo=? where GroupName=?",
               {strNewName, strMemo, strOldName}) != 0)
        return -1;
    // Contacts hold a copy of the group name and have to follow a rename. When only the memo
    // changed, they need no write.
    if (strNewName != strOldName &&
        ExecAt("update AddressBookTable set GroupName=? where GroupName=?",
               {strNewName, strOldName}) != 0)
        return -1;
    return tx.Commit();
}

// A failed query also gives 0, so the result cannot tell an error from an empty group.
int Tavi5900DB::CountGroupMembers(CString strGroupName) {
    int nCount = 0;
    if (SelectCountAt("Select count(ANo) from AddressBookTable where GroupName=?", &nCount,
                      {strGroupName}) != 0)
        return 0;
    return nCount;
}

void FindNameByNumber(CString strNumber, CString* pstrName) {
    if (!pstrName) return;
    const char* num = strNumber.GetString();
    const std::size_t numLen = static_cast<std::size_t>(strNumber.GetLength());
    // Held to the end of the function, because pFound points into the shared list and the name is
    // copied from it last.
    StoreListLock listLock(kContactIndexKept);
    const _NPhoneBook* pFound = nullptr;
    if (const ContactNumberIndex* pIndex = CurrentContactIndex()) {
        pFound = pIndex->Find(num, numLen);
    } else {
        // This thread is changing the contacts: no index now, the list is walked.
        const std::string_view key = ContactNumberIndex::Key(num, numLen);
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos && !pFound;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            // Both numbers are reduced with the index's own Key function, so the walk matches by
            // the same rule as the index. It stops at the first match.
            if (ContactNumberIndex::Key(c.PhoneNum, FieldLen(c.PhoneNum)) == key) pFound = &c;
        }
    }
    // Without a match the caller's string is left as it was, so a default put there beforehand
    // survives.
    if (pFound) *pstrName = CString(pFound->Name, static_cast<int>(FieldLen(pFound->Name)));
}
