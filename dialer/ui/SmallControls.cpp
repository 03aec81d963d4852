// Small controls.
#include "ui/SmallControls.h"

#include <cstring>

// ---- CStaticTrans ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStaticTrans, CWnd)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CStaticTrans::CStaticTrans() = default;
CStaticTrans::~CStaticTrans() = default;

// The colour 0xFFFFFFFF means no background: the control gets a hollow brush and transparent text.
// With any other colour the returned handle belongs to brBack, which must live on while the
// control paints.
HBRUSH SkinCtlColor(CDC* pDC, COLORREF crBack, COLORREF crText, CBrush& brBack) {
    // Frees the brush of the previous call, so repeated painting does not pile up GDI handles.
    brBack.DeleteObject();
    HBRUSH brush;
    if (crBack == 0xFFFFFFFF) {
        // A stock object, which needs no deletion; brBack stays empty in this case.
        brush = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
        pDC->SetBkMode(TRANSPARENT);
    } else {
        brBack.CreateSolidBrush(crBack);
        pDC->SetBkColor(crBack);
        brush = brBack;
    }
    pDC->SetTextColor(crText);
    return brush;
}

// A control without a background of its own cannot wipe its old text, so the parent is made to
// repaint the area beneath it. The rectangle goes from screen to parent coordinates on the way.
void RedrawSkinUnder(CWnd* pCtrl) {
    CWnd* parent = pCtrl->GetParent();
    if (!pCtrl->m_hWnd || !parent) return;
    CRect rc;
    pCtrl->GetWindowRect(&rc);
    parent->ScreenToClient(&rc);
    parent->InvalidateRect(&rc, FALSE);
}

HBRUSH CStaticTrans::CtlColor(CDC* pDC, UINT) {
    return SkinCtlColor(pDC, m_crBack, m_crText, m_brBack);
}

void CStaticTrans::RedrawBackground() {
    RedrawSkinUnder(this);
}

// ---- CTrayIcon ---------------------------------------------------------------------------

namespace {
constexpr DWORD kNotifyIconDataSize = 504;

void CopyTip(CHAR (&dst)[128], LPCSTR src) {
    // Clearing first and copying at most 127 characters leaves a closing zero in place; a longer
    // tip is cut, and null gives an empty one.
    std::memset(dst, 0, sizeof dst);
    if (src) std::strncpy(dst, src, 127);
}
} // namespace

CTrayIcon::CTrayIcon() {
    std::memset(&m_nid, 0, sizeof m_nid);
}
CTrayIcon::~CTrayIcon() = default;

// Must come before the other calls: they reuse m_nid, whose window and uID tell the shell which
// icon is meant. Mouse events on the icon reach pWnd as uCallbackMessage.
BOOL CTrayIcon::Create(CWnd* pWnd, UINT uCallbackMessage, LPCSTR pszTip, HICON hIcon, UINT uID) {
    std::memset(&m_nid, 0, sizeof m_nid);
    m_nid.cbSize = kNotifyIconDataSize;
    m_nid.hWnd = pWnd ? pWnd->GetSafeHwnd() : nullptr;
    m_nid.uID = uID;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = uCallbackMessage;
    m_nid.hIcon = hIcon;
    CopyTip(m_nid.szTip, pszTip);
    return Shell_NotifyIconA(NIM_ADD, &m_nid);
}

BOOL CTrayIcon::SetIcon(HICON hIcon) {
    // The flags name the members the shell should read, so the tip stays as it is.
    m_nid.uFlags = NIF_ICON;
    m_nid.hIcon = hIcon;
    return Shell_NotifyIconA(NIM_MODIFY, &m_nid);
}

BOOL CTrayIcon::SetIcon(UINT nIconId) {
    // LoadIconA returns a shared icon, so the handle needs no DestroyIcon.
    return SetIcon(::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIconId)));
}

BOOL CTrayIcon::SetIcon(LPCSTR pszIconName) {
    return SetIcon(::LoadIconA(AfxGetResourceHandle(), pszIconName));
}

BOOL CTrayIcon::SetTooltipText(LPCSTR pszTip) {
    m_nid.uFlags = NIF_TIP;
    CopyTip(m_nid.szTip, pszTip);
    return Shell_NotifyIconA(NIM_MODIFY, &m_nid);
}

BOOL CTrayIcon::SetTooltipText(UINT nStringId) {
    CString tip;
    tip.LoadString(nStringId);
    return SetTooltipText(tip);
}

// The destructor does not do this, so the owner calls it while the window still exists.
BOOL CTrayIcon::RemoveIcon() {
    m_nid.uFlags = 0;
    return Shell_NotifyIconA(NIM_DELETE, &m_nid);
}

// ---- CMsgBoxTrans ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMsgBoxTrans, CWnd)
END_MESSAGE_MAP()

CMsgBoxTrans::CMsgBoxTrans() = default;
CMsgBoxTrans::~CMsgBoxTrans() = default;

// Clearing the pointer makes a second call return EOF instead of closing the stream twice.
int CMsgBoxTrans::CloseFile() {
    if (!m_pFile) return EOF;
    int rc = std::fclose(m_pFile);
    m_pFile = nullptr;
    return rc;
}

// ---- CBitmapPicture ----------------------------------------------------------------------

void ShowBitmapPictureError(LPCSTR pszText) {
    CWnd* main = AfxGetMainWnd();
    ::MessageBoxA(main ? main->GetSafeHwnd() : nullptr, pszText, "CVozidaveBitmap Error",
                  MB_OK | MB_ICONERROR);
}

CBitmapPicture::CBitmapPicture() = default;
CBitmapPicture::~CBitmapPicture() {
    FreePicture();
}

// Gives up this object's reference and clears the pointer, so calling it again does nothing.
void CBitmapPicture::FreePicture() {
    if (!m_pPicture) return;
    m_pPicture->Release();
    m_pPicture = nullptr;
    m_nHeight = m_nDataSize = m_nWidth = 0;
}

// The type "BMP" is loaded as a GDI bitmap; any other type is read as raw resource bytes and
// handed to LoadFromBuffer. A failed find, load or lock shows a message and returns FALSE.
BOOL CBitmapPicture::LoadFromResource(UINT nID, CString strType) {
    // The old bitmap and picture go first, so after a failed load the object does not still show
    // the previous image.
    DeleteObject();
    FreePicture();
    if (strType == "BMP") return LoadBitmapResource(nID, strType);
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(module, MAKEINTRESOURCE(nID), strType);
    if (!res) {
        ShowBitmapPictureError("FindResource() Failed\t");
        return FALSE;
    }
    HGLOBAL data = ::LoadResource(module, res);
    if (!data) {
        ShowBitmapPictureError("LoadResource() Failed\t");
        return FALSE;
    }
    // The bytes belong to the module's resource and are not freed here.
    auto* bytes = static_cast<BYTE*>(::LockResource(data));
    if (!bytes) {
        ShowBitmapPictureError("LockResource() Failed\t");
        return FALSE;
    }
    const int size = static_cast<int>(::SizeofResource(module, res));
    BOOL ok = LoadFromBuffer(bytes, size);
    m_nDataSize = size;
    return FinishPictureLoad(ok);
}

BOOL CBitmapPicture::LoadBitmapResource(UINT nID, CString) {
    DeleteObject();
    // Unlike the raw path, a failure here shows no message.
    if (!LoadBitmap(nID)) return FALSE;
    BITMAP bm{};
    GetBitmap(&bm);
    m_nWidth = bm.bmWidth;
    m_nHeight = bm.bmHeight;
    return TRUE;
}
