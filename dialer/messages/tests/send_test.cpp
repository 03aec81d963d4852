// The send over the simulated modem on a pseudo-terminal: batches, acknowledgements and
// refusals, Cancel, unplug, the new card messages taken in afterwards, the store for later
// during a data session, and numbers that could shift the command's fields.
#include "messages/tests/msg_fixture.h"

#include "ui/EZSnake.h"

using namespace msgtest;
using sim::FaultRule;

namespace {

HostWnd* g_host = nullptr;
void MarkUnplugged() {
    if (g_host) g_host->m_bUnplugged = 1;
}

class Send : public MsgModemTest {
protected:
    void SetUp() override {
        MsgModemTest::SetUp();
        modem.SetMoack(1, 500);
        AddGroup("Family");
        AddContact("Kim", "010-1111-2222");
        AddContact("Lee", "01033334444", "Family");
        AddContact("Park", "01055556666", "Family");
        g_host = &host;
        Commands();
    }
    void TearDown() override {
        if (dlg.m_hWnd) dlg.DestroyWindow();
        g_host = nullptr;
        MsgModemTest::TearDown();
    }
    void Compose(const char* to, const std::string& text) {
        ASSERT_TRUE(dlg.Create(&host));
        dlg.ShowWindow(SW_SHOW);
        dlg.SetDlgItemText(IDC_SEND_RECIPIENTS, to);
        dlg.SetDlgItemText(IDC_SEND_TEXT, text.c_str());
        dlg.OnTextChanged();
    }
    // Commands whose name starts with prefix, in order.
    static std::vector<std::string> Only(const std::vector<std::string>& all, const char* prefix) {
        std::vector<std::string> out;
        for (const auto& c : all)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& c : boxes.Calls())
            t.push_back(c.text);
        return t;
    }
    CSendMT dlg{nullptr};
};

} // namespace

TEST_F(Send, OneRecipientOneMessage) {
    Compose("kim", std::string(160, 'x'));
    dlg.OnSend();
    auto cmds = Commands();
    EXPECT_TRUE(Only(cmds, "AT*KVT*MULTISEND").empty());
    auto primo = Only(cmds, "AT*KVT*PRIMO");
    ASSERT_EQ(primo.size(), 1u);
    EXPECT_EQ(primo[0], "AT*KVT*PRIMO=1,01011112222,0,4098,1," + std::string(160, 'x'));
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0], "Total : 1 SMS, 1 SMS Successful, 0 SMS Failed");
    auto rows = Q("select Type, PhoneNum, Status, MsgID, TID, Priority, RevType from SMSTable");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (storetest::Row{"1", "01011112222", "1", "1", "4098", "1", "0"}));
    EXPECT_FALSE(dlg.IsWindowVisible()); // closed after the send
    EXPECT_EQ(g_Config.m_wMsgID, 2);
}

TEST_F(Send, ContactGroupAndTypedNumberInOneBatch) {
    // Two parts to four numbers; the first send is refused by the modem.
    modem.AddFault(FaultRule::Error("AT*KVT*PRIMO"));
    Compose("kim;family;010-5555", std::string(160, 'a') + std::string(40, 'b'));
    dlg.CheckDlgButton(IDC_SEND_URGENT, BST_CHECKED);
    dlg.CheckDlgButton(IDC_SEND_NORMAL, BST_UNCHECKED);
    dlg.CheckDlgButton(IDC_SEND_ACK, BST_CHECKED);
    dlg.OnSend();
    auto cmds = Commands();
    auto multi = Only(cmds, "AT*KVT*MULTISEND");
    EXPECT_EQ(multi, (std::vector<std::string>{"AT*KVT*MULTISEND=8", "AT*KVT*MULTISEND=0"}));
    auto primo = Only(cmds, "AT*KVT*PRIMO");
    ASSERT_EQ(primo.size(), 8u);
    const char* order[] = {"01011112222", "01033334444", "01055556666", "0105555"};
    for (int i = 0; i < 8; ++i) {
        std::string part = i % 2 ? std::string(40, 'b') : std::string(160, 'a');
        EXPECT_EQ(primo[static_cast<std::size_t>(i)], "AT*KVT*PRIMO=" + std::to_string(i + 1) +
                                                          "," + order[i / 2] + ",1,4098,2," + part);
    }
    // The frame wraps the sends.
    EXPECT_EQ(Only(cmds, "AT*KVT*")[0], "AT*KVT*MULTISEND=8");
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0], "Total : 8 SMS, 7 SMS Successful, 1 SMS Failed\n\nFailed cause code : "
                          "General problem");
    auto rows = Q("select MsgID, DatenTime, Status from SMSTable order by MsgID");
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(rows[i][1], rows[0][1]); // one date for the run
        EXPECT_EQ(rows[i][2], i == 0 ? "0" : "1");
    }
}

