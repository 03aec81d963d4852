// The message box over the simulated modem: its kinds, the PC and card folders, opening a
// message, search, deletes at card positions, copy and move between PC and card, the reload
// request, and its picture.
#include "messages/CardPositions.h"
#include "messages/tests/msg_fixture.h"
#include "res/resource.h"

#include "engine/ResString.h"
#include "messages/ViewMsgDlg.h"

#include "plat/ui/ui_app.h"

#include <QFontMetrics>
#include <QTimer>
#include <QWidget>

#include <algorithm>

using namespace msgtest;
using sim::FaultRule;

namespace {

// Fixture for the tests below. It joins the simulated modem and the PC store with a helper that
// opens and closes the message box, and adds ways to fill both message sources and to read the
// result from the list, the card, the modem's command log and the message boxes shown.
class Box : public MsgModemTest, public OpenBox {
protected:
    // The language file and the contact are set before a test opens its box. The closing call of
    // Commands() empties the command log, because reading the log also clears it, so a test starts
    // counting from zero.
    void SetUp() override {
        MsgModemTest::SetUp();
        g_Config.m_bMsgBoxStandalone = 1;
        g_Config.m_strLangFile = "LangEng.lng";
        AddContact("Kim", "0101111");
        Commands();
    }
    // The box goes first, while the modem and the store of the base fixture still exist.
    void TearDown() override {
        CloseBox();
        MsgModemTest::TearDown();
    }
    // The card holds n messages, oldest first; message k has the text "card k" and the date
    // 2026-12-01 + k minutes (rising) or falling with k.
    void Card(int n, bool rising = true, int capacity = 30) {
        // Replaces the whole card content. The stamp is built as day, "1", hour digit, minutes:
        // rising with k = 2 gives 20261201100200, listed as 10:02:00; falling with k = 0 gives
        // minute 500, that is 18:20:00. The list sorts by date while card positions follow the
        // order of arrival, so falling dates make the two orders run against each other.
        modem.Configure([&](sim::ModemScenario& s) {
            s.store.clear();
            s.storeCapacity = capacity;
            // Message 0 is pushed first and so is the oldest on the card. Its position is
            // therefore the highest, n - 1, whatever its date says.
            for (int k = 0; k < n; ++k) {
                sim::CardMessage m;
                const int minute = rising ? k : 500 - k;
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "202612011%d%02d00", minute / 60 % 10,
                              minute % 60);
                m.stamp = stamp;
                m.number = "0107777";
                m.text = "card " + std::to_string(k);
                s.store.push_back(m);
            }
        });
    }
    // Stores one message on the PC. Type 1 is a sent message and 2 a received one, which is stored
    // as new. For a sent message the status decides the outcome listed: 1 shows as sent, 0 as
    // failed.
    void Pc(int type, const char* date, const char* number, const char* text, int msgId = 0,
            int status = 1) {
        db.SaveSMS(type, date, number, text, status, msgId, 4098, 1, 0,
                   type == 2 ? SMS_REV_NEW : SMS_REV_NONE);
    }
    // Makes the selection exactly the given rows by clearing the old one first. The rows must
    // exist: a Win32 list control takes item -1 as every item, so an unchecked miss from
    // RowWithText would select the whole list.
    void Select(std::initializer_list<int> rows) {
        for (int r = 0; r < List().GetItemCount(); ++r)
            List().SetItemState(r, 0, LVIS_SELECTED);
        for (int r : rows)
            List().SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Finds the first row whose text column (4) matches, or -1. A reload or a delete can move
    // rows, so look the row up again after one instead of keeping the number.
    int RowWithText(const std::string& text) {
        for (int r = 0; r < List().GetItemCount(); ++r)
            if (List().GetItemText(r, 4).Str() == text) return r;
        return -1;
    }
    // Gives the texts in the card's own order, oldest first, which is the reverse of the card
    // positions: with n messages, index i here is position n - 1 - i.
    std::vector<std::string> CardTexts() {
        std::vector<std::string> v;
        for (const auto& m : modem.State().store)
            v.push_back(m.text);
        return v;
    }
    // Returns the logged commands that start with the prefix and empties the whole log while doing
    // so. Two calls in a row with different prefixes would lose the second group, so take one wide
    // prefix or keep the result.
    std::vector<std::string> Only(const char* prefix) {
        std::vector<std::string> out;
        for (const auto& c : Commands())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // Texts of the message boxes shown so far, oldest first. Unlike the command log this is not
    // emptied by reading, so back() is the latest box and a comparison of sizes tells whether a
    // new one came up.
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& c : boxes.Calls())
            t.push_back(c.text);
        return t;
    }
    // Looks at the control's own style bit, which does not depend on the parent being shown. The
    // control must exist; for one a box kind leaves out, compare GetDlgItem with nullptr instead.
    bool Visible(int id) { return (box->GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }
    // Converts from screen to client coordinates, so the expected numbers hold wherever the box is
    // placed on the screen.
    CRect Place(int id) {
        CRect rc;
        box->GetDlgItem(id)->GetWindowRect(&rc);
        box->ScreenToClient(&rc);
        return rc;
    }
};

} // namespace

// Kind 1 shows sent messages, kind 2 has the received and card folders, and kind 0 has three tabs.
// The kinds also differ in where the buttons stand and in the width of the status column, which is
// 0 for kind 2.
TEST_F(Box, KindsShowTheirTabsAndButtons) {
    Pc(1, "2026-12-01 10:00:00", "0101111", "sent ok");
    Pc(1, "2026-12-01 11:00:00", "0102222", "sent bad", 0, 0);
    Open(1);
    EXPECT_FALSE(Visible(IDC_BOX_INBOX_TAB));
    EXPECT_FALSE(Visible(IDC_BOX_CARD_TAB));
    EXPECT_EQ(box->GetDlgItem(IDC_BOX_MOVE), nullptr);
    EXPECT_EQ(Place(IDC_BOX_DELETE).left, 436);
    EXPECT_EQ(List().GetColumnWidth(5), 50);
    // Newest first: the 11:00 message with status 0 comes before the 10:00 one with status 1.
    EXPECT_EQ(Column(5), (std::vector<std::string>{"Failed", "Sent"}));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"P", "P"}));
    box->DestroyWindow();

    Open(2);
    EXPECT_FALSE(Visible(IDC_BOX_SENT_TAB));
    EXPECT_EQ(box->ActiveFolder(), 2);
    EXPECT_EQ(Place(IDC_BOX_DELETE).left, 280);
    EXPECT_EQ(Place(IDC_BOX_COPY).left, 470);
    EXPECT_EQ(List().GetColumnWidth(5), 0);
    box->DestroyWindow();

    Open(0);
    EXPECT_TRUE(Visible(IDC_BOX_SENT_TAB) && Visible(IDC_BOX_INBOX_TAB) &&
                Visible(IDC_BOX_CARD_TAB));
    // The two sent messages are still in the store. A box of kind 0 nevertheless starts with an
    // empty list, although folder 1 is the active one.
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(box->ActiveFolder(), 1);
    CString title;
    box->GetWindowText(title);
    EXPECT_EQ(title.Str(), "QLM_8620_MESSAGE_BOX");
    EXPECT_EQ(box->m_strTitle.Str(), "QLM_8620_MESSAGE_BOX");
}

