// Helpers of the main window that nothing in the dialer calls: the message-file reader, the
// contact backup writer and the collector of contact groups.
#pragma once

#include "plat/classlib.h"

#include <vector>

// The two texts of one record of the message file "m.dat".
struct MessageFileText {
    CString strFirst;
    CString strSecond;
};

// Reads the records of a message file: a 48-byte header, then per record 80 fixed bytes, a
// 10-digit length and that many bytes, a 5-digit length and that many bytes. Records with
// both texts are kept (each text ends at its first zero byte). A length that is not all digits or
// runs past the end of the file ends the reading (the records before it are kept). FALSE when the
// file cannot be opened.
BOOL ReadMessageFile(LPCSTR pszHostPath, std::vector<MessageFileText>& out);
// The message file of the program folder and user ("m.dat").
BOOL LoadMessageFile(std::vector<MessageFileText>& out);
// Writes the contact backup file "p.dat" of the program folder: the header and every
// record of g_BuddyList.
BOOL SaveContactBackup();
// Appends a copy of every group record of g_BuddyList to g_BuddyList2.
void CollectBuddyGroups();
