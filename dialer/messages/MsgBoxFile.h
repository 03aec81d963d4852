// The message file "m.dat": a 48-byte header, then one variable-length record per message.
// Its writers are members of CMsgBoxTrans; the reader fills g_MsgBoxList.
#pragma once
#include "SmallControls.h"
#include "plat/classlib.h"

#include <string>
#include <string_view>
#include <vector>

struct MsgBoxItem {
    char szKey[40];
    char szKind[4];
    char szDateTime[20];
    int nStatus;
    char szNameLen[10];
    char szContentLen[5];
    CString strName;
    CString strContent;
};

extern CList<MsgBoxItem, MsgBoxItem&> g_MsgBoxList;

// Windows path of the file: the program folder, the user id, "m.dat".
CString MessageFilePath();

// Reads the records of a message file's bytes into items: those with a name and a content
// (each text ends at its first zero byte).
// False, with items untouched, when the bytes are not a message file or a record does not
// fit in them (a damaged file).
bool ParseMessageFile(std::string_view data, std::vector<MsgBoxItem>& items);
// Reads a message file into g_MsgBoxList. FALSE, adding nothing, when the file is missing,
// is not a message file, or a record does not fit in it (a damaged file).
BOOL ReadMessageFile(const CString& strPath);

// Removes the first entry with this key and rewrites the file; FALSE when none has it.
BOOL DeleteMessageEntry(CMsgBoxTrans& trans, const char* pszKey);

// Header fields.
inline constexpr char kMsgFileMagic[] = "\\$ZRW$MS";
inline constexpr int kMsgFileHeaderSize = 48;
inline constexpr int kMsgFileRecordFixed = 90; // key, kind, date, status block, name length
