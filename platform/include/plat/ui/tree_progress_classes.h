// Class-library wrappers of the tree view, progress bar, tooltip and date-time picker.
#pragma once

#include "plat/classlib.h"
#include "plat/ui/cwnd.h"
#include "plat/ui/imagelist.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"

#include <string>
#include <vector>

// Wraps the tree view, progress bar, tooltip and date-time picker windows in typed calls that
// become window messages. The classes add no data of their own, so all state lives in the control
// behind m_hWnd, and a window must exist before Send can reach it. Convenience overloads fill a
// zeroed record and funnel into the one overload that sends it, with mask bits telling the control
// which fields count. Tooltip calls find a tool by the record that Info builds, so a tool must be
// addressed by the same window and id it was added with. The dialog exchange function at the end
// works on a picker's handle directly.
class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
    }
    // SendMessageA returns only after the control has handled the message, which is why the
    // callers can pass pointers to records and buffers on their own stack.
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }

    // Items
    HTREEITEM InsertItem(LPTVINSERTSTRUCTA insert) {
        return reinterpret_cast<HTREEITEM>(
            Send(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // All fields are copied into the record, but the control reads only those whose TVIF_ bit is
    // in mask. A value passed without its bit is ignored, so callers hand over zeros for what they
    // leave out.
    HTREEITEM InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state,
                         UINT stateMask, LPARAM param, HTREEITEM parent, HTREEITEM after) {
        // The empty braces zero the whole record, including the union's longer itemex form, so no
        // field carries stray stack data.
        TVINSERTSTRUCTA tvis{};
        tvis.hParent = parent;
        tvis.hInsertAfter = after;
        tvis.item.mask = mask;
        // The record uses one pointer for both setting and fetching text, hence its non-const
        // type. Insertion only reads through it.
        tvis.item.pszText = const_cast<LPSTR>(text);
        tvis.item.iImage = image;
        tvis.item.iSelectedImage = selectedImage;
        tvis.item.state = state;
        tvis.item.stateMask = stateMask;
        tvis.item.lParam = param;
        return InsertItem(&tvis);
    }
    HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
        return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
    }
    // Passing two ints selects this overload, and it sets both image bits. An item inserted by the
    // text-only overload leaves those bits out, so its image fields are not set from the zeros
    // passed there.
    HTREEITEM InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST) {
        return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage,
                          0, 0, 0, parent, after);
    }
    BOOL DeleteItem(HTREEITEM item) {
        return static_cast<BOOL>(Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
    // TVI_ROOT stands for the invisible parent of the top-level items, so deleting it empties the
    // whole tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(Send(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    UINT GetCount() const { return static_cast<UINT>(Send(TVM_GETCOUNT)); }
    UINT GetVisibleCount() const { return static_cast<UINT>(Send(TVM_GETVISIBLECOUNT)); }

    // Navigation
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
        // The code decides what item means. For the root, first visible, last visible, caret and
        // drop-target codes there is no starting item, and the helpers below pass null. A null
        // result means there is no such item, which is how a walk over siblings ends.
        return reinterpret_cast<HTREEITEM>(
            Send(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const {
        return GetNextItem(item, TVGN_NEXTVISIBLE);
    }
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const {
        return GetNextItem(item, TVGN_PREVIOUSVISIBLE);
    }
    HTREEITEM GetLastVisibleItem() const { return GetNextItem(nullptr, TVGN_LASTVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    // Answers from the cChildren field of the item, not by looking for a child. It gives FALSE
    // when the item cannot be read, so FALSE alone does not prove that the item exists.
    BOOL ItemHasChildren(HTREEITEM item) const {
        TVITEMA it{};
        it.mask = TVIF_HANDLE | TVIF_CHILDREN;
        it.hItem = item;
        return GetItem(&it) && it.cChildren != 0;
    }

    // Caret and selection
    BOOL Select(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(Send(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }

    // Item records
    BOOL GetItem(TVITEMA* item) const {
        return static_cast<BOOL>(Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(TVITEMA* item) {
        return static_cast<BOOL>(Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state,
                 UINT stateMask, LPARAM param) {
        TVITEMA it{};
        // TVIF_HANDLE is added here, so callers name only the fields they want changed.
        it.mask = mask | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = const_cast<LPSTR>(text);
        it.iImage = image;
        it.iSelectedImage = selectedImage;
        it.state = state;
        it.stateMask = stateMask;
        it.lParam = param;
        return SetItem(&it);
    }
    CString GetItemText(HTREEITEM item) const {
        // Grow the buffer until the text fits.
        for (int size = 256;; size *= 4) {
            std::vector<char> buf(static_cast<size_t>(size));
            TVITEMA it{};
            it.mask = TVIF_HANDLE | TVIF_TEXT;
            it.hItem = item;
            it.pszText = buf.data();
            it.cchTextMax = size;
            // An item that cannot be read gives an empty string, the same result as an item with
            // empty text.
            if (!GetItem(&it)) return CString();
            std::string s(buf.data());
            // Text that fills the buffer may have been cut, so it is fetched again with more room.
            // At size 256, 254 characters are accepted, while 255 could be a cut longer text and
            // lead to a try with 1024. At the top size the text is returned whether or not it was
            // cut, which ends the loop.
            if (static_cast<int>(s.size()) < size - 1 || size >= (1 << 24))
                return CString(s.c_str());
        }
    }
    BOOL SetItemText(HTREEITEM item, LPCSTR text) {
        return SetItem(item, TVIF_TEXT, text, 0, 0, 0, 0, 0);
    }
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
        TVITEMA it{};
        it.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        it.hItem = item;
        BOOL ok = GetItem(&it);
        // Both outputs are assigned even when the read failed, so the return value must be checked
        // before they are used.
        image = it.iImage;
        selectedImage = it.iSelectedImage;
        return ok;
    }
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage) {
        return SetItem(item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, image, selectedImage, 0, 0,
                       0);
    }
    // Only the state bits named in mask are of interest. The item travels in wParam and the mask
    // in lParam, with no record needed.
    UINT GetItemState(HTREEITEM item, UINT mask) const {
        return static_cast<UINT>(
            Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
    }
    // Only the bits set in mask change. A bit that is in mask but not in state is cleared, so
    // passing state 0 with mask TVIS_BOLD turns bold off.
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask) {
        return SetItem(item, TVIF_STATE, nullptr, 0, 0, state, mask, 0);
    }
    DWORD_PTR GetItemData(HTREEITEM item) const {
        TVITEMA it{};
        it.mask = TVIF_HANDLE | TVIF_PARAM;
        it.hItem = item;
        // A failed read gives 0, which cannot be told from a stored 0.
        return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
    }
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data) {
        return SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
    }
    // Check boxes (TVS_CHECKBOXES): state image 1 is clear, 2 is checked.
    BOOL GetCheck(HTREEITEM item) const {
        return (GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    BOOL SetCheck(HTREEITEM item, BOOL check = TRUE) {
        // The index is moved to bits 12 to 15, so checked is 0x2000 and clear is 0x1000. GetCheck
        // shifts back, and 0x2000 >> 12 gives 2. Index 0 would mean no box at all, which is why
        // clear is 1 and not 0.
        return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK);
    }

    // Geometry
    HTREEITEM HitTest(POINT pt, UINT* flags = nullptr) const {
        // The point goes in through hi, in client coordinates, and the control writes the flags
        // back into the same record.
        TVHITTESTINFO hi{};
        hi.pt = pt;
        HTREEITEM h = HitTest(&hi);
        if (flags) *flags = hi.flags;
        return h;
    }
    HTREEITEM HitTest(TVHITTESTINFO* info) const {
        return reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // The message takes its item through the rectangle's own memory: the handle is written over
    // the first bytes of rect, and the control replaces it with the coordinates. When the call
    // returns FALSE, rect may still hold the handle's bytes and must not be used as a rectangle.
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
        if (!rect) return FALSE;
        *reinterpret_cast<HTREEITEM*>(rect) = item;
        return static_cast<BOOL>(
            Send(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(rect)));
    }
    BOOL EnsureVisible(HTREEITEM item) {
        return static_cast<BOOL>(Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
    }
    UINT GetIndent() const { return static_cast<UINT>(Send(TVM_GETINDENT)); }
    void SetIndent(UINT indent) { Send(TVM_SETINDENT, indent); }
    SHORT GetItemHeight() const { return static_cast<SHORT>(Send(TVM_GETITEMHEIGHT)); }
    SHORT SetItemHeight(SHORT height) {
        // The height goes through WORD so that only 16 bits are sent. A direct conversion of a
        // negative SHORT would extend its sign over the whole wParam.
        return static_cast<SHORT>(
            Send(TVM_SETITEMHEIGHT, static_cast<WPARAM>(static_cast<WORD>(height))));
    }
    // Scroll positions: vertical in items, horizontal in pixels.
    int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }

    // Looks
    HIMAGELIST SetImageList(CImageList* list, int which) {
        // The result is the list that was set before. A null list sends a null handle, which
        // removes the current one.
        return reinterpret_cast<HIMAGELIST>(
            Send(TVM_SETIMAGELIST, static_cast<WPARAM>(which),
                 reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
    }
    HIMAGELIST GetImageList(int which) const {
        return reinterpret_cast<HIMAGELIST>(Send(TVM_GETIMAGELIST, static_cast<WPARAM>(which)));
    }
};

class CProgressCtrl : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }
    // Both limits are packed into one lParam of 16 bits each, so they must fit a short. A range
    // such as 0 to 100000 needs SetRange32.
    void SetRange(short lower, short upper) { Send(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) {
        Send(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
    }
    void GetRange(int& lower, int& upper) const {
        // Zeroed first, so both limits read 0 if the control fills nothing in.
        PBRANGE r{};
        Send(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    int GetPos() const { return static_cast<int>(Send(PBM_GETPOS)); }
    // Returns the position before the change, as do OffsetPos and StepIt.
    int SetPos(int pos) { return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    // A negative delta moves the bar back. The conversion to WPARAM keeps its low 32 bits, so the
    // sign survives.
    int OffsetPos(int delta) {
        return static_cast<int>(Send(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
    }
    // Sets the amount that each later StepIt adds and returns the former amount.
    int SetStep(int step) { return static_cast<int>(Send(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int StepIt() { return static_cast<int>(Send(PBM_STEPIT)); }
    COLORREF SetBarColor(COLORREF color) {
        return static_cast<COLORREF>(Send(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(color)));
    }
};

class CToolTipCtrl : public CWnd {
public:
    // A top-most popup owned by the parent's window.
    using CWnd::Create; // the generic form stays callable
    // The parent is passed as a handle and no child id is given, because a popup has an owner
    // instead of a place among a parent's children. A null parent gives a tooltip without an
    // owner.
    BOOL Create(CWnd* parent, DWORD style = 0) {
        return CWnd::CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }
    void Activate(BOOL activate) { Send(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }
    // A tool without an id is the window itself; with one, a rectangle of the window.
    BOOL AddTool(CWnd* wnd, LPCSTR text = LPSTR_TEXTCALLBACKA, LPCRECT rect = nullptr,
                 UINT_PTR toolId = 0) {
        if (!wnd) return FALSE;
        TOOLINFOA ti = Info(wnd, toolId);
        // With TTF_SUBCLASS the tooltip watches the window's mouse messages itself, so tools added
        // this way need no RelayEvent calls.
        ti.uFlags |= TTF_SUBCLASS;
        // The rectangle matters only for a tool with an id. A tool that is a whole window uses the
        // window's own area.
        if (rect) ti.rect = *rect;
        // The default text is the callback marker and not a real string. With it the control asks
        // for the text by notification each time it is needed.
        ti.lpszText = const_cast<LPSTR>(text);
        return static_cast<BOOL>(Send(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR toolId = 0) {
        if (!wnd) return FALSE;
        TOOLINFOA ti = Info(wnd, toolId);
        ti.uFlags |= TTF_SUBCLASS;
        if (rect) ti.rect = *rect;
        // The text is a string resource: lpszText carries the id in place of an address, and hinst
        // names the module to load it from. Both must be set together.
        ti.hinst = AfxGetResourceHandle();
        ti.lpszText = MAKEINTRESOURCEA(textId);
        return static_cast<BOOL>(Send(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    // Sends the caller's record unchanged, so cbSize, the flags and the tool's identity must
    // already be filled in. TTF_SUBCLASS is not added here.
    BOOL AddTool(TOOLINFOA* ti) {
        return static_cast<BOOL>(Send(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(ti)));
    }
    void DelTool(CWnd* wnd, UINT_PTR toolId = 0) {
        if (!wnd) return;
        TOOLINFOA ti = Info(wnd, toolId);
        Send(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // Feeds mouse messages by hand to a tooltip whose tools lack TTF_SUBCLASS.
    void RelayEvent(LPMSG msg) { Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // The text comes before the window here, the reverse of AddTool.
    void UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR toolId = 0) {
        if (!wnd) return;
        TOOLINFOA ti = Info(wnd, toolId);
        ti.lpszText = const_cast<LPSTR>(text);
        Send(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    }
    void UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId = 0) {
        if (!wnd) return;
        TOOLINFOA ti = Info(wnd, toolId);
        ti.hinst = AfxGetResourceHandle();
        ti.lpszText = MAKEINTRESOURCEA(textId);
        Send(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    }
    void GetText(CString& text, CWnd* wnd, UINT_PTR toolId = 0) const {
        // The zeroed buffer makes the result an empty string when wnd is null or no text is found.
        // Its size goes along in wParam, so text is limited to 1023 characters and the ending
        // null.
        char buf[1024] = {};
        if (wnd) {
            TOOLINFOA ti = Info(wnd, toolId);
            ti.lpszText = buf;
            Send(TTM_GETTEXTA, sizeof buf, reinterpret_cast<LPARAM>(&ti));
        }
        text = buf;
    }
    BOOL GetToolInfo(TOOLINFOA& ti, CWnd* wnd, UINT_PTR toolId = 0) const {
        if (!wnd) return FALSE;
        // Whatever the caller had in ti is overwritten. lpszText is null at this point, so no
        // buffer is offered for the text; GetText fetches that.
        ti = Info(wnd, toolId);
        return static_cast<BOOL>(Send(TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    void SetToolInfo(TOOLINFOA* ti) { Send(TTM_SETTOOLINFOA, 0, reinterpret_cast<LPARAM>(ti)); }
    // Moves the area of a tool added with an id, for example after the layout changed. The
    // rectangle is in the client coordinates of wnd.
    void SetToolRect(CWnd* wnd, UINT_PTR toolId, LPCRECT rect) {
        if (!wnd || !rect) return;
        TOOLINFOA ti = Info(wnd, toolId);
        ti.rect = *rect;
        Send(TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&ti));
    }
    int GetToolCount() const { return static_cast<int>(Send(TTM_GETTOOLCOUNT)); }
    int SetMaxTipWidth(int width) {
        return static_cast<int>(Send(TTM_SETMAXTIPWIDTH, 0, static_cast<LPARAM>(width)));
    }
    int GetMaxTipWidth() const { return static_cast<int>(Send(TTM_GETMAXTIPWIDTH)); }
    // Sets one base value from which the control derives the initial, reshow and autopop times.
    void SetDelayTime(UINT delay) {
        Send(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay));
    }
    void SetDelayTime(DWORD which, int delay) {
        // Only the low 16 bits of delay are sent, so 5000 arrives whole but 70000 would arrive as
        // 4464.
        Send(TTM_SETDELAYTIME, which, MAKELPARAM(delay, 0));
    }
    int GetDelayTime(DWORD which) const { return static_cast<int>(Send(TTM_GETDELAYTIME, which)); }
    void Pop() { Send(TTM_POP); }

private:
    // Builds the key that identifies a tool. Without an id the key is the window's handle under
    // its parent; with one it is the id under the window itself. Id 0 therefore cannot name a
    // rectangle tool. wnd is dereferenced, so each caller checks it for null first.
    static TOOLINFOA Info(CWnd* wnd, UINT_PTR toolId) {
        TOOLINFOA ti{};
        ti.cbSize = sizeof ti;
        if (toolId == 0) {
            ti.hwnd = ::GetParent(wnd->m_hWnd);
            ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
            ti.uFlags = TTF_IDISHWND;
        } else {
            ti.hwnd = wnd->m_hWnd;
            ti.uId = toolId;
        }
        return ti;
    }
};

class CDateTimeCtrl : public CWnd {
public:
    using CWnd::Create; // the generic form stays callable
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(DATETIMEPICK_CLASSA, nullptr, style, rect, parent, id);
    }
    LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageA(m_hWnd, m, w, l);
    }
    // Returns GDT_VALID when a date was written, GDT_NONE when the picker holds none, and
    // GDT_ERROR on failure, which shows up as 0xFFFFFFFF in a DWORD.
    DWORD GetTime(LPSYSTEMTIME time) const {
        return static_cast<DWORD>(Send(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
    }
    DWORD GetTime(CTime& time) const {
        SYSTEMTIME st{};
        auto r = GetTime(&st);
        // Without a valid date, time keeps its old value, so callers must look at the result.
        if (r == GDT_VALID) time = CTime(st);
        return r;
    }
    // A null time sends GDT_NONE, which asks the picker to show no date.
    BOOL SetTime(const SYSTEMTIME* time) {
        return static_cast<BOOL>(
            Send(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time)));
    }
    BOOL SetTime(const CTime& time) {
        SYSTEMTIME st{};
        // A time that cannot be converted returns FALSE and sends nothing, so the picker keeps its
        // date.
        return time.GetAsSystemTime(st) && SetTime(&st);
    }
    BOOL SetTime(const CTime* time) {
        // The cast picks the SYSTEMTIME overload. A bare nullptr would fit both pointer overloads
        // and not compile.
        return time ? SetTime(*time) : SetTime(static_cast<const SYSTEMTIME*>(nullptr));
    }
    // A null format brings back the picker's default display.
    BOOL SetFormat(LPCSTR format) {
        return static_cast<BOOL>(Send(DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(format)));
    }
};

// Data exchange with a date-time picker of a dialog.
inline void DDX_DateTimeCtrl(CDataExchange* dx, int id, CTime& value) {
    HWND h = dx->PrepareCtrl(id);
    SYSTEMTIME st{};
    // Saving leaves value alone unless the picker holds a valid date. Loading leaves the picker
    // alone when value has no system-time form.
    if (dx->m_bSaveAndValidate) {
        if (::SendMessageA(h, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == GDT_VALID)
            value = CTime(st);
    } else if (value.GetAsSystemTime(st)) {
        ::SendMessageA(h, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    }
}
