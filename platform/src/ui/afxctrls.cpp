// The class library's basic control wrappers: owner-draw reflection and bitmap buttons.
#include "plat/ui/control_classes.h"

#include <algorithm>
#include <cstring>
#include <string>

// ---- CButton -----------------------------------------------------------------------------

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// WM_DRAWITEM reflected from the parent paints the button through DrawItem.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
    auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
    // An item that isn't a button is reported as not handled, and DrawItem doesn't see it.
    if (!dis || dis->CtlType != ODT_BUTTON) return FALSE;
    DrawItem(dis);
    if (result) *result = TRUE;
    return TRUE;
}

// ---- CBitmapButton -----------------------------------------------------------------------

namespace {

// The old bitmap is released first, so the buttons can be loaded again. A null name is a success
// that leaves the bitmap empty: that state has no picture.
bool LoadInto(CBitmap& bm, LPCSTR name) {
    bm.DeleteObject();
    if (!name) return true;
    return bm.LoadBitmap(name) != FALSE;
}

} // namespace

// The normal bitmap is required and the others are optional. Each call stands before "&& ok", so
// one failure doesn't keep the remaining bitmaps from loading.
BOOL CBitmapButton::LoadBitmaps(LPCSTR normal, LPCSTR selected, LPCSTR focus, LPCSTR disabled) {
    bool ok = normal && LoadInto(m_bitmap, normal);
    // The short circuit above skipped LoadInto, so an earlier bitmap is released here.
    if (!normal) m_bitmap.DeleteObject();
    ok = LoadInto(m_bitmapSel, selected) && ok;
    ok = LoadInto(m_bitmapFocus, focus) && ok;
    ok = LoadInto(m_bitmapDisabled, disabled) && ok;
    return ok ? TRUE : FALSE;
}

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focus, UINT disabled) {
    // Identifier 0 stands for "no bitmap".
    auto name = [](UINT id) -> LPCSTR { return id ? MAKEINTRESOURCE(id) : nullptr; };
    return LoadBitmaps(name(normal), name(selected), name(focus), name(disabled));
}

// The bitmaps' names come from the control's caption plus a letter: "OK" loads OKU, OKD, OKF and
// OKX. The control must be attached first, or there is no caption to read.
BOOL CBitmapButton::AutoLoad(UINT id, CWnd* parent) {
    if (!SubclassDlgItem(id, parent)) return FALSE;
    CString caption;
    GetWindowText(caption);
    std::string base(caption);
    if (base.empty()) return FALSE;
    if (!LoadBitmaps((base + "U").c_str(), (base + "D").c_str(), (base + "F").c_str(),
                     (base + "X").c_str())) {
        // only the normal bitmap is required
        if (!m_bitmap.GetSafeHandle()) return FALSE;
    }
    SizeToContent();
    return TRUE;
}

// Takes the size from the normal bitmap and leaves position, order and activation alone. Without
// that bitmap the button keeps its size.
void CBitmapButton::SizeToContent() {
    BITMAP bm{};
    if (!m_bitmap.GetSafeHandle() || !m_bitmap.GetBitmap(&bm)) return;
    SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Picks the bitmap of the state and copies it to the item's rectangle.
void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    // Selected goes before focused, and focused before disabled. A state without a bitmap falls to
    // the next test: a pressed, focused button without a selected bitmap shows the focus bitmap.
    CBitmap* pick = &m_bitmap;
    UINT state = dis->itemState;
    if ((state & ODS_SELECTED) && m_bitmapSel.GetSafeHandle())
        pick = &m_bitmapSel;
    else if ((state & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle())
        pick = &m_bitmapFocus;
    else if ((state & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle())
        pick = &m_bitmapDisabled;
    if (!pick->GetSafeHandle()) return;
    HDC mem = ::CreateCompatibleDC(dis->hDC);
    if (!mem) return;
    // The old object is put back before the device context is deleted, so the bitmap is free again
    // for its CBitmap, which still owns it.
    HGDIOBJ old = ::SelectObject(mem, pick->GetSafeHandle());
    const RECT& r = dis->rcItem;
    ::BitBlt(dis->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

// ---- CEdit -------------------------------------------------------------------------------

int CEdit::GetLine(int line, LPSTR buffer, int maxBytes) const {
    // EM_GETLINE reads the buffer's capacity from its first WORD and writes no terminator. The
    // caller must use the returned length.
    if (!buffer || maxBytes <= 0) return 0;
    if (maxBytes < 2) { // the request needs a WORD for the size
        // A one-byte buffer can't hold that WORD, so the request goes through a local one and a
        // single character is copied back.
        char tmp[2] = {};
        WORD one = 1;
        std::memcpy(tmp, &one, sizeof one);
        int n = static_cast<int>(
            Send(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(tmp)));
        if (n > 0) buffer[0] = tmp[0];
        return n;
    }
    // The size must fit in 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
    WORD size = static_cast<WORD>(std::min(maxBytes, 0xFFFF));
    std::memcpy(buffer, &size, sizeof size);
    return static_cast<int>(
        Send(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer)));
}

// Here the caller must have stored the capacity in the buffer's first WORD.
int CEdit::GetLine(int line, LPSTR buffer) const {
    return static_cast<int>(
        Send(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer)));
}

// ---- CComboBox ---------------------------------------------------------------------------

void CComboBox::GetLBText(int index, CString& text) const {
    int n = GetLBTextLen(index);
    if (n == CB_ERR) {
        text = "";
        return;
    }
    // The length leaves out the terminator, so one byte is added for it.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    int got = GetLBText(index, buf.data());
    // The text is built from the count that was really copied. An error there gives an empty text.
    text = CString(buf.data(), got < 0 ? 0 : got);
}
