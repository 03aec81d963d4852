/*
 * Tells by its prefix and host whether a text is a web address, and hands just such texts to the
 * shell.
 */
#include "shell/WebPage.h"

#include "plat/msgbox.h"
#include "plat/ui/shell.h"

bool IsWebAddress(const CString& strUrl) {
    CString lower = strUrl;
    lower.MakeLower();
    int host = 0;
    if (lower.Find("http://") == 0)
        host = 7;
    else if (lower.Find("https://") == 0)
        host = 8;
    else
        return false;
    if (strUrl.GetLength() <= host || strUrl[host] == '/') return false;
    for (int i = 0; i < strUrl.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(strUrl[i]);
        // The cast keeps bytes from 0x80 up from turning negative and being refused as control
        // characters.
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

INT_PTR OpenWebPage(HWND hWnd, const CString& strUrl) {
    if (!IsWebAddress(strUrl)) {
        CString text;
        text.Format(kNotWebAddressText, static_cast<LPCSTR>(strUrl));
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return 0;
    }
    return reinterpret_cast<INT_PTR>(
        ShellExecuteA(hWnd, "open", strUrl, nullptr, nullptr, SW_SHOWNORMAL));
}
