// Tree view: items and navigation, sorted insertion, hit testing on a laid-out tree, the
// caret with its refusable change, owner-set selection on several items, expanding,
// check boxes, mouse and key input with their notifications (also reflected to a
// CTreeCtrl subclass), dragging and scrolling.
#include "kev/parent_window.h"
#include "plat/test_clock.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the tree control through CTreeCtrl inside a real parent window and checks both its state
// and the exact order of its notifications. A test calls Make to create the control, then usually
// Fill for a known set of items, and sends input either as window messages or as Qt events on the
// widget. What the control reports ends up in the notes of TreeParent, which can also refuse a
// change or run a callback in the middle of it. Notes pile up until cleared, so tests empty them
// before a step whose list they compare. Two subclasses of the tree show which input and
// notifications can be taken before the control or the parent gets them.
struct Note {
    UINT code = 0;
    HTREEITEM newItem = nullptr;
    HTREEITEM oldItem = nullptr;
    // A TVC_ cause for caret changes, a TVE_ code for expanding; 0 for codes that HasTreeView does
    // not list.
    UINT action = 0;
    // Copied from ptDrag; the drag test reads it as the point of the press, in client coordinates.
    POINT pt{};
    LPARAM newParam = 0;
};

// True for the codes whose lParam points to an NMTREEVIEW. Others, such as NM_CLICK, are sent with
// a plain NMHDR, and reading tree fields from them would run past the structure. A new tree code
// that tests want details of has to be added here.
bool HasTreeView(UINT code) {
    return code == TVN_SELCHANGING || code == TVN_SELCHANGED || code == TVN_ITEMEXPANDING ||
           code == TVN_ITEMEXPANDED || code == TVN_BEGINDRAG || code == TVN_BEGINRDRAG ||
           code == TVN_DELETEITEM;
}

// A parent window of the class library: notifications not taken by a reflected handler of
// the tree land here.
class TreeParent : public CWnd {
public:
    std::vector<Note> notes;
    // Runs inside the notification, after it is recorded and before the answer is given, so it can
    // change the tree while the control waits.
    std::function<void(const Note&)> onNote;
    // While set, answers TVN_SELCHANGING with nonzero, which refuses the caret move; vetoExpand
    // does the same for TVN_ITEMEXPANDING.
    bool vetoSel = false;
    bool vetoExpand = false;
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* r) override {
        // The base class runs first and offers the notification back to the control that sent it;
        // a reflected handler that takes it ends the matter here, and nothing is recorded.
        if (CWnd::OnNotify(w, l, r)) return TRUE;
        auto* n = reinterpret_cast<NMHDR*>(l);
        // Focus and key notices would turn up among the others depending on how the input was
        // made, so they are swallowed to keep the recorded lists exact.
        if (n->code == NM_SETFOCUS || n->code == NM_KILLFOCUS || n->code == TVN_KEYDOWN)
            return TRUE;
        // The fields are copied because the sender's structure is good only for the length of the
        // call.
        Note x;
        x.code = n->code;
        if (HasTreeView(n->code)) {
            auto* tv = reinterpret_cast<NMTREEVIEW*>(l);
            x.newItem = tv->itemNew.hItem;
            x.oldItem = tv->itemOld.hItem;
            x.action = tv->action;
            x.pt = tv->ptDrag;
            x.newParam = tv->itemNew.lParam;
        }
        // Recorded before the callback runs: the callback may cause nested notifications, which
        // then follow this one in the list. It gets the local copy, since a reference into the
        // vector could dangle once the vector grows.
        notes.push_back(x);
        if (onNote) onNote(x);
        *r =
            (n->code == TVN_SELCHANGING && vetoSel) || (n->code == TVN_ITEMEXPANDING && vetoExpand);
        return TRUE;
    }
    // Just the codes in order of arrival, so a test can compare a whole sequence at once.
    std::vector<UINT> Codes() const {
        std::vector<UINT> v;
        for (auto& n : notes)
            v.push_back(n.code);
        return v;
    }
};

// A tree that takes its own clicks (the parent does not hear of them).
class ClickTree : public CTreeCtrl {
    // Adds the runtime class that the reflection test reads the class name and the base class
    // from.
    DECLARE_DYNAMIC(ClickTree)
    DECLARE_MESSAGE_MAP()
public:
    std::vector<UINT> seen;
    // Takes the click away from the parent even with a result of 0: a plain reflected handler ends
    // the routing whatever *r holds. The result speaks to the control instead, and the 1 from
    // OnDblClk keeps it from expanding the item.
    afx_msg void OnClick(NMHDR*, LRESULT* r) { seen.push_back(NM_CLICK), *r = 0; }
    afx_msg void OnRClick(NMHDR*, LRESULT* r) { seen.push_back(NM_RCLICK), *r = 1; }
    afx_msg void OnDblClk(NMHDR*, LRESULT* r) { seen.push_back(NM_DBLCLK), *r = 1; }
};
IMPLEMENT_DYNAMIC(ClickTree, CTreeCtrl)
BEGIN_MESSAGE_MAP(ClickTree, CTreeCtrl)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_NOTIFY_REFLECT(NM_RCLICK, OnRClick)
ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClk)
END_MESSAGE_MAP()

