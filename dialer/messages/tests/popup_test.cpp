// The new-message popup: its lines, the memory report shown once, showing in the middle of
// the screen, its two buttons, the keys it ignores, and texts handed in from another thread.
#include "messages/tests/msg_fixture.h"

#include <atomic>
#include <thread>

using namespace msgtest;

namespace {

// Drives the new-message popup by sending it messages and reading its controls back. The sender,
// time and memory texts are members of the popup, set directly or handed in by its Post calls,
// while the number of new messages comes from unseen rows in the test database. WM_SHOW_NEWMSG
// turns both into the visible lines, so a test stores rows and sets texts first, then sends it.
// The host window holds the pointer to the popup, through which it is destroyed at the end.
class Popup : public MsgTest {
protected:
    void SetUp() override {
        MsgTest::SetUp();
        popup = new CReceiveMO(nullptr);
        ASSERT_TRUE(popup->Create(IDD_RECEIVEMO, &host));
        popup->ShowWindow(SW_HIDE);
        host.m_pNewMsgPopup = popup;
    }
    void TearDown() override {
        // TearDown runs even when creating the popup failed in SetUp; the host's pointer is then
        // still null.
        if (host.m_pNewMsgPopup) host.m_pNewMsgPopup->DestroyWindow();
        MsgTest::TearDown();
    }
    // The popup counts rows that are received and still marked SMS_REV_NEW, so each of these adds
    // one to its count.
    void AddUnseen(int n) {
        for (int i = 0; i < n; ++i)
            db.SaveSMS(SMS_TYPE_RECEIVED, "2026-12-17 09:00:00", "0101234", "hi", 0, 0, 4098, 1, 0,
                       SMS_REV_NEW);
    }
    std::string Line(int id) {
        CString s;
        popup->GetDlgItemText(id, s);
        return s.Str();
    }
    // Reads the control's own style. IsWindowVisible would also be false while the popup itself is
    // hidden, as it is in several tests.
    bool Shown(int id) { return (popup->GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }
    // Gives the place in the popup's client coordinates, so it does not depend on where the popup
    // stands on the screen.
    CRect Place(int id) {
        CRect rc;
        popup->GetDlgItem(id)->GetWindowRect(&rc);
        popup->ScreenToClient(&rc);
        return rc;
    }
    CReceiveMO* popup = nullptr;
};

} // namespace

TEST_F(Popup, SenderLineTakesTwoLinesBeyond22Bytes) {
    AddUnseen(2);
    struct Case {
        const char* sender;
        // "From : " is 7 bytes, so 15 digits make 22 and fit one line, and 16 make 23 and need
        // two. The middle stays at 50 either way: 40 + 20 / 2 and 30 + 40 / 2.
        int top, height;
    } cases[] = {{"123456789012345", 40, 20}, {"1234567890123456", 30, 40}};
    for (const Case& c : cases) {
        popup->m_strSender = c.sender;
        popup->m_strTime = "2026-12-17 09:00";
        popup->SendMessage(WM_SHOW_NEWMSG, 0, 0);
        EXPECT_EQ(Line(IDC_POPUP_FROM), std::string("From : ") + c.sender);
        EXPECT_EQ(Place(IDC_POPUP_FROM).top, c.top) << c.sender;
        EXPECT_EQ(Place(IDC_POPUP_FROM).Height(), c.height) << c.sender;
    }
    EXPECT_EQ(Line(IDC_POPUP_TIME), "2026-12-17 09:00");
    EXPECT_EQ(Line(IDC_POPUP_COUNT), "2 New Message(s)");
    EXPECT_EQ(popup->m_nNewCount, 2);
}

TEST_F(Popup, MemoryReportShowsOnce) {
    AddUnseen(1);
    struct Case {
        const char* state;
        const char* line;
    } cases[] = {{"FULL", "Message Box FULL"}, {"80", "Message Box 80%"}};
    // A word is shown as it is, a number gets a percent sign.
    for (const Case& c : cases) {
        popup->m_strMemState = c.state;
        popup->SendMessage(WM_SHOW_NEWMSG, 0, 0);
        EXPECT_TRUE(Shown(IDC_POPUP_MEMORY));
        EXPECT_EQ(Line(IDC_POPUP_MEMORY), c.line);
        // A second refresh with no new report: the first one used it up, so the line must go.
        popup->SendMessage(WM_SHOW_NEWMSG, 0, 0);
        EXPECT_FALSE(Shown(IDC_POPUP_MEMORY));
    }
}

TEST_F(Popup, WithoutUnseenMessagesOnlyTheMemoryLineShows) {
    popup->m_strTime = "kept";
    popup->m_strMemState = "FULL";
    popup->SendMessage(WM_SHOW_NEWMSG, 0, 0);
    EXPECT_FALSE(Shown(IDC_POPUP_FROM));
    EXPECT_FALSE(Shown(IDC_POPUP_COUNT));
    EXPECT_FALSE(Shown(IDC_POPUP_MEMORY));
    EXPECT_TRUE(Shown(IDC_POPUP_TIME));
    // With nothing unseen the report takes over the time line, replacing "kept"; the memory line
    // itself stays hidden.
    EXPECT_EQ(Line(IDC_POPUP_TIME), "Message Box FULL");
    EXPECT_EQ(popup->m_nNewCount, 0);
}

TEST_F(Popup, ShowingCentresItTopmost) {
    AddUnseen(1);
    // The last argument, 1, asks for the window to be shown as well as refreshed.
    popup->SendMessage(WM_SHOW_NEWMSG, 0, 1);
    EXPECT_TRUE(popup->IsWindowVisible());
    CRect rc, desk;
    popup->GetWindowRect(&rc);
    ::GetClientRect(::GetDesktopWindow(), &desk);
    // Screen and window are halved separately, as integers; halving the difference could be one
    // pixel off for odd sizes.
    EXPECT_EQ(rc.left, desk.Width() / 2 - rc.Width() / 2);
    EXPECT_EQ(rc.top, desk.Height() / 2 - rc.Height() / 2);
    EXPECT_TRUE(popup->GetExStyle() & WS_EX_TOPMOST);
}

TEST_F(Popup, ButtonsOpenTheBoxOrHideAndRefreshIt) {
    popup->ShowWindow(SW_SHOW);
    // Minimized and with the flag off, so that the button has to change both.
    host.ShowWindow(SW_MINIMIZE);
    g_Config.m_bMsgBoxStandalone = 0;
    popup->SendMessage(WM_COMMAND, IDC_POPUP_MSGBOX, 0);
    Pump();
    EXPECT_FALSE(popup->IsWindowVisible());
    EXPECT_FALSE(host.IsIconic());
    EXPECT_EQ(g_Config.m_bMsgBoxStandalone, 1);
    EXPECT_EQ(host.Count(WM_OPEN_MSGBOX), 1);

    // Close with a message box window open: the box is asked to reload.
    HostWnd box;
    // The dialog class and the message box caption make this window pass for the open box. No
    // messages are pumped before the count is read, so the refresh must arrive during the button's
    // handler.
    ASSERT_TRUE(box.CreateEx(0, "#32770", kMessageBoxCaption, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                             nullptr, nullptr));
    popup->ShowWindow(SW_SHOW);
    popup->SendMessage(WM_COMMAND, IDC_POPUP_CLOSE, 0);
    EXPECT_FALSE(popup->IsWindowVisible());
    EXPECT_EQ(box.Count(WM_REFRESH_MSGBOX), 1);
    box.DestroyWindow();
}

TEST_F(Popup, EscapeEnterAndCloseKeepIt) {
    popup->ShowWindow(SW_SHOW);
    popup->SendMessage(WM_COMMAND, IDCANCEL, 0);
    // Enter and Escape send these two commands to a dialog, and the usual handling would end it
    // and hide the window.
    popup->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(popup->IsWindowVisible());
    EXPECT_NE(host.m_pNewMsgPopup, nullptr);
}

TEST_F(Popup, TextsFromAnotherThreadArriveWhole) {
    AddUnseen(1);
    // A writer thread hands in texts while the UI thread refreshes: each refresh shows one
    // consistent pair, and the writer never waits for the window.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            CString n;
            n.Format("%05d", i);
            popup->PostNewMessage(n, "content " + n, "time " + n, 0);
        }
        popup->PostMemoryReport("FULL", "mem time", 0);
        // Set after the last post, so the loop cannot end before everything has been handed in.
        done = true;
    });
    while (!done) {
        Pump();
        CString from = popup->m_strSender, time = popup->m_strTime;
        // Skips the time before the first text arrives and the "mem time" of the report, which has
        // no number to compare.
        if (!from.IsEmpty() && time.Left(4) == "time") {
            // EXPECT and not ASSERT: leaving the test before the join would destroy a running
            // thread object, which ends the program.
            EXPECT_EQ(time.Mid(5), from);
        }
    }
    writer.join();
    // Delivers what was posted between the loop's last Pump and its end.
    Pump();
    // The later memory report changes the time line but leaves the last sender and content in
    // place.
    EXPECT_EQ(popup->m_strSender.Str(), "00299");
    EXPECT_EQ(popup->m_strContent.Str(), "content 00299");
    EXPECT_EQ(Line(IDC_POPUP_TIME), "mem time");
}

TEST_F(Popup, Picture) {
    AddUnseen(3);
    popup->m_strSender = "\xc8\xab\xb1\xe6\xb5\xbf";
    popup->m_strTime = "2026-12-17 09:00:00";
    popup->m_strMemState = "80";
    popup->SendMessage(WM_SHOW_NEWMSG, 0, 1);
    QImage img(QString::fromStdString(Shot(popup->m_hWnd, "popup")));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 210);
    EXPECT_EQ(img.height(), 208);
    EXPECT_EQ(img.pixelColor(100, 5), QColor(62, 84, 122));
    // The message-box button (the main window's received-box button) fills its 60 pixels:
    // its blue face reaches the bottom rows.
    const QColor face = img.pixelColor(100, 200);
    // A margin of 30 instead of an exact colour, enough to tell the blue face from a grey
    // background.
    EXPECT_GT(face.blue(), face.red() + 30);
}
