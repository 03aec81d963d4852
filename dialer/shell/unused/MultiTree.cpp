// The multi-selection tree: selection engine, mouse and keyboard, context menu, builders.
#include "shell/unused/MultiTree.h"

#include "engine/GlobalConfig.h"
#include "shell/unused/TreeLinks.h"

#include "res/resource.h"

#include <cstdlib>
#include <ctime>

// Both lists work during a tree build. The first gathers the position of each group node inserted
// so far, so that contacts can later be hung under their groups by number. The second is a queue
// of groups whose own sub-groups are still to be looked up; it is emptied after each top-level
// group. The tree handles in them belong to the nodes of the running build, so BuildBuddyTree
// empties the first list when it ends.
CList<TreePos, TreePos&> g_TreePosList;
CList<TreePos, TreePos&> g_TreePosList2;

namespace {

constexpr UINT kSel = TVIS_SELECTED;
constexpr UINT kFocus = TVIS_FOCUSED;
constexpr UINT kMods = MK_CONTROL | MK_SHIFT;
constexpr UINT_PTR kBandTimer = 1;
// While the mouse rests outside the client area no move messages arrive; this tick keeps the
// rubber band scrolling there, by about 13 lines a second.
constexpr UINT kBandTimerMs = 75;

// Menu of the context menu and its commands.
constexpr UINT kTreeMenu = 211;
// These ids tie the menu resource to the message map below, so a change here needs the same change
// in the menu.
constexpr UINT kCmdCompose = 32785;
constexpr UINT kCmdEdit = 32784;
constexpr UINT kCmdMsgBox = 32779;

// Icons of the image list, in image-index order.
constexpr UINT kTreeIcons[] = {281, 280, 274, 275, 276, 277, 278, 279, 282, 284};
// Indexes into kTreeIcons, counted from 0: 8 is icon 282 and 9 is icon 284. Inserting an icon in
// the middle of the array would shift both, as well as the numbers kept in the contact records.
constexpr int kRootImage = 8;
constexpr int kContactImage = 9;

// A field holding a single space counts as empty, so a record with " " as its groups is placed at
// the top level like one with no groups at all.
CString Blank(const CString& s) {
    return s.IsEmpty() || s == " " ? CString() : s;
}

// Without an image text the contact gets the default icon. Otherwise the text is read as an index,
// "3" giving 3; a text that does not begin with a number gives 0.
int ContactImage(const CString& szImage) {
    return szImage.IsEmpty() ? kContactImage : std::atoi(szImage);
}

// The number goes into a fixed buffer: snprintf cuts a longer text and still ends it with a null,
// so the later comparisons with szNo read a proper string.
TreePos MakePos(const CString& szNo, HTREEITEM item) {
    TreePos pos{};
    std::snprintf(pos.szNo, sizeof pos.szNo, "%s", static_cast<LPCSTR>(szNo));
    pos.item = item;
    return pos;
}

// The group numbers of a "n;m;" text, in order.
std::vector<CString> GroupNumbers(const CString& szGroups) {
    // Cuts at each ";" and drops what follows the last one: "3;7;" gives "3" and "7", while "3;7"
    // gives just "3". An empty text gives an empty list.
    std::vector<CString> out;
    CString rest = szGroups;
    for (int cut = rest.Find(';'); cut >= 0; cut = rest.Find(';')) {
        out.push_back(rest.Left(cut));
        rest = rest.Mid(cut + 1);
    }
    return out;
}

} // namespace

IMPLEMENT_DYNAMIC(CMultiTree, CTreeCtrl)

BEGIN_MESSAGE_MAP(CMultiTree, CTreeCtrl)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_KEYDOWN()
ON_NOTIFY_REFLECT(TVN_ITEMEXPANDINGA, OnItemExpanding)
ON_NOTIFY_REFLECT(NM_RCLICK, OnRClick)
ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClk)
ON_COMMAND(kCmdCompose, OnComposeMessage)
ON_COMMAND(kCmdEdit, OnEditItem)
ON_COMMAND(kCmdMsgBox, OnOpenMessageBox)
ON_COMMAND(32772, OnUnusedCommand)
ON_COMMAND(32773, OnUnusedCommand)
ON_COMMAND(32774, OnUnusedCommand)
ON_COMMAND(32775, OnUnusedCommand)
ON_COMMAND(32776, OnUnusedCommand)
ON_COMMAND(32777, OnUnusedCommand)
ON_COMMAND(32788, OnUnusedCommand)
END_MESSAGE_MAP()

CMultiTree::CMultiTree() {
    // Clears the flag that a mouse press, a double click or the context menu of this tree sets to
    // 1.
    g_Config.m_bFromTree = 0;
}

// The compose and message-box windows opened last are not the tree's to close.
CMultiTree::~CMultiTree() {
    m_ImageList.DeleteImageList();
}

// Returns the keys as the MK_ bits that mouse messages carry, so keyboard and mouse code test the
// same masks. GetKeyState has its high bit set while a key is down, which makes the value
// negative.
UINT CMultiTree::KeyModifiers() const {
    UINT mods = 0;
    if (::GetKeyState(VK_CONTROL) < 0) mods |= MK_CONTROL;
    if (::GetKeyState(VK_SHIFT) < 0) mods |= MK_SHIFT;
    return mods;
}

// ---- state ----------------------------------------------------------------------------------

// The control's state without its own focus bit; TVIS_FOCUSED stands for the caret item.
UINT CMultiTree::GetItemStateEx(HTREEITEM hItem, UINT nMask) const {
    UINT state = GetItemState(hItem, nMask & ~kFocus) & ~kFocus;
    // The null test matters when no item has the caret: GetSelectedItem then returns null too, and
    // a null hItem would pass for the caret item.
    if ((nMask & kFocus) && hItem && hItem == GetSelectedItem()) state |= kFocus;
    return state;
}

