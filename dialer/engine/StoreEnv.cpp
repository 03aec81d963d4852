// The store's surroundings: its file's place, the message box and the default access word.
#include "StoreEnv.h"

#include "GlobalConfig.h"
#include "HtmlLog.h"
#include "Tavi5900DB.h"

#include "plat/files.h"
#include "plat/msgbox.h"

std::string StoreFilePath() {
    char szAppData[MAX_PATH * 4] = "";
    SHGetSpecialFolderPathA(nullptr, szAppData, CSIDL_APPDATA, TRUE);
    CString strFolder;
    strFolder.Format("%s\\VELTRA ZEVEDEZ\\Kevlon", szAppData);
    MakeDirs(strFolder);
    return plat::ToHostPath((strFolder + "\\VeltraAdd.rdb").GetString());
}

void StoreMessageBox(const char* pszText) {
    MessageBoxA(nullptr, pszText, nullptr, MB_OK);
}

CString GetDefaultAccessWord() {
    auto lock = g_Config.LockStrings();
    return g_Config.m_strAccessWord;
}
