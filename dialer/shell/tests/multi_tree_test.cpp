// The multi-selection tree: selection engine, mouse, keyboard, band, context menu commands
// and the buddy-tree builders.
#include "engine/GlobalConfig.h"
#include "shell/unused/MultiTree.h"
#include "shell/unused/TreeLinks.h"

#include "contacts/BuddyModel.h"

#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Parent of the tree: records the notifications, may veto selection changes, and runs a
// probe when a WM_APP reaches it (posted into the tree's mouse loops).
class TreeHost : public CWnd {
public:
    // Codes pile up in arrival order for the whole test, so a test that counts the effect of one
    // step clears this first.
    std::vector<int> codes;
    bool veto = false;
    std::function<void()> probe;
    // The code is recorded before the veto is looked at, so a refused change still shows up in
    // codes. Setting the result to 1 for TVN_SELCHANGINGA is what tells the tree to refuse.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        codes.push_back(static_cast<int>(hdr->code));
        // Notification codes are negative numbers held in an unsigned field, so the comparison is
        // made on the UINT side, while codes keeps them as int.
        if (hdr->code == static_cast<UINT>(TVN_SELCHANGINGA) && veto) {
            *pResult = 1;
            return TRUE;
        }
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
    // The probe runs whenever WM_APP is dispatched, whichever loop is pumping. That lets a test
    // look at the tree while a mouse handler has not yet returned.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP) {
            if (probe) probe();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class TestTree : public CMultiTree {
public:
    // The modifier state that KeyModifiers() reports. A sent WM_KEYDOWN carries no Shift or Ctrl
    // of its own, so keyboard tests set this first; mouse tests pass MK_ flags in the message
    // instead.
    UINT mods = 0;
    using CMultiTree::IsSelected;

protected:
    UINT KeyModifiers() const override { return mods; }
};

// Taken from the running executable, so the language module and the screenshot folder are found
// whatever the working directory is.
fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The language module is loaded once for the suite, while each test gets a new host and tree.
// g_Config and the buddy lists are globals shared by all tests, so SetUp resets the settings used
// here and TearDown empties the lists.
class MultiTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        lang_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(lang_, nullptr);
    }
    static void TearDownTestSuite() { FreeLibrary(lang_); }
    void SetUp() override {
        AfxSetResourceHandle(lang_);
        // BuddyTreeBuild expects its screenshot to be 240 by 300, so changing this size breaks
        // that check.
        host.CreateEx(0, "#32770", "Tree host", WS_POPUP | WS_VISIBLE, 100, 100, 240, 300, nullptr,
                      nullptr);
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                CRect(0, 0, 220, 280), &host, 100));
        // The lock lives until SetUp returns and so covers all the resets below.
        auto lock = g_Config.LockStrings();
        g_Config.m_strUserID.Empty();
        g_Config.m_strRecipient.Empty();
        g_Config.m_bExpandTree = 1;
        g_Config.m_strRecentDays.Empty();
    }
    void TearDown() override {
        g_BuddyList.RemoveAll();
        g_BuddyList2.RemoveAll();
        // The child goes first: destroying the host would take the tree's window down with it.
        tree.DestroyWindow();
        host.DestroyWindow();
        AfxSetResourceHandle(nullptr);
    }
    // Six top-level items "A".."F".
    void FillFlat() {
        // items keeps insertion order, so items[0] is A and items[5] is F.
        for (const char* t : {"A", "B", "C", "D", "E", "F"})
            items.push_back(tree.InsertItem(t));
    }
    // TRUE asks for the rectangle of the label alone, so the centre lies on the text and not on
    // the empty part of the row. An item hidden in a collapsed parent has no rectangle and fails
    // the expectation.
    CPoint Center(HTREEITEM h) {
        CRect r;
        EXPECT_TRUE(tree.GetItemRect(h, &r, TRUE));
        return r.CenterPoint();
    }
    static LPARAM Lp(CPoint p) { return MAKELPARAM(p.x, p.y); }
    // A press and release at p with flags; probe runs while the button is down.
    void Click(CPoint p, UINT flags, bool left = true, std::function<void()> probe = nullptr) {
        host.probe = std::move(probe);
        // Queued ahead of the release below, so the tree's mouse loop dispatches the probe while
        // it still sees the button as down.
        if (host.probe) host.PostMessage(WM_APP);
        // The release is posted before the press is sent because the press handler runs its own
        // message loop until it sees the release. With the order reversed, SendMessage would wait
        // for a release that nobody has queued yet.
        tree.PostMessage(left ? WM_LBUTTONUP : WM_RBUTTONUP, flags, Lp(p));
        tree.SendMessage(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN,
                         flags | (left ? MK_LBUTTON : MK_RBUTTON), Lp(p));
        // Drops the callback, which may hold references to the caller's locals.
        host.probe = nullptr;
    }
    // Labels are joined without a separator, in tree order and not in click order: Shift-clicking
    // A with the anchor at D gives "ABCD".
    std::string Selected() {
        std::string s;
        for (HTREEITEM h = tree.GetFirstSelectedItem(); h; h = tree.GetNextSelectedItem(h))
            s += std::string(tree.GetItemText(h));
        return s;
    }
    // "-" stands for no caret, which keeps that case apart from a caret on an item with an empty
    // label.
    std::string Caret() {
        HTREEITEM h = tree.GetSelectedItem();
        return h ? std::string(tree.GetItemText(h)) : std::string("-");
    }
    int Count(int code) {
        return static_cast<int>(std::count(host.codes.begin(), host.codes.end(), code));
    }

    static inline HMODULE lang_ = nullptr;
    TreeHost host;
    TestTree tree;
    std::vector<HTREEITEM> items;
};

} // namespace

