// Comma-separated contact files: the export of the store's contacts and the import into the
// store (with the older contact model and its backup file "p.dat" kept up as well).
#include "contacts/AddrBookDlg.h"

#include "contacts/ComposeLink.h"
#include "contacts/ConfirmDlg.h"
#include "contacts/ContactRules.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/msgbox.h"
#include "plat/text.h"
#include "plat/ui/shell.h"
#include "plat/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using contacts::CsvContact;
using enum contacts::CsvColumn;

namespace {

// Note of the groups an import creates.
constexpr const char* kImportGroupNote =
    "\xc1\xd6\xbc\xd2\xb7\xcf \xb0\xa1\xc1\xae\xbf\xc0\xb1\xe2\xb7\xce \xbb\xfd\xbc\xba\xb5\xc8 "
    "\xb1\xd7\xb7\xec";
// The filter is a list of null-terminated pairs closed by an empty string: the written \0 ends the
// second text and the literal's own terminator closes the list.
constexpr const char* kCsvFilter = "CSV File (*.csv)\0*.csv\0";
// A contact file larger than this is not an address book.
constexpr std::size_t kCsvFileMax = 4 * 1024 * 1024;

// Gives local time as 19 characters, which fit the buffer with their terminator. localtime_r fills
// the caller's structure, not one shared between threads.
CString Now() {
    std::time_t t = std::time(nullptr);
    std::tm tmLocal{};
    localtime_r(&t, &tmLocal);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmLocal);
    return buf;
}

// The file dialogs deliver ANSI paths while the files are opened by UTF-8 names. A null path
// becomes an empty one, which then fails to open like any bad path.
std::string LinuxPath(const char* pszAnsi) {
    return plat::AnsiToUtf8(pszAnsi ? pszAnsi : "");
}

} // namespace

// ---- export

BOOL CAddrBookDlg::ExportCsvFile(const char* pszPath) {
    // A failed read is no empty book: the user's earlier file stays as it is.
    if (g_pMainStoreDB && g_pMainStoreDB->SelectAddressBook() == DB_ERROR) {
        // The last error tells OnExportCsv which of its two messages to show, so it must be set on
        // each failing path.
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    // The whole text is built in memory first, so the list lock is held for the walk only and not
    // while the disk is written.
    std::string out = std::string(contacts::kCsvHeader) + "\r\n";
    {
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            std::string group = c.GroupName;
            // "Family" becomes "Family;", while "A;B;" and an empty text stay as they are.
            // AddImportedContact takes a field without a semicolon as no groups, so a single group
            // needs this ending to survive a later import.
            if (!group.empty() && group.back() != ';') group += ';';
            char gender[8];
            std::snprintf(gender, sizeof gender, "%d", c.Sex);
            // The values go by position, so their order has to match the header line and the
            // columns the import reads. The empty third value keeps its column open; without it
            // all later fields would move one place.
            const std::vector<std::string> values = {c.Name,
                                                     c.PhoneNum,
                                                     "",
                                                     gender,
                                                     c.Birthday,
                                                     c.Email,
                                                     c.HomeAddress,
                                                     c.HomePhoneNum,
                                                     c.OfficeName,
                                                     c.OfficeAddress,
                                                     c.OfficePhoneNum,
                                                     c.Fax,
                                                     c.Memo,
                                                     group};
            out += contacts::CsvLine(values);
            out += "\r\n";
        }
    }
    // The user's earlier file stays until the new one is whole.
    const std::string path = LinuxPath(pszPath);
    if (plat::WriteWholeFile(path, out, plat::UmaskedFileMode())) return TRUE;
    // errno is read straight after the failed write, before another call can change it.
    SetLastError(plat::Win32FromErrno(errno, path));
    return FALSE;
}

void CAddrBookDlg::OnExportCsv() {
    // The buffer works both ways: it offers the first name and receives the chosen path.
    char szFile[1024] = "Notitle";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kCsvFilter;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    ofn.lpstrDefExt = "log";
    // The system dialog asks before an existing file is replaced, so ExportCsvFile does not ask.
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameA(&ofn)) return;
    if (ExportCsvFile(szFile)) return;
    // GetLastError has to be read before any other call that could set it.
    AfxMessageBox(GetLastError() == ERROR_READ_FAULT
                      ? "The contacts could not be read from the address book. The contact file "
                        "was not written."
                      : "The contact file could not be written.",
                  MB_OK | MB_ICONERROR);
}

