// Small controls of the dialer's windows: a transparent static text, the notification
// area icon, the holder of the message file, and a bitmap loaded from the language module
// or, through the picture loader, from a resource, memory or a file.
#pragma once

#include "plat/ui/picture.h"
#include "plat/ui/storage.h"
#include "plat/window_classes.h"

#include <cstdio>

// The colours of a control drawn onto its parent's skin: a hollow brush and transparent mode
// when crBack is 0xFFFFFFFF, else a solid brush of crBack kept in brBack.
HBRUSH SkinCtlColor(CDC* pDC, COLORREF crBack, COLORREF crText, CBrush& brBack);
// Has the parent repaint the part of its skin under pCtrl.
void RedrawSkinUnder(CWnd* pCtrl);

// Static text drawn straight onto the parent's skin (hollow brush, transparent mode).
class CStaticTrans : public CWnd {
public:
    CStaticTrans();
    ~CStaticTrans() override;
    // The parent repaints its skin under the control (old text goes, new text is drawn).
    void RedrawBackground();
    void SetTextColor(COLORREF cr) { m_crText = cr; }

    COLORREF m_crText = 0;
    COLORREF m_crBack = 0xFFFFFFFF;
    CBrush m_brBack;

    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);

protected:
    DECLARE_MESSAGE_MAP()
};

class CTrayIcon {
public:
    CTrayIcon();
    virtual ~CTrayIcon();
    BOOL Create(CWnd* pWnd, UINT uCallbackMessage, LPCSTR pszTip, HICON hIcon, UINT uID);
    BOOL SetIcon(HICON hIcon);
    BOOL SetIcon(UINT nIconId);
    BOOL SetIcon(LPCSTR pszIconName);
    BOOL SetTooltipText(LPCSTR pszTip);
    BOOL SetTooltipText(UINT nStringId);
    BOOL RemoveIcon();

    NOTIFYICONDATAA m_nid;
};

// Carries the open message file of the message-file export; never has a window.
class CMsgBoxTrans : public CWnd {
public:
    CMsgBoxTrans();
    ~CMsgBoxTrans() override;
    int CloseFile();

    // The message file "m.dat" (defined with the short messages, MsgBoxFile.cpp). The
    // writers return FALSE, with the last error set, when the file does not hold the change.
    BOOL WriteMessageFile();
    void OpenMessageFile();
    BOOL AppendMessage(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime, int nStatus,
                       LPCSTR pszName, LPCSTR pszContent);
    BOOL AppendMessageRecord(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime, int nStatus,
                             LPCSTR pszName, LPCSTR pszContent);

    FILE* m_pFile = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

class CBitmapPicture : public CBitmap {
public:
    CBitmapPicture();
    ~CBitmapPicture() override;
    BOOL LoadFromResource(UINT nID, CString strType);
    BOOL LoadBitmapResource(UINT nID, CString strType);
    BOOL LoadFromBuffer(BYTE* pData, int nSize);
    BOOL LoadFromFile(CString strPath);
    BOOL LoadFromFileDialog();
    BOOL RenderToBitmap();
    void FreePicture();

    int m_nHeight = 0;
    int m_nDataSize = 0;
    int m_nWidth = 0;
    IPicture* m_pPicture = nullptr;

private:
    // Sizes from the picture just loaded, then the bitmap made of it (ok) or FALSE.
    BOOL FinishPictureLoad(BOOL ok);
};

// The error box of CBitmapPicture: owned by the main window, English, error icon.
void ShowBitmapPictureError(LPCSTR pszText);
