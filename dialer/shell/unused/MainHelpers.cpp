// Reads the message file into name and content pairs, writes the contact backup file and
// collects the contact groups into the work list.
#include "shell/unused/MainHelpers.h"

#include "engine/GlobalConfig.h"

#include "contacts/BuddyModel.h"
#include "messages/MsgBoxFile.h"

#include "plat/files.h"

#include <cstring>
#include <string>

BOOL ReadMessageFile(LPCSTR pszHostPath, std::vector<MessageFileText>& out) {
    std::vector<MsgBoxItem> items;
    if (!ReadMessageFile(std::string(pszHostPath), items)) return FALSE;
    for (const MsgBoxItem& item : items)
        out.push_back({item.strName, item.strContent});
    return TRUE;
}

BOOL LoadMessageFile(std::vector<MessageFileText>& out) {
    CString path;
    {
        auto lock = g_Config.LockStrings();
        path = MessageFilePath();
    }
    return ReadMessageFile(plat::ToHostPath(static_cast<LPCSTR>(path)).c_str(), out);
}

BOOL SaveContactBackup() {
    return WriteBackupFileAll(BackupFilePath());
}

void CollectBuddyGroups() {
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
        const AddrBodyItem& item = g_BuddyList.GetNext(pos);
        if (std::strcmp(item.szKind, "G") == 0) g_BuddyList2.AddTail(item);
    }
}