TEST_F(Send, RefusalCauseIsNamedAndUnknownCausesStayInBounds) {
    struct Case {
        int cause;
        const char* text;
    } cases[] = {{2, "Unkown Destination Address"}, {7, "Unknown cause (7)"}};
    for (const Case& c : cases) {
        modem.SetMoack(c.cause, 200);
        boxes.Answer(IDOK);
        CSendMT one(nullptr);
        ASSERT_TRUE(one.Create(&host));
        one.SetDlgItemText(IDC_SEND_RECIPIENTS, "0101234");
        one.SetDlgItemText(IDC_SEND_TEXT, "hi");
        one.OnSend();
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(
            Texts().back(),
            std::string("Total : 1 SMS, 0 SMS Successful, 1 SMS Failed\n\nFailed cause code : ") +
                c.text);
        one.DestroyWindow();
    }
}

TEST_F(Send, CancelStopsTheBatchBetweenMessages) {
    Compose("kim;lee", std::string(200, 'c'));
    // Cancel is pressed while the second message waits for its acknowledgement: a check on
    // the test clock every 100 ms, until the modem has the second message.
    std::function<void()> watch = [&] {
        if (modem.SentMessages().size() < 2) {
            clock->Schedule(100, watch);
            return;
        }
        if (CEZSnakeWnd* p = CurrentProgressWnd())
            if (p->m_hWnd) ::PostMessageA(p->m_hWnd, WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), 0);
    };
    clock->Schedule(100, watch);
    dlg.OnSend();
    auto cmds = Commands();
    EXPECT_EQ(Only(cmds, "AT*KVT*PRIMO").size(), 2u);
    EXPECT_EQ(Only(cmds, "AT*KVT*MULTISEND"),
              (std::vector<std::string>{"AT*KVT*MULTISEND=4", "AT*KVT*MULTISEND=0"}));
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0], "Total : 4 SMS, 2 SMS Successful, 0 SMS Failed, 2 SMS Canceled");
    EXPECT_EQ(Q("select count(*) from SMSTable")[0][0], "2");
}

// The modem pulled out at the first send: nothing more is asked of it, and the summary says
// that nothing went.
TEST_F(Send, UnplugDuringTheBatchEndsWithoutReadingAndTellsWhatWent) {
    g_ComThread.SetUnplugNotify(MarkUnplugged);
    CReceiveMO* popup = new CReceiveMO(nullptr);
    ASSERT_TRUE(popup->Create(IDD_RECEIVEMO, &host));
    host.m_pNewMsgPopup = popup;
    modem.AddFault(FaultRule::Unplug("AT*KVT*PRIMO"));
    Compose("kim;lee", "hello");
    dlg.OnSend();
    ASSERT_TRUE(Eventually([&] { return host.m_bUnplugged == 1; }));
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].rfind(
                  "Total : 2 SMS, 0 SMS Successful, 2 SMS Failed\n\nFailed cause code : ", 0),
              0u)
        << Texts()[0];
    EXPECT_TRUE(popup->IsWindowEnabled());
    for (const auto& c : modem.Commands())
        EXPECT_EQ(c.find("READNEWMT"), std::string::npos);
    popup->DestroyWindow(); // deletes itself and clears the host's pointer
    EXPECT_EQ(host.m_pNewMsgPopup, nullptr);
}