// The language file has to be set before Open, since the tab texts and places are checked right
// after the box is created. From the first tab to the third is 325 - 175 = 150.
TEST_F(Box, ChineseLanguageFileNarrowsTheTabs) {
    g_Config.m_strLangFile = "LangChn.lng";
    Open(0);
    CString third;
    box->GetDlgItem(IDC_BOX_CARD_TAB)->GetWindowText(third);
    EXPECT_EQ(third.Str(), "All");
    EXPECT_EQ(Place(IDC_BOX_SENT_TAB).left, 175);
    EXPECT_EQ(Place(IDC_BOX_CARD_TAB).left, 325);
}

// The card is read with one command per message and then served from a cache that g_bUimSmsRead
// marks as valid. Changing folders must not read it again; clearing the flag must.
TEST_F(Box, CardFolderIsReadOnceAndListedNewestFirst) {
    Card(3);
    Open(2);
    box->OnBnClickedUimBox();
    EXPECT_EQ(Column(4), (std::vector<std::string>{"card 2", "card 1", "card 0"}));
    EXPECT_EQ(Column(1)[0], "2026-12-01 10:02:00");
    EXPECT_EQ(Column(0)[0], "U");
    // Column 9 carries the card position of the row, and the newest message has position 0. Column
    // 0 tells the source, "U" for the card and "P" for the PC.
    EXPECT_EQ(Column(9)[0], "0");
    EXPECT_EQ(g_bUimSmsRead, 1);
    EXPECT_EQ(Only("AT*KVT*READMT").size(), 3u);

    box->OnBnClickedInbox();
    box->OnBnClickedUimBox();
    EXPECT_TRUE(Only("AT*KVT*READMT").empty()); // the cache
    EXPECT_EQ(List().GetItemCount(), 3);

    g_bUimSmsRead = 0; // as after an unplug
    modem.DeliverIncoming("0108888", "fresh");
    box->OnBnClickedUimBox();
    // A full new read: the three old messages and the one delivered meanwhile make four commands.
    EXPECT_EQ(Only("AT*KVT*READMT").size(), 4u);
    EXPECT_EQ(List().GetItemCount(), 4);
}

// A failed read must leave the flag at 0. Were it set, the next click on the card folder would
// show an empty cache as if the card held nothing.
TEST_F(Box, FailedCardReadIsToldAndReadAgainNextTime) {
    Card(2);
    modem.Configure([](sim::ModemScenario& s) { s.lockRefusals = 100; });
    Open(2);
    box->OnBnClickedUimBox();
    EXPECT_EQ(g_bUimSmsRead, 0);
    ASSERT_FALSE(Texts().empty());
    // Compares the beginning of the text alone, so further words may follow the sentence.
    EXPECT_EQ(Texts().back().rfind("The messages of the UIM could not be read.", 0), 0u);
    modem.Configure([](sim::ModemScenario& s) { s.lockRefusals = 0; });
    box->OnBnClickedUimBox();
    EXPECT_EQ(g_bUimSmsRead, 1);
    EXPECT_EQ(List().GetItemCount(), 2);
}

// A stamp with ten digits has no minutes or seconds. Those pieces stay empty between their
// separators, giving "10::" instead of an error or invented zeros. The sender's name comes from
// the contact added in SetUp.
TEST_F(Box, ShortCardDatesKeepTheirPieces) {
    modem.Configure([](sim::ModemScenario& s) {
        sim::CardMessage m;
        m.stamp = "2026120110";
        m.number = "0101111";
        m.text = "short";
        s.store = {m};
    });
    Open(2);
    box->OnBnClickedUimBox();
    EXPECT_EQ(Column(1), (std::vector<std::string>{"2026-12-01 10::"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"Kim"}));
}

// Covers messages with and without a message id, because the icon of a read message differs: 17
// when the id is 0 and 18 when it is 9. The mark has to reach both the row and the database.
TEST_F(Box, OpeningAnUnreadMessageMarksItRead) {
    Pc(2, "2026-12-01 10:00:00", "0101111", "no id", 0);
    Pc(2, "2026-12-01 11:00:00", "0101111", "with id", 9);
    Open(2);
    for (const char* text : {"no id", "with id"}) {
        const int row = RowWithText(text);
        Select({row});
        List().m_nHitItem = row;
        // OnBnClickedView returns only after the viewer has ended, so the step that ends it must
        // be queued beforehand and runs inside the viewer's own message loop.
        host.Later([this] { box->m_Viewer.EndDialog(IDCANCEL); });
        box->OnBnClickedView();
        EXPECT_EQ(List().GetItemText(row, 0).Str(), "R");
        LVITEMA item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        List().GetItem(&item);
        EXPECT_EQ(item.iImage, std::string(text) == "no id" ? 17 : 18);
        EXPECT_EQ(box->m_Viewer.m_bReceived, 1);
    }
    EXPECT_EQ(Q("select count(*) from SMSTable where bReaded='1' and RevType=0")[0][0], "2");
}