// A null item counts as not selected, so callers can pass the result of GetSelectedItem unchecked.
// The result is exactly 0 or 1, which SelectAllExcept needs when it compares it with a bool.
BOOL CMultiTree::IsSelected(HTREEITEM hItem) const {
    return hItem && (GetItemState(hItem, kSel) & kSel) != 0;
}

// Goes through SetItemStateEx, so in multi-selection mode the parent is asked first and may
// refuse; the item then keeps its old state and the result is FALSE.
BOOL CMultiTree::SetSelected(HTREEITEM hItem, BOOL bSelect) {
    return SetItemStateEx(hItem, bSelect ? kSel : 0, kSel);
}

// Sends rather than posts, since the header lives on the caller's stack and the answer is needed
// at once. Nonzero refuses a change announced by TVN_SELCHANGING; without a parent the result is
// 0, so the change goes ahead.
LRESULT CMultiTree::SendTreeNotify(NMHDR* pHdr) {
    CWnd* parent = GetParent();
    if (!parent || !parent->GetSafeHwnd()) return 0;
    return parent->SendMessage(WM_NOTIFY, pHdr->idFrom, reinterpret_cast<LPARAM>(pHdr));
}

// Sets the selection bit and the caret; the selection bit changes with a veto-able
// notification to the parent. The caret item keeps its selection bit of its own when the
// caret moves away from it.
BOOL CMultiTree::SetItemStateEx(HTREEITEM hItem, UINT nState, UINT nStateMask) {
    // In single-selection mode the control keeps its own rules, and no notification is sent from
    // here.
    if (!m_bMulti) return SetItemState(hItem, nState, nStateMask);

    // The states are read before any Select call, because moving the caret makes the control clear
    // the selection bit of the old caret item and set that of the new one.
    HTREEITEM hCaret = GetSelectedItem();
    const bool isCaret = hItem == hCaret;
    const bool caretSelected = IsSelected(hCaret);
    const bool wasSelected = IsSelected(hItem);
    UINT state = nState & ~kFocus;
    UINT mask = nStateMask & ~kFocus;

    if ((nStateMask & kFocus) && (nState & kFocus)) {
        if (!isCaret && caretSelected) {
            // Taking the caret away first and then setting the bit again keeps the old caret item
            // selected. Without this, moving the caret would drop it from a multiple selection.
            Select(nullptr, TVGN_CARET);
            SetItemState(hCaret, kSel, kSel);
            UpdateWindow();
        }
        if (!Select(hItem, TVGN_CARET)) return FALSE;
        // Select has normally set the selection bit already, so it is taken out of the work left
        // to do. The exception is an item that was the caret but not selected: Select changes
        // nothing for it, and the bit must still be set below.
        if ((nStateMask & kSel) && (nState & kSel) && !(isCaret && !wasSelected)) {
            mask &= ~kSel;
            state &= ~kSel;
        }
        // The caller asked for the caret alone, but Select also selected the item. Clearing the
        // bit is added to the work below, so with A selected and the caret moved to an unselected
        // B, A stays selected and B has just the caret.
        if (!(nStateMask & kSel) && !wasSelected) {
            mask |= kSel;
            state &= ~kSel;
        }
    } else if ((nStateMask & kFocus) && isCaret) {
        // Removing the caret also clears the item's selection bit. It is set again if the item was
        // selected and the call does not ask for deselection.
        Select(nullptr, TVGN_CARET);
        const bool askSelected = (nStateMask & kSel) && (nState & kSel);
        if ((!(nStateMask & kSel) || askSelected) && wasSelected) SetItemState(hItem, kSel, kSel);
        if (askSelected) {
            mask &= ~kSel;
            state &= ~kSel;
        }
    }

    if (!mask) return TRUE;
    if (mask & kSel) {
        NMTREEVIEWA nm{};
        nm.hdr.hwndFrom = m_hWnd;
        nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        nm.hdr.code = TVN_SELCHANGINGA;
        // An item being selected is reported in itemNew and one being deselected in itemOld; the
        // other half stays zeroed, which tells the parent the direction of the change.
        TVITEMA& item = (state & kSel) ? nm.itemNew : nm.itemOld;
        item.mask = TVIF_HANDLE | TVIF_PARAM;
        item.hItem = hItem;
        item.lParam = static_cast<LPARAM>(GetItemData(hItem));
        // A refusal leaves the selection bit as it is, but a caret move made further up is not
        // undone.
        if (SendTreeNotify(&nm.hdr)) return FALSE;
        SetItemState(hItem, state, mask);
        nm.hdr.code = TVN_SELCHANGEDA;
        SendTreeNotify(&nm.hdr);
        mask &= ~kSel;
        state &= ~kSel;
    }
    if (!mask) return TRUE;
    return SetItemState(hItem, state, mask);
}

// ---- walks ----------------------------------------------------------------------------------

HTREEITEM CMultiTree::GetFirstSelectedItem() const {
    // The walk follows items whose parents are expanded, including those scrolled out of view.
    // Items inside a collapsed branch are not found, which is why OnItemExpanding deselects them
    // on collapse.
    for (HTREEITEM h = GetRootItem(); h; h = GetNextVisibleItem(h))
        if (IsSelected(h)) return h;
    return nullptr;
}

// The search starts after hItem, which need not be selected itself, so a loop may deselect an item
// and still continue from it.
HTREEITEM CMultiTree::GetNextSelectedItem(HTREEITEM hItem) const {
    for (HTREEITEM h = GetNextVisibleItem(hItem); h; h = GetNextVisibleItem(h))
        if (IsSelected(h)) return h;
    return nullptr;
}

UINT CMultiTree::GetSelectedCount() const {
    UINT n = 0;
    for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h))
        ++n;
    return n;
}