TEST_F(Send, NewCardMessagesAreTakenInAfterTheSend) {
    for (const char* t : {"one", "two", "three"})
        modem.DeliverIncoming("0107654321", t);
    g_bUimSmsRead = 1; // the card folder was read before
    Compose("0101234", "hi");
    dlg.OnSend();
    auto cmds = Commands();
    EXPECT_EQ(Only(cmds, "AT*KVT*READNEWMT"),
              (std::vector<std::string>{"AT*KVT*READNEWMT=2", "AT*KVT*READNEWMT=1",
                                        "AT*KVT*READNEWMT=0"}));
    EXPECT_EQ(Only(cmds, "AT*KVT*DELMT"), (std::vector<std::string>(3, "AT*KVT*DELMT=0")));
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "You received 3 new message(s)");
    EXPECT_EQ(Q("select count(*) from SMSTable where Type=2")[0][0], "3");
    EXPECT_TRUE(modem.State().store.empty());
    EXPECT_EQ(g_bUimSmsRead, 0) << "the card folder reads the card again";
}

// After the summary, a card that is full with nothing new on it is told; one with room is
// not.
TEST_F(Send, AFullCardIsToldAfterTheSummary) {
    const struct {
        const char* name;
        int capacity;
        std::vector<std::string> after;
    } cases[] = {{"room left", 3, {}}, {"full", 2, {"UIM Message box full"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modem.Configure([&](sim::ModemScenario& s) {
            s.store.assign(2, sim::CardMessage{"20260101120000", "0105550000", 4098, 1, "old"});
            s.storeCapacity = c.capacity;
        });
        const std::size_t before = boxes.Count();
        Compose("0101234", "hi");
        dlg.OnSend();
        std::vector<std::string> want{"Total : 1 SMS, 1 SMS Successful, 0 SMS Failed"};
        want.insert(want.end(), c.after.begin(), c.after.end());
        const std::vector<std::string> all = Texts();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            want);
        EXPECT_EQ(modem.State().store.size(), 2u) << "nothing read or deleted";
        if (dlg.m_hWnd) dlg.DestroyWindow();
    }
}

TEST_F(Send, AMessageThatCouldNotBeReadStaysOnTheCard) {
    for (const char* t : {"old", "mid", "new"})
        modem.DeliverIncoming("0107654321", t);
    modem.AddFault(FaultRule::Error("AT*KVT*READNEWMT")); // the first read: the newest
    Compose("0101234", "hi");
    dlg.OnSend();
    auto store = modem.State().store;
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].text, "new");
    EXPECT_EQ(Q("select Content from SMSTable where Type=2 order by Content"),
              (storetest::Rows{{"mid"}, {"old"}}));
}

// A new message need not be the newest on the card: one that waited unread is taken in,
// and the read ones after it (one moved there from the PC) stay on the card.
TEST_F(Send, ANewMessageIsDeletedByItsOwnPlaceOnTheCard) {
    modem.Configure([](sim::ModemScenario& s) {
        s.store = {{"20260101120000", "0105550000", 4098, 1, "waited unread", true},
                   {"20260102120000", "0105551111", 4098, 1, "moved to the card", false}};
    });
    Compose("0101234", "hi");
    dlg.OnSend();
    EXPECT_EQ(Only(Commands(), "AT*KVT*DELMT"), (std::vector<std::string>{"AT*KVT*DELMT=1"}));
    auto store = modem.State().store;
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].text, "moved to the card");
    EXPECT_EQ(Q("select Content from SMSTable where Type=2"), (storetest::Rows{{"waited unread"}}));
}

TEST_F(Send, NothingIsReadWithoutTheStoreLock) {
    modem.DeliverIncoming("0107654321", "kept");
    modem.Configure([](sim::ModemScenario& s) { s.lockRefusals = 100; });
    Compose("0101234", "hi");
    dlg.OnSend();
    auto cmds = Commands();
    EXPECT_TRUE(Only(cmds, "AT*KVT*READNEWMT").empty());
    EXPECT_TRUE(Only(cmds, "AT*KVT*DELMT").empty());
    EXPECT_EQ(modem.State().store.size(), 1u);
}