TEST_F(MultiTreeTest, PlainClickSelectsOnlyTheItemAfterTheRelease) {
    FillFlat();
    Click(Center(items[1]), 0);
    EXPECT_EQ(Selected(), "B");
    EXPECT_EQ(Caret(), "B");
    EXPECT_EQ(Count(NM_CLICK), 1);
    EXPECT_GE(Count(TVN_SELCHANGINGA), 1);
    EXPECT_GE(Count(TVN_SELCHANGEDA), 1);

    // Several selected: a press on one of them keeps all while the button is down.
    tree.SelectRange(items[1], items[3], TRUE);
    EXPECT_EQ(Selected(), "BCD");
    std::string during;
    // The probe takes its snapshot between press and release, so the test can tell that narrowing
    // BCD to C happens on the release.
    Click(Center(items[2]), 0, true, [&] { during = Selected(); });
    EXPECT_EQ(during, "BCD");
    EXPECT_EQ(Selected(), "C");
    EXPECT_EQ(Caret(), "C");
}

TEST_F(MultiTreeTest, CtrlAndShiftClicks) {
    FillFlat();
    // The steps build on each other: every click starts from the selection, caret and anchor left
    // by the row before, so rows cannot be reordered or removed alone. With the anchor at D, Shift
    // on E gives D..E and drops B, Shift on A gives A..D and drops E, and Shift+Ctrl on F adds
    // D..F to ABCD.
    struct Step {
        int item;
        UINT flags;
        const char* selected;
        const char* caret;
    } steps[] = {
        {1, 0, "B", "B"},                          // start
        {3, MK_CONTROL, "BD", "D"},                // Ctrl adds
        {3, MK_CONTROL, "B", "D"},                 // Ctrl again removes, keeps the caret
        {3, MK_CONTROL, "BD", "D"},                // and adds again
        {4, MK_SHIFT, "DE", "E"},                  // Shift: range from the caret as anchor
        {0, MK_SHIFT, "ABCD", "A"},                // the anchor stays at D
        {5, MK_SHIFT | MK_CONTROL, "ABCDEF", "F"}, // Shift+Ctrl adds the range
    };
    for (const Step& s : steps) {
        Click(Center(items[static_cast<size_t>(s.item)]), s.flags);
        EXPECT_EQ(Selected(), s.selected) << s.item << "/" << s.flags;
        EXPECT_EQ(Caret(), s.caret) << s.item << "/" << s.flags;
    }
}

