// Class-library wrappers of the basic controls: CButton, CBitmapButton, CEdit, CStatic,
// CComboBox; and the owner-draw record (WM_DRAWITEM) that owner-drawn buttons send.
//
// An owner-drawn button (BS_OWNERDRAW) asks its parent to paint it with WM_DRAWITEM; the
// parent's class library reflects the request to the button's own object, whose DrawItem
// paints it (CBitmapButton: the bitmap of the button's state).
#pragma once

#include "plat/ui/controls.h"
#include "plat/ui/cwnd.h"
#include "plat/ui/gdi_classes.h"

#include <string>

// ---- owner draw --------------------------------------------------------------------------

#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
// What changed (itemAction)
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
// State to draw (itemState)
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_NOACCEL 0x0100
#define ODS_NOFOCUSRECT 0x0200

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
using PDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// ---- edit messages beyond the common set ---------------------------------------------

#ifndef EM_LINEINDEX
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_GETLINE 0x00C4
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETPASSWORDCHAR 0x00D2
#endif

// ---- buttons -----------------------------------------------------------------------------

class CButton : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("Button", caption, style, rect, parent, id);
    }
    // BST_CHECKED / BST_UNCHECKED / BST_INDETERMINATE
    int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    // check state plus BST_PUSHED and BST_FOCUS
    UINT GetState() const { return static_cast<UINT>(::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetState(BOOL highlight) {
        ::SendMessageA(m_hWnd, BM_SETSTATE, static_cast<WPARAM>(highlight), 0);
    }
    UINT GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) {
        ::SendMessageA(m_hWnd, BM_SETSTYLE, static_cast<WPARAM>(style),
                       static_cast<LPARAM>(redraw));
    }
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return static_cast<HBITMAP>(reinterpret_cast<HANDLE>(
            ::SendMessageA(m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap))));
    }
    HBITMAP GetBitmap() const {
        return static_cast<HBITMAP>(
            reinterpret_cast<HANDLE>(::SendMessageA(m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0)));
    }
    HICON SetIcon(HICON icon) {
        return static_cast<HICON>(reinterpret_cast<HANDLE>(
            ::SendMessageA(m_hWnd, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon))));
    }
    HICON GetIcon() const {
        return static_cast<HICON>(
            reinterpret_cast<HANDLE>(::SendMessageA(m_hWnd, BM_GETIMAGE, IMAGE_ICON, 0)));
    }

    // Paints an owner-drawn button (BS_OWNERDRAW); called through reflection of WM_DRAWITEM.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// Owner-drawn button showing one of four bitmaps: normal, selected (pressed), focused and
// disabled; the last three fall back to the normal one when not loaded.
class CBitmapButton : public CButton {
public:
    // By resource id or name from the resource module; 0 / nullptr = none. FALSE when the
    // normal bitmap or any other one asked for cannot be loaded.
    BOOL LoadBitmaps(UINT normal, UINT selected = 0, UINT focus = 0, UINT disabled = 0);
    BOOL LoadBitmaps(LPCSTR normal, LPCSTR selected = nullptr, LPCSTR focus = nullptr,
                     LPCSTR disabled = nullptr);
    // Binds the dialog item and loads "<caption>U", "<caption>D", "<caption>F" and
    // "<caption>X" (the last three optional), then sizes the button to its bitmap.
    BOOL AutoLoad(UINT id, CWnd* parent);
    // Resizes the button to the size of the normal bitmap.
    void SizeToContent();
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;
};

// ---- edit --------------------------------------------------------------------------------

