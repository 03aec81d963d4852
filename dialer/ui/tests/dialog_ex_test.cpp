// Dialog bases: the open-dialog list and its enabling rule, modal nesting, the unplug
// walk, and the resizing dialog's anchors, minimum size, drag and saved size.
#include "ui/DialogEx.h"
#include "ui/tests/ui_fixture.h"

#include "plat/registry.h"

#include <functional>

namespace {

using uitest::UiTest;

class CTestDlg : public CDialogEx {
public:
    CTestDlg(UINT id, CWnd* parent = nullptr) : CDialogEx(id, parent) {}
    std::function<void(CTestDlg&)> script;
    int cancels = 0;
    BOOL OnInitDialog() override {
        CDialogEx::OnInitDialog();
        if (script) PostMessage(WM_USER + 1);
        return TRUE;
    }
    void OnCancel() override {
        ++cancels;
        RemoveOpenWindow(this);
        CDialogEx::OnCancel();
    }
    void OnOK() override {
        RemoveOpenWindow(this);
        CDialogEx::OnOK();
    }
    LRESULT OnRun(WPARAM, LPARAM) {
        script(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestDlg, CDialogEx)
ON_MESSAGE(WM_USER + 1, OnRun)
END_MESSAGE_MAP()

class DialogEx : public UiTest {
protected:
    void TearDown() override {
        g_OpenWindowList.RemoveAll();
        UiTest::TearDown();
    }
    // A modeless dialog of the given template, listed by its OnInitDialog.
    std::unique_ptr<CTestDlg> Open(UINT id) {
        auto d = std::make_unique<CTestDlg>(id);
        EXPECT_TRUE(d->Create(id, &main_));
        return d;
    }
};

TEST_F(DialogEx, EnablingRuleWhenDialogsClose) {
    // Only dialog closes: the main window is usable again.
    {
        auto a = Open(201);
        main_.EnableWindow(FALSE);
        EXPECT_EQ(g_OpenWindowList.GetCount(), 1);
        CDialogEx::RemoveOpenWindow(a.get());
        EXPECT_EQ(g_OpenWindowList.GetCount(), 0);
        EXPECT_TRUE(main_.IsWindowEnabled());
        a->DestroyWindow();
    }
    // Message box and another: closing the other hands over to the box.
    {
        auto box = Open(202);
        auto other = Open(201);
        box->EnableWindow(FALSE);
        CDialogEx::RemoveOpenWindow(other.get());
        EXPECT_TRUE(box->IsWindowEnabled());
        EXPECT_FALSE(main_.IsWindowEnabled());
        CDialogEx::RemoveOpenWindow(box.get());
        EXPECT_TRUE(main_.IsWindowEnabled());
        other->DestroyWindow();
        box->DestroyWindow();
    }
    // A caption that differs only in case is not the message box: nothing changes.
    {
        auto lower = Open(203);
        auto other = Open(201);
        lower->EnableWindow(FALSE);
        main_.EnableWindow(FALSE);
        CDialogEx::RemoveOpenWindow(other.get());
        EXPECT_FALSE(lower->IsWindowEnabled());
        EXPECT_FALSE(main_.IsWindowEnabled());
        other->DestroyWindow();
        lower->DestroyWindow();
        EXPECT_TRUE(main_.IsWindowEnabled()) << "its WM_DESTROY left the list empty";
    }
    // Three open, one closes: the main window is enabled with two still open.
    {
        auto a = Open(201), b = Open(201), c = Open(201);
        main_.EnableWindow(FALSE);
        CDialogEx::RemoveOpenWindow(b.get());
        EXPECT_EQ(g_OpenWindowList.GetCount(), 2);
        EXPECT_TRUE(main_.IsWindowEnabled());
        // The second removal of the same dialog (its WM_DESTROY) removes nothing more.
        b->DestroyWindow();
        EXPECT_EQ(g_OpenWindowList.GetCount(), 2);
        EXPECT_EQ(g_OpenWindowList.GetHead(), a.get());
        EXPECT_EQ(g_OpenWindowList.GetTail(), c.get());
        a->DestroyWindow();
        c->DestroyWindow();
    }
    EXPECT_EQ(g_OpenWindowList.GetCount(), 0);
}

TEST_F(DialogEx, ModalNestingWithTheOwnerDisabled) {
    CTestDlg outer(201);
    bool mainInOuter = true, mainInInner = true, boxInInner = false, outerInInner = true;
    INT_PTR innerResult = 0;
    INT_PTR listedInInner = 0;
    outer.script = [&](CTestDlg& o) {
        mainInOuter = main_.IsWindowEnabled();
        CTestDlg inner(202, &o);
        inner.script = [&](CTestDlg& in) {
            listedInInner = g_OpenWindowList.GetCount();
            mainInInner = main_.IsWindowEnabled();
            outerInInner = o.IsWindowEnabled();
            boxInInner = in.IsWindowEnabled();
            in.OnCancel();
        };
        innerResult = inner.DoModal();
        // The box left; only the outer dialog is listed, so the rule changed nothing, and
        // the modal run gave the outer dialog back.
        EXPECT_EQ(g_OpenWindowList.GetCount(), 1);
        EXPECT_TRUE(o.IsWindowEnabled());
        o.OnOK();
    };
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_EQ(listedInInner, 2);
    EXPECT_FALSE(mainInOuter);
    EXPECT_FALSE(mainInInner);
    EXPECT_FALSE(outerInInner);
    EXPECT_TRUE(boxInInner);
    EXPECT_EQ(g_OpenWindowList.GetCount(), 0);
    EXPECT_TRUE(main_.IsWindowEnabled());
}

// Roads of three nested modal dialogs: an outer one opened without a parent (the message box,
// the address book), a second opened by it (the viewer, Add Contact) and a third opened by the
// second without a parent (a compose window, Add Group), which ends. The main window and the
// outer dialog stay disabled under the second; the next dialog the second opens without a
// parent belongs to it.
TEST_F(DialogEx, AnInnerDialogsEndLeavesTheMainWindowDisabled) {
    struct Road {
        const char* name;
        UINT outer;     // template of the outer dialog
        bool innerByOk; // the third ends by OK, else by Cancel
    };
    const Road roads[] = {
        {"viewer's reply closed", 202, false},
        {"viewer's reply sent", 202, true},
        {"add group cancelled under add contact", 201, false},
        {"add group stored under add contact", 201, true},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        bool mainAfter = true, outerAfter = true, secondAfter = false;
        bool mainInNext = true, secondInNext = true;
        HWND nextOwner = nullptr, second = nullptr;
        CTestDlg outer(r.outer);
        outer.script = [&](CTestDlg& o) {
            CTestDlg middle(201, &o);
            middle.script = [&](CTestDlg& m) {
                second = m.m_hWnd;
                CTestDlg inner(201);
                inner.script = [&](CTestDlg& in) {
                    EXPECT_EQ(::GetWindow(in.m_hWnd, GW_OWNER), m.m_hWnd);
                    if (r.innerByOk)
                        in.OnOK();
                    else
                        in.OnCancel();
                };
                inner.DoModal();
                mainAfter = main_.IsWindowEnabled();
                outerAfter = o.IsWindowEnabled();
                secondAfter = m.IsWindowEnabled();
                CTestDlg next(201);
                next.script = [&](CTestDlg& n) {
                    nextOwner = ::GetWindow(n.m_hWnd, GW_OWNER);
                    mainInNext = main_.IsWindowEnabled();
                    secondInNext = m.IsWindowEnabled();
                    n.OnCancel();
                };
                next.DoModal();
                m.OnCancel();
            };
            middle.DoModal();
            EXPECT_TRUE(o.IsWindowEnabled());
            EXPECT_FALSE(main_.IsWindowEnabled());
            o.OnCancel();
        };
        outer.DoModal();
        EXPECT_FALSE(mainAfter);
        EXPECT_FALSE(outerAfter);
        EXPECT_TRUE(secondAfter) << "its end gives the input back to the window that opened it";
        EXPECT_EQ(nextOwner, second);
        EXPECT_FALSE(mainInNext);
        EXPECT_FALSE(secondInNext);
        EXPECT_TRUE(main_.IsWindowEnabled());
        EXPECT_EQ(g_OpenWindowList.GetCount(), 0);
    }
}

TEST_F(DialogEx, UnplugWalkCancelsEveryNestedDialog) {
    CTestDlg outer(201);
    CTestDlg middle(201);
    CTestDlg inner(201);
    INT_PTR rMiddle = 0, rInner = 0;
    outer.script = [&](CTestDlg& o) {
        middle.m_pParentWnd = &o;
        middle.script = [&](CTestDlg& m) {
            inner.m_pParentWnd = &m;
            inner.script = [&](CTestDlg&) {
                EXPECT_EQ(g_OpenWindowList.GetCount(), 3);
                CancelOpenDialogs();
            };
            rInner = inner.DoModal();
        };
        rMiddle = middle.DoModal();
    };
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(rMiddle, IDCANCEL);
    EXPECT_EQ(rInner, IDCANCEL);
    EXPECT_EQ(outer.cancels + middle.cancels + inner.cancels, 3);
    EXPECT_EQ(g_OpenWindowList.GetCount(), 0);
    EXPECT_TRUE(main_.IsWindowEnabled());
}

// ---- CResizingDialog ----

class CTestResizing : public CResizingDialog {
public:
    explicit CTestResizing(CWnd* parent) : CResizingDialog(102, parent) {}
};

CRect ChildRect(CWnd& dlg, int id) {
    CRect rc;
    dlg.GetDlgItem(id)->GetWindowRect(&rc);
    dlg.ScreenToClient(&rc);
    return rc;
}

void SendSize(CWnd& dlg, UINT type, int cx, int cy) {
    dlg.SendMessage(WM_SIZE, type, MAKELPARAM(cx, cy));
}

TEST_F(DialogEx, ResizingDialogMovesAnchoredControlsFromTheSecondSize) {
    CTestResizing dlg(&main_);
    dlg.AnchorControl(1001, ANCHOR_MOVE_X | ANCHOR_SIZE_X); // 5: stretches only
    dlg.AnchorControl(1002, ANCHOR_MOVE_Y | ANCHOR_SIZE_Y); // 10: grows only
    dlg.AnchorControl(1003, ANCHOR_MOVE_X | ANCHOR_MOVE_Y);
    dlg.AnchorControl(1003, 0); // adds nothing
    EXPECT_EQ(dlg.m_Anchors.GetSize(), 3);
    ASSERT_TRUE(dlg.Create(102, &main_));
    dlg.m_nLastCx = 0; // whatever creation sent, the next size is the first one
    CRect s0 = ChildRect(dlg, 1001), g0 = ChildRect(dlg, 1002), m0 = ChildRect(dlg, 1003);

    SendSize(dlg, SIZE_RESTORED, 300, 200);
    EXPECT_EQ(ChildRect(dlg, 1001), s0) << "the first size only records";
    SendSize(dlg, SIZE_RESTORED, 330, 220);
    CRect s1 = ChildRect(dlg, 1001), g1 = ChildRect(dlg, 1002), m1 = ChildRect(dlg, 1003);
    EXPECT_EQ(s1, CRect(s0.left, s0.top, s0.right + 30, s0.bottom));
    EXPECT_EQ(g1, CRect(g0.left, g0.top, g0.right, g0.bottom + 20));
    EXPECT_EQ(m1, CRect(m0.left + 30, m0.top + 20, m0.right + 30, m0.bottom + 20));

    SendSize(dlg, SIZE_MINIMIZED, 0, 0);
    EXPECT_EQ(ChildRect(dlg, 1003), m1);
    EXPECT_EQ(dlg.m_nLastCx, 330) << "a minimise keeps the stored size";
    SendSize(dlg, SIZE_RESTORED, 320, 220);
    EXPECT_EQ(ChildRect(dlg, 1003).left, m1.left - 10);
    dlg.DestroyWindow();
}

TEST_F(DialogEx, ResizingDialogMinimumSizeDragAndIdString) {
    CTestResizing dlg(&main_);
    CString id;
    dlg.GetIdString(id);
    EXPECT_EQ(std::string(id), "66");
    ASSERT_TRUE(dlg.Create(102, &main_));
    CRect win;
    dlg.GetWindowRect(&win);
    EXPECT_GT(dlg.m_nMinTrackCx, 0);
    EXPECT_GT(dlg.m_nMinTrackCy, 0);
    MINMAXINFO mmi{};
    dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, dlg.m_nMinTrackCx);
    EXPECT_EQ(mmi.ptMinTrackSize.y, dlg.m_nMinTrackCy);

    // The background answers as a caption (dragging moves the window); a control does not.
    CRect client;
    dlg.GetClientRect(&client);
    CPoint bg(client.right - 3, client.bottom - 3);
    dlg.ClientToScreen(&bg);
    EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(bg.x, bg.y)), HTCAPTION);
    dlg.m_bSizeGrip = 0;
    EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(bg.x, bg.y)), HTCLIENT);
    dlg.DestroyWindow();
}