// The viewer's Delete deletes the message it shows: a Cancel first leaves the box disabled
// under the viewer, a second open of the viewer while it runs does nothing, and a reload of
// the box under the viewer (a message arrived) keeps the viewed row.
TEST_F(Box, ViewerDeleteDeletesWhatTheViewerShows) {
    Pc(2, "2026-12-01 10:00:00", "0101111", "viewed");
    Pc(2, "2026-12-01 11:00:00", "0101111", "other");
    Open(2);
    Select({RowWithText("viewed")});
    List().m_nHitItem = RowWithText("viewed");
    HWND viewer = nullptr;
    bool boxEnabledAfterCancel = true, sameViewer = false, viewedKept = false, leftOpen = false;
    int netPings = 0;
    // Declared outside the callbacks because it queues itself again and is captured by reference.
    // It stays alive until OnBnClickedView returns.
    std::function<void()> net;
    host.Later([&] {
        viewer = box->m_Viewer.m_hWnd;
        // The answer is queued before Delete is pressed, because the question appears while the
        // box handles the command. The viewer posts that command to the box, so the outcome is
        // looked at one step later, in the next Later.
        boxes.Answer(IDCANCEL);
        box->m_Viewer.OnBnClickedDelete();
        host.Later([&] {
            boxEnabledAfterCancel = box->IsWindowEnabled() != FALSE;
            // A double click on another row meanwhile.
            List().m_nHitItem = RowWithText("other");
            box->PostMessage(WM_COMMAND, 1300, 0);
            host.Later([&] {
                sameViewer = box->m_Viewer.m_hWnd == viewer;
                if (!sameViewer) box->m_Viewer.EndDialog(IDCANCEL); // the nested showing
                // Moves the selection off the viewed message before the reload, so the check below
                // shows that the box selects the viewed row again. Without that, the delete that
                // follows would hit "other".
                Select({RowWithText("other")});
                Pc(2, "2026-12-01 12:00:00", "0101111", "arrived");
                box->SendMessage(WM_REFRESH_MSGBOX, 0, 0);
                viewedKept = List().GetSelectedCount() == 1 &&
                             List().GetItemState(RowWithText("viewed"), LVIS_SELECTED);
                boxes.Answer(IDOK);
                box->m_Viewer.OnBnClickedDelete();
                // A viewer the delete left open is ended here, so the test goes on.
                net = [&] {
                    // Waits until the box no longer counts the viewer as open, but at most about
                    // 1000 rounds, so a viewer that stays open makes the test fail instead of
                    // hanging it.
                    if (box->m_bViewerOpen && ++netPings < 1000) return host.Later(net);
                    host.Later([&] {
                        // A window that still exists but has already been ended is merely on its
                        // way out and does not count as left open.
                        leftOpen = IsWindow(viewer) && !plat::DialogEnded(viewer);
                        if (leftOpen) ::EndDialog(viewer, IDCANCEL);
                    });
                };
                host.Later(net);
            });
        });
    });
    // Runs the whole chain queued above; the results are checked once the viewer is gone.
    box->OnBnClickedView();
    EXPECT_FALSE(boxEnabledAfterCancel);
    EXPECT_TRUE(sameViewer);
    EXPECT_TRUE(viewedKept);
    EXPECT_FALSE(leftOpen) << "the delete closes the viewer";
    EXPECT_EQ(box->m_Viewer.m_hWnd, nullptr);
    EXPECT_TRUE(box->IsWindowEnabled());
    EXPECT_EQ(Q("select Content from SMSTable order by Content"),
              (storetest::Rows{{"arrived"}, {"other"}}));
}

// Reply belongs to received messages. Resend needs a failed message and a ready modem, but the
// text of a failed message can be edited even when the modem is not ready. Forward stands at 23
// for a received message and at 78 for the others.
TEST_F(Box, ViewerButtonsFollowTheMessageKind) {
    struct Case {
        int received, sendOk, ready;
        bool reply, resend, editable;
        int forwardLeft;
    } cases[] = {{1, 1, 1, true, false, false, 23},
                 {0, 1, 1, false, false, false, 78},
                 {0, 0, 1, false, true, true, 78},
                 {0, 0, 0, false, false, true, 78}};
    for (const Case& c : cases) {
        // Set before Create, because the buttons are checked as they stand right after creation.
        g_Config.m_bModemReady = c.ready;
        CViewMsgDlg v(&host);
        v.m_bReceived = c.received;
        v.m_bSendOk = c.sendOk;
        v.m_strContent = std::string(200, 'v').c_str(); // longer than 160
        ASSERT_TRUE(v.Create(IDD_VIEWMSG, &host));
        auto shown = [&](int id) {
            CWnd* w = v.GetDlgItem(id);
            return w && (w->GetStyle() & WS_VISIBLE);
        };
        EXPECT_EQ(shown(IDC_VIEW_REPLY), c.reply);
        EXPECT_EQ(shown(IDC_VIEW_RESEND), c.resend);
        CRect rc;
        v.GetDlgItem(IDC_VIEW_FORWARD)->GetWindowRect(&rc);
        v.ScreenToClient(&rc);
        EXPECT_EQ(rc.left, c.forwardLeft);
        CString text;
        v.GetDlgItemText(IDC_VIEW_TEXT, text);
        // Only a text that is edited for a resend is held to 160 bytes.
        EXPECT_EQ(text.GetLength(), c.editable ? 160 : 200);
        v.DestroyWindow();
    }
}