class CEdit : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("Edit", nullptr, style, rect, parent, id);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }

    // Limits are in bytes of the ANSI code page; 0 = no limit.
    void LimitText(int maxBytes = 0) { Send(EM_LIMITTEXT, static_cast<WPARAM>(maxBytes)); }
    void SetLimitText(UINT maxBytes) { Send(EM_SETLIMITTEXT, maxBytes); }
    UINT GetLimitText() const { return static_cast<UINT>(Send(EM_GETLIMITTEXT)); }
    // Selection positions are byte offsets of the text (lines joined by "\r\n").
    DWORD GetSel() const { return static_cast<DWORD>(Send(EM_GETSEL)); }
    void GetSel(int& start, int& end) const {
        DWORD a = 0, b = 0;
        Send(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        start = static_cast<int>(a);
        end = static_cast<int>(b);
    }
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        Send(EM_SETSEL, static_cast<WPARAM>(start), end);
        if (!noScroll) Send(EM_SCROLLCARET);
    }
    void SetSel(DWORD selection, BOOL noScroll = FALSE) {
        SetSel(static_cast<short>(LOWORD(selection)), static_cast<short>(HIWORD(selection)),
               noScroll);
    }
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) {
        Send(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
    }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(Send(EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
    }
    int GetLineCount() const { return static_cast<int>(Send(EM_GETLINECOUNT)); }
    // Byte offset of the first character of a line (-1: the caret's line).
    int LineIndex(int line = -1) const {
        return static_cast<int>(Send(EM_LINEINDEX, static_cast<WPARAM>(line)));
    }
    int LineFromChar(int index = -1) const {
        return static_cast<int>(Send(EM_LINEFROMCHAR, static_cast<WPARAM>(index)));
    }
    // Length in bytes of the line holding the byte offset (-1: the caret's line).
    int LineLength(int index = -1) const {
        return static_cast<int>(Send(EM_LINELENGTH, static_cast<WPARAM>(index)));
    }
    // Copies a line without its end and without a terminating zero; returns the bytes copied.
    int GetLine(int line, LPSTR buffer, int maxBytes) const;
    int GetLine(int line, LPSTR buffer) const; // the buffer's first WORD holds its size
    BOOL GetModify() const { return static_cast<BOOL>(Send(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { Send(EM_SETMODIFY, static_cast<WPARAM>(modified)); }
    void SetPasswordChar(char ch) { Send(EM_SETPASSWORDCHAR, static_cast<BYTE>(ch)); }
    char GetPasswordChar() const { return static_cast<char>(Send(EM_GETPASSWORDCHAR)); }
    BOOL CanUndo() const { return static_cast<BOOL>(Send(EM_CANUNDO)); }
    BOOL Undo() { return static_cast<BOOL>(Send(EM_UNDO)); }
    void EmptyUndoBuffer() { Send(EM_EMPTYUNDOBUFFER); }
    void Clear() { Send(WM_CLEAR); }
    void Copy() { Send(WM_COPY); }
    void Cut() { Send(WM_CUT); }
    void Paste() { Send(WM_PASTE); }
};

// ---- static ------------------------------------------------------------------------------

class CStatic : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xffff) {
        return CWnd::Create("Static", text, style, rect, parent, id);
    }
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return static_cast<HBITMAP>(reinterpret_cast<HANDLE>(
            ::SendMessageA(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap))));
    }
    HBITMAP GetBitmap() const {
        return static_cast<HBITMAP>(
            reinterpret_cast<HANDLE>(::SendMessageA(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0)));
    }
    HICON SetIcon(HICON icon) {
        return static_cast<HICON>(reinterpret_cast<HANDLE>(
            ::SendMessageA(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0)));
    }
    HICON GetIcon() const {
        return static_cast<HICON>(
            reinterpret_cast<HANDLE>(::SendMessageA(m_hWnd, STM_GETICON, 0, 0)));
    }
};

// ---- combo box ---------------------------------------------------------------------------

class CComboBox : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("ComboBox", nullptr, style, rect, parent, id);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }

    // Index of the new item (sorted combos place it by its text), or CB_ERR.
    int AddString(LPCSTR text) {
        return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int InsertString(int index, LPCSTR text) {
        return static_cast<int>(
            Send(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    // Items left, or CB_ERR.
    int DeleteString(UINT index) { return static_cast<int>(Send(CB_DELETESTRING, index)); }
    void ResetContent() { Send(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL)); }
    // -1 clears the selection (and returns CB_ERR).
    int SetCurSel(int index) {
        return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    int GetLBText(int index, LPSTR buffer) const {
        return static_cast<int>(
            Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
    }
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const {
        return static_cast<int>(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    }
    // Search from the item after startAfter (-1: from the top), wrapping; no case.
    int FindString(int startAfter, LPCSTR prefix) const {
        return static_cast<int>(
            Send(CB_FINDSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(prefix)));
    }
    int FindStringExact(int startAfter, LPCSTR text) const {
        return static_cast<int>(Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter),
                                     reinterpret_cast<LPARAM>(text)));
    }
    int SelectString(int startAfter, LPCSTR prefix) {
        return static_cast<int>(Send(CB_SELECTSTRING, static_cast<WPARAM>(startAfter),
                                     reinterpret_cast<LPARAM>(prefix)));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return static_cast<int>(
            Send(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(Send(CB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemDataPtr(int index, void* p) {
        return SetItemData(index, reinterpret_cast<DWORD_PTR>(p));
    }
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    // Limit of the edit field in bytes (0 = none).
    BOOL LimitText(int maxBytes) {
        return static_cast<BOOL>(Send(CB_LIMITTEXT, static_cast<WPARAM>(maxBytes)));
    }
    BOOL GetDroppedState() const { return static_cast<BOOL>(Send(CB_GETDROPPEDSTATE)); }
    void ShowDropDown(BOOL show = TRUE) { Send(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
    DWORD GetEditSel() const { return static_cast<DWORD>(Send(CB_GETEDITSEL)); }
    BOOL SetEditSel(int start, int end) {
        return static_cast<BOOL>(Send(CB_SETEDITSEL, 0, MAKELPARAM(start, end)));
    }
};
