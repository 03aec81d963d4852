// The older contact model and the backup file "p.dat".
#include "contacts/BuddyModel.h"

#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "engine/Tavi5900DB.h"

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/whole_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

// Holds the import's contact and group lists, looks records up in g_BuddyList and turns that list
// into the backup file. A write runs in three steps: BackupFileBytes builds the image in memory,
// WriteBackupBytes stores it, and the path comes separately from BackupFilePath. Scrambling is a
// separate step that the write does not apply, so records reach the file as they stand in the
// list.
CList<AddrBodyItem, const AddrBodyItem&> g_BuddyList;
CList<AddrBodyItem, const AddrBodyItem&> g_BuddyList2;
CList<GroupItem, const GroupItem&> g_GroupItemList;

namespace {
// The byte the scrambled fields are combined with.
constexpr unsigned char kScrambleByte = 0x5a;

template <std::size_t N> void Scramble(char (&field)[N]) {
    // Covers the whole array, padding included: a zero byte becomes 0x5a and a 'Z' becomes zero,
    // so a scrambled field must not be read as a zero-terminated string.
    for (char& c : field)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleByte);
}

template <std::size_t N> bool FieldEquals(const char (&field)[N], const CString& s) {
    return std::strlen(field) < N ? s == field : false;
}
} // namespace

AddrBodyItem* FindBuddyByKey(CString strKey, CString strKeyKind) {
    bool byNo = strKeyKind == kBuddyKeyNo;
    bool byName = strKeyKind == kBuddyKeyName;
    if (!byNo && !byName) return nullptr;
    // The pointer returned leads into the list itself, so it is good only while that record stays
    // there.
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
        AddrBodyItem& item = g_BuddyList.GetNext(pos);
        if (byNo ? FieldEquals(item.szNo, strKey) : FieldEquals(item.szName, strKey)) return &item;
    }
    return nullptr;
}

CString CutAtSemicolon(CString strText) {
    // "a;b" gives "a", and ";b" gives "".
    int n = strText.Find(';');
    return n < 0 ? strText : strText.Left(n);
}

void ScrambleAddrBodyItem(AddrBodyItem* pItem) {
    // Kind, image, gender, birth date, flag, creation date and groups stay readable.
    if (!pItem) return;
    Scramble(pItem->szNo);
    Scramble(pItem->szName);
    Scramble(pItem->szMobile);
    Scramble(pItem->szUserId);
    Scramble(pItem->szEmail);
    Scramble(pItem->szHomeAddr);
    Scramble(pItem->szHomePhone);
    Scramble(pItem->szOffice);
    Scramble(pItem->szOfficeAddr);
    Scramble(pItem->szOfficePhone);
    Scramble(pItem->szFax);
    Scramble(pItem->szNote);
}

void FormatBackupHeader(unsigned char (&header)[kBackupHeaderSize]) {
    std::memset(header, 0, sizeof header);
    std::memcpy(header, "\\$ZRW$AB", 8);
    std::memcpy(header + 8, "020805v1.0", 8); // as far as it fits
    std::memcpy(header + 20, "19", 2);
    header[24] = '0';
    header[47] = '0';
}

CString BackupFilePath() {
    // Beside the store in the user's application-data folder: the program folder is not
    // the user's to write, and a shared folder is anyone's.
    std::filesystem::path dir;
    if (g_pMainStoreDB && !g_pMainStoreDB->FilePath().empty()) {
        dir = std::filesystem::path(g_pMainStoreDB->FilePath()).parent_path();
    } else {
        char szAppData[MAX_PATH * 4] = "";
        SHGetSpecialFolderPathA(nullptr, szAppData, CSIDL_APPDATA, TRUE);
        CString strFolder;
        strFolder.Format("%s\\VELTRA ZEVEDEZ\\Kevlon", szAppData);
        MakeDirs(strFolder);
        dir = plat::ToHostPath(strFolder.Str());
    }
    // User id "kim" gives "kimp.dat".
    std::string name = g_Config.m_strUserID.Str() + "p.dat";
    return CString((dir / name).string().c_str());
}

std::string BackupFileBytes(const CList<AddrBodyItem, const AddrBodyItem&>& list) {
    unsigned char header[kBackupHeaderSize];
    FormatBackupHeader(header);
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const AddrBodyItem& item = list.GetNext(pos);
        // The struct's memory is the file format, so three records give 48 + 3 * 560 = 1728 bytes.
        bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
    }
    return bytes;
}

BOOL WriteBackupBytes(const char* pszPath, const std::string& bytes) {
    if (plat::WriteWholeFile(pszPath, bytes)) return TRUE;
    // errno must be read before another call can change it.
    SetLastError(plat::Win32FromErrno(errno, pszPath));
    return FALSE;
}

BOOL WriteBackupFileAll(const char* pszPath) {
    return WriteBackupBytes(pszPath, BackupFileBytes(g_BuddyList));
}
