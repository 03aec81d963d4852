// The main window's end of what the card reports: memory reports, the import declined on a
// full card, new messages the card keeps locked, the tray's blink, and the popup's
// message-box button.
#include "messages/ReceiveMO.h"
#include "res/resource_messages.h"
#include "res/resource_shell.h"
#include "shell/ShellLinks.h"
#include "shell/tests/shell_fixture.h"

#include <QTimer>

namespace {

using shelltest::ShellTest;

class IncomingNotice : public ShellTest {
protected:
    CWnd* Popup() { return PopupWnd(dlg->m_pNewMsgPopup); }
    CString PopupLine(int id) {
        CString s;
        if (CWnd* p = Popup()) p->GetDlgItemText(id, s);
        return s;
    }
    int Stored() {
        int n = -1;
        (void)g_pMainStoreDB->SelectCount("select count(*) from SMSTable", &n);
        return n;
    }
    bool Acknowledged() {
        for (const std::string& c : modem.Commands())
            if (c == "AT*KVT*MTACK=0") return true;
        return false;
    }
    std::vector<std::string> BoxesSince(std::size_t from) {
        std::vector<std::string> shown;
        for (std::size_t i = from; i < boxes.Count(); ++i)
            shown.push_back(boxes.Calls()[i].text);
        return shown;
    }
    // The message box that runs on top, shown; nullptr when there is none.
    static CWnd* OpenBox() {
        if (g_OpenWindowList.IsEmpty()) return nullptr;
        auto* w = static_cast<CWnd*>(g_OpenWindowList.GetTail());
        if (!w || !w->m_hWnd || !w->IsWindowVisible()) return nullptr;
        CString title;
        w->GetWindowText(title);
        return title == kMessageBoxCaption ? w : nullptr;
    }
};

// A memory report is neither stored nor acknowledged; only "FULL" blinks, shows the popup
// or chimes, as the settings say.
TEST_F(IncomingNotice, AMemoryReportNotifiesOnlyWhenFull) {
    StartReady();
    const struct {
        const char* state;
        int blink, popup, sound;
        const char* line;
        bool blinks, shown, chimes;
    } cases[] = {
        {"FULL", 1, 1, 1, "Message Box FULL", true, false, true},
        {"FULL", 0, 1, 1, "Message Box FULL", false, true, true},
        {"FULL", 0, 0, 0, "Message Box FULL", false, false, false},
        {"80", 1, 1, 1, "Message Box 80%", false, false, false},
        {"80", 0, 1, 1, "Message Box 80%", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " blink " + std::to_string(c.blink) + " popup " +
                     std::to_string(c.popup) + " sound " + std::to_string(c.sound));
        g_Config.m_bTrayIconBlink = c.blink;
        g_Config.m_bAutoPopup = c.popup;
        g_Config.m_bSound = c.sound;
        dlg->KillTimer(TIMER_TRAY_BLINK);
        dlg->m_bTrayBlinking = 0;
        Popup()->ShowWindow(SW_HIDE);
        Popup()->SetDlgItemText(IDC_POPUP_TIME, "");
        {
            std::lock_guard<std::mutex> g(soundLock);
            sounds.clear();
        }
        modem.InjectOutput("\r\n*KVT*MEMCHECK:" + std::string(c.state) + "\r\nOK\r\n");
        ASSERT_TRUE(PumpFor([&] { return PopupLine(IDC_POPUP_TIME) == c.line; }));
        plat::PumpPendingMessages();
        EXPECT_EQ(dlg->m_bTrayBlinking, c.blinks ? 1 : 0);
        EXPECT_EQ(Popup()->IsWindowVisible() != FALSE, c.shown);
        EXPECT_EQ(Sounds(),
                  c.chimes ? std::vector<std::string>{"Chimes.wav"} : std::vector<std::string>{});
    }
    EXPECT_EQ(Stored(), 0);
    EXPECT_FALSE(Acknowledged());
}

// The import declined: a card with every slot taken is told to be emptied; one with room
// is not.
TEST_F(IncomingNotice, ADeclinedImportWarnsOfAFullCard) {
    StartReady();
    const struct {
        int messages;
        bool warned;
    } cases[] = {{30, true}, {29, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages);
        modem.Configure([&](sim::ModemScenario& s) {
            s.store.assign(static_cast<std::size_t>(c.messages),
                           sim::CardMessage{"20260101120000", "0105550000", 4098, 1, "old"});
            s.storeCapacity = 30;
        });
        const std::size_t before = boxes.Count();
        dlg->SendMessage(WM_IMPORT_UIM_SMS, static_cast<WPARAM>(c.messages), 0);
        std::vector<std::string> expected = {
            "There are message(s) in UIM Card.\t\t\n\nDo you want to import them to the PC?"};
        if (c.warned)
            expected.push_back("Please delete stored message(s) in the UIM to receive new "
                               "message(s)");
        EXPECT_EQ(BoxesSince(before), expected);
        EXPECT_EQ(modem.State().store.size(), static_cast<std::size_t>(c.messages));
        EXPECT_EQ(Status1(), "Choose Service");
        EXPECT_TRUE(dlg->IsWindowEnabled());
        EXPECT_TRUE(Popup()->IsWindowEnabled());
    }
}

// The new messages were counted, then the card kept its store locked: the user hears that
// the card is busy, not that there is nothing new, and the messages stay on the card.
TEST_F(IncomingNotice, NewMessagesTheCardKeepsLockedAreToldAsBusy) {
    StartReady();
    modem.Configure([](sim::ModemScenario& s) {
        s.store.assign(2, sim::CardMessage{"20260101120000", "0105550000", 4098, 1, "new"});
        for (auto& m : s.store)
            m.isNew = true;
    });
    // The count's lock is granted; every try of the read's lock is refused.
    modem.AddFault(sim::FaultRule::Custom("AT*KVT*NOTI", "\r\n*KVT*NOTI:1\r\n\r\nOK\r\n", 1));
    modem.Configure([](sim::ModemScenario& s) { s.lockRefusals = 100; });
    const std::size_t before = boxes.Count();
    dlg->ReadNewCardMessages();
    EXPECT_EQ(BoxesSince(before), std::vector<std::string>{kCardBusyText});
    EXPECT_EQ(modem.State().store.size(), 2u);
    EXPECT_EQ(Stored(), 0);
    EXPECT_TRUE(Popup()->IsWindowEnabled());
}

// With the tray's blink on, the first tick of the blink shows the new-message icon, the
// next one the normal icon.
TEST_F(IncomingNotice, TheTrayBlinkShowsTheNewMessageIconAtItsFirstTick) {
    g_Config.m_bTrayIconBlink = 1;
    StartReady();
    auto iconOf = [](UINT id) { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(id)); };
    auto icon = [&] { return plat::GetTrayIcon(dlg->m_hWnd, 128)->icon; };
    ASSERT_EQ(icon(), iconOf(IDI_ZD_TRAY));
    auto* notice = new NewMessageNotice;
    notice->strTime = "2008-03-05 09:15:07";
    notice->strNumber = "01055556666";
    notice->strContent = "Meet at noon";
    dlg->SendMessage(WM_SHELL_NEWMSG_NOTICE, 0, reinterpret_cast<LPARAM>(notice));
    ASSERT_EQ(dlg->m_bTrayBlinking, 1);
    // The blink's ticks, one by one.
    dlg->KillTimer(TIMER_TRAY_BLINK);
    dlg->SendMessage(WM_TIMER, TIMER_TRAY_BLINK, 0);
    EXPECT_EQ(icon(), iconOf(IDI_ZD_TRAY_NEWMSG));
    dlg->SendMessage(WM_TIMER, TIMER_TRAY_BLINK, 0);
    EXPECT_EQ(icon(), iconOf(IDI_ZD_TRAY));
}