// With an item, moves the caret there and leaves the selection alone. With null, takes the caret
// away while its item stays selected; FALSE if there was no caret.
BOOL CMultiTree::FocusItem(HTREEITEM hItem) {
    if (hItem) return SetItemStateEx(hItem, kFocus, kFocus);
    HTREEITEM hCaret = GetSelectedItem();
    if (!hCaret) return FALSE;
    return SetItemStateEx(hCaret, 0, kFocus);
}

int CMultiTree::SelectAll(BOOL bSelect) {
    return SelectAllExcept(bSelect, nullptr);
}

// Items already in the wanted state are skipped, so the parent gets no notification for them.
// hExcept keeps its state, selected or not. The result is 0 in all cases and is no count.
int CMultiTree::SelectAllExcept(BOOL bSelect, HTREEITEM hExcept) {
    for (HTREEITEM h = GetRootItem(); h; h = GetNextVisibleItem(h))
        if (h != hExcept && IsSelected(h) != (bSelect != FALSE)) SetSelected(h, bSelect);
    return 0;
}

// Selects the visible items from one end to the other (either order); with bClearOthers
// the items outside the range are deselected.
void CMultiTree::SelectRange(HTREEITEM hFirst, HTREEITEM hLast, BOOL bClearOthers) {
    HTREEITEM h = GetRootItem();
    for (; h && h != hFirst && h != hLast; h = GetNextVisibleItem(h))
        if (bClearOthers && IsSelected(h)) SetSelected(h, FALSE);
    // Neither end is among the expanded items, so there is no range to select; with bClearOthers
    // the walk has deselected the items by then.
    if (!h) return;
    // The end met first from the top is the start. For items A to E and the range D to B the walk
    // stops at B and then runs to D: B, C and D are selected, and with bClearOthers A and E are
    // deselected. If both ends are one item, just that item is selected.
    HTREEITEM hOther = h == hFirst ? hLast : hFirst;
    for (;;) {
        if (!IsSelected(h)) SetSelected(h, TRUE);
        if (h == hOther) break;
        h = GetNextVisibleItem(h);
        if (!h) return;
    }
    for (h = GetNextVisibleItem(h); h; h = GetNextVisibleItem(h))
        if (bClearOthers && IsSelected(h)) SetSelected(h, FALSE);
}

// Returns whether one of the visited descendants has the caret, so that OnItemExpanding knows when
// the caret is about to be hidden. With bRecurse it goes down into expanded children; a collapsed
// child is treated itself but its branch is not entered.
BOOL CMultiTree::SelectChildren(HTREEITEM hParent, BOOL bSelect, BOOL bRecurse) {
    UINT focus = 0;
    for (HTREEITEM h = GetChildItem(hParent); h; h = GetNextSiblingItem(h)) {
        UINT state = GetItemStateEx(h, kFocus | kSel | TVIS_EXPANDED);
        if (((state & kSel) != 0) != (bSelect != FALSE)) SetSelected(h, bSelect);
        focus |= state & kFocus;
        if (bRecurse && (state & TVIS_EXPANDED)) focus |= SelectChildren(h, bSelect, bRecurse);
    }
    return focus != 0;
}

BOOL CMultiTree::SetMultiSelect(BOOL bMulti) {
    BOOL old = m_bMulti;
    if (!bMulti && m_bMulti) {
        HTREEITEM hCaret = GetSelectedItem();
        // Runs while the mode is still on, so each deselection goes through the parent
        // notification. The caret item is spared if it is selected, since single selection may
        // keep one item.
        SelectAllExcept(FALSE, IsSelected(hCaret) ? hCaret : nullptr);
        m_bMulti = 0;
        if (hCaret) Select(hCaret, TVGN_CARET);
    }
    m_bMulti = bMulti ? 1 : 0;
    // The result is the mode before the call, so a caller can put it back later.
    return old;
}

// Lists the selected items and builds the recipient text: each distinct item text once,
// followed by ";" (a text found inside the text so far, the user's own and an empty one
// are left out).
void CMultiTree::CollectSelection(CTreeItemList& list) {
    list.RemoveAll();
    int count = 0;
    CString recipient;
    // The lock covers the whole walk: the user's own ID is compared for each item, and the count
    // and the recipient text are stored together at the end.
    auto lock = g_Config.LockStrings();
    for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h)) {
        list.AddTail(h);
        CString text = GetItemText(h);
        if (text == g_Config.m_strUserID || text.IsEmpty() || recipient.Find(text) >= 0) continue;
        recipient += text;
        recipient += ";";
        ++count;
    }
    // This counts the texts taken, not the items listed. With the user's own root item and one
    // contact selected, the list has two items and the count is 1; the context menu goes by the
    // count.
    g_Config.m_nTreeSelCount = count;
    g_Config.m_strRecipient = recipient;
}

// Does nothing until OnOpenMessageBox has stored a window.
void CMultiTree::RefreshMessageBox() {
    if (m_pMsgBox) m_links.refresh(m_pMsgBox);
}

// ---- window -------------------------------------------------------------------------------

int CMultiTree::OnCreate(LPCREATESTRUCT cs) {
    if (CTreeCtrl::OnCreate(cs) == -1) return -1;
    m_ImageList.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2);
    // The order of adding gives the image indexes used by kRootImage, kContactImage and the group
    // images 0 and 1. The control does not own a normal image list, so the destructor deletes it.
    for (UINT id : kTreeIcons)
        m_ImageList.Add(::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(id)));
    SetImageList(&m_ImageList, TVSIL_NORMAL);
    return 0;
}

void CMultiTree::OnLButtonDown(UINT nFlags, CPoint point) {
    OnButtonDown(TRUE, nFlags, point);
}

void CMultiTree::OnRButtonDown(UINT nFlags, CPoint point) {
    OnButtonDown(FALSE, nFlags, point);
}

