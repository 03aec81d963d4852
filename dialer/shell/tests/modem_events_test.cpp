// What the modem does while the dialer runs: a message arriving, the modem pulled out and
// plugged back in.
#include "resource_shell.h"
#include "shell_fixture.h"

namespace {

using shelltest::ShellTest;

class ModemEvents : public ShellTest {
protected:
    void StartReady() {
        answers.push_back({"There are message(s)", IDCANCEL});
        PlugModem();
        OpenMain();
        ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));
    }
    int StoredFrom(const char* number) {
        int n = -1;
        g_pMainStoreDB->SelectCount("select count(*) from SMSTable where Type=2 and RevType=1 "
                                    "and PhoneNum=?",
                                    &n, {number});
        return n;
    }
};

TEST_F(ModemEvents, ArrivingMessageIsStoredAcknowledgedAndAnnounced) {
    g_Config.m_bTrayIconBlink = 1;
    g_Config.m_bSound = 1;
    StartReady();
    modem.DeliverIncoming("01055556666", "Meet at noon", "20080305091507");
    ASSERT_TRUE(PumpFor([&] { return StoredFrom("01055556666") == 1; }));
    // Acknowledged only once stored; the reply-to number is the sender's.
    ASSERT_TRUE(PumpFor([&] {
        for (const std::string& c : modem.Commands())
            if (c == "AT*KVT*MTACK=0") return true;
        return false;
    }));
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bTrayBlinking == 1; }));
    EXPECT_EQ(dlg->m_strLastSender, "01055556666");
    EXPECT_EQ(Sounds(), std::vector<std::string>{"Chimes.wav"});
    int n = 0;
    g_pMainStoreDB->SelectCount("select count(*) from SMSTable where DatenTime=?", &n,
                                {"2008-03-05 09:15:07"});
    EXPECT_EQ(n, 1);
    // A double click on the tray icon ends the blink.
    plat::SimulateTrayMouse(dlg->m_hWnd, 128, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bTrayBlinking == 0; }));
}

TEST_F(ModemEvents, UnplugWhileIdleThenReplugStartsAgain) {
    StartReady();
    const int runs = dlg->m_ModemInit.Runs();
    modem.Unplug();
    ASSERT_TRUE(PumpFor([&] { return Status1() == "QLM-8620 Modem unplugged!!!"; }));
    EXPECT_EQ(Status2(), "");
    EXPECT_EQ(dlg->m_nSignalBitmap, 352);
    EXPECT_EQ(dlg->m_bUnplugged, 1);
    EXPECT_EQ(g_Config.m_bModemReady, 0);
    for (int id = IDC_ZD_INTERNET; id <= IDC_ZD_SENT; ++id)
        EXPECT_FALSE(dlg->m_btnMain[id - IDC_ZD_INTERNET].IsWindowEnabled()) << id;

    // Plugged back in once the removal has gone all the way through.
    ReleaseModem();
    modem.Plug();
    PlugModem();
    ASSERT_TRUE(PumpFor([&] { return dlg->m_ModemInit.Runs() == runs + 1 && Ready(); }));
    EXPECT_EQ(dlg->m_bUnplugged, 0);
}

} // namespace
