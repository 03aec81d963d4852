// Class-library wrappers of the common controls: CListCtrl, CHeaderCtrl, CTabCtrl.
#pragma once

#include "plat/classlib.h"
#include "plat/ui/cwnd.h"
#include "plat/ui/listview_tab.h"

#include <cstdint>
#include <string>
#include <vector>

// Turns method calls on header, list view and tab controls into messages sent to m_hWnd. Arguments
// travel in wParam, lParam or a zeroed structure on the stack, and the LRESULT is cast back to the
// method's type. The rows, columns and tabs live in the control, so the window must exist before
// the other calls can do anything. In the item structures, mask names the fields that count.
// SendMessage returns only after the control has handled the message, so the stack structures need
// to last no longer than the call.
class CHeaderCtrl : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_HEADERA, nullptr, style, rect, parent, id);
    }
    int GetItemCount() const {
        return static_cast<int>(::SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
    }
    BOOL GetItem(int index, HDITEMA* item) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_GETITEMA, static_cast<WPARAM>(index),
                                                reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, HDITEMA* item) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_SETITEMA, static_cast<WPARAM>(index),
                                                reinterpret_cast<LPARAM>(item)));
    }
};

// Rows are addressed by zero-based index, which shifts when rows are inserted, deleted or sorted.
// Item data moves with its row, so use that to recognise a row later. Subitem 0 is the row's first
// cell.
class CListCtrl : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }

    // Columns
    int InsertColumn(int col, const LVCOLUMNA* column) {
        return static_cast<int>(
            Send(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(column)));
    }
    // A negative width or subItem leaves its mask bit out, so the control uses its own default,
    // while 0 is a real value and is sent. InsertColumn(1, "Size", LVCFMT_RIGHT, 80) sends format,
    // width and text with mask 0x0007.
    int InsertColumn(int col, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1) {
        LVCOLUMNA c{};
        c.mask = LVCF_TEXT | LVCF_FMT;
        c.pszText = const_cast<LPSTR>(heading);
        c.fmt = format;
        if (width >= 0) {
            c.mask |= LVCF_WIDTH;
            c.cx = width;
        }
        if (subItem >= 0) {
            c.mask |= LVCF_SUBITEM;
            c.iSubItem = subItem;
        }
        return InsertColumn(col, &c);
    }
    BOOL DeleteColumn(int col) {
        return static_cast<BOOL>(Send(LVM_DELETECOLUMN, static_cast<WPARAM>(col)));
    }
    int GetColumnWidth(int col) const {
        return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col)));
    }
    // Only the low 16 bits of cx travel, so LVSCW_AUTOSIZE (-1) goes out as 0xFFFF.
    BOOL SetColumnWidth(int col, int cx) {
        return static_cast<BOOL>(
            Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(cx, 0)));
    }
    // The header's own object when one is attached to it (a subclass), else a plain one.
    CHeaderCtrl* GetHeaderCtrl() const {
        auto h = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
        if (!h) return nullptr;
        if (auto* own = dynamic_cast<CHeaderCtrl*>(CWnd::FromHandlePermanent(h))) return own;
        m_header.m_hWnd = h; // not attached: the object only carries the handle
        return &m_header;
    }
    // m_header only borrows the header's handle. Clearing it here, before the member's own
    // destructor runs, keeps that destructor from acting on a window it does not own.
    ~CListCtrl() override { m_header.m_hWnd = nullptr; }

    // Items
    int GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
    int InsertItem(const LVITEMA* item) {
        return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    int InsertItem(int index, LPCSTR text) {
        return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0);
    }
    int InsertItem(int index, LPCSTR text, int image) {
        return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
    }
    // Fields outside mask are ignored, which is why the shorter forms can pass zeros. The result
    // is the row's real index, or -1 on failure; in a sorted list it may differ from index, so use
    // the result for later SetItemText calls.
    int InsertItem(UINT mask, int index, LPCSTR text, UINT state, UINT stateMask, int image,
                   LPARAM param) {
        LVITEMA it{};
        it.mask = mask;
        it.iItem = index;
        it.pszText = const_cast<LPSTR>(text);
        it.state = state;
        it.stateMask = stateMask;
        it.iImage = image;
        it.lParam = param;
        return InsertItem(&it);
    }
    BOOL SetItem(const LVITEMA* item) {
        return static_cast<BOOL>(Send(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, int subItem, UINT mask, LPCSTR text, int image, UINT state,
                 UINT stateMask, LPARAM param) {
        LVITEMA it{};
        it.mask = mask;
        it.iItem = index;
        it.iSubItem = subItem;
        it.pszText = const_cast<LPSTR>(text);
        it.iImage = image;
        it.state = state;
        it.stateMask = stateMask;
        it.lParam = param;
        return SetItem(&it);
    }
    BOOL GetItem(LVITEMA* item) const {
        return static_cast<BOOL>(Send(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int index, int subItem, LPCSTR text) {
        LVITEMA it{};
        it.iSubItem = subItem;
        it.pszText = const_cast<LPSTR>(text);
        return static_cast<BOOL>(
            Send(LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it)));
    }
    // max counts the terminating zero and the result does not, so text cut to fit returns max - 1.
    // The overload below relies on this.
    int GetItemText(int index, int subItem, LPSTR buf, int max) const {
        LVITEMA it{};
        it.iSubItem = subItem;
        it.pszText = buf;
        it.cchTextMax = max;
        return static_cast<int>(
            Send(LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it)));
    }
    CString GetItemText(int index, int subItem) const {
        // Grow the buffer until the text fits.
        for (int size = 256;; size *= 4) {
            std::vector<char> buf(static_cast<size_t>(size));
            int n = GetItemText(index, subItem, buf.data(), size);
            // A count of size - 1 may mean cut text, so 255 characters in a buffer of 256 lead to
            // another try with 1024. At 1 << 24, reached after eight steps, the text is returned
            // as it stands, which ends the loop and keeps size from overflowing.
            if (n < size - 1 || size >= (1 << 24))
                return CString(std::string(buf.data(), static_cast<size_t>(n)).c_str());
        }
    }
    // Only LVIF_PARAM is set, so the null text and zero image and state passed along leave those
    // parts of the row as they are.
    BOOL SetItemData(int index, DWORD_PTR data) {
        return SetItem(index, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
    }
    DWORD_PTR GetItemData(int index) const {
        LVITEMA it{};
        it.mask = LVIF_PARAM;
        it.iItem = index;
        return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
    }
    BOOL DeleteItem(int index) {
        return static_cast<BOOL>(Send(LVM_DELETEITEM, static_cast<WPARAM>(index)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(Send(LVM_DELETEALLITEMS)); }

    // State and selection
    BOOL SetItemState(int index, UINT state, UINT mask) {
        LVITEMA it{};
        it.state = state;
        // Only the bits in mask change: state 0 with mask LVIS_SELECTED deselects the row and
        // leaves its focus alone.
        it.stateMask = mask;
        return static_cast<BOOL>(
            Send(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it)));
    }
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(
            Send(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
    }
    // Check box of a row: state image 2 is checked, 1 unchecked.
    BOOL GetCheck(int index) const {
        // The state image index sits in bits 12 to 15: 0x2000 gives 2, less 1 is 1, so checked;
        // 0x1000 gives 0. A row with no state image gives 0 - 1, which wraps around in UINT and
        // also counts as unchecked.
        return ((GetItemState(index, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    }
    BOOL SetCheck(int index, BOOL check = TRUE) {
        return SetItemState(index, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
    }
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(
            Send(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(Send(LVM_GETSELECTEDCOUNT)); }
    // A position is the selected item's index plus one.
    POSITION GetFirstSelectedItemPosition() const {
        int i = GetNextItem(-1, LVNI_SELECTED);
        return i < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<std::intptr_t>(i) + 1);
    }
    // Looks up the following selected row before returning the current one. With rows 2 and 5
    // selected, pos 3 returns 2 and becomes 6; the next call returns 5 and sets pos to null, which
    // ends the loop. pos is only an index, so after deleting row 2 in the loop it would point one
    // row too far; collect the indexes first.
    int GetNextSelectedItem(POSITION& pos) const {
        int i = static_cast<int>(reinterpret_cast<std::intptr_t>(pos)) - 1;
        int next = GetNextItem(i, LVNI_SELECTED);
        pos = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<std::intptr_t>(next) + 1);
        return i;
    }
    // The row under a client point, or -1.
    int HitTest(POINT pt, UINT* flags = nullptr) const {
        LVHITTESTINFO hi{};
        hi.pt = pt;
        int i = static_cast<int>(Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hi)));
        if (flags) *flags = hi.flags;
        return i;
    }
    int HitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // compare receives the item data of two rows and then data, not row indexes, so the rows need
    // telling SetItemData values first. A negative result puts the first of the two ahead.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
        return static_cast<BOOL>(
            Send(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
    }
    // Rectangle of a part of a row (LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL) in client points.
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const {
        if (!rect) return FALSE;
        // The message reads the wanted part from left on the way in and overwrites it with the
        // result.
        rect->left = static_cast<LONG>(code);
        return static_cast<BOOL>(
            Send(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // The first row shown at the top, and how many rows fit the view fully.
    int GetTopIndex() const { return static_cast<int>(Send(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(Send(LVM_GETCOUNTPERPAGE)); }
    // A new image list (the caller deletes it) holding the picture of row index; *origin
    // takes the picture's upper-left corner in client points. NULL for no such row.
    CImageList* CreateDragImage(int index, LPPOINT origin) {
        auto h = reinterpret_cast<HIMAGELIST>(Send(LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(index),
                                                   reinterpret_cast<LPARAM>(origin)));
        if (!h) return nullptr;
        auto* list = new CImageList;
        // The new object takes over the handle, so deleting it also destroys the image list.
        list->m_hImageList = h;
        return list;
    }
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(Send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
    }

    // Looks
    HIMAGELIST SetImageList(CImageList* list, int which) {
        return reinterpret_cast<HIMAGELIST>(
            Send(LVM_SETIMAGELIST, static_cast<WPARAM>(which),
                 reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
    }
    // With wParam 0 there is no mask, and style replaces the whole set. To add grid lines, pass
    // GetExtendedStyle() | LVS_EX_GRIDLINES.
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(
            Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    DWORD GetExtendedStyle() const {
        return static_cast<DWORD>(Send(LVM_GETEXTENDEDLISTVIEWSTYLE));
    }

private:
    // Mutable because the const GetHeaderCtrl fills in its handle. A pointer to it must not be
    // deleted and is good only while the list object lives.
    mutable CHeaderCtrl m_header;
};

// The control shows the tabs only; its user places the pages, with AdjustRect giving their area,
// and shows the one that belongs to the selected tab.
class CTabCtrl : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_TABCONTROLA, nullptr, style, rect, parent, id);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }
    LONG InsertItem(int index, const TCITEMA* item) {
        return static_cast<LONG>(
            Send(TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    LONG InsertItem(int index, LPCSTR text) {
        TCITEMA it{};
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<LPSTR>(text);
        return InsertItem(index, &it);
    }
    LONG InsertItem(int index, LPCSTR text, int image) {
        TCITEMA it{};
        it.mask = TCIF_TEXT | TCIF_IMAGE;
        it.pszText = const_cast<LPSTR>(text);
        it.iImage = image;
        return InsertItem(index, &it);
    }
    BOOL GetItem(int index, TCITEMA* item) const {
        return static_cast<BOOL>(
            Send(TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, TCITEMA* item) {
        return static_cast<BOOL>(
            Send(TCM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteItem(int index) {
        return static_cast<BOOL>(Send(TCM_DELETEITEM, static_cast<WPARAM>(index)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(Send(TCM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(Send(TCM_GETITEMCOUNT)); }
    int GetCurFocus() const { return static_cast<int>(Send(TCM_GETCURFOCUS)); }
    int GetCurSel() const { return static_cast<int>(Send(TCM_GETCURSEL)); }
    // Returns the tab selected before, or -1. A change made by this message sends no
    // TCN_SELCHANGE, so the caller has to switch the page itself.
    int SetCurSel(int index) {
        return static_cast<int>(Send(TCM_SETCURSEL, static_cast<WPARAM>(index)));
    }
    BOOL GetItemRect(int index, RECT* rect) const {
        return static_cast<BOOL>(
            Send(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // Changes rect in place. With larger FALSE, a window rectangle of the control becomes the area
    // left for a page; with TRUE, a wanted page area becomes the window rectangle it needs.
    void AdjustRect(BOOL larger, RECT* rect) {
        Send(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
    }
    HIMAGELIST SetImageList(CImageList* list) {
        return reinterpret_cast<HIMAGELIST>(Send(
            TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
    }
};

#include "plat/ui/tree_progress_classes.h"