// A tree that keeps presses on items to itself (marking them selected without moving the
// caret) and leaves buttons, check boxes and keys to the control, as a multi-selection
// tree over it does.
class OwnPressTree : public CTreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // Hit flags of each press, recorded before deciding who handles it, so presses passed on to
    // the control are listed too.
    std::vector<UINT> hits;
    std::vector<UINT> keys;
    // Decides by the part of the item that was hit. Default() hands the current message on to the
    // control for buttons and check boxes. Elsewhere on an item the XOR flips the selected bit, so
    // a second press on the same item clears it; the mask keeps the other state bits as they are.
    // Beside the items h is null and nothing changes.
    afx_msg void OnLButtonDown(UINT, CPoint pt) {
        UINT flags = 0;
        HTREEITEM h = HitTest(pt, &flags);
        hits.push_back(flags);
        if (flags & (TVHT_ONITEMBUTTON | TVHT_ONITEMSTATEICON))
            Default();
        else if (h)
            SetItemState(h, GetItemState(h, TVIS_SELECTED) ^ TVIS_SELECTED, TVIS_SELECTED);
    }
    // Notes the key first, then lets the control act on it, so the caret still moves.
    afx_msg void OnKeyDown(UINT ch, UINT, UINT) {
        keys.push_back(ch);
        Default();
    }
};
BEGIN_MESSAGE_MAP(OwnPressTree, CTreeCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

LPARAM At(POINT p) {
    // x goes in the low 16 bits and y in the high 16: (20, 190) becomes 190 * 65536 + 20 =
    // 12451860.
    return MAKELPARAM(p.x, p.y);
}

// Owns the parent window and a plain tree for each test. Tests of a subclass pass their own object
// to Make and Fill instead of tree_, with the same parent and the same handles.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object and the window class have to exist before the parent window is
        // created from them.
        plat::EnsureUiApplication();
        ASSERT_TRUE(kev::RegisterTestClass("KevTreeParent"));
        ASSERT_TRUE(parent_.CreateEx(0, "KevTreeParent", "p", WS_POPUP | WS_VISIBLE, 0, 0, 320, 320,
                                     nullptr, nullptr));
    }
    void TearDown() override {
        // Destroying the parent takes its child windows along. Messages still queued are then
        // handled here, not in the next test.
        if (IsWindow(parent_.m_hWnd)) parent_.DestroyWindow();
        plat::PumpPendingMessages();
    }
    // Creates the control as a child of parent_, 240 wide and 200 high unless told otherwise.
    // Several tests rely on these sizes for points beside or below the items. Pending events are
    // run at the end, so later questions meet a control that has settled.
    void Make(CTreeCtrl& t, DWORD style = TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES,
              int h = 200) {
        ASSERT_TRUE(t.Create(WS_CHILD | WS_VISIBLE | style, RECT{0, 0, 240, h}, &parent_, 7));
        QCoreApplication::processEvents();
    }
    // Contacts (A: A1, A2), Friends, Work (W1: W11).
    void Fill(CTreeCtrl& t) {
        // Only this branch gets item data, 100 to 102, for the tests that read it back. Everything
        // starts collapsed, so the three top-level items are the visible rows, and there is no
        // caret yet.
        a_ = t.InsertItem(TVIF_TEXT | TVIF_PARAM, "Contacts", 0, 0, 0, 0, 100, TVI_ROOT, TVI_LAST);
        a1_ = t.InsertItem(TVIF_TEXT | TVIF_PARAM, "Ann (0101)", 0, 0, 0, 0, 101, a_, TVI_LAST);
        a2_ = t.InsertItem(TVIF_TEXT | TVIF_PARAM, "Bob (0102)", 0, 0, 0, 0, 102, a_, TVI_LAST);
        b_ = t.InsertItem("Friends");
        w_ = t.InsertItem("Work");
        w1_ = t.InsertItem("Team", w_);
        w11_ = t.InsertItem("Lead", w1_);
    }
    // Centre of the item's text in client coordinates. The item must be visible, with its parents
    // expanded: a hidden one has no rectangle, and the expectation fails.
    POINT Label(CTreeCtrl& t, HTREEITEM h) {
        RECT r{};
        EXPECT_TRUE(t.GetItemRect(h, &r, TRUE));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Sends the button message pair directly to the window, so the handling has finished by the
    // time it returns. The button's flag is part of the press but not of the release, when the
    // button is already up. No move comes between, so no drag can start.
    void Press(CWnd& t, UINT down, UINT up, POINT p, WPARAM keys = 0) {
        SendMessageA(t.m_hWnd, down, keys | (down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON),
                     At(p));
        SendMessageA(t.m_hWnd, up, keys, At(p));
    }
    void Click(CWnd& t, POINT p, WPARAM keys = 0) {
        Press(t, WM_LBUTTONDOWN, WM_LBUTTONUP, p, keys);
    }
    void RClick(CWnd& t, POINT p) { Press(t, WM_RBUTTONDOWN, WM_RBUTTONUP, p); }

    TreeParent parent_;
    CTreeCtrl tree_;
    // Null until Fill runs. After a delete they keep their old values, which tests use to show
    // that a stale handle finds nothing.
    HTREEITEM a_{}, a1_{}, a2_{}, b_{}, w_{}, w1_{}, w11_{};
};