TEST_F(MultiTreeTest, ClickOnEmptySpaceClearsUnlessCtrlOrShiftAndNotifies) {
    FillFlat();
    CRect last;
    tree.GetItemRect(items[5], &last, FALSE);
    // 40 pixels below the last row, where no item can be hit.
    CPoint empty(20, last.bottom + 40);
    // ABC is selected again and the codes are cleared in each round, so the expected single
    // NM_CLICK belongs to that one click.
    for (UINT flags : {UINT(MK_CONTROL), UINT(MK_SHIFT), UINT(0)}) {
        tree.SelectRange(items[0], items[2], TRUE);
        host.codes.clear();
        Click(empty, flags);
        EXPECT_EQ(Selected(), flags ? "ABC" : "") << flags;
        EXPECT_EQ(Count(NM_CLICK), 1) << flags;
    }
    host.codes.clear();
    Click(empty, 0, false);
    EXPECT_EQ(Count(NM_RCLICK), 1);
}

TEST_F(MultiTreeTest, ParentVetoKeepsTheSelection) {
    FillFlat();
    tree.SelectRange(items[0], items[0], TRUE);
    host.veto = true;
    // The veto works in both directions: neither selecting C nor deselecting A goes through, and
    // the FALSE result reports it. The same call on C succeeds once the veto is lifted, so the
    // refusal came from the host alone.
    EXPECT_FALSE(tree.SetItemStateEx(items[2], TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_FALSE(tree.IsSelected(items[2]));
    EXPECT_FALSE(tree.SetItemStateEx(items[0], 0, TVIS_SELECTED));
    EXPECT_TRUE(tree.IsSelected(items[0]));
    host.veto = false;
    EXPECT_TRUE(tree.SetItemStateEx(items[2], TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_TRUE(tree.IsSelected(items[2]));
}

TEST_F(MultiTreeTest, CaretIsReportedAsFocusedAndMovesWithoutSelecting) {
    FillFlat();
    Click(Center(items[0]), 0);
    EXPECT_EQ(tree.GetItemStateEx(items[0], TVIS_FOCUSED | TVIS_SELECTED),
              UINT(TVIS_FOCUSED | TVIS_SELECTED));
    // Caret and selection are separate states: afterwards A is selected without TVIS_FOCUSED, and
    // D has TVIS_FOCUSED without being selected.
    EXPECT_TRUE(tree.FocusItem(items[3]));
    EXPECT_EQ(Caret(), "D");
    EXPECT_EQ(Selected(), "A") << "the old caret keeps its selection, the new one has none";
    EXPECT_EQ(tree.GetItemStateEx(items[3], TVIS_FOCUSED | TVIS_SELECTED), UINT(TVIS_FOCUSED));
    EXPECT_EQ(tree.GetSelectedCount(), 1u);
    // The result tells whether there was a caret to remove, so the first call gives TRUE and the
    // second FALSE.
    EXPECT_TRUE(tree.FocusItem(nullptr));
    EXPECT_EQ(Caret(), "-");
    EXPECT_FALSE(tree.FocusItem(nullptr)) << "no caret to take away";
}

TEST_F(MultiTreeTest, ArrowKeysWithShiftAndCtrl) {
    FillFlat();
    Click(Center(items[1]), 0);
    tree.mods = MK_SHIFT;
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Selected(), "BC");
    EXPECT_EQ(Caret(), "C");
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Selected(), "BCD");
    EXPECT_EQ(Caret(), "D");
    // Shift+Up moves the end of the range back towards the anchor at B, so B..D shrinks to B..C
    // and D is deselected.
    tree.SendMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(Caret(), "C");
    EXPECT_EQ(Selected(), "BC");
    tree.mods = MK_CONTROL;
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Caret(), "D");
    EXPECT_EQ(Selected(), "BC") << "Ctrl moves the caret only";
    tree.mods = 0;
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Selected(), "E") << "a plain arrow leaves one item";
    // A plain arrow also leaves no anchor behind, so a later Shift step cannot extend from the old
    // one.
    EXPECT_EQ(tree.m_hAnchor, nullptr);
}