TEST_F(DialogEx, ResizingDialogRestoresTheSavedSizeOnlyWhenBothAreSet) {
    struct Case {
        int cx, cy;
        bool applied;
    };
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon\\66", &h),
              ERROR_SUCCESS);
    for (Case c : {Case{500, 400, true}, Case{500, 0, false}, Case{0, 400, false}}) {
        DWORD cx = c.cx, cy = c.cy;
        RegSetValueExA(h, "CX", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cx), sizeof cx);
        RegSetValueExA(h, "CY", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cy), sizeof cy);
        CTestResizing dlg(&main_);
        ASSERT_TRUE(dlg.Create(102, &main_));
        CRect rc;
        dlg.GetWindowRect(&rc);
        if (c.applied)
            EXPECT_EQ(rc.Size(), CSize(500, 400));
        else
            EXPECT_NE(rc.Width(), 500);
        dlg.DestroyWindow();
    }
    RegCloseKey(h);
}

TEST_F(DialogEx, ResizingDialogReadsTheRegistryProfileByDefault) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon\\66", &h),
              ERROR_SUCCESS);
    DWORD cx = 520, cy = 410;
    RegSetValueExA(h, "CX", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cx), sizeof cx);
    RegSetValueExA(h, "CY", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cy), sizeof cy);
    RegCloseKey(h);
    EXPECT_EQ(GetProfileIntValue("66", "CX", 0), 520);
    EXPECT_EQ(GetProfileIntValue("66", "CZ", 7), 7);
    EXPECT_EQ(GetProfileIntValue("64", "CX", 0), 0);
}

} // namespace