TEST_F(Tree, InsertNavigateAndDelete) {
    Make(tree_);
    Fill(tree_);
    EXPECT_EQ(tree_.GetCount(), 7u);
    EXPECT_EQ(tree_.GetRootItem(), a_);
    // A null parent and TVI_ROOT both stand for the top level.
    EXPECT_EQ(tree_.GetChildItem(nullptr), a_);
    EXPECT_EQ(tree_.GetChildItem(TVI_ROOT), a_);
    EXPECT_EQ(tree_.GetNextSiblingItem(a_), b_);
    EXPECT_EQ(tree_.GetNextSiblingItem(w_), nullptr);
    EXPECT_EQ(tree_.GetPrevSiblingItem(b_), a_);
    EXPECT_EQ(tree_.GetPrevSiblingItem(a_), nullptr);
    EXPECT_EQ(tree_.GetChildItem(a_), a1_);
    EXPECT_EQ(tree_.GetNextSiblingItem(a1_), a2_);
    EXPECT_EQ(tree_.GetParentItem(a2_), a_);
    EXPECT_EQ(tree_.GetParentItem(a_), nullptr);
    EXPECT_EQ(tree_.GetItemText(a1_), CString("Ann (0101)"));
    EXPECT_EQ(tree_.GetItemData(a2_), 102u);
    EXPECT_TRUE(tree_.ItemHasChildren(a_));
    EXPECT_FALSE(tree_.ItemHasChildren(b_));
    // Inserting items gives none of them the caret.
    EXPECT_EQ(tree_.GetSelectedItem(), nullptr);

    // Visible order follows the expanded items only.
    EXPECT_EQ(tree_.GetFirstVisibleItem(), a_);
    EXPECT_EQ(tree_.GetNextVisibleItem(a_), b_);
    EXPECT_EQ(tree_.GetNextVisibleItem(a1_), nullptr) << "a hidden item has no visible neighbour";
    EXPECT_EQ(tree_.GetLastVisibleItem(), w_);
    tree_.Expand(a_, TVE_EXPAND);
    EXPECT_EQ(tree_.GetNextVisibleItem(a_), a1_);
    EXPECT_EQ(tree_.GetNextVisibleItem(a2_), b_);
    EXPECT_EQ(tree_.GetPrevVisibleItem(b_), a2_);
    EXPECT_EQ(tree_.GetPrevVisibleItem(a_), nullptr);

    // TVI_FIRST and after a given sibling.
    HTREEITEM first = tree_.InsertItem("First", a_, TVI_FIRST);
    // With a sibling as the insert position the new item goes right behind it, so the children now
    // run First, Ann, Mid, Bob.
    HTREEITEM mid = tree_.InsertItem("Mid", a_, a1_);
    EXPECT_EQ(tree_.GetChildItem(a_), first);
    EXPECT_EQ(tree_.GetNextSiblingItem(a1_), mid);
    EXPECT_EQ(tree_.GetNextSiblingItem(mid), a2_);
    // A value the tree never gave out as a handle is refused as a parent.
    EXPECT_EQ(tree_.InsertItem("orphan", reinterpret_cast<HTREEITEM>(0x7777)), nullptr);

    // Deleting a branch tells the parent of every item in it, children first.
    parent_.notes.clear();
    EXPECT_TRUE(tree_.DeleteItem(w_));
    ASSERT_EQ(parent_.notes.size(), 3u);
    EXPECT_EQ(parent_.notes[0].oldItem, w11_);
    EXPECT_EQ(parent_.notes[1].oldItem, w1_);
    EXPECT_EQ(parent_.notes[2].oldItem, w_);
    for (auto& n : parent_.notes)
        EXPECT_EQ(n.code, TVN_DELETEITEM);
    // Seven items from Fill plus First and Mid, less the three of the Work branch.
    EXPECT_EQ(tree_.GetCount(), 6u);
    EXPECT_EQ(tree_.GetItemText(w1_), CString()) << "a deleted handle finds nothing";
    // Team already went with its parent, so a second delete finds nothing.
    EXPECT_FALSE(tree_.DeleteItem(w1_));
    EXPECT_EQ(tree_.GetNextSiblingItem(b_), nullptr);

    EXPECT_TRUE(tree_.DeleteAllItems());
    EXPECT_EQ(tree_.GetCount(), 0u);
    EXPECT_EQ(tree_.GetRootItem(), nullptr);
}

TEST_F(Tree, DeleteHandlersMayChangeTheTree) {
    Make(tree_);
    Fill(tree_);
    HTREEITEM late = nullptr;
    parent_.onNote = [&](const Note& n) {
        // Acts on the first deletion alone. late is set before b_ is deleted, so the nested notice
        // for b_ returns at once instead of starting another round.
        if (n.code != TVN_DELETEITEM || late) return;
        late = tree_.InsertItem("late", a_); // under the branch going away
        tree_.DeleteItem(b_);
    };
    EXPECT_TRUE(tree_.DeleteItem(a_));
    // The callback refers to the local late, and taking down the window in TearDown can send
    // further notices after that local is gone.
    parent_.onNote = nullptr;
    // Of eight items, counting the late one, the Contacts branch takes four and Friends one, which
    // leaves Work, Team and Lead.
    EXPECT_EQ(tree_.GetCount(), 3u);
    EXPECT_EQ(tree_.GetRootItem(), w_);
    EXPECT_EQ(tree_.GetItemText(late), CString());
    EXPECT_EQ(tree_.GetChildItem(w_), w1_);
}

TEST_F(Tree, SortedInsertionPlacesByTextWithoutCase) {
    Make(tree_);
    HTREEITEM group = tree_.InsertItem("group");
    // The same texts go in at the top level and under an item, since sorting applies among the
    // children of one parent. "alpha" lands behind "Alpha" and "Bravo" behind "bravo": equal
    // without case, so the later one follows.
    for (HTREEITEM parent : {TVI_ROOT, group}) {
        for (const char* t : {"delta", "Alpha", "charlie", "bravo", "alpha", "Bravo"})
            tree_.InsertItem(t, parent, TVI_SORT);
    }
    std::vector<std::string> top, under;
    for (HTREEITEM h = tree_.GetRootItem(); h; h = tree_.GetNextSiblingItem(h))
        top.emplace_back(tree_.GetItemText(h));
    for (HTREEITEM h = tree_.GetChildItem(group); h; h = tree_.GetNextSiblingItem(h))
        under.emplace_back(tree_.GetItemText(h));
    // Equal texts keep their insertion order; "group" was there first.
    EXPECT_EQ(top, (std::vector<std::string>{"Alpha", "alpha", "bravo", "Bravo", "charlie", "delta",
                                             "group"}));
    EXPECT_EQ(under,
              (std::vector<std::string>{"Alpha", "alpha", "bravo", "Bravo", "charlie", "delta"}));
}