// Enter in the keyword field starts the search and is swallowed by PreTranslateMessage. If it went
// on to the edit control, a line break could end up in the keyword, which is why the field is read
// back afterwards.
TEST_F(Box, SearchIgnoresCaseAndTakesNoLineBreak) {
    Pc(2, "2026-12-01 10:00:00", "0101111", "say ABC here");
    Pc(2, "2026-12-01 11:00:00", "0102222", "nothing");
    Open(2);
    box->m_comboField.SetCurSel(2); // text
    box->m_editKeyword.SetWindowText("abc");
    MSG enter{box->m_editKeyword.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(box->PreTranslateMessage(&enter)); // the Enter goes no further
    EXPECT_EQ(Column(4), (std::vector<std::string>{"say ABC here"}));
    EXPECT_EQ(box->m_nFoundCount, 1);
    CString kw;
    box->m_editKeyword.GetWindowText(kw);
    EXPECT_EQ(kw.Str(), "abc");

    // Blanks alone count as no keyword and bring up the request for one. This differs from a
    // search that finds nothing, which reports 0 results and leaves the list empty.
    box->m_editKeyword.SetWindowText("   ");
    box->OnBnClickedFind();
    EXPECT_EQ(Texts().back(), "Enter keyword for search");
    box->m_editKeyword.SetWindowText("zzz");
    box->OnBnClickedFind();
    EXPECT_EQ(Texts().back(), "0 Results");
    EXPECT_EQ(List().GetItemCount(), 0);
}

// Each delete moves the later positions down, so a position must be worked out at the moment its
// command is sent. Rows are handled from the bottom up. With rising dates card 0 (position 5) goes
// first and card 2 keeps position 3. With falling dates card 2 goes first, and card 0 has then
// dropped from 5 to 4.
TEST_F(Box, DeletingCardMessagesUsesTheirCurrentPositions) {
    struct Case {
        bool rising;
        std::vector<std::string> dels;
    } cases[] = {{true, {"AT*KVT*DELMT=5", "AT*KVT*DELMT=3"}},
                 {false, {"AT*KVT*DELMT=3", "AT*KVT*DELMT=4"}}};
    for (const Case& c : cases) {
        Card(6, c.rising);
        // The cache is global and outlives the box of the previous case, so it has to be marked as
        // unread to see the new card.
        g_bUimSmsRead = 0;
        Open(2);
        box->OnBnClickedUimBox();
        // Throws away the commands of the card read, leaving those of the delete to be compared.
        Commands();
        // Positions count from the newest: position p is the card's message 5 - p.
        Select({RowWithText("card 2"), RowWithText("card 0")});
        boxes.Answer(IDOK);
        box->OnBnClickedDelete();
        EXPECT_EQ(Only("AT*KVT*DELMT"), c.dels);
        EXPECT_EQ(CardTexts(), (std::vector<std::string>{"card 1", "card 3", "card 4", "card 5"}));
        EXPECT_EQ(List().GetItemCount(), 4);
        EXPECT_EQ(RowWithText("card 2"), -1);
        box->DestroyWindow();
    }
}

// The row may leave the list only when the modem confirms the delete. On an error the message is
// still on the card, so it stays listed and the user is told how many were kept.
TEST_F(Box, ACardMessageTheModemKeepsStaysListed) {
    Card(3);
    Open(2);
    box->OnBnClickedUimBox();
    modem.AddFault(FaultRule::Error("AT*KVT*DELMT"));
    Select({RowWithText("card 1")});
    boxes.Answer(IDOK);
    box->OnBnClickedDelete();
    EXPECT_EQ(CardTexts().size(), 3u);
    EXPECT_NE(RowWithText("card 1"), -1);
    EXPECT_EQ(Texts().back(), "1 message(s) could not be deleted from the UIM.");
}

// The card changes under the card folder's list: a delete, a Delete All or a move acts on
// exactly the message of the row chosen, or on none and says that the card changed; the
// list then shows the card as it is.
TEST_F(Box, ACardRowActedOnIsTheRowShown) {
    const std::string changed = LoadResString(IDS_CARD_CHANGED).Str();
    // A new message takes position 0 and pushes the others up by one. With three messages, card 1
    // goes from position 1 to 2, so the position the list knows now belongs to card 2.
    auto arrival = [this] { modem.DeliverIncoming("0108888", "new"); };
    // Deletes the texts one at a time, each with its own selection and confirmation, so that a
    // later delete has to cope with what the earlier one did to the list.
    auto del = [this](std::vector<std::string> texts) {
        return [this, texts] {
            for (const std::string& t : texts) {
                const int row = RowWithText(t);
                // In the late reply case the first delete can already have taken the row off the
                // list, although the box reported it as not deleted.
                if (row < 0) continue; // no longer listed: nothing to choose
                Select({row});
                boxes.Answer(IDOK);
                box->OnBnClickedDelete();
            }
        };
    };
    // One way for list and card to drift apart. beforeRead runs before the folder is opened,
    // change after it has been listed, and act is what the user does then. card and pc are the
    // texts expected afterwards, and told is the last message box, or empty when none is checked.
    struct Case {
        const char* road;
        int messages;
        std::function<void()> beforeRead, change, act;
        std::vector<std::string> card, pc;
        std::string told;
    } cases[] = {
        {"arrival, delete",
         3,
         nullptr,
         arrival,
         del({"card 1"}),
         {"card 0", "card 1", "card 2", "new"},
         {},
         changed},
        {"arrival, move to the PC",
         3,
         nullptr,
         arrival,
         [this] {
             // A move to the PC must not store a copy either when the card has changed, so the PC
             // side is expected to stay empty.
             Select({RowWithText("card 0")});
             box->OnBnClickedMoveTo();
         },
         {"card 0", "card 1", "card 2", "new"},
         {},
         changed},
        {"arrival, Delete All of the found rows",
         6,
         nullptr,
         arrival,
         [this] {
             List().DeleteAllItems();
             // Fills the list by a search in the card folder, which matches every old message, and
             // then cuts it down to two rows. This leaves a found list with gaps between its card
             // positions.
             box->SearchMessages(3, 2, "card");
             // From the last row up, since removing a row shifts the ones below it.
             for (int r = List().GetItemCount() - 1; r >= 0; --r) {
                 const std::string t = List().GetItemText(r, 4).Str();
                 if (t != "card 3" && t != "card 1") List().DeleteItem(r);
             }
             // Delete All works on the found rows, so the count has to agree with the list that
             // was cut by hand.
             box->m_nFoundCount = List().GetItemCount();
             boxes.Answer(IDOK);
             box->OnBnClickedDeleteAll();
         },
         {"card 0", "card 1", "card 2", "card 3", "card 4", "card 5", "new"},
         {},
         changed},
        {"arrival, Delete All",
         2,
         nullptr,
         arrival,
         [this] {
             boxes.Answer(IDOK);
             box->OnBnClickedDeleteAll();
         },
         {"card 0", "card 1", "new"},
         {},
         changed},
        {"late delete reply, delete twice",
         3,
         nullptr,
         [this] { modem.AddFault(FaultRule::Late("AT*KVT*DELMT", 60000)); },
         del({"card 1", "card 1"}),
         {"card 0", "card 2"},
         {},
         "1 message(s) could not be deleted from the UIM."},
        {"a read skipped a message",
         4,
         [this] { modem.AddFault(FaultRule::Error("AT*KVT*READMT")); },
         nullptr,
         del({"card 2", "card 1"}),
         {"card 0", "card 3"},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        Card(c.messages);
        // The PC store lasts through the whole loop; what one case moved there must not be counted
        // in the next.
        ASSERT_EQ(db.Exec("delete from SMSTable"), 0);
        g_bUimSmsRead = 0;
        // A read error has to be armed before the folder is opened. The message that was not read
        // then has no row, and a row's index can no longer be taken as its card position.
        if (c.beforeRead) c.beforeRead();
        Open(2);
        box->OnBnClickedUimBox();
        if (c.change) c.change();
        // Remembered so that a text left from an earlier case cannot pass for the one expected
        // now.
        const std::size_t before = boxes.Count();
        c.act();
        EXPECT_EQ(CardTexts(), c.card);
        std::vector<std::string> pc;
        for (const auto& row : Q("select Content from SMSTable order by Content"))
            pc.push_back(row[0]);
        EXPECT_EQ(pc, c.pc);
        if (!c.told.empty()) {
            ASSERT_GT(boxes.Count(), before);
            EXPECT_EQ(Texts().back(), c.told);
        }
        // The list shows the card.
        std::vector<std::string> listed = Column(4);
        // The list is newest first and the card oldest first. Sorting works because the expected
        // texts are written in alphabetical order, with "new" after the "card" ones.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.card);
        // A fault that was not used up would otherwise strike in the next case.
        modem.ClearFaults();
        CloseBox();
    }
}

// A delete moves only the later positions down: a message the read left out keeps its place
// under the others.
TEST_F(Box, ADeleteLowersOnlyTheLaterPositions) {
    // Fills the cache by hand with positions 1 to 3. Position 0 is missing, as if the read had
    // failed for the newest message.
    for (int sno : {1, 2, 3}) {
        __SMS sms{};
        sms.SNo = sno;
        sms.MemType = 0;
        std::snprintf(sms.Content, sizeof sms.Content, "at %d", sno);
        g_UimSmsList.AddTail(sms);
    }
    Open(2);
    // Lists the card folder straight from the cache, so no modem read replaces the entries made
    // above.
    box->LoadMessages(3);
    CCardPositions table;
    table.Build(List());
    // Removing position 2 turns 3 into 2 and leaves 1 alone. Numbering the rest anew from 0 would
    // give {0, 1}, and the next delete would hit the message that was not read.
    table.Remove(table.PositionOf(RowWithText("at 2"), -1));
    std::vector<int> snos;
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos)
        snos.push_back(g_UimSmsList.GetNext(pos).SNo);
    EXPECT_EQ(snos, (std::vector<int>{1, 2}));
    EXPECT_EQ(table.PositionOf(RowWithText("at 3"), -1), 2);
}

// Positions with three digits must survive the way from the cache through the list to the command.
// Of 105 messages, card 2 is at 104 - 2 = 102. The capacity is raised because the default of 30
// could not hold them.
TEST_F(Box, MoreThanAHundredCardMessages) {
    Card(105, true, 120);
    Open(2);
    box->OnBnClickedUimBox();
    ASSERT_EQ(List().GetItemCount(), 105);
    Commands();
    Select({RowWithText("card 2")}); // position 102
    boxes.Answer(IDOK);
    box->OnBnClickedDelete();
    EXPECT_EQ(Only("AT*KVT*DELMT"), (std::vector<std::string>{"AT*KVT*DELMT=102"}));
    EXPECT_EQ(CardTexts().size(), 104u);
    EXPECT_EQ(RowWithText("card 2"), -1);
}

// Goes through Delete All on an empty list, on found rows and on the whole folder. Found rows are
// deleted one by one, while the whole folder takes a single command.
TEST_F(Box, DeleteAllAndDeleteFound) {
    Open(2);
    box->OnBnClickedUimBox();
    EXPECT_EQ(Texts().empty(), true);
    box->OnBnClickedDeleteAll(); // empty list
    EXPECT_EQ(Texts().back(), "No message data");
    EXPECT_TRUE(Only("AT*KVT*DEL").empty());

    Card(6);
    g_bUimSmsRead = 0;
    box->OnBnClickedUimBox();
    // Found: positions 2 and 4 (texts card 3 and card 1).
    List().DeleteAllItems();
    box->SearchMessages(3, 2, "card");
    for (int r = List().GetItemCount() - 1; r >= 0; --r) {
        const std::string t = List().GetItemText(r, 4).Str();
        if (t != "card 3" && t != "card 1") List().DeleteItem(r);
    }
    box->m_nFoundCount = List().GetItemCount();
    Commands();
    boxes.Answer(IDOK);
    box->OnBnClickedDeleteAll();
    // Here the rows go from the top down: position 2 first, after which the message at 4 has moved
    // to 3. Sending 4 would have deleted card 0.
    EXPECT_EQ(Only("AT*KVT*DELMT"), (std::vector<std::string>{"AT*KVT*DELMT=2", "AT*KVT*DELMT=3"}));
    EXPECT_EQ(CardTexts(), (std::vector<std::string>{"card 0", "card 2", "card 4", "card 5"}));
    EXPECT_EQ(Texts().back(), LoadResString(IDS_ITEMS_DELETED).Str());
    // After the deletes the cached positions must again run 0, 1, 2, 3 without a gap, or later
    // deletes would miss their message.
    int expect = 0;
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos)
        EXPECT_EQ(g_UimSmsList.GetNext(pos).SNo, expect++);

    boxes.Answer(IDOK);
    box->OnBnClickedDeleteAll();
    // The shorter prefix matches both delete commands, so this also shows that no message was
    // deleted singly.
    EXPECT_EQ(Only("AT*KVT*DEL"), (std::vector<std::string>{"AT*KVT*DELALLMT"}));
    // The question is the one the address book asks for its listed items.
    const std::vector<std::string> asked = Texts();
    EXPECT_NE(std::find(asked.begin(), asked.end(), LoadResString(IDS_ASK_DELETE_LISTED).Str()),
              asked.end());
    EXPECT_TRUE(CardTexts().empty());
}