// A band from empty space right of the items: with Ctrl, items selected before are
// deselected while the band covers them and selected again when it leaves them; Esc clears.
TEST_F(MultiTreeTest, RubberBand) {
    FillFlat();
    tree.SelectRange(items[1], items[1], TRUE);
    CRect rb, rd, rf;
    tree.GetItemRect(items[1], &rb, TRUE);
    tree.GetItemRect(items[3], &rd, TRUE);
    tree.GetItemRect(items[5], &rf, FALSE);
    // The band starts 30 pixels below F, so moving the mouse up makes it take in rows from F
    // towards A.
    CPoint start(rb.left + 2, rf.bottom + 30);
    std::vector<std::string> seen;
    host.probe = [&] { seen.push_back(Selected()); };
    // Each move is followed by a WM_APP, so the probe records the selection as it stands right
    // after that move.
    auto move = [&](int y) {
        tree.PostMessage(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, MAKELPARAM(start.x + 2, y));
        host.PostMessage(WM_APP);
    };
    move(rd.top + 2); // covers D..F
    move(rb.top + 2); // covers B..F
    move(rd.top + 2); // back: B is outside again
    tree.PostMessage(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(start.x + 2, rd.top + 2));
    // All the moves and the release are already queued, because this call returns only when the
    // band is over.
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(start.x, start.y));
    // B was selected beforehand. A band over D..F adds those three to B, giving BDEF; over B..F it
    // turns B off and C on, giving CDEF; back at D..F, B returns and C goes.
    std::vector<std::string> want = {"BDEF", "CDEF", "BDEF"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(Selected(), "BDEF");

    // Esc during the band deselects everything.
    host.probe = nullptr;
    tree.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 2, rb.top + 2));
    // No release is posted this time; Esc is what ends the band.
    tree.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
    EXPECT_EQ(Selected(), "");
}

TEST_F(MultiTreeTest, CollapsingHidesNoSelectionAndDropsAHiddenCaret) {
    HTREEITEM p = tree.InsertItem("P");
    HTREEITEM c1 = tree.InsertItem("c1", p);
    HTREEITEM c2 = tree.InsertItem("c2", p);
    HTREEITEM q = tree.InsertItem("Q");
    // The children must be visible before Center() can find their rectangles.
    tree.Expand(p, TVE_EXPAND);
    Click(Center(c1), 0);
    Click(Center(c2), MK_CONTROL);
    Click(Center(q), MK_CONTROL);
    EXPECT_EQ(Selected(), "c1c2Q");
    EXPECT_EQ(Caret(), "Q");
    // Puts the caret on a selected child that the collapse is about to hide; until now it was on
    // Q.
    tree.FocusItem(c2);
    // the user collapses P with its button
    CRect row;
    tree.GetItemRect(p, &row, FALSE);
    // x stays -1 until the scan has found the button. The loop tries the row of P pixel by pixel,
    // so the test does not depend on the indent or on the button's size.
    CPoint button(-1, row.CenterPoint().y);
    for (int x = row.left; x < row.right && button.x < 0; ++x) {
        UINT flags = 0;
        if (tree.HitTest(CPoint(x, button.y), &flags) == p && (flags & TVHT_ONITEMBUTTON))
            button.x = x;
    }
    ASSERT_GE(button.x, 0);
    // Release first, then press, for the same reason as in Click().
    tree.PostMessage(WM_LBUTTONUP, 0, Lp(button));
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Lp(button));
    plat::PumpPendingMessages();
    EXPECT_FALSE(tree.GetItemState(p, TVIS_EXPANDED) & TVIS_EXPANDED);
    // The selected children c1 and c2 lose their selection when P hides them; Q lies outside P and
    // keeps its own.
    EXPECT_EQ(Selected(), "Q");
    EXPECT_FALSE(tree.IsSelected(c1));
    EXPECT_EQ(Caret(), "-") << "the caret was on a hidden child of an unselected node";
}

