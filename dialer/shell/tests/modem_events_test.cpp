// What the modem does while the dialer runs: a message arriving, the modem pulled out and
// plugged back in.
#include "contacts/AddBuddyDlg.h"
#include "contacts/AddrBookDlg.h"
#include "contacts/PhoneBookSync.h"
#include "engine/AtPhoneBook.h"
#include "engine/AtSmsStore.h"
#include "messages/ChildDlg.h"
#include "res/resource_contacts.h"
#include "res/resource_messages.h"
#include "res/resource_shell.h"
#include "shell/tests/shell_fixture.h"

namespace {

using shelltest::ShellTest;

class ModemEvents : public ShellTest {
protected:
    int StoredFrom(const char* number) {
        int n = -1;
        (void)g_pMainStoreDB->SelectCount(
            "select count(*) from SMSTable where Type=2 and RevType=1 "
            "and PhoneNum=?",
            &n, {number});
        return n;
    }
};

TEST_F(ModemEvents, ArrivingMessageIsStoredAcknowledgedAndAnnounced) {
    g_Config.m_bTrayIconBlink = 1;
    g_Config.m_bSound = 1;
    StartReady();
    g_bUimSmsLoaded = 1; // the card folder was read before
    modem.DeliverIncoming("01055556666", "Meet at noon", "20080305091507");
    ASSERT_TRUE(PumpFor([&] { return StoredFrom("01055556666") == 1; }));
    // Acknowledged only once stored; the reply-to number is the sender's.
    ASSERT_TRUE(PumpFor([&] {
        for (const std::string& c : modem.Commands())
            if (c == "AT*KVT*MTACK=0") return true;
        return false;
    }));
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bTrayBlinking == 1; }));
    EXPECT_EQ(g_bUimSmsLoaded, 0) << "the card folder reads the card again";
    EXPECT_EQ(dlg->m_strLastSender, "01055556666");
    EXPECT_EQ(Sounds(), std::vector<std::string>{"Chimes.wav"});
    int n = 0;
    (void)g_pMainStoreDB->SelectCount("select count(*) from SMSTable where DatenTime=?", &n,
                                      {"2008-03-05 09:15:07"});
    EXPECT_EQ(n, 1);
    // A double click on the tray icon ends the blink.
    plat::SimulateTrayMouse(dlg->m_hWnd, 128, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bTrayBlinking == 0; }));
}

TEST_F(ModemEvents, TheChimeAndTheBellAreTheSoundsBesideTheProgram) {
    // What reaches the sound device, from the program's own call on.
    plat::SetSoundSink(nullptr);
    std::mutex lock;
    std::vector<plat::SoundPlayback> played;
    plat::SetSoundDeviceSink([&](const plat::SoundPlayback& p) {
        std::lock_guard<std::mutex> g(lock);
        played.push_back(p);
    });
    auto count = [&] {
        std::lock_guard<std::mutex> g(lock);
        return played.size();
    };
    g_Config.m_bTrayIconBlink = 1;
    g_Config.m_bSound = 1;
    StartReady();
    modem.DeliverIncoming("01055556666", "Meet at noon", "20080305091507");
    ASSERT_TRUE(PumpFor([&] { return count() == 1; }));
    EXPECT_EQ(sndPlaySoundA("Bell.wav", SND_SYNC), TRUE); // the ring's sound
    plat::SetSoundDeviceSink(nullptr);
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].file, (bin / "Chimes.wav").string());
    EXPECT_EQ(played[1].file, (bin / "Bell.wav").string());
    for (const plat::SoundPlayback& p : played) {
        EXPECT_EQ(p.bits, 16u);
        EXPECT_GT(p.frames, p.rate / 4); // a sound, not a click
    }
}

TEST_F(ModemEvents, AnArrivingMessageThatCannotBeStoredStaysOnTheCardAndIsTold) {
    g_Config.m_bTrayIconBlink = 1;
    g_Config.m_bSound = 1;
    StartReady();
    ASSERT_EQ(g_pMainStoreDB->Exec("create temp trigger refuse before insert on SMSTable begin "
                                   "select raise(abort, 'disk full'); end"),
              DB_OK);
    modem.DeliverIncoming("01055556666", "Meet at noon", "20080305091507");
    ASSERT_TRUE(PumpFor([&] {
        return BoxShown("A message from 01055556666 arrived but could not be stored on the "
                        "PC.\n\nIt stays on the UIM card.");
    }));
    // Not acknowledged, so the card keeps it; no new-message popup, blink or chime.
    for (const std::string& c : modem.Commands())
        EXPECT_NE(c, "AT*KVT*MTACK=0");
    EXPECT_EQ(dlg->m_bTrayBlinking, 0);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_EQ(StoredFrom("01055556666"), 0);
}