// Sorts a press into three cases: the control's own handling, a rubber band, or a click or drag on
// an item. The last two run their own message loops, so this call returns after the button is
// released or the action is broken off.
void CMultiTree::OnButtonDown(BOOL bLeft, UINT nFlags, CPoint point) {
    g_Config.m_bFromTree = 1;
    auto byDefault = [&] {
        if (bLeft)
            CTreeCtrl::OnLButtonDown(nFlags, point);
        else
            CTreeCtrl::OnRButtonDown(nFlags, point);
    };
    if (!m_bMulti) return byDefault();
    UINT flags = 0;
    HTREEITEM hItem = HitTest(point, &flags);
    // The expand button and, for the left button, the check box stay with the control, which
    // toggles them without touching the multiple selection.
    if (flags & TVHT_ONITEMBUTTON) return byDefault();
    if (bLeft && (GetStyle() & TVS_CHECKBOXES) && (flags & TVHT_ONITEMSTATEICON))
        return byDefault();
    // A press in the indent or to the right of the text does find an item, but counts as empty
    // space so that a band can start there.
    if (!hItem || (flags & (TVHT_NOWHERE | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT))) {
        BandSelect(bLeft, nFlags, point);
        return;
    }
    PreSelect(hItem, bLeft, nFlags);
    TrackClick(hItem, bLeft, nFlags, point);
}

// What a press does before the mouse is released or moved.
void CMultiTree::PreSelect(HTREEITEM hItem, BOOL bLeft, UINT nFlags) {
    const bool ctrl = nFlags & MK_CONTROL, shift = nFlags & MK_SHIFT;
    if (bLeft && shift) {
        // The anchor survives further Shift presses. With the caret on B, Shift on D selects B to
        // D; Shift on A then selects A to B and drops C and D, because the anchor is still B. Ctrl
        // with Shift adds the range to what is selected.
        if (!m_hAnchor) m_hAnchor = GetSelectedItem();
        if (!m_hAnchor) m_hAnchor = hItem;
        SelectRange(m_hAnchor, hItem, !ctrl);
        SetItemStateEx(hItem, kFocus, kFocus);
        return;
    }
    if (bLeft && ctrl) {
        // The toggle waits for the release in TrackClick, so a Ctrl drag can still carry the
        // present selection. Without an anchor, the next Shift press starts from the caret.
        m_hAnchor = nullptr;
        return;
    }
    if (!bLeft && ctrl) {
        m_hAnchor = hItem;
        return;
    }
    if (!bLeft && shift) return;
    // a press alone: an unselected item becomes the only selection; a press on a selected
    // one keeps the others until the release, so that several can be dragged
    if (!IsSelected(hItem)) SelectAllExcept(FALSE, hItem);
    SetItemStateEx(hItem, kSel | kFocus, kSel | kFocus);
    if (bLeft) m_hAnchor = nullptr;
}