// ---- import

void CAddrBookDlg::AddImportedGroup() {
    // The names come in through m_strNextGroupName and m_strNextImportName, which the caller sets
    // first. The group is kept twice under one number: as a GroupItem that maps the name in the
    // file to that number, and as a "G" record in g_BuddyList.
    GroupItem item{};
    CString strNo;
    // Groups and contacts draw from one counter. With the counter at 7, a new group gets "8", and
    // the contact that brought it gets "9".
    strNo.Format("%d", g_Config.m_nNewGroupNo + 1);
    SetField(item.szImportName, m_strNextImportName.GetString());
    SetField(item.szName, m_strNextGroupName.GetString());
    SetField(item.szNo, strNo.GetString());
    g_GroupItemList.AddTail(item);

    AddrBodyItem rec{};
    SetField(rec.szNo, strNo.GetString());
    SetField(rec.szKind, "G");
    SetField(rec.szName, m_strNextGroupName.GetString());
    SetField(rec.szFlag, "1");
    SetField(rec.szCreated, Now().GetString());
    SetField(rec.szNote, kImportGroupNote);
    // The number joins the list that AddImportedContact later puts into the contact's szGroups, in
    // the form "8;".
    m_strPendingGroups += strNo + ";";
    g_BuddyList.AddTail(rec);
    ++g_Config.m_nNewGroupNo;
}

// Adds one contact to the older model. Its group names are turned into numbers first, creating
// groups where needed, and the contact's own number is taken after that because new groups use up
// numbers.
void CAddrBookDlg::AddImportedContact(CString strName, CString strMobile, CString strUserId,
                                      CString strGender, CString strBirth, CString strEmail,
                                      CString strHomeAddr, CString strHomePhone, CString strOffice,
                                      CString strOfficeAddr, CString strOfficePhone, CString strFax,
                                      CString strNote, CString strGroup) {
    CString strCreated = Now();
    // The list is collected for one contact at a time; left over numbers would put this contact
    // into the groups of the one before.
    m_strPendingGroups.Empty();
    if (strGroup.Find(';') >= 0) {
        for (const std::string& name : contacts::SplitGroupNames(strGroup.Str())) {
            bool bRecord = false;
            for (POSITION pos = g_BuddyList.GetHeadPosition(); pos && !bRecord;) {
                const AddrBodyItem& r = g_BuddyList.GetNext(pos);
                bRecord = std::strcmp(r.szKind, "G") == 0 && name == r.szName;
            }
            // No group record has this name, so it is created under the very name in the file.
            if (!bRecord) {
                m_strNextGroupName = name.c_str();
                m_strNextImportName = name.c_str();
                AddImportedGroup();
                continue;
            }
            // A group record exists. If the name is also among the group items, its number is
            // simply reused.
            bool bItem = false;
            for (POSITION pos = g_GroupItemList.GetHeadPosition(); pos && !bItem;) {
                const GroupItem& gi = g_GroupItemList.GetNext(pos);
                if (name == gi.szImportName) {
                    m_strPendingGroups += CString(gi.szNo) + ";";
                    bItem = true;
                }
            }
            if (bItem) continue;
            // The name belongs to a group without a matching item, so a new one with the next free
            // suffix is made. Given "Work", "Work_1" and "Work_2", dropping the underscores leaves
            // the endings "", "1" and "2"; the highest is 2 and the new group is "Work_3".
            int n = 0;
            for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
                const AddrBodyItem& r = g_BuddyList.GetNext(pos);
                if (std::strcmp(r.szKind, "G") != 0) continue;
                std::string plain = r.szName;
                std::erase(plain, '_');
                // A match of the whole prefix proves that plain is at least as long as name, so
                // the offset in the next line stays inside the text.
                if (plain.compare(0, name.size(), name) == 0)
                    n = std::max(n, std::atoi(plain.c_str() + name.size()));
            }
            m_strNextGroupName.Format("%s_%d", name.c_str(), n + 1);
            // The import name stays without the suffix, so the next contact with the same group
            // finds this item and no further group is made.
            m_strNextImportName = name.c_str();
            AddImportedGroup();
        }
    }
    // Optional fields that hold the literal text "(null)" are stored as one blank; name and mobile
    // number are taken as they come.
    auto orBlank = [](const CString& s) { return s == "(null)" ? CString(" ") : s; };
    AddrBodyItem& rec = m_Work;
    // The work record is reused for each contact, so it is cleared to keep nothing of the previous
    // one.
    rec = AddrBodyItem{};
    CString strNo;
    strNo.Format("%d", g_Config.m_nNewGroupNo + 1);
    // Record numbers past 999 do not fit the field: they are cut, never overrun it.
    SetField(rec.szNo, strNo.GetString());
    SetField(rec.szKind, "U");
    SetField(rec.szName, strName.GetString());
    SetField(rec.szMobile, strMobile.GetString());
    SetField(rec.szUserId, orBlank(strUserId).GetString());
    CString strGenderNo;
    // Going through a number gives a clean digit text: an empty or non-numeric gender becomes "0".
    strGenderNo.Format("%d", std::atoi(strGender));
    SetField(rec.szGender, strGenderNo.GetString());
    SetField(rec.szBirth, orBlank(strBirth).GetString());
    SetField(rec.szEmail, orBlank(strEmail).GetString());
    SetField(rec.szHomeAddr, orBlank(strHomeAddr).GetString());
    SetField(rec.szHomePhone, orBlank(strHomePhone).GetString());
    SetField(rec.szOffice, orBlank(strOffice).GetString());
    SetField(rec.szOfficeAddr, orBlank(strOfficeAddr).GetString());
    SetField(rec.szOfficePhone, orBlank(strOfficePhone).GetString());
    SetField(rec.szFax, orBlank(strFax).GetString());
    SetField(rec.szNote, orBlank(strNote).GetString());
    SetField(rec.szFlag, "0");
    SetField(rec.szCreated, strCreated.GetString());
    SetField(rec.szGroups, m_strPendingGroups.GetString());
    // The record goes out as its raw bytes, so the layout of AddrBodyItem is part of the backup
    // format. Without a stream only the backup is skipped; the list still gets the contact.
    if (m_pBackupFile) std::fwrite(&rec, sizeof rec, 1, m_pBackupFile);
    ++g_Config.m_nNewGroupNo;
    g_BuddyList.AddTail(rec);
}