TEST_F(Tree, HitTestFlagsAndItemRectsOnALaidOutTree) {
    // 16 by 16 images, so the icon column has a known width; the points below use 8 as half of it.
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2));
    Make(tree_, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES | TVS_CHECKBOXES);
    tree_.SetImageList(&images, TVSIL_NORMAL);
    Fill(tree_);
    tree_.Expand(a_, TVE_EXPAND);
    RECT full{}, text{}, child{};
    ASSERT_TRUE(tree_.GetItemRect(a_, &full, FALSE));
    ASSERT_TRUE(tree_.GetItemRect(a_, &text, TRUE));
    ASSERT_TRUE(tree_.GetItemRect(a1_, &child, TRUE));
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_GE(full.right, text.right);
    EXPECT_EQ(full.bottom, text.bottom);
    EXPECT_GT(text.left, 16 + 16) << "button column, check box and icon come before the label";
    EXPECT_GT(child.left, text.left) << "children are indented";
    // The first child's row starts exactly where its parent's ends, with no gap.
    EXPECT_EQ(child.top, full.bottom);
    RECT hidden{};
    EXPECT_FALSE(tree_.GetItemRect(w1_, &hidden, TRUE)) << "a collapsed child has no rectangle";

    int indent = static_cast<int>(tree_.GetIndent());
    int rowH = full.bottom - full.top;
    // Middles of the first two rows. With a row height of 18 they would be 9 and 27.
    int y0 = rowH / 2, y1 = child.top + rowH / 2;
    // Columns of a top-level item: [button][check box][icon][label] then empty space.
    struct Case {
        // In client coordinates. Half an indent falls in the button column, indent + 8 in the
        // middle of the check box, text.left - 8 in the middle of the icon. Friends is in the
        // fourth row once Contacts is open, hence rowH * 3 + rowH / 2; having no children it
        // reports an indent, not a button. The last four points lie outside the 240 by 200 window,
        // one on each side.
        POINT pt;
        // Compared as a whole value, so a hit may not report further bits beside the expected one.
        UINT flags;
        HTREEITEM item;
    } cases[] = {
        {{indent / 2, y0}, TVHT_ONITEMBUTTON, a_},
        {{text.left - 8, y0}, TVHT_ONITEMICON, a_},
        {{indent + 8, y0}, TVHT_ONITEMSTATEICON, a_},
        {{(text.left + text.right) / 2, y0}, TVHT_ONITEMLABEL, a_},
        {{text.right + 5, y0}, TVHT_ONITEMRIGHT, a_},
        {{indent / 2, y1}, TVHT_ONITEMINDENT, a1_},          // a child's indent
        {{indent + indent / 2, y1}, TVHT_ONITEMINDENT, a1_}, // no button: a leaf
        {{indent / 2, rowH * 3 + rowH / 2}, TVHT_ONITEMINDENT, b_},
        {{20, rowH * 40}, TVHT_BELOW, nullptr},
        {{20, -3}, TVHT_ABOVE, nullptr},
        {{1000, y0}, TVHT_TORIGHT, nullptr},
        {{-2, y0}, TVHT_TOLEFT, nullptr},
    };
    for (auto& c : cases) {
        UINT flags = 0;
        HTREEITEM h = tree_.HitTest(c.pt, &flags);
        EXPECT_EQ(flags, c.flags) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(h, c.item) << c.pt.x << "," << c.pt.y;
    }
    // Below the last item but inside the window.
    RECT last{};
    // Friends, Work and the open branch fill just part of the height, so two pixels under the last
    // row is still inside the window: TVHT_NOWHERE, not TVHT_BELOW.
    ASSERT_TRUE(tree_.GetItemRect(w_, &last, FALSE));
    UINT flags = 0;
    EXPECT_EQ(tree_.HitTest(POINT{20, last.bottom + 2}, &flags), nullptr);
    EXPECT_EQ(flags, static_cast<UINT>(TVHT_NOWHERE));
    // The image list is a local that dies before the tree does; with the items gone, none is left
    // to be drawn from it.
    tree_.DeleteAllItems();
}

TEST_F(Tree, CaretMovesAreOfferedToTheParentAndReported) {
    Make(tree_);
    Fill(tree_);
    EXPECT_TRUE(tree_.SelectItem(a_));
    ASSERT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED}));
    EXPECT_EQ(parent_.notes[0].oldItem, nullptr);
    EXPECT_EQ(parent_.notes[0].newItem, a_);
    EXPECT_EQ(parent_.notes[0].newParam, 100);
    // TVC_UNKNOWN marks a change made by the program, as against one by mouse or keyboard.
    EXPECT_EQ(parent_.notes[1].action, static_cast<UINT>(TVC_UNKNOWN));
    EXPECT_EQ(tree_.GetSelectedItem(), a_);
    EXPECT_TRUE(tree_.GetItemState(a_, TVIS_SELECTED));

    // Refused: nothing changes.
    parent_.notes.clear();
    parent_.vetoSel = true;
    // The refusal comes back to the caller as a false result, after the question but without a
    // TVN_SELCHANGED.
    EXPECT_FALSE(tree_.SelectItem(b_));
    EXPECT_EQ(parent_.Codes(), std::vector<UINT>{TVN_SELCHANGING});
    EXPECT_EQ(tree_.GetSelectedItem(), a_);
    EXPECT_FALSE(tree_.GetItemState(b_, TVIS_SELECTED));
    EXPECT_TRUE(tree_.GetItemState(a_, TVIS_SELECTED));

    // The caret moved to a hidden item opens its parents; the old caret item loses its mark.
    parent_.notes.clear();
    parent_.vetoSel = false;
    EXPECT_TRUE(tree_.SelectItem(w11_));
    EXPECT_EQ(tree_.GetSelectedItem(), w11_);
    EXPECT_FALSE(tree_.GetItemState(a_, TVIS_SELECTED));
    EXPECT_TRUE(tree_.GetItemState(w_, TVIS_EXPANDED));
    EXPECT_TRUE(tree_.GetItemState(w1_, TVIS_EXPANDED));
    // Just the two ends of the list are checked, because opening the closed parents may add expand
    // notices of its own.
    EXPECT_EQ(parent_.notes.front().oldItem, a_);
    EXPECT_EQ(parent_.notes.back().code, TVN_SELCHANGED);
    EXPECT_EQ(parent_.notes.back().newItem, w11_);

    // Selecting the caret again says nothing; NULL takes the caret away.
    parent_.notes.clear();
    EXPECT_TRUE(tree_.SelectItem(w11_));
    EXPECT_TRUE(parent_.notes.empty());
    EXPECT_TRUE(tree_.SelectItem(nullptr));
    EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED}));
    EXPECT_EQ(tree_.GetSelectedItem(), nullptr);
    EXPECT_FALSE(tree_.GetItemState(w11_, TVIS_SELECTED));
    // An unknown handle is refused, unlike null, which is a valid request for no caret.
    EXPECT_FALSE(tree_.SelectItem(reinterpret_cast<HTREEITEM>(0x5555)));

    // Deleting the caret item moves the caret to a neighbour.
    tree_.SelectItem(b_);
    tree_.DeleteItem(b_);
    // The next sibling is taken, though Contacts stands before the deleted item.
    EXPECT_EQ(tree_.GetSelectedItem(), w_);
}

