// The older contact model: fixed-width records of contacts and groups (AddrBodyItem), the
// lists that the comma-separated import fills, the lookup by key or name, and the backup
// file "p.dat" that keeps the imported contacts.
#pragma once

#include "plat/classlib.h"

#include <cstddef>
#include <cstdio>
#include <string>

// One contact ("U") or group ("G") record; every field zero-terminated and zero-padded.
struct AddrBodyItem {
    char szNo[4];
    char szKind[4];
    char szName[30];
    char szImage[4]; // icon index of a contact as decimal text; empty for none
    char szMobile[20];
    char szUserId[30];
    char szGender[4];
    char szBirth[20];
    char szEmail[30];
    char szHomeAddr[50];
    char szHomePhone[20];
    char szOffice[30];
    char szOfficeAddr[50];
    char szOfficePhone[20];
    char szFax[20];
    char szNote[100];
    char szFlag[4];
    char szCreated[20];
    char szGroups[100];
};
static_assert(sizeof(AddrBodyItem) == 560);

// The group an import created for a name of the file.
struct GroupItem {
    char szImportName[30];
    char szName[30];
    char szNo[4];
};
static_assert(sizeof(GroupItem) == 64);

extern CList<AddrBodyItem, const AddrBodyItem&> g_BuddyList;
extern CList<AddrBodyItem, const AddrBodyItem&> g_BuddyList2;
extern CList<GroupItem, const GroupItem&> g_GroupItemList;

// Key kinds of FindBuddyByKey: the record number, or the name.
inline constexpr const char* kBuddyKeyNo = "\xc5\xb0";           // "키"
inline constexpr const char* kBuddyKeyName = "\xc0\xcc\xb8\xa7"; // "이름"

// The first record of g_BuddyList whose number (kind "키") or name (kind "이름") equals
// strKey exactly, as a pointer into the list; NULL for none or another kind.
AddrBodyItem* FindBuddyByKey(CString strKey, CString strKeyKind);
// strText cut before its first ';'.
CString CutAtSemicolon(CString strText);

// XORs the text fields of a record with one fixed byte; running it twice restores it.
void ScrambleAddrBodyItem(AddrBodyItem* pItem);

// ---- the backup file "p.dat"
inline constexpr std::size_t kBackupHeaderSize = 48;
// The 48-byte header: magic, version, the fixed number 19, "0" at 24 and at 47.
void FormatBackupHeader(unsigned char (&header)[kBackupHeaderSize]);
// Path of the backup file (a Linux path): the user's data folder (the store's), the user id,
// "p.dat".
CString BackupFilePath();
// The file's bytes: the header, then every record of the list in its order.
std::string BackupFileBytes(const CList<AddrBodyItem, const AddrBodyItem&>& list);
// Replaces the file at pszPath with bytes, whole or not at all; FALSE with the last error set
// when the old file stays.
BOOL WriteBackupBytes(const char* pszPath, const std::string& bytes);
// Writes the file anew: the header, then every record of g_BuddyList, groups included.
BOOL WriteBackupFileAll(const char* pszPath);
