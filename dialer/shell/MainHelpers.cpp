// Main-window helpers without callers.
#include "MainHelpers.h"

#include "GlobalConfig.h"

#include "../contacts/BuddyModel.h"

#include "plat/files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr long kHeaderSize = 48;
// 80 bytes that precede the two texts of a record and are skipped unread.
constexpr long kFixedPart = 40 + 4 + 20 + 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads a decimal length of `digits` characters; false when short or not all digits.
bool ReadLength(std::FILE* f, int digits, long long& value) {
    // The buffer limits digits to 16; the callers ask for 10 and 5. "00012" gives 12.
    char buf[16] = {};
    if (std::fread(buf, 1, static_cast<size_t>(digits), f) != static_cast<size_t>(digits))
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        if (buf[i] < '0' || buf[i] > '9') return false;
        value = value * 10 + (buf[i] - '0');
    }
    return true;
}

// Reads `len` bytes when the file still holds them.
bool ReadText(std::FILE* f, long long len, long fileSize, CString& text) {
    long here = std::ftell(f);
    // Checked before the allocation, so a damaged length such as 9999999999 is refused instead of
    // being reserved in memory.
    if (here < 0 || len > fileSize - here) return false;
    std::string bytes(static_cast<size_t>(len), '\0');
    if (len && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
    // Built from a C string, so the text ends at the first zero byte although all len bytes were
    // read.
    text = CString(bytes.c_str());
    return true;
}

} // namespace

// FALSE means only that the file could not be opened, which includes a file without write access
// because of "r+b". A short or damaged record ends the reading, and the records found before it
// stay in out, which is added to and not cleared.
BOOL ReadMessageFile(LPCSTR pszHostPath, std::vector<MessageFileText>& out) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(pszHostPath, "r+b"));
    if (!f) return FALSE;
    std::fseek(f.get(), 0, SEEK_END);
    const long size = std::ftell(f.get());
    if (std::fseek(f.get(), kHeaderSize, SEEK_SET) != 0) return TRUE;
    for (;;) {
        long here = std::ftell(f.get());
        if (here < 0 || size - here < kFixedPart) break;
        std::fseek(f.get(), kFixedPart, SEEK_CUR);
        long long len1 = 0, len2 = 0;
        MessageFileText rec;
        if (!ReadLength(f.get(), 10, len1) || !ReadText(f.get(), len1, size, rec.strFirst)) break;
        if (!ReadLength(f.get(), 5, len2) || !ReadText(f.get(), len2, size, rec.strSecond)) break;
        // A record with an empty text is left out, but reading goes on with the next one.
        if (!rec.strFirst.IsEmpty() && !rec.strSecond.IsEmpty()) out.push_back(rec);
    }
    return TRUE;
}

BOOL LoadMessageFile(std::vector<MessageFileText>& out) {
    CString path;
    {
        // The lock covers just the joining of the path; the file is read after it is released.
        auto lock = g_Config.LockStrings();
        path = g_Config.m_strAppDir + g_Config.m_strUserID + "m.dat";
    }
    return ReadMessageFile(plat::ToHostPath(static_cast<LPCSTR>(path)).c_str(), out);
}

BOOL SaveContactBackup() {
    return WriteBackupFileAll(BackupFilePath());
}

void CollectBuddyGroups() {
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
        const AddrBodyItem& item = g_BuddyList.GetNext(pos);
        // Copies the entries of kind "G" to the end of g_BuddyList2 and leaves g_BuddyList
        // unchanged.
        if (std::strcmp(item.szKind, "G") == 0) g_BuddyList2.AddTail(item);
    }
}