// Follows the mouse until it is released (a click) or moved beyond the drag distance (a
// drag); losing the capture ends it as neither.
void CMultiTree::TrackClick(HTREEITEM hItem, BOOL bLeft, UINT nFlags, CPoint point) {
    const int cxDrag = ::GetSystemMetrics(SM_CXDRAG), cyDrag = ::GetSystemMetrics(SM_CYDRAG);
    bool click = false, drag = false;
    SetCapture();
    MSG msg;
    // Messages for other windows and paint messages are still dispatched in here. If one of them
    // takes the capture away, the loop ends with both flags false and nothing further happens to
    // the selection.
    while (::GetCapture() == m_hWnd) {
        if (!::GetMessageA(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            // The nested loop has taken the quit message, so it is posted again for the outer loop
            // to end as well.
            break;
        }
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == m_hWnd) {
            CPoint pt(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
            // Both points are in client coordinates of this window. With a drag distance of 4, a
            // move of 4 pixels is still a click and one of 5 is a drag.
            if (std::abs(pt.x - point.x) > cxDrag || std::abs(pt.y - point.y) > cyDrag) {
                drag = true;
                break;
            }
            continue;
        }
        if ((msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP) && msg.hwnd == m_hWnd) {
            click = true;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    ReleaseCapture();

    if (click) {
        // A Shift press has done its work in PreSelect. For the rest, Ctrl toggles the item, and a
        // plain click now drops the other items that the press had kept.
        if (bLeft && !(nFlags & MK_SHIFT)) {
            UINT sel = kSel;
            if (nFlags & MK_CONTROL)
                sel = IsSelected(hItem) ? 0 : kSel;
            else
                SelectAllExcept(FALSE, hItem);
            // Caret and selection are set in one call: a Ctrl click on a selected item passes 0
            // for the selection bit, so the item gets the caret and is then deselected.
            SetItemStateEx(hItem, sel | kFocus, kSel | kFocus);
        }
        // The control's own button handler was not called, so the focus must be taken and the
        // click reported here. A right click reported this way comes back by reflection to
        // OnRClick, which opens the menu.
        if (::GetFocus() != m_hWnd) SetFocus();
        NMHDR hdr{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()),
                  static_cast<UINT>(bLeft ? NM_CLICK : NM_RCLICK)};
        SendTreeNotify(&hdr);
    } else if (drag) {
        // A Ctrl press left the item untouched, so the dragged item is made part of the selection
        // before the parent hears of the drag.
        SetItemStateEx(hItem, kSel | kFocus, kSel | kFocus);
        if (!(GetStyle() & TVS_DISABLEDRAGDROP)) {
            NMTREEVIEWA nm{};
            nm.hdr.hwndFrom = m_hWnd;
            nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            nm.hdr.code = bLeft ? TVN_BEGINDRAGA : TVN_BEGINRDRAGA;
            nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
            nm.itemNew.hItem = hItem;
            nm.itemNew.lParam = static_cast<LPARAM>(GetItemData(hItem));
            // The drag is reported from the point of the press, not from where the mouse crossed
            // the drag distance.
            nm.ptDrag = point;
            SendTreeNotify(&nm.hdr);
        }
    }
}

// Rubber band from a press on empty space: items the band touches are selected; with Ctrl
// or Shift the items selected before take part as described at UpdateBandSelection.
void CMultiTree::BandSelect(BOOL bLeft, UINT nFlags, CPoint point) {
    if (::GetFocus() != m_hWnd) SetFocus();
    SetCapture();
    CTreeItemList kept;
    // The items selected before are needed just for the Ctrl and Shift rules. CollectSelection
    // also rewrites the recipient text and the count in g_Config.
    if (nFlags & kMods) CollectSelection(kept);

    CRect client;
    GetClientRect(&client);
    const CSize dragSize(::GetSystemMetrics(SM_CXDRAG), ::GetSystemMetrics(SM_CYDRAG));
    SetTimer(kBandTimer, kBandTimerMs);
    // Gives the scroll offset in pixels: the horizontal position is in pixels already, the
    // vertical one is in items and is multiplied by the item height. With height 16 and position
    // 3, a press at y 10 is anchored at 58; after scrolling to position 5 that anchor lies at -22
    // in the window.
    auto origin = [this] {
        int line = 0;
        CRect r;
        if (HTREEITEM root = GetRootItem(); root && GetItemRect(root, &r, FALSE)) line = r.Height();
        return CSize(GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT) * line);
    };
    const CPoint anchor = point + origin(); // in content coordinates
    bool started = false, drawn = false, ended = false;
    CRect last(0, 0, 0, 0);
    const CSize frame(1, 1);
    MSG msg{}, endMsg{};

    while (::GetCapture() == m_hWnd) {
        if (!::GetMessageA(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        CPoint pt;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            // Escape clears the whole selection, including the items selected before the band
            // began.
            SelectAll(FALSE);
            break;
        }
        if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP) {
            // The release is held back and dispatched last, after the capture is given up and the
            // click is reported.
            endMsg = msg;
            ended = true;
            break;
        }
        if (msg.message == WM_TIMER && msg.hwnd == m_hWnd && msg.wParam == kBandTimer) {
            ::GetCursorPos(&pt);
            ScreenToClient(&pt);
            // Inside the window the move messages drive the band, so the tick is passed on.
            // Outside, the tick falls through with the current cursor position and so scrolls even
            // when the mouse is still.
            if (client.PtInRect(pt)) {
                ::DispatchMessageA(&msg);
                continue;
            }
        } else if (msg.message == WM_MOUSEMOVE && msg.hwnd == m_hWnd) {
            // With the capture held, the mouse may be left of or above the window; these macros
            // keep the sign, where LOWORD would give a large positive number.
            pt = CPoint(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        } else {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
            continue;
        }

        if (!started) {
            CPoint a = anchor - origin();
            if (std::abs(pt.x - a.x) <= dragSize.cx && std::abs(pt.y - a.y) <= dragSize.cy)
                continue;
            started = true;
            // The old selection goes as soon as the band really starts, so a small tremble of the
            // hand does not clear it at this point.
            if (!(nFlags & kMods)) SelectAll(FALSE);
            UpdateWindow();
            CClientDC dc(this);
            // DrawDragRect inverts pixels, so drawing the same rectangle twice removes it. This
            // first drawing of the empty rectangle is the partner of the erase that follows.
            dc.DrawDragRect(&last, frame, nullptr, frame);
            drawn = true;
        }
        {
            CClientDC dc(this);
            // Must come before scrolling and selecting: both change the pixels under the frame,
            // and a later second drawing would leave traces.
            dc.DrawDragRect(&last, frame, nullptr, frame); // erase
        }
        if (pt.y < client.top) SendMessage(WM_VSCROLL, SB_LINEUP, 0);
        if (pt.y >= client.bottom) SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
        if (pt.x < client.left) SendMessage(WM_HSCROLL, SB_LINELEFT, 0);
        if (pt.x >= client.right) SendMessage(WM_HSCROLL, SB_LINERIGHT, 0);
        // Computed again because the scrolling above may have changed the offset; the band's start
        // thus stays on the same content.
        CPoint a = anchor - origin();
        CRect band(a, pt);
        band.NormalizeRect();
        UpdateBandSelection(band, nFlags, kept);
        CClientDC dc(this);
        dc.DrawDragRect(&band, frame, nullptr, frame);
        last = band;
    }

    KillTimer(kBandTimer);
    ReleaseCapture();
    // The last frame is still on screen and is removed by drawing it again. If no band was
    // started, a plain press on empty space just clears the selection.
    if (drawn) {
        CClientDC dc(this);
        dc.DrawDragRect(&last, frame, nullptr, frame);
    } else if (!(nFlags & kMods)) {
        SelectAll(FALSE);
    }
    NMHDR hdr{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()),
              static_cast<UINT>(bLeft ? NM_CLICK : NM_RCLICK)};
    SendTreeNotify(&hdr);
    if (ended) ::DispatchMessageA(&endMsg);
}

// Inside the band: unselected items that were not kept are selected; with Ctrl a kept
// item is deselected, with Shift it stops being a kept item. Outside: kept items are
// selected, every other selected item is deselected.
void CMultiTree::UpdateBandSelection(const CRect& band, UINT nFlags, CTreeItemList& kept) {
    for (HTREEITEM h = GetRootItem(); h; h = GetNextVisibleItem(h)) {
        CRect r;
        // The flag chooses between the text rectangle and the whole line as the area the band must
        // touch. Items without a rectangle are skipped.
        if (!GetItemRect(h, &r, m_bBandTextOnly)) continue;
        POSITION keptPos = kept.Find(h);
        CRect common;
        // IntersectRect fails for an empty rectangle, so a band of no width or no height touches
        // nothing.
        if (common.IntersectRect(&r, &band)) {
            if (!keptPos && !IsSelected(h)) SetSelected(h, TRUE);
            if (keptPos && (nFlags & MK_CONTROL)) {
                // The item stays in the kept list, so it is selected again when the band leaves
                // it. If Ctrl and Shift are both down, this branch applies.
                if (IsSelected(h)) SetSelected(h, FALSE);
            } else if (keptPos && (nFlags & MK_SHIFT)) {
                // Having left the list, the item is treated like a fresh one from now on: it stays
                // selected inside the band and is deselected when the band leaves it.
                kept.RemoveAt(keptPos);
            }
        } else if (keptPos) {
            if (!IsSelected(h)) SetSelected(h, TRUE);
        } else if (IsSelected(h)) {
            SetSelected(h, FALSE);
        }
    }
    // Paints the changed items now, before BandSelect draws the new frame over them.
    UpdateWindow();
}

// Up and Down with Ctrl move the caret only; with Shift they extend the range from the
// anchor; alone they leave one selected item, as a plain tree does.
void CMultiTree::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (!m_bMulti) {
        CTreeCtrl::OnKeyDown(nChar, nRepCnt, nFlags);
        return;
    }
    const UINT mods = KeyModifiers();
    const bool upDown = nChar == VK_UP || nChar == VK_DOWN;
    HTREEITEM hCaret = nullptr;
    if (upDown) {
        // Read before the control handles the key, since that may move the caret; the target
        // further down is one step from this old position.
        hCaret = GetSelectedItem();
        if (!m_hAnchor) m_hAnchor = hCaret;
        if (!(mods & kMods)) {
            // A plain arrow ends the range and clears the selection; the control's own handling
            // then selects the item it moves to.
            m_hAnchor = nullptr;
            SelectAll(FALSE);
        }
    }
    // Ctrl alone moves the caret below without the control's own handling, which would
    // move the selection along with the caret.
    if (!(upDown && hCaret && mods == MK_CONTROL)) CTreeCtrl::OnKeyDown(nChar, nRepCnt, nFlags);
    if (!upDown || !hCaret || !(mods & kMods)) return;
    HTREEITEM target =
        GetNextItem(hCaret, nChar == VK_UP ? TVGN_PREVIOUSVISIBLE : TVGN_NEXTVISIBLE);
    // At the first or last item there is no neighbour, so the caret item itself is the target and
    // the range does not change. For anchor B and caret C, Shift with Down selects B to D.
    if (!target) target = hCaret;
    if (mods & MK_SHIFT)
        SelectRange(m_hAnchor, target, TRUE);
    else
        SetItemStateEx(target, kFocus, kFocus);
}