// The card has room for one more message and three are selected. The first is stored, the second
// is refused as "no room", and the third is not tried, hence two add commands.
TEST_F(Box, CopyToACardThatFillsUp) {
    Card(2, true, 3);
    modem.Configure([](sim::ModemScenario& s) { s.addMtFullCode = 2; }); // "no room"
    Pc(2, "2026-12-01 09:03:00", "0101111", "pc 3");
    Pc(2, "2026-12-01 09:02:00", "0101111", "pc 2");
    Pc(2, "2026-12-01 09:01:00", "0101111", "pc 1");
    Open(2);
    Select({0, 1, 2});
    box->OnBnClickedCopyTo(); // the card is read first
    auto adds = Only("AT*KVT*ADDMT");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0], "AT*KVT*ADDMT=0,20261201090300,0101111,4098,1,pc 3");
    EXPECT_EQ(Texts().back(), "3 message(s) selected, 1 message(s) copied to UIM\n\nThere is no "
                              "space where message(s) can be stored");
    // The row that was refused stays selected, so the user sees where the copy stopped. The row
    // already copied is no longer selected.
    EXPECT_EQ(List().GetSelectedCount(), 1u);
    EXPECT_TRUE(List().GetItemState(1, LVIS_SELECTED));
    // The copied message is put at the head of the cache with position 0, yet the cache is marked
    // as unread, so opening the card folder reads the card again.
    EXPECT_EQ(g_bUimSmsRead, 0);
    EXPECT_EQ(g_UimSmsList.GetHead().SNo, 0);
    EXPECT_EQ(std::string(g_UimSmsList.GetHead().Content), "pc 3");
    EXPECT_EQ(Q("select count(*) from SMSTable")[0][0], "3"); // a copy keeps the source
}