TEST_F(Tree, OwnerMarksSeveralItemsSelectedAndTheyAreDrawnSo) {
    Make(tree_);
    Fill(tree_);
    tree_.Expand(a_, TVE_EXPAND);
    tree_.SelectItem(a1_);
    parent_.notes.clear();
    // The caret stays on Ann while three more items get the selected bit: the bit belongs to each
    // item, and the caret is kept apart from it.
    for (HTREEITEM h : {a_, a2_, b_})
        EXPECT_TRUE(tree_.SetItemState(h, TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_TRUE(parent_.notes.empty()) << "state bits set by the owner are not notified";
    for (HTREEITEM h : {a_, a1_, a2_, b_})
        EXPECT_EQ(tree_.GetItemState(h, TVIS_SELECTED), static_cast<UINT>(TVIS_SELECTED));
    EXPECT_EQ(tree_.GetItemState(w_, TVIS_SELECTED), 0u);
    EXPECT_EQ(tree_.GetSelectedItem(), a1_);
    TVITEM it{};
    it.mask = TVIF_HANDLE | TVIF_STATE;
    it.hItem = a2_;
    // Asks for two bits and gets back one: Bob is selected but, as a leaf, not expanded.
    it.stateMask = TVIS_SELECTED | TVIS_EXPANDED;
    ASSERT_TRUE(tree_.GetItem(&it));
    EXPECT_EQ(it.state, static_cast<UINT>(TVIS_SELECTED));

    // Every marked item is painted with a selection background; the others are not.
    tree_.SetFocus();
    QImage img = plat::WidgetOf(tree_.m_hWnd)->grab().toImage();
    // Samples a corner of the label, one pixel in, where the text does not reach. It reads
    // whatever picture img holds at the time of the call, so the image must be grabbed after the
    // state under test is set.
    auto background = [&](HTREEITEM h) {
        RECT r{};
        tree_.GetItemRect(h, &r, TRUE);
        return img.pixelColor(r.left + 1, r.top + 1);
    };
    QColor plain = background(w_);
    for (HTREEITEM h : {a_, a1_, a2_, b_})
        EXPECT_NE(background(h), plain);
    // With full-row selection the whole line is marked.
    tree_.ModifyStyle(0, TVS_FULLROWSELECT);
    img = plat::WidgetOf(tree_.m_hWnd)->grab().toImage();
    // Near the right end of the row, far from the label, where the background changes just for
    // full-row selection.
    auto rowEnd = [&](HTREEITEM h) {
        RECT r{};
        tree_.GetItemRect(h, &r, FALSE);
        return img.pixelColor(r.right - 3, r.top + 1);
    };
    EXPECT_NE(rowEnd(b_), rowEnd(w_));
    EXPECT_EQ(rowEnd(w_), plain);

    // A caret move clears only the old caret item's mark.
    tree_.SelectItem(w_);
    // Ann was the caret and loses its mark; the three marked by the owner keep theirs, and the new
    // caret item joins them.
    EXPECT_EQ(tree_.GetItemState(a1_, TVIS_SELECTED), 0u);
    for (HTREEITEM h : {a_, a2_, b_, w_})
        EXPECT_EQ(tree_.GetItemState(h, TVIS_SELECTED), static_cast<UINT>(TVIS_SELECTED));
}

TEST_F(Tree, ABandInvertedThroughGetDcShowsOverTheItemsUntilInvertedAgain) {
    Make(tree_);
    Fill(tree_);
    QWidget* w = plat::WidgetOf(tree_.m_hWnd);
    CRect band(20, 5, 150, 60);
    // The band is drawn by inverting, so the same rectangle drawn twice cancels out. The null
    // argument says there is no earlier band to remove first. The device context is released at
    // the end of each call, before the picture is taken.
    auto drawBand = [&] {
        CClientDC dc(&tree_);
        dc.DrawDragRect(&band, CSize(1, 1), nullptr, CSize(1, 1));
    };
    // The point (80, 5) lies on the band's one-pixel top edge, between its sides at 20 and 150.
    QColor base = w->grab().toImage().pixelColor(80, band.top);
    drawBand();
    QImage img = w->grab().toImage();
    EXPECT_NE(img.pixelColor(80, band.top), base) << "the band's edge";
    drawBand();
    EXPECT_EQ(w->grab().toImage().pixelColor(80, band.top), base) << "drawn again: gone";
}

TEST_F(Tree, ExpandingAsksTheParentAndCollapsingMovesAHiddenCaret) {
    Make(tree_);
    Fill(tree_);
    RECT r{};
    tree_.GetItemRect(a_, &r, FALSE);
    // Middle of the button column in the first row. Opening Contacts adds rows below it, so the
    // point stays good for each click in the test.
    POINT button{static_cast<LONG>(tree_.GetIndent() / 2), (r.top + r.bottom) / 2};

    parent_.vetoExpand = true;
    Click(tree_, button);
    // A refused expansion stops after the question, yet the click itself is still reported, and
    // last.
    EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, NM_CLICK}));
    EXPECT_FALSE(tree_.GetItemState(a_, TVIS_EXPANDED));

    parent_.notes.clear();
    parent_.vetoExpand = false;
    Click(tree_, button);
    ASSERT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED, NM_CLICK}));
    EXPECT_EQ(parent_.notes[0].action, static_cast<UINT>(TVE_EXPAND));
    EXPECT_EQ(parent_.notes[0].newItem, a_);
    EXPECT_TRUE(tree_.GetItemState(a_, TVIS_EXPANDED));
    EXPECT_EQ(tree_.GetSelectedItem(), nullptr) << "the button does not move the caret";

    // Collapsing hides the caret item: the caret moves to the collapsed item.
    tree_.SelectItem(a2_);
    parent_.notes.clear();
    Click(tree_, button);
    // Guards the indexing below. The caret moves between the two expand notices: first the parent
    // is asked, then the caret leaves the branch, and then the collapse is reported.
    ASSERT_GE(parent_.notes.size(), 4u);
    EXPECT_EQ(parent_.notes[0].code, TVN_ITEMEXPANDING);
    EXPECT_EQ(parent_.notes[0].action, static_cast<UINT>(TVE_COLLAPSE));
    EXPECT_EQ(parent_.notes[1].code, TVN_SELCHANGING);
    EXPECT_EQ(parent_.notes[2].code, TVN_SELCHANGED);
    EXPECT_EQ(parent_.notes[3].code, TVN_ITEMEXPANDED);
    EXPECT_EQ(tree_.GetSelectedItem(), a_);
    EXPECT_FALSE(tree_.GetItemState(a_, TVIS_EXPANDED));

    // A message expands with notifications only until the item was expanded once.
    parent_.notes.clear();
    // Work has not been opened before, so both notices come. That sets TVIS_EXPANDEDONCE, and the
    // collapse and toggle after it are silent.
    EXPECT_TRUE(tree_.Expand(w_, TVE_EXPAND));
    EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    parent_.notes.clear();
    EXPECT_TRUE(tree_.Expand(w_, TVE_COLLAPSE));
    EXPECT_TRUE(tree_.Expand(w_, TVE_TOGGLE));
    EXPECT_TRUE(parent_.notes.empty());
    // Both bits at once: the item is open now and is remembered as opened before.
    EXPECT_TRUE(tree_.GetItemState(w_, TVIS_EXPANDED | TVIS_EXPANDEDONCE) ==
                (TVIS_EXPANDED | TVIS_EXPANDEDONCE));
    EXPECT_FALSE(tree_.Expand(b_, TVE_EXPAND)) << "nothing to expand";
    // Collapse-reset drops the children.
    EXPECT_TRUE(tree_.Expand(w_, TVE_COLLAPSE | TVE_COLLAPSERESET));
    EXPECT_EQ(tree_.GetChildItem(w_), nullptr);
    // Team and Lead are gone from the seven; a later expansion has nothing left to show.
    EXPECT_EQ(tree_.GetCount(), 5u);
}