TEST_F(Send, NumbersThatCouldShiftTheCommandAreRefused) {
    AddContact("NoNumber", "");
    AddContact("Comma", "010,1,4097");
    struct Case {
        const char* to;
        const char* named;
    } cases[] = {
        {"+1,2,3", "+1,2,3"}, {"kim;nonumber;lee", "(no number)"}, {"comma", "010,1,4097"}};
    for (const Case& c : cases) {
        CSendMT one(nullptr);
        ASSERT_TRUE(one.Create(&host));
        one.ShowWindow(SW_SHOW);
        one.SetDlgItemText(IDC_SEND_RECIPIENTS, c.to);
        one.SetDlgItemText(IDC_SEND_TEXT, "hi");
        one.OnSend();
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(Texts().back(),
                  std::string("Receiver number invalid: ") + c.named + "\n\nNothing was sent.");
        EXPECT_TRUE(one.IsWindowVisible()); // the dialog stays open
        one.DestroyWindow();
    }
    EXPECT_TRUE(Only(Commands(), "AT*KVT*PRIMO").empty());
}

TEST_F(Send, RefusalsBeforeSending) {
    struct Case {
        const char* to;
        const char* text;
        const char* message;
    } cases[] = {{"", "hi", "Enter a recipient."},
                 {"kim", "", "Enter the message text."},
                 {"nobody", "hi", "Receiver name invalid"}};
    for (const Case& c : cases) {
        CSendMT one(nullptr);
        ASSERT_TRUE(one.Create(&host));
        one.SetDlgItemText(IDC_SEND_RECIPIENTS, c.to);
        one.SetDlgItemText(IDC_SEND_TEXT, c.text);
        one.OnSend();
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(Texts().back(), c.message);
        one.DestroyWindow();
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_F(Send, PagerMessageSendsEmptyParts) {
    Compose("0101234", std::string(200, 'p'));
    dlg.CheckDlgButton(IDC_SEND_PAGER, BST_CHECKED);
    dlg.OnPagerMsg();
    dlg.OnSend();
    auto primo = Only(Commands(), "AT*KVT*PRIMO");
    EXPECT_EQ(primo, (std::vector<std::string>{"AT*KVT*PRIMO=1,0101234,0,4097,1,",
                                               "AT*KVT*PRIMO=2,0101234,0,4097,1,"}));
}

TEST_F(Send, DuringADataSessionTheMessageIsStoredForLater) {
    dlg.m_bDuringDataSession = 1;
    Compose("kim;0109999", std::string(200, 'd'));
    dlg.OnSend();
    EXPECT_TRUE(Commands().empty());
    auto rows = Q("select Type, PhoneNum, length(Content), Status, MsgID, TID, DatenTime from "
                  "SMSTable order by MsgID");
    ASSERT_EQ(rows.size(), 4u);
    const char* numbers[] = {"01011112222", "01011112222", "0109999", "0109999"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i][0], "4");
        EXPECT_EQ(rows[i][1], numbers[i]);
        EXPECT_EQ(rows[i][2], i % 2 ? "40" : "160");
        EXPECT_EQ(rows[i][3], "0");
        EXPECT_EQ(rows[i][4], std::to_string(i + 1));
        EXPECT_EQ(rows[i][5], "4098");
        EXPECT_EQ(rows[i][6], rows[0][6]);
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Message saved. This message will be sent after dialup connection "
                           "closed."}));
    EXPECT_FALSE(dlg.IsWindowVisible());
}

TEST_F(Send, AFailedStoreForLaterIsReportedAndTheDialogStays) {
    dlg.m_bDuringDataSession = 1;
    Compose("kim", "later");
    ASSERT_EQ(db.Exec("drop table SMSTable"), 0);
    dlg.OnSend();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].rfind("1 of 1 message(s) could not be saved.", 0), 0u);
    EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(Send, ASentMessageThatCouldNotBeKeptIsTold) {
    Compose("kim", "hello");
    ASSERT_EQ(db.Exec("drop table SMSTable"), 0);
    dlg.OnSend();
    EXPECT_EQ(Only(Commands(), "AT*KVT*PRIMO").size(), 1u);
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0], "Total : 1 SMS, 1 SMS Successful, 0 SMS Failed\n\n1 of 1 message(s) "
                          "could not be kept in the message box: the send result above stands, "
                          "but they will not appear among the sent messages.");
}