// The stored date 2026-12-01 09:03:00 becomes 20261201090300 in the card's form. With number and
// text equal as well, the message counts as a duplicate: no add command is sent and the box names
// the message.
TEST_F(Box, CopyOfAMessageAlreadyOnTheCard) {
    modem.Configure([](sim::ModemScenario& s) {
        sim::CardMessage m;
        m.stamp = "20261201090300";
        m.number = "0101111";
        m.text = "same";
        s.store = {m};
    });
    Pc(2, "2026-12-01 09:03:00", "0101111", "same");
    Open(2);
    Select({0});
    box->OnBnClickedCopyTo();
    EXPECT_TRUE(Only("AT*KVT*ADDMT").empty());
    EXPECT_EQ(Texts().back(),
              "This message already exist in UIM\n\nTime:20261201090300\nMessage:same\n");
}

// A move is a copy followed by a delete at the source. Both directions run on one card, so the
// second must work with the positions the first has changed.
TEST_F(Box, MoveBothWays) {
    Card(6);
    Pc(2, "2026-12-01 09:00:00", "0101111", "to card");
    Open(2);
    Select({0});
    box->OnBnClickedMoveTo();
    EXPECT_EQ(Texts().back(), "1 message(s) have moved to UIM");
    EXPECT_EQ(Q("select count(*) from SMSTable")[0][0], "0");
    // The moved message is the last to arrive on the card and so takes position 0, although its
    // date is older than the others. This is why card 5 is at position 1 and card 4 at 2.
    EXPECT_EQ(CardTexts().back(), "to card");

    box->OnBnClickedUimBox(); // read again: the copy invalidated the cache
    Commands();
    // Card positions 2 and 4 now hold card 4 and card 2.
    Select({RowWithText("card 4"), RowWithText("card 2")});
    box->OnBnClickedMoveTo();
    // Again from the bottom row up: card 2 at position 4 goes first, which leaves card 4 at
    // position 2.
    EXPECT_EQ(Only("AT*KVT*DELMT"), (std::vector<std::string>{"AT*KVT*DELMT=4", "AT*KVT*DELMT=2"}));
    EXPECT_EQ(Texts().back(), "2 message(s) have moved to PC");
    EXPECT_EQ(Q("select Content, Type, RevType, bReaded from SMSTable order by Content"),
              (storetest::Rows{{"card 2", "2", "3", "0"}, {"card 4", "2", "3", "0"}}));
    EXPECT_EQ(CardTexts(),
              (std::vector<std::string>{"card 0", "card 1", "card 3", "card 5", "to card"}));
    EXPECT_EQ(List().GetItemCount(), 5); // the card folder reloaded
    // The moved messages are stored as unread, but with a RevType that the count of new messages
    // leaves out, so moving old mail does not announce new mail.
    EXPECT_EQ(db.CountNewSMS(), 0);
}

// The PC copy has to be stored before the card message is deleted. With the table gone the store
// fails, no delete command may follow, and the message remains on the card and in the list.
TEST_F(Box, AFailedStoreOnThePcKeepsTheCardMessage) {
    Card(2);
    Open(2);
    box->OnBnClickedUimBox();
    ASSERT_EQ(db.Exec("drop table SMSTable"), 0);
    Select({0});
    box->OnBnClickedMoveTo();
    EXPECT_EQ(Texts().back(), "Move failed.");
    EXPECT_EQ(CardTexts().size(), 2u);
    EXPECT_TRUE(Only("AT*KVT*DELMT").empty());
    EXPECT_EQ(List().GetItemCount(), 2);
}

// A reload asked for while another dialog is open is only noted in m_bRefreshPending. The next
// activation of the box carries it out and clears the note.
TEST_F(Box, ReloadWaitsForOtherDialogsAndComesOnActivation) {
    Pc(2, "2026-12-01 09:00:00", "0101111", "first");
    Open(2);
    ASSERT_EQ(List().GetItemCount(), 1);
    // Another dialog of the program opened before the box.
    g_OpenWindowList.AddHead(&host);
    Pc(2, "2026-12-01 10:00:00", "0101111", "arrived");
    box->SendMessage(WM_REFRESH_MSGBOX, 0, 0);
    EXPECT_EQ(box->m_bRefreshPending, 1);
    EXPECT_EQ(List().GetItemCount(), 1);
    g_OpenWindowList.RemoveHead();
    box->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(box->m_bRefreshPending, 0);
    EXPECT_EQ(List().GetItemCount(), 2);

    // Served at once when the box is the only dialog.
    Pc(2, "2026-12-01 11:00:00", "0101111", "third");
    box->SendMessage(WM_REFRESH_MSGBOX, 0, 0);
    EXPECT_EQ(List().GetItemCount(), 3);
}

// WM_CLOSE leaves the box open; the Close button's handler is what takes it away.
TEST_F(Box, SystemCloseIsIgnoredAndCloseButtonEndsIt) {
    Open(2);
    box->SendMessage(WM_CLOSE);
    EXPECT_TRUE(box->IsWindowVisible());
    box->OnBnClickedClose();
    EXPECT_FALSE(box->IsWindowVisible());
    EXPECT_EQ(g_Config.m_bMsgBoxExpanded, 1);
}

// At the box's size every column ends inside the list, beside a vertical scroll bar, and the
// date column holds its whole text.
TEST_F(Box, EveryColumnShowsInsideTheListAtTheBoxsSize) {
    // Both kinds are measured because their columns differ: the status column is 50 wide in the
    // sent box and 0 in the received one.
    for (int kind : {1, 2}) {
        Open(kind);
        CRect client;
        List().GetClientRect(&client);
        int right = 0;
        for (int i = 0; i < List().GetHeaderCtrl()->GetItemCount(); ++i)
            right += List().GetColumnWidth(i);
        EXPECT_LE(right, client.Width() - GetSystemMetrics(SM_CXVSCROLL)) << kind;
        // Measured with the list's own font, since the widths needed depend on the font in use.
        QFontMetrics fm(plat::WidgetOf(List().m_hWnd)->font());
        EXPECT_GE(List().GetColumnWidth(1), fm.horizontalAdvance("2026-12-17 09:20:00") + 6);
        EXPECT_GE(List().GetColumnWidth(3), fm.horizontalAdvance("+821055501234") + 6);
        EXPECT_GE(List().GetColumnWidth(4), 60) << kind;
        CloseBox();
    }
}