TEST_F(Tree, CheckBoxTogglesOnAClickOfTheMouse) {
    Make(tree_, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES);
    Fill(tree_);
    EXPECT_FALSE(tree_.GetCheck(b_));
    // The check box is a state image number kept in the item state from bit 12 up: 1, or 0x1000,
    // is unchecked and 2, or 0x2000, is checked.
    EXPECT_EQ(tree_.GetItemState(b_, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    RECT r{};
    tree_.GetItemRect(b_, &r, FALSE);
    // Half of a 16-pixel box beyond the button column; the hit test below confirms the spot before
    // it is clicked.
    QPoint box(static_cast<int>(tree_.GetIndent()) + 8, (r.top + r.bottom) / 2);
    UINT flags = 0;
    EXPECT_EQ(tree_.HitTest(POINT{box.x(), box.y()}, &flags), b_);
    EXPECT_EQ(flags, static_cast<UINT>(TVHT_ONITEMSTATEICON));

    // Real mouse events on the control's widget.
    QWidget* w = plat::WidgetOf(tree_.m_hWnd);
    // Goes through Qt's event delivery, so the translation into window messages is covered too. On
    // release the set of held buttons is empty, as with a real mouse. The pump handles what the
    // events have queued before the result is read.
    auto click = [&] {
        for (auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(box), QPointF(w->mapToGlobal(box)), Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        }
        plat::PumpPendingMessages();
    };
    click();
    EXPECT_TRUE(tree_.GetCheck(b_));
    EXPECT_EQ(parent_.Codes(), std::vector<UINT>{NM_CLICK});
    EXPECT_EQ(tree_.GetSelectedItem(), nullptr) << "the check box does not take the caret";
    click();
    EXPECT_FALSE(tree_.GetCheck(b_));

    // The space key toggles the caret item's box; SetCheck from the program.
    tree_.SelectItem(w_);
    // Space acts on the caret item, so an item has to be selected first.
    SendMessageA(tree_.m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(tree_.GetCheck(w_));
    tree_.SetCheck(w_, FALSE);
    EXPECT_FALSE(tree_.GetCheck(w_));
}

TEST_F(Tree, MouseClicksNotifyTheParent) {
    Make(tree_);
    Fill(tree_);
    Click(tree_, Label(tree_, b_));
    // The click is reported after the caret has moved, so a parent handling NM_CLICK already finds
    // the new item selected.
    EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED, NM_CLICK}));
    EXPECT_EQ(parent_.notes[1].action, static_cast<UINT>(TVC_BYMOUSE));
    EXPECT_EQ(tree_.GetSelectedItem(), b_);

    // A right click leaves the caret; a double click on an item opens it.
    parent_.notes.clear();
    RClick(tree_, Label(tree_, w_));
    EXPECT_EQ(parent_.Codes(), std::vector<UINT>{NM_RCLICK});
    EXPECT_EQ(tree_.GetSelectedItem(), b_);
    parent_.notes.clear();
    // The double click is reported before the item opens, which gives its receiver the chance to
    // prevent that.
    SendMessageA(tree_.m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, At(Label(tree_, w_)));
    EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{NM_DBLCLK, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    EXPECT_TRUE(tree_.GetItemState(w_, TVIS_EXPANDED));

    // A click beside every item still reports the click, and moves nothing.
    parent_.notes.clear();
    // Under the three rows but still within the 200-pixel height.
    Click(tree_, POINT{20, 190});
    EXPECT_EQ(parent_.Codes(), std::vector<UINT>{NM_CLICK});
    EXPECT_EQ(tree_.GetSelectedItem(), b_);
}

TEST_F(Tree, ClicksAreReflectedToTheTreeSubclass) {
    ClickTree tree;
    Make(tree);
    Fill(tree);
    Click(tree, Label(tree, b_));
    RClick(tree, Label(tree, w_));
    SendMessageA(tree.m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, At(Label(tree, w_)));
    EXPECT_EQ(tree.seen, (std::vector<UINT>{NM_CLICK, NM_RCLICK, NM_DBLCLK}));
    // The parent hears only what the tree did not take.
    EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED}));
    EXPECT_FALSE(tree.GetItemState(w_, TVIS_EXPANDED)) << "a handled double click does not expand";
    EXPECT_STREQ(tree.GetRuntimeClass()->m_lpszClassName, "ClickTree");
    EXPECT_TRUE(tree.IsKindOf(RUNTIME_CLASS(CTreeCtrl)));
    // The tree is a local of the test, so its window is closed here, while the object and the
    // parent still exist.
    tree.DestroyWindow();
}

