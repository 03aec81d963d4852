// The message box's older pieces that no command reaches: the older copy of card messages
// to the PC inbox, the row of the older layout, the per-contact sent tab and the "all"
// search.
#include "messages/tests/msg_fixture.h"
#include "messages/unused/ChildDlgPages.h"

#include "engine/ResString.h"
#include "res/resource.h"

#include <algorithm>

using namespace msgtest;

namespace {

__SMS Sms(int sno, int type, const char* date, const char* number, const char* text,
          const char* name = "", int status = 1) {
    __SMS s;
    std::memset(&s, 0, sizeof s);
    s.SNo = sno;
    s.Type = type;
    s.MemType = 1;
    s.Status = status;
    std::strncpy(s.DatenTime, date, sizeof s.DatenTime - 1);
    std::strncpy(s.PhoneNum, number, sizeof s.PhoneNum - 1);
    std::strncpy(s.Content, text, sizeof s.Content - 1);
    std::strncpy(s.Name, name, sizeof s.Name - 1);
    return s;
}

class OlderParts : public MsgTest, public OpenBoxOf<CChildDlgPages> {
protected:
    void TearDown() override {
        CloseBox();
        MsgTest::TearDown();
    }
    // The card cache holds n messages as a read of the card leaves it: node k is "card k",
    // dated 2026-12-01 09:0k:00, so the card folder lists them newest first.
    static void CardCache(int n) {
        for (int k = 0; k < n; ++k) {
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, "2026120109%02d00", k);
            __SMS s =
                Sms(k, SMS_TYPE_RECEIVED, stamp, "0107777", ("card " + std::to_string(k)).c_str());
            s.MemType = 0;
            s.MsgID = 10 + k;
            s.TID = 4098;
            s.Priority = 2;
            g_UimSmsList.AddTail(s);
        }
        g_bUimSmsRead = 1;
    }
    void SelectTexts(const std::vector<std::string>& texts) {
        for (int r = 0; r < List().GetItemCount(); ++r) {
            const std::string t = List().GetItemText(r, 4).Str();
            const bool on = std::find(texts.begin(), texts.end(), t) != texts.end();
            List().SetItemState(r, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
        }
    }
    std::string LastText() {
        const auto calls = boxes.Calls();
        return calls.empty() ? std::string() : calls.back().text;
    }
    using V = std::vector<std::string>;
};

} // namespace