// ---- the line cut at every step

namespace {

// The longest a batch of two with one new card message may take: two frame commands of 50
// steps, two sends of 150 steps and their acknowledgements of 400, the lock's 15 tries of
// 1000 steps and a pause, then the new-message count, one read, the card's count, one
// delete and the unlock of 50 steps; 100 ms a step.
constexpr std::uint64_t kBatchTimeoutMs =
    (2 * 50 + 2 * (150 + 400)) * 100 + 15 * (1000 * 100 + 1000) + 5 * 50 * 100;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// A batch of two messages, with a new message on the card taken in afterwards, cut after
// every exchange, silent and pulled out: the send ends in time, its summary counts as
// successful only what the network acknowledged, each message is in the sent box once,
// the card's message is on the card or on the PC (once), and with the modem back the same
// batch goes through.
TEST_F(Send, BatchCutAtEveryStep) {
    ShortSleeps();
    g_ComThread.SetUnplugNotify(MarkUnplugged);
    auto batch = [&] {
        CSendMT one(nullptr);
        ASSERT_TRUE(one.Create(&host));
        one.ShowWindow(SW_SHOW);
        one.SetDlgItemText(IDC_SEND_RECIPIENTS, "kim;lee");
        one.SetDlgItemText(IDC_SEND_TEXT, "hi");
        one.OnTextChanged();
        one.OnSend();
        if (one.m_hWnd) one.DestroyWindow();
    };
    auto arrange = [&] {
        host.m_bUnplugged = 0;
        boxes.Answer(IDOK);
        ASSERT_EQ(db.Exec("delete from SMSTable"), 0);
        modem.Configure([](sim::ModemScenario& s) { s.store.clear(); });
        modem.DeliverIncoming("0107654321", "waiting");
    };
    auto summary = [&](std::size_t from) {
        auto texts = Texts();
        for (std::size_t i = texts.size(); i > from; --i)
            if (texts[i - 1].rfind("Total :", 0) == 0) return texts[i - 1];
        return std::string();
    };
    auto checkNothingLost = [&] {
        auto dup = Q("select count(*) from SMSTable group by Type, PhoneNum, Content, MsgID "
                     "having count(*) > 1");
        EXPECT_TRUE(dup.empty());
        const bool onCard = !modem.State().store.empty();
        const auto onPc = Q("select count(*) from SMSTable where Type=2")[0][0];
        EXPECT_TRUE(onCard || onPc == "1") << "the card's message is lost";
    };

    arrange();
    const std::size_t n = ExchangesOf(batch);
    ASSERT_EQ(summary(0), "Total : 2 SMS, 2 SMS Successful, 0 SMS Failed");
    // The frame, two sends, the frame's end; lock, new count, read, count, delete, unlock.
    ASSERT_EQ(n, 10u);
    for (const enginetest::LineCut& cut : enginetest::LineCutsOf(n)) {
        SCOPED_TRACE(cut.Name());
        arrange();
        Cut(cut);
        const std::size_t from = Texts().size();
        const std::size_t sentFrom = modem.SentBytes().size();
        const auto t0 = clock->NowMs();
        batch();
        EXPECT_LE(MsSince(t0), kBatchTimeoutMs);
        const std::string told = summary(from);
        const int acked = Count(modem.SentBytes().substr(sentFrom), "*KVT*MOACK:");
        // The user is told, with the count that went, whether the modem went silent or
        // was pulled out.
        ASSERT_FALSE(told.empty()) << "nothing told";
        EXPECT_NE(told.find(", " + std::to_string(acked) + " SMS Successful"), std::string::npos)
            << told;
        if (acked < 2) {
            EXPECT_NE(told.find("Failed cause code : "), std::string::npos) << told;
        }
        EXPECT_EQ(Q("select count(*) from SMSTable where Type=1 and Status=1")[0][0],
                  std::to_string(acked));
        checkNothingLost();

        Replug();
        host.m_bUnplugged = 0;
        const std::size_t again = Texts().size();
        batch();
        EXPECT_EQ(summary(again), "Total : 2 SMS, 2 SMS Successful, 0 SMS Failed");
        checkNothingLost();
    }
}