// Returns the number of contacts stored, or -1 with the reason in strError. A count of 0 or more
// can also come with a text in strError: the contacts are then stored and only the backup failed.
int CAddrBookDlg::ImportCsvFile(const char* pszPath, CString& strError) {
    std::ifstream file(LinuxPath(pszPath), std::ios::binary);
    if (!file) {
        strError = LoadResString(IDS_FILE_CANNOT_OPEN);
        if (strError.IsEmpty()) strError = "The file cannot be opened.";
        return -1;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (text.size() > kCsvFileMax) {
        strError = "The file is too large for a contact file.";
        return -1;
    }
    // Every line is checked before anything is stored.
    std::vector<CsvContact> lines;
    contacts::CsvFault fault;
    if (!contacts::ParseContactFile(text, lines, fault)) {
        strError.Format("The contact file is damaged (line %d: %s). Nothing was imported.",
                        fault.nLine, fault.pszWhy);
        return -1;
    }

    // Duplicates of a stored contact (same name and number) are asked about once; without the
    // stored contacts they cannot be found.
    if (g_pMainStoreDB && g_pMainStoreDB->SelectAddressBook() == DB_ERROR) {
        strError = "The address book could not be read. Nothing was imported.";
        return -1;
    }
    // The flag is cleared for each import, so one answer holds for all duplicates of this file but
    // not for the next file.
    m_bConfirmAsked = 0;
    INT_PTR nAnswer = IDCANCEL;
    CString strChoice;
    std::vector<CsvContact> toStore;
    for (CsvContact& c : lines) {
        bool bDuplicate = false;
        {
            StoreListLock lock;
            for (POSITION p = g_NPhoneBookList.GetHeadPosition(); p && !bDuplicate;) {
                const _NPhoneBook& s = g_NPhoneBookList.GetNext(p);
                // Name and number must both be equal, letter for letter; the same name with
                // another number is a new contact.
                bDuplicate = c.f[kName] == s.Name && c.f[kMobile] == s.PhoneNum;
            }
        }
        // Contacts already accepted from this file count too, so a line that occurs twice is a
        // duplicate at its second place.
        for (const CsvContact& t : toStore)
            bDuplicate = bDuplicate || (t.f[kName] == c.f[kName] && t.f[kMobile] == c.f[kMobile]);
        if (!bDuplicate) {
            toStore.push_back(c);
            continue;
        }
        if (!m_bConfirmAsked) {
            // The list lock is already released here, so it is not held while the dialog waits.
            CConfirmDlg dlg(nullptr);
            nAnswer = RunContactDialog(dlg);
            strChoice = g_Config.m_strConfirmChoice;
            m_bConfirmAsked = 1;
        }
        // Cancelling, or the first choice, ends the gathering at this duplicate. Contacts accepted
        // before it are still stored; this one and the lines after it are not.
        if (nAnswer != IDOK || strChoice == g_strLang57394[0]) break;
        // The second choice keeps the duplicate unchanged as a further contact. The third puts an
        // underscore before the name, so "Ann" becomes "_Ann", and cuts the result to 30 bytes.
        // Any other choice drops the contact.
        if (strChoice == g_strLang57394[1]) {
            toStore.push_back(c);
        } else if (strChoice == g_strLang57394[2]) {
            c.f[kName] = "_" + c.f[kName];
            if (c.f[kName].size() > 30) c.f[kName].resize(30);
            toStore.push_back(c);
        }
    }

    // Groups and contacts are stored together or not at all.
    if (!g_pMainStoreDB) {
        strError = "The address book is not available.";
        return -1;
    }
    if (g_pMainStoreDB->SelectGroupInfo() == DB_ERROR) {
        strError = "The address book could not be read. Nothing was imported.";
        return -1;
    }
    // The names are copied out so that the saves below run without the list lock. Groups made on
    // the way are added to this copy, so a second contact with the same new group does not create
    // it again.
    std::vector<std::string> groups;
    {
        StoreListLock lock;
        for (POSITION p = g_GroupInfoList.GetHeadPosition(); p;)
            groups.push_back(g_GroupInfoList.GetNext(p).GroupName);
    }
    StoreTransaction tx(*g_pMainStoreDB);
    bool bOk = true;
    for (const CsvContact& c : toStore) {
        // After the first failed save nothing more is tried, since the transaction will not be
        // committed.
        if (!bOk) break;
        std::string groupName;
        for (const std::string& g : contacts::SplitGroupNames(c.f[kGroup])) {
            std::string use = g;
            bool bKnown = false;
            // Case is ignored and the stored spelling wins: "family" in the file joins an existing
            // "Family".
            for (const std::string& have : groups)
                if (CString(have.c_str()).CompareNoCase(g.c_str()) == 0) {
                    use = have;
                    bKnown = true;
                    break;
                }
            if (!bKnown) {
                __GroupInfo gi{};
                SetField(gi.GroupName, g.c_str());
                SetField(gi.GroupMemo, kImportGroupNote);
                bOk = bOk && g_pMainStoreDB->SaveGroupInfo(&gi, 1) == DB_OK;
                groups.push_back(g);
            }
            // The semicolon stands between names only, as in "A;B"; the export adds the closing
            // one.
            if (!groupName.empty()) groupName += ';';
            groupName += use;
        }
        _NPhoneBook rec{};
        SetField(rec.Name, c.f[kName].c_str());
        SetField(rec.PhoneNum, c.f[kMobile].c_str());
        rec.PhoneType = 1;
        SetField(rec.GroupName, groupName.c_str());
        // An empty gender counts as 1, "0" or text that is no number as 0, and any other number as
        // 1.
        rec.Sex = c.f[kGender].empty() ? 1 : (std::atoi(c.f[kGender].c_str()) ? 1 : 0);
        // 3 and 6 are the values CharImageOfName gives for the first and the fourth image name.
        rec.CharImage = rec.Sex ? 6 : 3;
        SetField(rec.Birthday, c.f[kBirth].c_str());
        SetField(rec.Email, c.f[kEmail].c_str());
        SetField(rec.HomeAddress, c.f[kHomeAddr].c_str());
        SetField(rec.HomePhoneNum, c.f[kHomePhone].c_str());
        SetField(rec.OfficeName, c.f[kOffice].c_str());
        SetField(rec.OfficeAddress, c.f[kOfficeAddr].c_str());
        SetField(rec.OfficePhoneNum, c.f[kOfficePhone].c_str());
        SetField(rec.Fax, c.f[kFax].c_str());
        SetField(rec.Memo, c.f[kNote].c_str());
        bOk = bOk && g_pMainStoreDB->SaveAddressBook(&rec, 1) == DB_OK;
    }
    // Commit ends the transaction; without it, the scope's end rolls everything back.
    bOk = bOk && tx.Commit() == DB_OK;
    if (!bOk) {
        strError = "The contacts could not be stored. Nothing was imported.";
        return -1;
    }

    // The older model and its backup file keep the imported contacts too. The file is made
    // in memory and replaces the old one whole at the end.
    char* pBackup = nullptr;
    // The stream sets the pointer and the size when it is flushed or closed, so neither is used
    // before fclose below. The buffer belongs to this function, which has to free it.
    std::size_t nBackup = 0;
    m_pBackupFile = open_memstream(&pBackup, &nBackup);
    if (m_pBackupFile) {
        unsigned char header[kBackupHeaderSize];
        FormatBackupHeader(header);
        std::fwrite(header, sizeof header, 1, m_pBackupFile);
    }
    // The older model is touched only after the commit, so an import that failed to store leaves
    // g_BuddyList and the number counter as they were.
    for (const CsvContact& c : toStore) {
        std::string group = c.f[kGroup];
        AddImportedContact(c.f[kName].c_str(), c.f[kMobile].c_str(), c.f[kUserId].c_str(),
                           c.f[kGender].c_str(), c.f[kBirth].c_str(), c.f[kEmail].c_str(),
                           c.f[kHomeAddr].c_str(), c.f[kHomePhone].c_str(), c.f[kOffice].c_str(),
                           c.f[kOfficeAddr].c_str(), c.f[kOfficePhone].c_str(), c.f[kFax].c_str(),
                           c.f[kNote].c_str(), group.c_str());
    }
    bool bBackup = false;
    if (m_pBackupFile) {
        // The error state is read before the close, after which the stream may no longer be used.
        // fclose stands on the left of the && so that it runs even after a write error.
        bBackup = std::ferror(m_pBackupFile) == 0;
        bBackup = std::fclose(m_pBackupFile) == 0 && bBackup;
        // AddImportedContact writes whenever this member is set, so it must not keep pointing to a
        // closed stream.
        m_pBackupFile = nullptr;
        bBackup = bBackup && WriteBackupBytes(BackupFilePath(), std::string(pBackup, nBackup));
    }
    // The pointer is still null if the stream could not be opened, and free accepts that.
    std::free(pBackup);
    // The contacts are committed by now, so this is a warning beside the count and not a failure.
    if (!bBackup) strError = "The contact backup file could not be written.";
    return static_cast<int>(toStore.size());
}

void CAddrBookDlg::OnImportCsv() {
    char szFile[1024] = "*.csv";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kCsvFilter;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    ofn.lpstrDefExt = "csv";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetOpenFileNameA(&ofn)) return;
    // The question comes after the file is chosen and before it is read, so declining changes
    // nothing.
    if (AfxMessageBox(LoadResString(IDS_ASK_IMPORT_FILE), MB_OKCANCEL) != IDOK) return;
    CString strError;
    int n = ImportCsvFile(szFile, strError);
    if (n < 0) {
        AfxMessageBox(strError, MB_OK | MB_ICONERROR);
        return;
    }
    // The view is loaded again only after a successful import; on failure the handler has already
    // returned.
    LoadContacts();
    CString strDone;
    strDone.Format("%d contact(s) imported.", n);
    // A text left by a successful import is the backup warning, and it is shown below the count.
    if (!strError.IsEmpty()) strDone += "\n\n" + strError;
    AfxMessageBox(strDone);
}

void CAddrBookDlg::KeepBuddyName(CString strNo) {
    UpdateData(TRUE);
    AddrBodyItem* pItem = FindBuddyByKey(strNo, kBuddyKeyNo);
    // The member points at the name inside the record and is no copy, so it holds only while that
    // record exists. It becomes null when no record has the number.
    m_pKeptName = pItem ? pItem->szName : nullptr;
}

// Uses the same path as the end of ImportCsvFile, so both write the one backup file.
void CAddrBookDlg::WriteBackupFile() {
    WriteBackupFileAll(BackupFilePath());
}