TEST_F(MultiTreeTest, CollectSelectionCountsEachTextOnce) {
    for (const char* t : {"Kim (0101)", "Lee (0102)", "Kim (0101)", "Lee", "", "Park (0103)"})
        items.push_back(tree.InsertItem(t));
    // The range ends at the empty label, so Park is not selected.
    tree.SelectRange(items[0], items[4], TRUE);
    CTreeItemList list;
    tree.CollectSelection(list);
    // The list holds all five selected items, repeats included. The count and the recipient text
    // take in just two: the second Kim is a repeat, and neither "Lee" without a number nor the
    // empty label adds an entry.
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(g_Config.m_nTreeSelCount, 2);
    EXPECT_EQ(std::string(g_Config.m_strRecipient), "Kim (0101);Lee (0102);");
}

// For an item with children the kind plays no part in these rows: two selected give 4, one or none
// give 2. Without children several selected also give 4, and below that the kind decides: 'G'
// gives 7, 'U' gives 1, and kind 0 gives -1.
TEST(MultiTreeRules, ContextPopupByItemAndSelection) {
    struct {
        BOOL children;
        int count;
        char kind;
        int popup;
    } table[] = {{TRUE, 2, 0, 4},    {TRUE, 1, 0, 2},    {TRUE, 0, 0, 2},  {FALSE, 3, 'U', 4},
                 {FALSE, 1, 'G', 7}, {FALSE, 0, 'U', 1}, {FALSE, 1, 0, -1}};
    for (auto t : table)
        EXPECT_EQ(TreeContextPopup(t.children, t.count, t.kind), t.popup)
            << t.children << " " << t.count << " " << t.kind;
}

// The name is the text before the first parenthesis, with its trailing space kept. The number is
// the rest without any closing parenthesis or semicolon, so "a(b)c);" yields "bc". With nothing
// before the parenthesis, as in "(0101);", the text is no contact and stays whole as the name.
TEST(MultiTreeRules, RecipientSplitForTheEditors) {
    struct {
        const char* recipient;
        BOOL contact;
        const char* name;
        const char* number;
    } table[] = {{"Kim (01012345678);", TRUE, "Kim ", "01012345678"},
                 {"Friends;", FALSE, "Friends", ""},
                 {"(0101);", FALSE, "(0101)", ""},
                 {"a(b)c);", TRUE, "a", "bc"}};
    for (auto t : table) {
        TreeEditTarget target = SplitTreeRecipient(t.recipient);
        EXPECT_EQ(target.bContact, t.contact) << t.recipient;
        EXPECT_EQ(std::string(target.strName), t.name) << t.recipient;
        EXPECT_EQ(std::string(target.strNumber), t.number) << t.recipient;
    }
}

// Dates are subtracted as eight-digit numbers, not as calendar days: 20261230 - 20261201 is 29 and
// within 30, while 20270101 - 20261201 is 8900. Flag "1" passes whatever the difference, and flag
// "2" fails even on the day of creation.
TEST(MultiTreeRules, RecentFilterCountsInDateDigits) {
    TreeBuddy contact;
    contact.szFlag = "0";
    contact.szCreated = "2026-12-01 10:00:00";
    TreeBuddy group = contact;
    group.szFlag = "1";
    TreeBuddy odd = contact;
    odd.szFlag = "2";
    EXPECT_TRUE(TreeRecordIsRecent(contact, "20261230", "30"));
    EXPECT_FALSE(TreeRecordIsRecent(contact, "20270101", "30")) << "difference 8900";
    EXPECT_TRUE(TreeRecordIsRecent(group, "20270101", "30"));
    EXPECT_FALSE(TreeRecordIsRecent(odd, "20261201", "30"));
}

TEST_F(MultiTreeTest, EditCommandOpensTheEditorOrTheGroupManager) {
    std::vector<std::string> opened;
    // The link callbacks take the place of the real windows and record what they are given; the
    // key is the clicked item's data as text.
    tree.m_links.contactEditor = [&](const CString& k, const CString& n, const CString& m) {
        opened.push_back("editor " + std::string(k) + "|" + std::string(n) + "|" + std::string(m));
    };
    tree.m_links.groupManager = [&](const CString& k, const CString& n) {
        opened.push_back("group " + std::string(k) + "|" + std::string(n));
    };
    tree.m_dwClickedData = 12;
    g_Config.m_strRecipient = "Kim (010-1234);";
    // The same command is sent both times. The recipient's form picks the target: one with a
    // number goes to the contact editor, one without goes to the group manager.
    tree.SendMessage(WM_COMMAND, 32784, 0);
    tree.m_dwClickedData = 3;
    g_Config.m_strRecipient = "Friends;";
    tree.SendMessage(WM_COMMAND, 32784, 0);
    std::vector<std::string> want = {"editor 12|Kim |010-1234", "group 3|Friends"};
    EXPECT_EQ(opened, want);
    // The group branch also writes the name back without its semicolon.
    EXPECT_EQ(std::string(g_Config.m_strRecipient), "Friends");
}