// A box opened again takes no GDI object or picture it does not give back.
TEST_F(Box, OpeningAgainHoldsNoMorePictures) {
    // The first opening is left out of the measurement, so anything loaded once and then kept is
    // already part of the base count.
    Pc(2, "2026-12-17 09:00:00", "0101111", "hello", 3);
    Open(2);
    CloseBox();
    const DWORD held = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // GetGuiResources returns 0 when it fails, and comparing two failures at the end would prove
    // nothing.
    ASSERT_GT(held, 0u);
    for (int kind : {2, 1, 2}) {
        Open(kind);
        CloseBox();
    }
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), held);
}

// Takes pictures of the received folder, the card folder and the viewer. The texts include bytes
// beyond ASCII and a line break, so the drawing of both is exercised. Size and one pixel are
// checked as well.
TEST_F(Box, Pictures) {
    Pc(2, "2026-12-17 09:00:00", "0101111", "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4 hello", 3);
    Pc(2, "2026-12-16 18:30:00", "0109876", "see you tomorrow");
    Pc(2, "2026-12-15 08:00:00", "0105555", "two\r\nlines");
    Open(2);
    QImage img(QString::fromStdString(Shot(box->m_hWnd, "msgbox_received")));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 550);
    EXPECT_EQ(img.pixelColor(300, 10), QColor(62, 84, 122));

    Card(3);
    box->OnBnClickedUimBox();
    Shot(box->m_hWnd, "msgbox_card");

    Select({0});
    List().m_nHitItem = 0;
    box->OnBnClickedInbox();
    // The folder change has filled the list anew, so the row is chosen again before the viewer is
    // opened.
    Select({0});
    List().m_nHitItem = 0;
    host.Later([this] {
        QImage v(QString::fromStdString(Shot(box->m_Viewer.m_hWnd, "viewer_received")));
        EXPECT_EQ(v.width(), 210);
        box->m_Viewer.EndDialog(IDCANCEL);
    });
    box->OnBnClickedView();
}

// The failed message has status 2 here, where other tests use 0. The viewer must treat both as not
// sent, which m_bSendOk shows at the end.
TEST_F(Box, SentBoxAndFailedMessagePictures) {
    Pc(1, "2026-12-17 09:10:00", "0101111", "\xb3\xbb\xc0\xcf \xba\xc1\xbf\xe4 (tomorrow)", 4);
    Pc(1, "2026-12-17 09:20:00", "0102222", "not delivered", 5, 2);
    Open(1);
    QImage img(QString::fromStdString(Shot(box->m_hWnd, "msgbox_sent")));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 550);

    const int row = RowWithText("not delivered");
    Select({row});
    List().m_nHitItem = row;
    host.Later([this] {
        QImage v(QString::fromStdString(Shot(box->m_Viewer.m_hWnd, "viewer_failed")));
        EXPECT_EQ(v.height(), 208);
        box->m_Viewer.EndDialog(IDCANCEL);
    });
    box->OnBnClickedView();
    EXPECT_EQ(box->m_Viewer.m_bSendOk, 0);
}

// A resend sends the edited text under a new message id and updates the existing row instead of
// adding one. Cause 1 means success and 2 a failure with its reason; the row's status ends up as 1
// or 2 accordingly.
TEST_F(Box, ResendUpdatesTheRowAndTellsTheOutcome) {
    Pc(1, "2026-12-01 09:00:00", "0102222", "old text", 5, 0);
    const std::string sno = Q("select SNo from SMSTable")[0][0];
    struct Case {
        int cause;
        const char* tail;
        const char* status;
    } cases[] = {
        {1, " resending is successful", "1"},
        {2, " resending is failed\n\nFailed cause code : Unkown Destination Address", "2"}};
    for (const Case& c : cases) {
        modem.SetMoack(c.cause, 300);
        // The id is read before the resend because the command carries this value and the counter
        // then goes up by one. The cast in the check lets it wrap from 65535 to 0.
        const WORD id = g_Config.m_wMsgID;
        CViewMsgDlg v(&host);
        v.m_bReceived = 0;
        v.m_bSendOk = 0;
        v.m_strNumber = "0102222";
        v.m_strContent = "old text";
        v.m_strTid = "4098";
        v.m_strPriority = "2";
        v.m_strDeliveryAck = "1";
        // The row's SNo tells the viewer which stored message to update.
        v.m_strSNo = sno.c_str();
        ASSERT_TRUE(v.Create(IDD_VIEWMSG, &host));
        // The edit control needs "\r\n" for a line break, while the command and the database are
        // expected to hold a plain "\n".
        v.SetDlgItemText(IDC_VIEW_TEXT, "new\r\ntext");
        Commands();
        v.OnBnClickedResend();
        EXPECT_EQ(g_Config.m_wMsgID, static_cast<WORD>(id + 1));
        auto primo = Only("AT*KVT*PRIMO");
        ASSERT_EQ(primo.size(), 1u);
        EXPECT_EQ(primo[0], "AT*KVT*PRIMO=" + std::to_string(id) + ",0102222,1,4098,2,new\ntext");
        auto row = Q("select Content, Status, DatenTime from SMSTable");
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0][0], "new\ntext");
        EXPECT_EQ(row[0][1], c.status);
        EXPECT_NE(row[0][2], "2026-12-01 09:00:00");
        const std::string shown = Texts().back();
        ASSERT_GT(shown.size(), 8u);
        EXPECT_EQ(shown.substr(8), c.tail); // after the time of day "hh:mm:ss"
        v.DestroyWindow();
    }
    // Each resend must tell the parent window to reload its list, so two cases make two requests.
    int refreshes = 0;
    for (const auto& m : host.received)
        refreshes += m.message == WM_REFRESH_MSGBOX && m.wParam == 3;
    EXPECT_EQ(refreshes, 2);
}

