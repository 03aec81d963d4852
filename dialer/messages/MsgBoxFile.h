// The message file "m.dat": a 48-byte header, then one variable-length record per message.
// Its writers are members of CMsgBoxTrans; the reader fills g_MsgBoxList.
#pragma once
#include "plat/classlib.h"
#include "ui/SmallControls.h"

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

// The one reader of the format. Reads the records of a message file's bytes into items:
// those with a name and a content (each text ends at its first zero byte). A record that does
// not fit or whose lengths are not digits followed by zero bytes ends the reading: the whole
// records before it are kept. *pEnd gets the offset after the last whole record; *pbTorn
// whether what follows it is only a torn tail (a record cut short by the end of the file, or
// zero bytes), not damage with more after it.
// False, with items untouched, when the bytes are not a message file.
bool ParseMessageFile(std::string_view data, std::vector<MsgBoxItem>& items,
                      std::size_t* pEnd = nullptr, bool* pbTorn = nullptr);
// Reads the message file at a Linux path into items; FALSE when it cannot be read or is not
// a message file.
BOOL ReadMessageFile(const std::string& hostPath, std::vector<MsgBoxItem>& items);
// Reads a message file into g_MsgBoxList; FALSE, adding nothing, when it cannot be read or
// is not a message file.
BOOL ReadMessageFile(const CString& strPath);

// Removes the first entry with this key and rewrites the file; FALSE when none has it or
// the file could not be rewritten (the entry then stays).
BOOL DeleteMessageEntry(CMsgBoxTrans& trans, const char* pszKey);

// Header fields.
inline constexpr char kMsgFileMagic[] = "\\$ZRW$MS";
inline constexpr int kMsgFileHeaderSize = 48;
inline constexpr int kMsgFileRecordFixed = 90; // key, kind, date, status block, name length
