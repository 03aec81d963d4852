// Windows and helpers with no caller in the program: the special-character table and its grid, the
// prefix tables, the compose window's message key and recipient check list, and the
// scheduled-send picker.
#include "messages/BookingDlg.h"
#include "messages/MsgTables.h"
#include "messages/tests/msg_fixture.h"
#include "messages/unused/ChildDlgPages.h"
#include "messages/unused/SendMTOld.h"

using namespace msgtest;

// The table is flat, with 40 symbols to a page: index 199 is page 4, cell 39 (4 * 40 + 39), and
// index 46 is page 1, cell 6. GetLength counts bytes, so each symbol is one double-byte character.
TEST(MsgTables, SymbolsAndPrefixes) {
    for (const CString& s : g_strSpecialChars)
        EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(g_strSpecialChars[0].Str(), "\xa1\xd9");   // first of page 0
    EXPECT_EQ(g_strSpecialChars[199].Str(), "\xa9\xf9"); // last of page 4
    // The two symbols that stand twice: page 0 row 4 and page 1 row 0.
    EXPECT_EQ(g_strSpecialChars[34], g_strSpecialChars[46]);
    EXPECT_EQ(g_strSpecialChars[35], g_strSpecialChars[47]);
    EXPECT_EQ(g_strMobilePrefix[0].Str(), "13");
    // Starts at 1 because entry 0, "13", has only two characters.
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(g_strMobilePrefix[i].GetLength(), 3);
    EXPECT_EQ(g_strAreaCode[0].Str(), "02");
    EXPECT_EQ(g_strAreaCode[15].Str(), "064");
}

// Paging stops at both ends instead of wrapping. Six steps forward from page 0 end on page 4, the
// last of the five pages.
TEST_F(MsgTest, SymbolPagesStayWithinTheTable) {
    CChildDlgPages box(nullptr);
    box.PrevSymbolPage();
    EXPECT_EQ(box.m_nSymbolPage, 0);
    for (int i = 0; i < 6; ++i)
        box.NextSymbolPage();
    EXPECT_EQ(box.m_nSymbolPage, 4);
}

// The key starts with the type and the number, each followed by an underscore, and has a fixed
// length. PadKey fills on the right with "a" up to the length asked for.
TEST_F(MsgTest, MessageKeyIsFortyCharacters) {
    CSendMTOld dlg(nullptr);
    const CString key = dlg.MakeMessageKey("S", "0101234");
    EXPECT_EQ(key.GetLength(), 40);
    EXPECT_EQ(key.Left(10).Str(), "S_0101234_");
    EXPECT_EQ(key.Right(1).Str(), "a");
    EXPECT_EQ(CSendMTOld::PadKey("ab", 4).Str(), "abaa");
}

TEST_F(MsgTest, RecipientCheckListTogglesRowsAndTakesTheTickedOnes) {
    CSendMTOld dlg(nullptr);
    ASSERT_TRUE(dlg.Create(&host));
    dlg.SetUpRecipientList();
    CListCtrl& list = dlg.m_listRecipients;
    ASSERT_NE(list.m_hWnd, nullptr);
    EXPECT_FALSE(list.GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_CHECKBOXES);
    EXPECT_EQ(list.GetColumnWidth(0), 18);
    EXPECT_EQ(list.GetColumnWidth(1), 118);
    // Column 0 holds just the check box, so its text stays empty and the number goes into column
    // 1.
    for (const char* n : {"0101", "0102", "0103"})
        list.SetItemText(list.InsertItem(list.GetItemCount(), ""), 1, n);
    // The list was set up hidden; the window and its flag are switched together here to put it in
    // the open state.
    list.ShowWindow(SW_SHOW);
    dlg.m_bListShown = 1;

    // Clicks on rows only toggle ticks. The text is not built until the click beside the rows.
    for (int row : {0, 1, 2, 1})
        dlg.OnRecipientListClick(row);
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_FALSE(list.GetCheck(1)); // clicked twice
    EXPECT_TRUE(list.GetCheck(2));
    EXPECT_EQ(dlg.m_strListText.Str(), "");

    // Row -1 closes the list and joins the ticked numbers in row order, with semicolons between
    // them and none at the end.
    dlg.OnRecipientListClick(-1); // beside the rows
    EXPECT_EQ(dlg.m_strListText.Str(), "0101;0103");
    EXPECT_EQ(dlg.m_bListShown, 0);
    EXPECT_FALSE(list.GetStyle() & WS_VISIBLE);
    dlg.DestroyWindow();
}

TEST_F(MsgTest, BookingPickerGivesTheChosenMoment) {
    CBookingDlg dlg(&host);
    // DoModal does not return until the dialog closes, so the picture and the OK must be queued
    // beforehand.
    host.Later([&dlg] {
        QImage img(QString::fromStdString(Shot(dlg.m_hWnd, "booking")));
        EXPECT_FALSE(img.isNull());
        dlg.OnOK();
    });
    const CTime before = CTime::GetCurrentTime();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Times are in whole seconds; the + 1 lets the picker's moment lie one second before the one
    // noted here.
    EXPECT_GE(dlg.m_timeDate.GetTime() + 1, before.GetTime());
    EXPECT_EQ(dlg.m_timeDate.Format("%Y-%m-%d"), before.Format("%Y-%m-%d"));
}