// Selected items look different with and without the focus, so the ones beyond the caret item are
// repainted on each focus change. Just the text areas are invalidated.
void CMultiTree::InvalidateSelected() {
    for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h)) {
        CRect r;
        if (GetItemRect(h, &r, TRUE)) InvalidateRect(&r, TRUE);
    }
}

void CMultiTree::OnSetFocus(CWnd* pOld) {
    CTreeCtrl::OnSetFocus(pOld);
    if (m_bMulti) InvalidateSelected();
}

void CMultiTree::OnKillFocus(CWnd* pNew) {
    CTreeCtrl::OnKillFocus(pNew);
    if (m_bMulti) InvalidateSelected();
}

// A collapsing node deselects its hidden descendants; when one of them held the caret and
// the node is not selected, no item keeps the caret.
void CMultiTree::OnItemExpanding(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* nm = reinterpret_cast<NMTREEVIEWA*>(pNMHDR);
    if (m_bMulti && (nm->action == TVE_COLLAPSE || nm->action == TVE_COLLAPSERESET)) {
        HTREEITEM hItem = nm->itemNew.hItem;
        // Hidden items must not stay selected, as the walks over visible items would neither count
        // nor clear them.
        if (SelectChildren(hItem, FALSE, TRUE) && !IsSelected(hItem)) Select(nullptr, TVGN_CARET);
    }
    *pResult = 0;
}

// ---- context menu and commands ------------------------------------------------------------

int TreeContextPopup(BOOL bHasChildren, int nSelCount, char nRecordKind) {
    // Returns the index of the popup within the menu, and the order of the tests decides: three
    // selected items give 4 even on a group with children, one item with children gives 2. For a
    // single item without children, a 'G' record gives 7, another kind 1 and no record -1.
    if (nSelCount >= 2) return 4;
    if (bHasChildren) return 2;
    if (nRecordKind == 0) return -1;
    return nRecordKind == 'G' ? 7 : 1;
}

void CMultiTree::OnRClick(NMHDR* pNMHDR, LRESULT* pResult) {
    (void)pNMHDR;
    *pResult = 0;
    // The notification carries no position, so the cursor is asked for it.
    CPoint pt;
    ::GetCursorPos(&pt);
    ContextMenuAt(pt);
}

