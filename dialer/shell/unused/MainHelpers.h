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

// Reads the records of a message file with the message box's reader (MsgBoxFile.h): the
// name and content of each record that has both; a damaged or torn record ends the reading
// and the records before it are kept. FALSE when the file cannot be read or is not a message
// file.
BOOL ReadMessageFile(LPCSTR pszHostPath, std::vector<MessageFileText>& out);
// The message file of the program folder and user ("m.dat").
BOOL LoadMessageFile(std::vector<MessageFileText>& out);
// Writes the contact backup file "p.dat" of the program folder: the header and every
// record of g_BuddyList.
BOOL SaveContactBackup();
// Appends a copy of every group record of g_BuddyList to g_BuddyList2.
void CollectBuddyGroups();