TEST_F(OlderParts, CopyOfCardMessagesToThePcInbox) {
    const struct {
        const char* name;
        int folder;        // 2 PC received, 3 card
        const char* fault; // SQL run on the store before the copy
        V selected;        // texts of the selected rows
        const char* told;  // the last message box
        V stored;          // texts the copy added to the PC inbox, in the order stored
    } cases[] = {
        {"copied from the last selected row up",
         3,
         nullptr,
         {"card 0", "card 2"},
         "Message copied to PC inbox",
         {"card 0", "card 2"}},
        {"a message already in the inbox ends the run",
         3,
         nullptr,
         {"card 0", "card 1", "card 2"},
         "The same message exists in the PC inbox",
         {"card 0"}},
        {"a PC row ends the run",
         2,
         nullptr,
         {"pc 1"},
         "The same message exists in the PC inbox",
         {}},
        {"the duplicate test fails: nothing stored",
         3,
         "alter table SMSTable rename column SNo to RowKey",
         {"card 0"},
         "Copy failed.",
         {}},
        {"the store refuses the row",
         3,
         "create trigger refuse before insert on SMSTable begin select raise(abort, 'full'); end",
         {"card 2", "card 0"},
         "Copy failed.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db.Exec("drop table if exists SMSTable"), 0);
        db.Close();
        ASSERT_EQ(db.Init(), 0); // a fresh table
        ClearLists();
        CardCache(3);
        // In the inbox already: "card 1" as the card gives it, and a message of the PC.
        db.SaveSMS(SMS_TYPE_RECEIVED, "2026-12-01 09:01:00", "0107777", "card 1", 0, 11, 4098, 2, 0,
                   SMS_REV_COPIED);
        db.SaveSMS(SMS_TYPE_RECEIVED, "2026-12-01 08:00:00", "0101111", "pc 1", 0, 0, 4098, 1, 0,
                   SMS_REV_NEW);
        Open(2);
        if (c.folder == 3) box->OnBnClickedUimBox();
        ASSERT_EQ(List().GetItemCount(), c.folder == 3 ? 3 : 2);
        if (c.fault) {
            ASSERT_EQ(db.Exec(c.fault), 0);
        }
        SelectTexts(c.selected);
        const std::size_t before = boxes.Count();

        box->OnBnClickedCopyToPcOld();

        EXPECT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(LastText(), c.told);
        V stored;
        for (const auto& row : Q("select Content from SMSTable where rowid > 2 order by rowid"))
            stored.push_back(row[0]);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(g_UimSmsList.GetCount(), 3); // the card keeps what it holds
        box->DestroyWindow();
    }
}

TEST_F(OlderParts, CopiedMessageIsAReceivedUnreadRowOfTheCardsDate) {
    CardCache(1);
    Open(2);
    box->OnBnClickedUimBox();
    SelectTexts({"card 0"});
    box->OnBnClickedCopyToPcOld();
    EXPECT_EQ(Q("select Type, DatenTime, PhoneNum, Status, MsgID, TID, Priority, bReaded, "
                "RevType from SMSTable"),
              (storetest::Rows{
                  {"2", "2026-12-01 09:00:00", "0107777", "0", "10", "4098", "2", "0", "3"}}));
    EXPECT_EQ(List().GetSelectedCount(), 0u); // the card folder was loaded again
    EXPECT_EQ(Column(4), (V{"card 0"}));
}

TEST_F(OlderParts, RowsOfTheOlderLayout) {
    Open(0);
    const struct {
        __SMS sms;
        V cells; // columns 0 to 5
    } cases[] = {
        {Sms(7, SMS_TYPE_SENT, "2026-12-17 09:10:00", "0101111", "sent ok", "Kim", 1),
         {"2026-12-17 09:10:00", "Kim", "sent ok", LoadResString(IDS_SMS_SENT).Str(), "7", "s"}},
        {Sms(8, SMS_TYPE_SENT, "2026-12-17 09:20:00", "0102222", "not sent", "", 2),
         {"2026-12-17 09:20:00", "0102222", "not sent", LoadResString(IDS_SMS_FAILED).Str(), "8",
          "s"}},
        {Sms(9, SMS_TYPE_RECEIVED, "2026-12-17 09:30:00", "0103333",
             "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4", "\xb1\xe8\xc3\xb6\xbc\xf6"),
         {"2026-12-17 09:30:00", "\xb1\xe8\xc3\xb6\xbc\xf6",
          "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4", "", "9", "s"}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(box->AddOlderRow(c.sms));
    ASSERT_EQ(List().GetItemCount(), 3);
    for (int r = 0; r < 3; ++r) {
        V cells;
        for (int col = 0; col < 6; ++col)
            cells.push_back(List().GetItemText(r, col).Str());
        EXPECT_EQ(cells, cases[r].cells) << r;
        LVITEMA item{};
        item.mask = LVIF_IMAGE;
        item.iItem = r;
        List().GetItem(&item);
        EXPECT_EQ(item.iImage, 0) << r; // "s" is neither of the older kinds' pictures
    }
    Shot(box->m_hWnd, "msgbox_older_rows");
}

TEST_F(OlderParts, PerContactSentTabAndAllSearch) {
    db.SaveSMS(SMS_TYPE_SENT, "2026-12-17 09:10:00", "0101111", "first", 1, 1, 4098, 1, 0,
               SMS_REV_NONE);
    db.SaveSMS(SMS_TYPE_RECEIVED, "2026-12-17 09:20:00", "0102222", "Hello there", 0, 0, 4098, 1, 0,
               SMS_REV_NEW);
    db.SaveSMS(SMS_TYPE_RECEIVED, "2026-12-17 09:30:00", "0103333", "bye", 0, 0, 4098, 1, 0,
               SMS_REV_NEW);
    Open(0);
    box->OnBnClickedInbox();
    ASSERT_EQ(List().GetItemCount(), 2);

    // The "all" search: the select-all box cleared, the flag set, then the search itself.
    box->m_chkSelectAll.SetCheck(BST_CHECKED);
    box->m_comboField.SetCurSel(2);
    box->m_editKeyword.SetWindowText("HELLO");
    box->OnBnClickedFindAll();
    EXPECT_EQ(box->m_chkSelectAll.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(box->m_bSearchAll, 1);
    EXPECT_EQ(Column(4), (V{"Hello there"}));
    EXPECT_EQ(box->m_nFoundCount, 1);

    box->m_editKeyword.SetWindowText("   ");
    box->OnBnClickedFindAll();
    EXPECT_EQ(LastText(), "Enter keyword for search");
    EXPECT_EQ(Column(4), (V{"Hello there"}));

    // The per-contact sent tab: sent tab active, flag set, the list empty although the
    // store holds a sent message.
    box->m_chkSelectAll.SetCheck(BST_CHECKED);
    box->OnBnClickedOutboxPerContact();
    EXPECT_EQ(box->ActiveFolder(), 1);
    EXPECT_EQ(box->m_bPerContact, 1);
    EXPECT_EQ(box->m_chkSelectAll.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(box->m_nFoundCount, 0);
    box->OnBnClickedOutbox(); // the live tab lists it
    EXPECT_EQ(Column(4), (V{"first"}));
}
