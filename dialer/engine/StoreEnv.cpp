// The store's surroundings: its file's place, the message box and the default access word.
#include "engine/StoreEnv.h"

#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "engine/Tavi5900DB.h"

#include "plat/files.h"
#include "plat/msgbox.h"

std::string StoreFilePath() {
    char szAppData[MAX_PATH * 4] = "";
    // TRUE has the shell create the application-data folder if it is missing.
    SHGetSpecialFolderPathA(nullptr, szAppData, CSIDL_APPDATA, TRUE);
    CString strFolder;
    strFolder.Format("%s\\VELTRA ZEVEDEZ\\Kevlon", szAppData);
    // SQLite can create a database file but not the folders above it.
    MakeDirs(strFolder);
    return plat::ToHostPath((strFolder + "\\VeltraAdd.rdb").GetString());
}

void StoreMessageBox(const char* pszText) {
    MessageBoxA(nullptr, pszText, nullptr, MB_OK);
}

CString GetDefaultAccessWord() {
    // The returned copy is built before the lock is released at the end of the scope.
    auto lock = g_Config.LockStrings();
    return g_Config.m_strAccessWord;
}