// A message resent from the viewer shows its new outcome and time in the sent box at once.
TEST_F(Box, AResentRowShowsItsNewOutcome) {
    Pc(1, "2026-12-01 09:00:00", "0102222", "not delivered", 5, 0);
    Pc(1, "2026-12-01 08:00:00", "0103333", "delivered", 6, 1);
    Open(1);
    modem.SetMoack(1, 300);
    int row = RowWithText("not delivered");
    ASSERT_GE(row, 0);
    EXPECT_EQ(List().GetItemText(row, 5).Str(), "Failed");
    Select({row});
    List().m_nHitItem = row;
    // Nothing in this test ends the viewer, so OnBnClickedView returns only because a successful
    // resend closes it.
    host.Later([this] { box->m_Viewer.OnBnClickedResend(); });
    box->OnBnClickedView();
    // Looked up again, as the new time and the reload can change the row's place.
    row = RowWithText("not delivered");
    ASSERT_GE(row, 0);
    EXPECT_EQ(List().GetItemText(row, 5).Str(), "Sent");
    EXPECT_EQ(List().GetItemText(row, 1).Str(),
              Q("select DatenTime from SMSTable where Content='not delivered'")[0][0]);
    EXPECT_EQ(Column(5), (std::vector<std::string>{"Sent", "Sent"}));
}

// The message view's buttons: reply writes to the sender, forward carries the text, delete
// asks the message box to delete, and close ends the view.
TEST_F(Box, TheViewRepliesForwardsDeletesAndCloses) {
    struct Compose {
        std::string to, text;
    };
    std::vector<Compose> composed;
    // The window stays active for a while after WM_CLOSE is posted. Remembering it keeps the timer
    // from recording the same window twice.
    HWND last = nullptr; // closing, asked once
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        HWND w = ::GetActiveWindow();
        // Picks out the compose window by its recipients field, so the view itself and half-built
        // windows are passed over.
        if (!w || w == last || !::GetDlgItem(w, IDC_SEND_RECIPIENTS) || !::IsWindowVisible(w))
            return;
        last = w;
        char to[256] = "", text[512] = "";
        ::GetDlgItemTextA(w, IDC_SEND_RECIPIENTS, to, sizeof to);
        ::GetDlgItemTextA(w, IDC_SEND_TEXT, text, sizeof text);
        composed.push_back({to, text});
        ::PostMessageA(w, WM_CLOSE, 0, 0);
    });
    closer.start();
    g_Config.m_bModemReady = 1;
    CViewMsgDlg v(&host);
    v.m_bReceived = 1;
    v.m_bSendOk = 1;
    v.m_strNumber = "0107654321";
    v.m_strContent = "see you at noon";
    ASSERT_TRUE(v.Create(IDD_VIEWMSG, &host));
    // Reply and forward do not return until their compose window has closed. The timer reads and
    // closes it meanwhile, so both entries are there when the size is checked.
    v.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VIEW_REPLY, BN_CLICKED), 0);
    v.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VIEW_FORWARD, BN_CLICKED), 0);
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(composed[0].to, "0107654321");
    EXPECT_EQ(composed[0].text, "");
    EXPECT_EQ(composed[1].to, "");
    EXPECT_EQ(composed[1].text, "see you at noon");

    // Clears what is still waiting in the queue, so that the WM_COMMAND found below is the one
    // posted by Delete.
    Pump();
    v.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VIEW_DELETE, BN_CLICKED), 0);
    MSG posted{};
    ASSERT_TRUE(::PeekMessageA(&posted, host.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(posted.wParam, static_cast<WPARAM>(IDC_BOX_DELETE));
    v.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Pump();
    EXPECT_FALSE(v.m_hWnd && v.IsWindowVisible());
    if (v.m_hWnd) v.DestroyWindow();
}

// The table is dropped after the row's SNo has been read, so sending succeeds and only the update
// of the store fails. The user must learn both: the message went out, and it will not be listed.
TEST_F(Box, AResentMessageThatCouldNotBeKeptIsTold) {
    Pc(1, "2026-12-01 09:00:00", "0102222", "old text", 5, 0);
    const std::string sno = Q("select SNo from SMSTable")[0][0];
    ASSERT_EQ(db.Exec("drop table SMSTable"), 0);
    modem.SetMoack(1, 300);
    CViewMsgDlg v(&host);
    v.m_bReceived = 0;
    v.m_bSendOk = 0;
    v.m_strNumber = "0102222";
    v.m_strContent = "old text";
    v.m_strTid = "4098";
    v.m_strPriority = "1";
    v.m_strDeliveryAck = "0";
    v.m_strSNo = sno.c_str();
    ASSERT_TRUE(v.Create(IDD_VIEWMSG, &host));
    v.OnBnClickedResend();
    const std::string shown = Texts().back();
    ASSERT_GT(shown.size(), 8u);
    EXPECT_EQ(shown.substr(8), " resending is successful\n\nThe message could not be kept in the "
                               "message box: it will not appear among the sent messages.");
    v.DestroyWindow();
}

#include "kev/open_list_keys.h"
#include "kev/run_modal.h"
#include "plat/ui/dialogs.h"

// Escape or Enter in the search field's open list closes the list (Enter chooses the field);
// the box stays open and searches nothing.
TEST_F(Box, KeysInTheSearchFieldListStayInTheList) {
    // If a key got through to the box, Enter would start a search and Escape could end the dialog.
    // Escape must keep field 0, and Enter must take field 2, the one highlighted in the list.
    Pc(2, "2026-12-01 10:00:00", "0101111", "say ABC here");
    struct Case {
        const char* name;
        int key;
        int field; // the field chosen after the key
    };
    for (Case c : {Case{"Escape", Qt::Key_Escape, 0}, Case{"Enter", Qt::Key_Return, 2}}) {
        SCOPED_TRACE(c.name);
        CChildDlg dlg(nullptr);
        // Set before the box runs, as there is no Open helper here to choose the kind.
        dlg.m_nMsgBoxType = 2;
        bool running = false;
        int field = -1;
        size_t boxesBefore = 0, boxesAfter = 0;
        INT_PTR r = kev::RunModal(dlg, [&] {
            // The keyword is empty, so a search would show the request for one. An unchanged
            // number of message boxes therefore proves that none ran.
            boxesBefore = Texts().size();
            kev::KeyInOpenList(dlg.m_comboField.m_hWnd, 2, c.key, [&] {
                running = dlg.GetSafeHwnd() && !plat::DialogEnded(dlg.m_hWnd);
                field = dlg.m_comboField.GetCurSel();
                boxesAfter = Texts().size();
                // 77 serves as a marker: any other result means that the key, not this line, ended
                // the box.
                dlg.EndDialog(77);
            });
        });
        EXPECT_EQ(r, 77) << "the key ended the box";
        EXPECT_TRUE(running);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(boxesAfter, boxesBefore) << "no search ran";
    }
}