// Records the item under the point and shows the popup that fits it.
void CMultiTree::ContextMenuAt(CPoint ptScreen) {
    g_Config.m_bFromTree = 1;
    CPoint pt = ptScreen;
    ScreenToClient(&pt);
    UINT flags = 0;
    HTREEITEM hItem = HitTest(pt, &flags);
    // Stored even when no menu follows, for instance on the root. OnEditItem later takes the
    // record number from here.
    if (hItem) m_dwClickedData = GetItemData(hItem);
    if (!hItem || !(flags & TVHT_ONITEM) || hItem == GetRootItem()) return;

    CTreeItemList selection;
    // Refreshes the recipient text and the count before the menu opens, because the menu commands
    // work from them.
    CollectSelection(selection);
    Expand(hItem, TVE_EXPAND);
    EnsureVisible(hItem);
    CMenu menu;
    if (!menu.LoadMenu(kTreeMenu)) return;
    auto show = [&](int popup) {
        if (CMenu* sub = menu.GetSubMenu(popup))
            sub->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, ptScreen.x, ptScreen.y, this);
    };
    // With children or several selected items the popup is known without the record, so kind 0 is
    // passed and the search below is skipped.
    const BOOL hasChildren = ItemHasChildren(hItem);
    const int count = g_Config.m_nTreeSelCount;
    if (hasChildren || count >= 2) {
        show(TreeContextPopup(hasChildren, count, 0));
        return;
    }
    CString key;
    // The builders store the record number as item data; turned back into text, it finds the
    // record again. A kind other than "G" is treated as a contact.
    key.Format("%d", static_cast<int>(m_dwClickedData));
    for (const TreeBuddy& rec : TreeBuddies()) {
        if (rec.szNo != key) continue;
        show(TreeContextPopup(FALSE, count, rec.szKind == "G" ? 'G' : 'U'));
    }
}

void CMultiTree::OnComposeMessage() {
    // The flag tells the window how it was opened and is therefore written before the link runs.
    // If the link gives no window, the pointer to the earlier one stays.
    g_Config.m_bMsgBoxStandalone = 1;
    if (CSendMT* compose = m_links.compose(this)) m_pCompose = compose;
}

void CMultiTree::OnOpenMessageBox() {
    g_Config.m_bMsgBoxStandalone = 0;
    if (CChildDlg* box = m_links.messageBox(this)) m_pMsgBox = box;
}

void CMultiTree::OnUnusedCommand() {}

// Undoes the "name (number)" form in which the builders write contacts. "Anna (0123);" gives the
// name "Anna ", with the space before the bracket, and the number "0123". A text without a
// bracket, or with one as its first character, is taken whole as a group name.
TreeEditTarget SplitTreeRecipient(CString strRecipient) {
    strRecipient.Remove(';');
    TreeEditTarget target{FALSE, strRecipient, CString()};
    int open = strRecipient.Find('(');
    if (open >= 1) {
        target.bContact = TRUE;
        target.strName = strRecipient.Left(open);
        target.strNumber = strRecipient.Mid(open + 1);
        target.strNumber.Remove(')');
    }
    return target;
}

// Opens the contact editor or the group manager, read-only, on the item right-clicked.
void CMultiTree::OnEditItem() {
    CString recipient;
    {
        auto lock = g_Config.LockStrings();
        g_Config.m_strRecipient.Remove(';');
        // A copy is taken so that the lock is not held while the editor window is open.
        recipient = g_Config.m_strRecipient;
    }
    TreeEditTarget target = SplitTreeRecipient(recipient);
    CString key;
    key.Format("%d", static_cast<int>(m_dwClickedData));
    if (target.bContact)
        m_links.contactEditor(key, target.strName, target.strNumber);
    else
        m_links.groupManager(key, target.strName);
}

void CMultiTree::OnDblClk(NMHDR* pNMHDR, LRESULT* pResult) {
    (void)pNMHDR;
    *pResult = 0;
    g_Config.m_bFromTree = 1;
    CPoint pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    HTREEITEM hItem = HitTest(pt, nullptr);
    {
        auto lock = g_Config.LockStrings();
        // The text is stored without a ";" and replaces what the selection had put there. On empty
        // space the recipient becomes empty, and the compose window still opens.
        g_Config.m_strRecipient = hItem ? GetItemText(hItem) : CString();
    }
    g_Config.m_bMsgBoxStandalone = 1;
    // An item with children opens no window; a double click on it is left to the control, which
    // expands or collapses it.
    if (!hItem || !ItemHasChildren(hItem)) {
        if (CSendMT* compose = m_links.compose(this)) m_pCompose = compose;
    }
}

// ---- builders -----------------------------------------------------------------------------

BOOL TreeRecordIsRecent(const TreeBuddy& rec, const CString& strToday, const CString& strDays) {
    // Flag "1" passes without a date test, and a flag other than "0" fails. For "0" the creation
    // text loses its dashes and is cut to eight characters, the form of strToday, and the two are
    // subtracted as plain numbers. An empty creation text counts as 0, and a later one than today
    // gives a negative difference, which passes for a day count of 0 or more.
    if (rec.szFlag == "1") return TRUE;
    if (rec.szFlag != "0") return FALSE;
    CString date = rec.szCreated;
    date.Remove('-');
    date = date.Left(8);
    long long diff = std::atoll(strToday) - std::atoll(date);
    return diff <= std::atoll(strDays);
}

// Siblings are sorted by text. The data is the record number, by which the context menu finds the
// record again.
HTREEITEM CMultiTree::InsertBuddyItem(LPCSTR text, int image, int selectedImage, LPARAM data,
                                      HTREEITEM hParent) {
    m_hLastItem = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, image,
                             selectedImage, 0, 0, data, hParent, TVI_SORT);
    return m_hLastItem;
}

// Groups of the work list whose only parent group is strGroupNo go under hParent and are
// queued for their own sub-groups.
void CMultiTree::AddSubGroups(const CString& strGroupNo, HTREEITEM hParent) {
    for (const TreeBuddy& rec : TreeBuddies2()) {
        // A parent text "5;" becomes "5" and is compared with the group number. The recent-only
        // filter is not applied here, so a sub-group appears whenever its parent does.
        CString parents = rec.szGroups;
        parents.Remove(';');
        if (parents != strGroupNo) continue;
        HTREEITEM item = InsertBuddyItem(rec.szName, 0, 1, std::atoi(rec.szNo), hParent);
        TreePos pos = MakePos(rec.szNo, item);
        // The first list is for placing contacts later, the second for finding the sub-groups of
        // this group in turn.
        g_TreePosList.AddTail(pos);
        g_TreePosList2.AddTail(pos);
    }
}