TEST_F(MultiTreeTest, ComposeAndMessageBoxCommandsKeepTheLastWindow) {
    int composes = 0, boxes = 0;
    // Made-up addresses that may be stored and compared but must not be dereferenced.
    auto* fakeCompose = reinterpret_cast<CSendMT*>(0x1000);
    auto* fakeBox = reinterpret_cast<CChildDlg*>(0x2000);
    tree.m_links.compose = [&](CWnd* parent) {
        EXPECT_EQ(parent, &tree);
        ++composes;
        return fakeCompose;
    };
    tree.m_links.messageBox = [&](CWnd*) { return ++boxes, fakeBox; };
    tree.SendMessage(WM_COMMAND, 32785, 0);
    // Checked after each command, because the next one overwrites the flag.
    EXPECT_EQ(g_Config.m_bMsgBoxStandalone, 1);
    tree.SendMessage(WM_COMMAND, 32779, 0);
    EXPECT_EQ(g_Config.m_bMsgBoxStandalone, 0);
    tree.SendMessage(WM_COMMAND, 32776, 0); // accepted, nothing happens
    EXPECT_EQ(composes, 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(tree.m_pCompose, fakeCompose);
    EXPECT_EQ(tree.m_pMsgBox, fakeBox);
}

TEST_F(MultiTreeTest, DoubleClickBesideTheItemsComposesToNobody) {
    FillFlat();
    int composes = 0;
    tree.m_links.compose = [&](CWnd*) { return ++composes, static_cast<CSendMT*>(nullptr); };
    g_Config.m_strRecipient = "old";
    CRect last;
    tree.GetItemRect(items[5], &last, FALSE);
    CPoint p(20, last.bottom + 40);
    // NM_DBLCLK carries no position, so the cursor itself has to be placed, in screen coordinates,
    // where the double click is meant to be.
    tree.ClientToScreen(&p);
    ::SetCursorPos(p.x, p.y);
    NMHDR hdr{tree.m_hWnd, 100, static_cast<UINT>(NM_DBLCLK)};
    // Sent to the parent, as a real control notification would be; it gets to the tree through the
    // host's base OnNotify.
    host.SendMessage(WM_NOTIFY, 100, reinterpret_cast<LPARAM>(&hdr));
    EXPECT_EQ(composes, 1);
    EXPECT_EQ(std::string(g_Config.m_strRecipient), "");
    EXPECT_EQ(g_Config.m_bFromTree, 1);
}

TEST_F(MultiTreeTest, RightClickBesideAnItemShowsNoMenuButRecordsTheItem) {
    FillFlat();
    tree.SetItemData(items[2], 77);
    CRect r;
    tree.GetItemRect(items[2], &r, TRUE);
    // On the row of C but 30 pixels past its label, so the row identifies an item although the
    // text is not hit.
    CPoint p(r.right + 30, r.CenterPoint().y);
    tree.ClientToScreen(&p);
    g_Config.m_strRecipient = "untouched";
    tree.ContextMenuAt(p);
    EXPECT_EQ(tree.m_dwClickedData, 77u);
    EXPECT_EQ(std::string(g_Config.m_strRecipient), "untouched") << "no selection collected";
}

// Groups with their sub-groups and contacts placed under each group they name; a group
// naming itself does not make the build run without end.
TEST_F(MultiTreeTest, BuddyTreeBuild) {
    // Builds a zeroed record, so fields not set here are empty strings. Kind "G" gets flag "1" and
    // others "0". The groups argument lists parent numbers, each ended by a semicolon.
    auto rec = [](const char* no, const char* kind, const char* name, const char* mobile,
                  const char* groups, const char* image = "") {
        AddrBodyItem b{};
        std::snprintf(b.szNo, sizeof b.szNo, "%s", no);
        std::snprintf(b.szKind, sizeof b.szKind, "%s", kind);
        std::snprintf(b.szName, sizeof b.szName, "%s", name);
        std::snprintf(b.szMobile, sizeof b.szMobile, "%s", mobile);
        std::snprintf(b.szGroups, sizeof b.szGroups, "%s", groups);
        std::snprintf(b.szImage, sizeof b.szImage, "%s", image);
        std::snprintf(b.szFlag, sizeof b.szFlag, "%s", std::string(kind) == "G" ? "1" : "0");
        std::snprintf(b.szCreated, sizeof b.szCreated, "2026-12-01 10:00:00");
        return b;
    };
    auto fill = [](CList<AddrBodyItem, const AddrBodyItem&>& list,
                   std::initializer_list<AddrBodyItem> items) {
        list.RemoveAll();
        for (const AddrBodyItem& i : items)
            list.AddTail(i);
    };
    // Work's blank group text counts as no parent, Team goes under 2, and Loop names just itself.
    fill(g_BuddyList2, {rec("1", "G", "Family", "", ""), rec("2", "G", "Work", "", " "),
                        rec("3", "G", "Team", "", "2;"), rec("4", "G", "Loop", "", "4;")});
    // Kim names two groups and so appears twice; Lee names none and goes under the root.
    fill(g_BuddyList, {rec("10", "U", "Kim", "0101", "1;3;", "3"),
                       rec("11", "U", "Lee", "0102", ""), rec("12", "G", "Family", "", "")});
    g_Config.m_strUserID = "me";
    tree.BuildBuddyTree();

    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(tree.GetItemText(root)), "me");
    int image = -1, selImage = -1;
    tree.GetItemImage(root, image, selImage);
    EXPECT_EQ(image, 8);
    // Writes each child as text#data, with its own children in braces, so one string checks
    // labels, item data, nesting and sibling order together.
    std::function<std::string(HTREEITEM)> dump = [&](HTREEITEM h) {
        std::string s;
        for (HTREEITEM c = tree.GetChildItem(h); c; c = tree.GetNextSiblingItem(c)) {
            s += std::string(tree.GetItemText(c)) + "#" + std::to_string(tree.GetItemData(c));
            if (tree.ItemHasChildren(c)) s += "{" + dump(c) + "}";
            s += ",";
        }
        return s;
    };
    // Lee stands between the two groups, not after them. Loop is absent because its sole parent is
    // itself, and the "G" record in g_BuddyList adds no second Family.
    EXPECT_EQ(dump(root),
              "Family#1{Kim (0101)#10,},Lee (0102)#11,Work#2{Team#3{Kim (0101)#10,},},");
    EXPECT_EQ(g_BuddyList2.GetCount(), 0) << "the work list is emptied";
    EXPECT_EQ(g_TreePosList.GetCount(), 0);
    EXPECT_EQ(g_TreePosList2.GetCount(), 0);

    // A second build adds under the same root.
    fill(g_BuddyList2, {rec("5", "G", "Club", "", "")});
    // Leaves Club as the one record for the second build to add.
    g_BuddyList.RemoveAll();
    tree.BuildBuddyTree();
    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_NE(dump(root).find("Club#5"), std::string::npos);

    // A self-referencing sub-group ends.
    fill(g_BuddyList2, {rec("6", "G", "Top", "", ""), rec("6", "G", "Again", "", "6;")});
    tree.BuildBuddyTree();
    EXPECT_NE(dump(root).find("Top#6{Again#6"), std::string::npos);

    // Lets pending paint messages run before the window is captured.
    plat::PumpPendingMessages();
    fs::path dir = BinDir().parent_path() / "screenshots";
    fs::create_directories(dir);
    std::string path = (dir / "contact_tree.png").string();
    ASSERT_TRUE(plat::GrabWindowToPng(host.m_hWnd, path));
    QImage shot(QString::fromStdString(path));
    EXPECT_EQ(shot.size(), QSize(240, 300));
}