// The start-up hands the modem layer's call reports to the main window; the window's end
// takes them back.
TEST_F(IncomingNotice, CallReportsReachTheMainWindowUntilItEnds) {
    StartReady();
    ASSERT_TRUE(g_pfnIncomingCall.Call(CString(), CString("Alice"), CString(), CString()));
    EXPECT_EQ(Status1(), "New Call From");
    EXPECT_EQ(Status2(), "Alice");
    EXPECT_EQ(dlg->m_nCallState, 1);
    ASSERT_TRUE(g_pfnCallState.Call());
    EXPECT_EQ(Status2(), "From Alice");
    EXPECT_EQ(dlg->m_nCallState, 0);
    CloseMain();
    EXPECT_EQ(g_pfnIncomingCall.Get(), nullptr);
    EXPECT_EQ(g_pfnCallState.Get(), nullptr);
}

// The popup's message-box button while the message box is the only open dialog: on the
// received folder the box stays; on another folder the program's other boxes close and the
// box opens again on the received folder.
TEST_F(IncomingNotice, ThePopupsMessageBoxButtonBringsTheReceivedFolder) {
    StartReady();
    const struct {
        const char* name;
        bool fromSent;
        UINT tab;
        std::vector<int> folders; // of the boxes seen, in order
    } cases[] = {
        {"received", false, 0, {2}},
        {"sent", true, 0, {1, 2}},
        {"card", true, IDC_BOX_CARD_TAB, {3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A box of the program left open beside the message box.
        CDialog stray;
        ASSERT_TRUE(stray.Create(IDD_ZENDAL_ABOUT, nullptr));
        stray.ShowWindow(SW_SHOW);
        std::vector<int> folders;
        std::vector<HWND> seen;
        bool strayOpenAfter = false, busy = false, done = false;
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            CWnd* box = OpenBox();
            if (busy || done || !box) return;
            busy = true;
            if (seen.empty()) {
                if (c.tab && MessageBoxFolder(box) != 3)
                    box->SendMessage(WM_COMMAND, MAKEWPARAM(c.tab, BN_CLICKED), 0);
                seen.push_back(box->m_hWnd);
                folders.push_back(MessageBoxFolder(box));
                // What the popup's button posts, handled here at once.
                dlg->SendMessage(WM_OPEN_MSGBOX, 0, 0);
                plat::PumpPendingMessages();
                strayOpenAfter = stray.IsWindowVisible() != FALSE;
                if (OpenBox() == box) {
                    box->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_BOX_CLOSE, BN_CLICKED), 0);
                    done = true;
                }
            } else if (box->m_hWnd != seen.back()) {
                seen.push_back(box->m_hWnd);
                folders.push_back(MessageBoxFolder(box));
                box->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_BOX_CLOSE, BN_CLICKED), 0);
                done = true;
            }
            busy = false;
        });
        timer.start();
        if (c.fromSent)
            dlg->OnBnClickedSentBox();
        else
            dlg->OnBnClickedReceivedBox();
        EXPECT_TRUE(PumpFor([&] { return done && g_OpenWindowList.IsEmpty(); }));
        timer.stop();
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(strayOpenAfter, c.folders.size() == 1);
        EXPECT_EQ(dlg->m_bMsgBoxInFront, 1);
        EXPECT_TRUE(dlg->IsWindowEnabled());
        stray.DestroyWindow();
    }
    // The popup, closed with the other boxes, still comes with the next message.
    g_Config.m_bTrayIconBlink = 0;
    g_Config.m_bAutoPopup = 1;
    modem.DeliverIncoming("01055550001", "After the box", "20080305091507");
    EXPECT_TRUE(PumpFor([&] { return Popup()->IsWindowVisible() != FALSE; }));
}

} // namespace