// Visits every queued group once, in the order queued (groups queued during the walk are
// visited too). A group that names itself, or a ring of groups, would queue without end:
// the walk stops after as many visits as the work list has records.
void CMultiTree::AddQueuedSubGroups() {
    std::size_t budget = TreeBuddies2().size();
    for (m_posQueue = g_TreePosList2.GetHeadPosition(); m_posQueue && budget; --budget) {
        TreePos pos = g_TreePosList2.GetNext(m_posQueue);
        AddSubGroups(pos.szNo, pos.item);
    }
    m_posQueue = nullptr;
}

// Groups come before contacts, because a contact finds its parent nodes through g_TreePosList. The
// root is inserted on the first call and reused afterwards. The work list is emptied at the end,
// so it must be filled again before another build.
void CMultiTree::BuildBuddyTree() {
    if (!m_bRootInserted) {
        CString root;
        {
            auto lock = g_Config.LockStrings();
            root = g_Config.m_strUserID.Left(29);
        }
        m_hRootItem = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, root, kRootImage,
                                 kRootImage, 0, 0, 0, TVI_ROOT, TVI_SORT);
        m_bRootInserted = 1;
    }
    char today[16] = {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(today, sizeof today, "%Y%m%d", &local);
    CString days;
    {
        auto lock = g_Config.LockStrings();
        // Copied under the lock so that the lock need not be held during the whole build.
        days = g_Config.m_strRecentDays;
    }
    auto passes = [&](const TreeBuddy& rec) {
        return !m_bRecentOnly || TreeRecordIsRecent(rec, today, days);
    };

    // Top-level groups, each with its sub-groups.
    for (const TreeBuddy& rec : TreeBuddies2()) {
        if (!passes(rec) || !Blank(rec.szGroups).IsEmpty()) continue;
        HTREEITEM item = InsertBuddyItem(rec.szName, 0, 1, std::atoi(rec.szNo), m_hRootItem);
        TreePos pos = MakePos(rec.szNo, item);
        g_TreePosList.AddTail(pos);
        // The direct sub-groups go in first and are queued, then the queue is worked off. It is
        // emptied before the next top-level group; otherwise the next walk would start at the old
        // entries and insert their sub-groups a second time.
        AddSubGroups(rec.szNo, item);
        AddQueuedSubGroups();
        g_TreePosList2.RemoveAll();
    }

    // Contacts, under the root or under each of their groups.
    for (const TreeBuddy& rec : TreeBuddies()) {
        if (!passes(rec) || rec.szKind != "U") continue;
        CString text;
        text.Format("%s (%s)", static_cast<LPCSTR>(rec.szName), static_cast<LPCSTR>(rec.szMobile));
        const int image = ContactImage(rec.szImage);
        const LPARAM data = std::atoi(rec.szNo);
        // A contact without groups goes straight under the root and needs no search.
        if (Blank(rec.szGroups).IsEmpty()) {
            InsertBuddyItem(text, image, image, data, m_hRootItem);
            continue;
        }
        // A contact with groups "3;7;" is inserted twice, under group 3 and under group 7. A group
        // that has no node, for instance one filtered out as not recent, adds no item for the
        // contact.
        for (const CString& group : GroupNumbers(rec.szGroups)) {
            for (POSITION p = g_TreePosList.GetHeadPosition(); p;) {
                TreePos& pos = g_TreePosList.GetNext(p);
                if (group == pos.szNo) InsertBuddyItem(text, image, image, data, pos.item);
                // Comes after the insertion because a node without children cannot be expanded;
                // the root is expanded last for the same reason.
                if (g_Config.m_bExpandTree) Expand(pos.item, TVE_EXPAND);
            }
        }
    }
    Expand(m_hRootItem, TVE_EXPAND);
    ClearTreeBuddies2();
    g_TreePosList.RemoveAll();
}

// Inserts the group strGroupNo under the root with the members that name it; a group
// member becomes the parent of the records after it and the group they are matched to.
void CMultiTree::AddGroupMembers(CString& strGroupNo, CString& strGroupName, HTREEITEM hParent) {
    (void)hParent;
    // Stays null until the first member is found, so a group without members adds nothing to the
    // tree.
    HTREEITEM hCurrent = nullptr;
    for (const TreeBuddy& rec : TreeBuddies()) {
        bool member = false;
        for (const CString& group : GroupNumbers(rec.szGroups))
            member = member || group == strGroupNo;
        if (!member) continue;
        if (!hCurrent)
            hCurrent = InsertBuddyItem(strGroupName, 0, 1, std::atoi(strGroupNo), m_hRootItem);
        const LPARAM data = std::atoi(rec.szNo);
        if (rec.szKind == "U") {
            CString text;
            text.Format("%s (%s)", static_cast<LPCSTR>(rec.szName),
                        static_cast<LPCSTR>(rec.szMobile));
            const int image = ContactImage(rec.szImage);
            InsertBuddyItem(text, image, image, data, hCurrent);
        } else {
            // Here an empty image text gives image 0, the group icon, and not the contact default.
            const int image = std::atoi(rec.szImage);
            hCurrent = InsertBuddyItem(rec.szName, image, image, data, hCurrent);
        }
        if (g_Config.m_bExpandTree) Expand(hCurrent, TVE_EXPAND);
        if (rec.szKind == "G") {
            // Both arguments are references, so the caller sees the change as well. Starting with
            // group "3", a contact naming 3 goes under it, then group "5" naming 3 does too and
            // takes over; a following contact naming 5 goes under 5. The order of the records
            // therefore decides the result.
            strGroupNo = rec.szNo;
            strGroupName = rec.szName;
        }
    }
}