TEST_F(Tree, ASubclassSeesTheInputFirstAndLeavesTheRestToTheControl) {
    OwnPressTree tree;
    Make(tree, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES);
    Fill(tree);
    QWidget* w = plat::WidgetOf(tree.m_hWnd);
    // Qt events again, since the point is that input on the widget reaches the subclass's handlers
    // before the control acts.
    auto click = [&](POINT p) {
        QPoint q(p.x, p.y);
        for (auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(q), QPointF(w->mapToGlobal(q)), Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        }
        plat::PumpPendingMessages();
    };
    // Each press flips the clicked item alone, so the second does not clear the first, as a caret
    // move would.
    click(Label(tree, a_));
    click(Label(tree, b_));
    EXPECT_EQ(tree.GetItemState(a_, TVIS_SELECTED), static_cast<UINT>(TVIS_SELECTED));
    EXPECT_EQ(tree.GetItemState(b_, TVIS_SELECTED), static_cast<UINT>(TVIS_SELECTED));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr) << "the control never saw the presses";
    RECT r{};
    tree.GetItemRect(a_, &r, FALSE);
    int mid = (r.top + r.bottom) / 2, indent = static_cast<int>(tree.GetIndent());
    // Button and check box presses go through Default(), so here the control does its usual work.
    // Contacts is the first row, and mid stays right after it opens.
    click(POINT{indent / 2, mid});
    EXPECT_TRUE(tree.GetItemState(a_, TVIS_EXPANDED));
    click(POINT{indent + 8, mid});
    EXPECT_TRUE(tree.GetCheck(a_));
    EXPECT_EQ(tree.hits, (std::vector<UINT>{TVHT_ONITEMLABEL, TVHT_ONITEMLABEL, TVHT_ONITEMBUTTON,
                                            TVHT_ONITEMSTATEICON}));

    // Keys typed on the widget arrive as messages, the subclass first.
    w->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    plat::PumpPendingMessages();
    EXPECT_EQ(tree.keys, std::vector<UINT>{VK_DOWN});
    // The handler passed the key on, and with no caret yet the control starts at the first item.
    EXPECT_EQ(tree.GetSelectedItem(), a_);
    tree.DestroyWindow();
}

TEST_F(Tree, DraggingAnItemStartsADragUnlessDisabled) {
    Make(tree_);
    Fill(tree_);
    int dx = GetSystemMetrics(SM_CXDRAG);
    POINT p = Label(tree_, b_);
    // The limit itself still counts as within: with a drag distance of 4, a move of 4 starts
    // nothing and a move of 5 starts the drag.
    POINT near{p.x + dx, p.y}, far{p.x + dx + 1, p.y};
    SendMessageA(tree_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(p));
    SendMessageA(tree_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, At(near));
    EXPECT_TRUE(parent_.notes.empty()) << "within the drag distance";
    SendMessageA(tree_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, At(far));
    SendMessageA(tree_.m_hWnd, WM_LBUTTONUP, 0, At(far));
    // The list holds no NM_CLICK and no caret change: once a drag has begun, the release is not a
    // click.
    ASSERT_EQ(parent_.Codes(), std::vector<UINT>{TVN_BEGINDRAG});
    EXPECT_EQ(parent_.notes[0].newItem, b_);
    // The reported point is where the button went down, not where the move crossed the limit.
    EXPECT_EQ(parent_.notes[0].pt.x, p.x);
    EXPECT_EQ(parent_.notes[0].pt.y, p.y);
    EXPECT_EQ(tree_.GetSelectedItem(), nullptr);

    parent_.notes.clear();
    SendMessageA(tree_.m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, At(p));
    SendMessageA(tree_.m_hWnd, WM_MOUSEMOVE, MK_RBUTTON, At(POINT{p.x, p.y + 30}));
    SendMessageA(tree_.m_hWnd, WM_RBUTTONUP, 0, At(POINT{p.x, p.y + 30}));
    ASSERT_EQ(parent_.Codes(), std::vector<UINT>{TVN_BEGINRDRAG});
    EXPECT_EQ(parent_.notes[0].pt.y, p.y);

    tree_.ModifyStyle(0, TVS_DISABLEDRAGDROP);
    parent_.notes.clear();
    SendMessageA(tree_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(p));
    SendMessageA(tree_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, At(far));
    SendMessageA(tree_.m_hWnd, WM_LBUTTONUP, 0, At(far));
    // With dragging off, a press that moves away is not turned into a click either.
    EXPECT_TRUE(parent_.notes.empty());
}