TEST_F(ModemEvents, NewCardMessagesAreNotCountedWithoutTheStoreLock) {
    StartReady();
    // The card refuses every try of the lock.
    modem.AddFault(sim::FaultRule::Custom("AT*KVT*NOTI", "\r\n*KVT*NOTI:0\r\n\r\nOK\r\n", 15));
    const std::size_t before = modem.Commands().size();
    dlg->SendMessage(WM_SEND_QUEUED_SMS, 0, 0);
    const std::vector<std::string> sent = modem.Commands();
    ASSERT_GT(sent.size(), before);
    for (std::size_t i = before; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].find("NEWMTCNT"), std::string::npos) << sent[i];
}

// The card read after the queued messages have gone: a full card with nothing new on it is
// told; one with room, or with new messages to read, is not.
TEST_F(ModemEvents, AFullCardWithNothingNewIsToldAfterTheQueuedSend) {
    StartReady();
    const struct {
        const char* name;
        int capacity;
        bool told;
    } cases[] = {{"room left", 3, false}, {"full", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modem.Configure([&](sim::ModemScenario& s) {
            s.store.assign(2, sim::CardMessage{"20260101120000", "0105550000", 4098, 1, "old"});
            s.storeCapacity = c.capacity;
        });
        const std::size_t before = boxes.Count();
        dlg->SendMessage(WM_SEND_QUEUED_SMS, 0, 0);
        std::vector<std::string> shown;
        for (std::size_t i = before; i < boxes.Count(); ++i)
            shown.push_back(boxes.Calls()[i].text);
        EXPECT_EQ(shown, c.told ? std::vector<std::string>{"Message box full"}
                                : std::vector<std::string>{});
        EXPECT_TRUE(dlg->IsWindowEnabled());
    }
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

// Another card comes back after an unplug: its messages and its phone book are read again
// before the card folder or the address book shows them, so a delete erases the message
// chosen and an add takes a slot that is free on this card.
TEST_F(ModemEvents, AnotherCardAfterAReplugIsReadAgain) {
    auto card = [](std::vector<std::string> texts,
                   std::vector<std::optional<sim::PhoneBookEntry>> book) {
        return [texts, book](sim::ModemScenario& s) {
            s.store.clear();
            for (std::size_t k = 0; k < texts.size(); ++k) {
                sim::CardMessage m;
                m.stamp = "2026120110" + std::to_string(10 + k) + "00";
                m.number = "0107777";
                m.text = texts[k];
                s.store.push_back(m);
            }
            s.phoneBook = book;
        };
    };
    modem.Configure(card({"old A", "old B"}, {sim::PhoneBookEntry{"Kim", "0101"}, std::nullopt,
                                              sim::PhoneBookEntry{"Lee", "0202"}, std::nullopt}));
    // Neither list read yet in this run.
    g_bUimSmsLoaded = 0;
    g_bReadUimPhoneBook = 1;
    StartReady();
    auto cardFolder = [&](CChildDlg& box) {
        box.m_nMsgBoxType = 2;
        EXPECT_TRUE(box.Create(nullptr));
        box.OnBnClickedUimBox();
        std::vector<std::string> texts;
        for (int r = 0; r < box.m_List.GetItemCount(); ++r)
            texts.push_back(box.m_List.GetItemText(r, 4).Str());
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    {
        CChildDlg box(nullptr);
        EXPECT_EQ(cardFolder(box), (std::vector<std::string>{"old A", "old B"}));
        box.DestroyWindow();
        CAddrBookDlg book(nullptr);
        ASSERT_TRUE(book.Create(IDD_ADDRBOOK, dlg.get()));
        book.DestroyWindow();
        ASSERT_EQ(g_UimPhoneBookList.GetCount(), 2);
    }

    modem.Unplug();
    ASSERT_TRUE(PumpFor([&] { return Status1() == "QLM-8620 Modem unplugged!!!"; }));
    ReleaseModem();
    modem.Configure(card({"new X", "new Y"},
                         {sim::PhoneBookEntry{"Kim", "0101"}, sim::PhoneBookEntry{"Choi", "0303"},
                          std::nullopt, std::nullopt}));
    modem.Plug();
    PlugModem();
    ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));

    CChildDlg box(nullptr);
    EXPECT_EQ(cardFolder(box), (std::vector<std::string>{"new X", "new Y"}));
    for (int r = 0; r < box.m_List.GetItemCount(); ++r)
        box.m_List.SetItemState(r, box.m_List.GetItemText(r, 4) == "new X" ? LVIS_SELECTED : 0,
                                LVIS_SELECTED);
    box.OnBnClickedDelete();
    box.DestroyWindow();
    std::vector<std::string> left;
    for (const sim::CardMessage& m : modem.State().store)
        left.push_back(m.text);
    EXPECT_EQ(left, (std::vector<std::string>{"new Y"}));

    CAddrBookDlg book(nullptr);
    ASSERT_TRUE(book.Create(IDD_ADDRBOOK, dlg.get()));
    // The synchronisation's walk over {0, 1} (the old list {0, 2} gave Choi's 1).
    EXPECT_EQ(PhoneBookSync::FreeCardIndex(nullptr), 3);
    CAddBuddyDlg add(nullptr);
    ASSERT_TRUE(add.Create(IDD_ADDBUDDY, dlg.get()));
    add.OnBnClickedUim();
    add.SetDlgItemText(IDC_CF_NAME, "Han");
    add.SetDlgItemText(IDC_CF_NUMBER, "0404");
    add.OnBnClickedAdd();
    add.DestroyWindow();
    book.DestroyWindow();
    const auto pb = modem.State().phoneBook;
    EXPECT_EQ(pb[1], (sim::PhoneBookEntry{"Choi", "0303"}));
    EXPECT_EQ(pb[2], (sim::PhoneBookEntry{"Han", "0404"}));
}

// The modem is pulled out while the compose window sends a batch of two: the first message
// has gone, the second is on its way.
TEST_F(ModemEvents, UnplugDuringASendThenReplug) {
    StartReady();
    modem.SetMoack(1, 500);
    // Once the modem has the first message, the next send command pulls the modem out.
    std::function<void()> watch = [&] {
        if (modem.SentMessages().empty()) {
            clock->Schedule(100, watch);
            return;
        }
        modem.AddFault(sim::FaultRule::Unplug("AT*KVT*PRIMO"));
    };
    clock->Schedule(100, watch);
    {
        shelltest::DialogDriver driver(
            {{"Kevlon New Message",
              {{IDC_SEND_RECIPIENTS, "01011112222;01033334444"}, {IDC_SEND_TEXT, "See you at six"}},
              IDC_SEND_SEND}});
        dlg->OnBnClickedCompose(); // the compose window's modal loop
        EXPECT_TRUE(PumpFor([&] { return driver.Done() == 1; }));
    }
    // The compose window's loop has ended (the window closed by the unplug or after the
    // send). The batch's summary depends on which comes first, the end of the wait (the
    // modem is gone) or the main window's unplug notice; when it shows, it counts the
    // message that went and the one that did not.
    ASSERT_TRUE(PumpFor([&] { return Status1() == "QLM-8620 Modem unplugged!!!"; }));
    for (const auto& c : boxes.Calls()) {
        if (c.text.rfind("Total :", 0) == 0) {
            EXPECT_EQ(c.text, "Total : 2 SMS, 1 SMS Successful, 1 SMS Failed\n\nFailed cause "
                              "code : General problem");
        }
    }
    EXPECT_EQ(dlg->m_nSignalBitmap, 352);
    for (int id = IDC_ZD_INTERNET; id <= IDC_ZD_SENT; ++id)
        EXPECT_FALSE(dlg->m_btnMain[id - IDC_ZD_INTERNET].IsWindowEnabled()) << id;

    // The first message is in the sent box as delivered, the second as failed; nothing
    // waits in the queue and the card kept its messages.
    int n = -1;
    (void)g_pMainStoreDB->SelectCount(
        "select count(*) from SMSTable where Type=1 and PhoneNum=? and "
        "Content=? and Status=1",
        &n, {"01011112222", "See you at six"});
    EXPECT_EQ(n, 1);
    (void)g_pMainStoreDB->SelectCount(
        "select count(*) from SMSTable where Type=1 and PhoneNum=? and "
        "Content=? and Status<>1",
        &n, {"01033334444", "See you at six"});
    EXPECT_EQ(n, 1);
    (void)g_pMainStoreDB->SelectCount("select count(*) from SMSTable", &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(modem.SentMessages().size(), 1u);
    EXPECT_EQ(modem.State().store.size(), 3u);

    // Plugged back in: ready again, the card's messages offered again.
    auto offers = [&] {
        int n = 0;
        for (const auto& c : boxes.Calls())
            if (c.text.rfind("There are message(s)", 0) == 0) ++n;
        return n;
    };
    const int offered = offers();
    const int runs = dlg->m_ModemInit.Runs();
    ReleaseModem();
    modem.Plug();
    PlugModem();
    ASSERT_TRUE(PumpFor([&] { return dlg->m_ModemInit.Runs() == runs + 1 && Ready(); }));
    ASSERT_TRUE(PumpFor([&] { return Status1() == "Choose Service"; }));
    EXPECT_EQ(offers(), offered + 1);
    EXPECT_TRUE(dlg->m_btnMain[IDC_ZD_COMPOSE - IDC_ZD_INTERNET].IsWindowEnabled());
}

} // namespace