TEST_F(Tree, KeysMoveTheCaretAndOpenAndCloseItems) {
    Make(tree_);
    Fill(tree_);
    auto key = [&](WPARAM vk) { SendMessageA(tree_.m_hWnd, WM_KEYDOWN, vk, 0); };
    key(VK_DOWN);
    EXPECT_EQ(tree_.GetSelectedItem(), a_) << "no caret yet: the first item";
    EXPECT_EQ(parent_.notes.back().action, static_cast<UINT>(TVC_BYKEYBOARD));
    // The right arrow works in two steps: it opens a closed item and leaves the caret, and pressed
    // again it goes to the first child.
    key(VK_RIGHT);
    EXPECT_TRUE(tree_.GetItemState(a_, TVIS_EXPANDED));
    EXPECT_EQ(tree_.GetSelectedItem(), a_);
    key(VK_RIGHT);
    EXPECT_EQ(tree_.GetSelectedItem(), a1_);
    // Down walks the visible rows, from Ann over Bob and out of the branch to Friends.
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(tree_.GetSelectedItem(), b_);
    key(VK_UP);
    EXPECT_EQ(tree_.GetSelectedItem(), a2_);
    key(VK_LEFT);
    EXPECT_EQ(tree_.GetSelectedItem(), a_) << "a leaf: to its parent";
    key(VK_LEFT);
    EXPECT_FALSE(tree_.GetItemState(a_, TVIS_EXPANDED));
    key(VK_END);
    EXPECT_EQ(tree_.GetSelectedItem(), w_);
    // Opens the whole branch, not one level: Team is expanded as well, so the next End reaches
    // Lead instead of Work.
    key(VK_MULTIPLY);
    EXPECT_TRUE(tree_.GetItemState(w1_, TVIS_EXPANDED));
    key(VK_END);
    EXPECT_EQ(tree_.GetSelectedItem(), w11_);
    key(VK_HOME);
    EXPECT_EQ(tree_.GetSelectedItem(), a_);
    key(VK_UP);
    EXPECT_EQ(tree_.GetSelectedItem(), a_);

    // Typing finds the next visible item by the start of its text.
    plat::ScopedTestClock clock;
    // The cast keeps characters above 127 from becoming negative in the message parameter.
    auto type = [&](const char* s) {
        for (; *s; ++s)
            SendMessageA(tree_.m_hWnd, WM_CHAR, static_cast<unsigned char>(*s), 0);
    };
    type("w");
    EXPECT_EQ(tree_.GetSelectedItem(), w_);
    clock->Advance(1500);
    // Friends stands above Work, so the search has to run past the last row and start again at the
    // top.
    type("f");
    EXPECT_EQ(tree_.GetSelectedItem(), b_);
    clock->Advance(1500);
    type("te");
    EXPECT_EQ(tree_.GetSelectedItem(), w1_) << "the prefix \"te\", not \"t\" then \"e\"";
    clock->Advance(1500);
    type("x");
    EXPECT_EQ(tree_.GetSelectedItem(), w1_) << "nothing starts so: the caret stays";

    parent_.vetoSel = true;
    // The parent's refusal holds for keyboard moves as well.
    key(VK_HOME);
    EXPECT_EQ(tree_.GetSelectedItem(), w1_);
    // Tells a dialog to leave the arrow keys to the tree instead of using them to move the focus.
    EXPECT_EQ(SendMessageA(tree_.m_hWnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

TEST_F(Tree, LineScrollingAndScrollPositions) {
    // Only 100 high, so that twenty rows do not fit and the tree has to scroll.
    Make(tree_, TVS_HASBUTTONS | TVS_LINESATROOT, 100);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(tree_.InsertItem(("Item " + std::to_string(i)).c_str()));
    int rowH = tree_.GetItemHeight();
    ASSERT_GT(rowH, 0);
    EXPECT_EQ(tree_.GetScrollPos(SB_VERT), 0);
    SendMessageA(tree_.m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageA(tree_.m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    // Vertical positions count rows, not pixels: two lines down is position 2, and the third item
    // comes first.
    EXPECT_EQ(tree_.GetScrollPos(SB_VERT), 2);
    EXPECT_EQ(tree_.GetFirstVisibleItem(), items[2]);
    RECT r{};
    ASSERT_TRUE(tree_.GetItemRect(items[0], &r, FALSE));
    // A row scrolled out still has a rectangle, above the client area: with a row height of 18 its
    // top would be -36.
    EXPECT_EQ(r.top, -2 * rowH) << "rows above the view keep their place";
    UINT flags = 0;
    EXPECT_EQ(tree_.HitTest(POINT{40, 1}, &flags), items[2]);
    SendMessageA(tree_.m_hWnd, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(tree_.GetScrollPos(SB_VERT), 1);
    SendMessageA(tree_.m_hWnd, WM_VSCROLL, SB_TOP, 0);
    SendMessageA(tree_.m_hWnd, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(tree_.GetScrollPos(SB_VERT), 0) << "not before the first item";

    // EnsureVisible brings the last item to the bottom row; the range stops there.
    tree_.EnsureVisible(items.back());
    // The largest position the tree reaches; one more line down below has to leave it unchanged.
    int bottom = tree_.GetScrollPos(SB_VERT);
    EXPECT_GT(bottom, 0);
    ASSERT_TRUE(tree_.GetItemRect(items.back(), &r, FALSE));
    EXPECT_LE(r.bottom, 100);
    SendMessageA(tree_.m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(tree_.GetScrollPos(SB_VERT), bottom);

    // Horizontal positions are pixels, in steps of a line.
    HTREEITEM wide = tree_.InsertItem(std::string(80, 'W').c_str(), TVI_ROOT, TVI_FIRST);
    SendMessageA(tree_.m_hWnd, WM_HSCROLL, SB_LINERIGHT, 0);
    int h1 = tree_.GetScrollPos(SB_HORZ);
    EXPECT_GT(h1, 0);
    RECT before{}, after{};
    SendMessageA(tree_.m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
    tree_.GetItemRect(wide, &before, TRUE);
    SendMessageA(tree_.m_hWnd, WM_HSCROLL, SB_LINERIGHT, 0);
    tree_.GetItemRect(wide, &after, TRUE);
    // One step from 0 shifts the label left by exactly the position reported, so the unit is
    // pixels.
    EXPECT_EQ(before.left - after.left, h1);
    SendMessageA(tree_.m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
    // The first step left returns to 0 and the second has to stop there.
    SendMessageA(tree_.m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
    EXPECT_EQ(tree_.GetScrollPos(SB_HORZ), 0);
    // A window without scroll bars answers 0 when asked for its position.
    EXPECT_EQ(GetScrollPos(parent_.m_hWnd, SB_VERT), 0) << "windows that do not scroll themselves";
}

} // namespace
