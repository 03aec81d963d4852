// Pictures of every contact window as a person sees it, kept under the build tree for review:
// skin, Hangul names, combo boxes, and nothing cut off.
#include "contacts/AddBuddyDlg.h"
#include "contacts/AddGroupDlg.h"
#include "contacts/ConfirmDlg.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/ManageGroupDlg.h"
#include "contacts/PhoneBookSync.h"
#include "contacts/tests/contacts_fixture.h"
#include "res/resource_contacts.h"

#include "plat/ui/ui_app.h"

#include <QComboBox>
#include <QImage>
#include <QRadioButton>

#include <string>
#include <utility>
#include <vector>

using namespace contactstest;

namespace {

// "홍길동", "김철수", "친구" in the program's code page.
const char* kHong = "\xc8\xab\xb1\xe6\xb5\xbf";
const char* kKim = "\xb1\xe8\xc3\xb6\xbc\xf6";
const char* kFriends = "\xc4\xa3\xb1\xb8";

class ScreenshotTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        AddGroup(kFriends, "school friends");
        AddGroup("Work", "office");
        AddContact(kHong, "01012345678", kFriends);
        AddContact(kKim, "0109876543", "Work", 0, 4);
        AddContact("Park Ji-sung", "0105550000");
        AddCardEntry(1, "Card Lee", "0112223333");
        g_Config.m_bModemReady = 1;
        g_bReadUimPhoneBook = 0; // the card list above stands for the card
        g_Config.m_nUimPbSize = 10;
    }
    // Shows the window, grabs it and checks the picture's size and one skin pixel.
    QImage Grab(CWnd& wnd, const std::string& name, int cx, int cy) {
        wnd.ShowWindow(SW_SHOW);
        std::string path = Screenshot(wnd.m_hWnd, name);
        QImage img(QString::fromStdString(path));
        EXPECT_EQ(img.width(), cx) << name;
        EXPECT_EQ(img.height(), cy) << name;
        return img;
    }
    static QRgb Band() { return qRgb(62, 84, 122); }
    static std::string Name(const std::pair<HWND, CRect>& c) {
        const CRect& r = c.second;
        return std::to_string(GetDlgCtrlID(c.first)) + " (" + std::to_string(r.left) + "," +
               std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + ")";
    }
    // Pairs of visible controls of the window that lie over each other.
    static std::vector<std::string> Overlaps(CWnd& wnd) {
        std::vector<std::pair<HWND, CRect>> shown;
        for (HWND c = GetWindow(wnd.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            CRect r;
            GetWindowRect(c, &r);
            // a combo box covers its field; its list drops over the others
            if (auto* combo = plat::WidgetOf(c)->findChild<QComboBox*>())
                r.bottom = r.top + combo->height();
            shown.emplace_back(c, r);
        }
        std::vector<std::string> found;
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                CRect both;
                if (both.IntersectRect(&shown[i].second, &shown[j].second))
                    found.push_back(Name(shown[i]) + " and " + Name(shown[j]));
            }
        return found;
    }
};

TEST_F(ScreenshotTest, AddressBook) {
    CAddrBookDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create(IDD_ADDRBOOK, &host));
    dlg.m_list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    QImage img = Grab(dlg, "addrbook", 400, 314);
    EXPECT_EQ(img.pixel(100, 10), Band()); // the title band beside the title strip
    EXPECT_EQ(dlg.m_list.GetItemCount(), 6);
    // the search row keeps clear of the band and the grey area's frame (y 22 to 24)
    for (int id : {IDC_AB_GROUP_COMBO, IDC_AB_SEARCH_KIND, IDC_AB_SEARCH_TEXT}) {
        CRect r;
        dlg.GetDlgItem(id)->GetWindowRect(&r);
        dlg.ScreenToClient(&r);
        EXPECT_GE(r.top, 27) << id;
    }
    dlg.DestroyWindow();
}

TEST_F(ScreenshotTest, ContactForms) {
    {
        CAddBuddyDlg dlg(nullptr);
        ASSERT_TRUE(dlg.Create(IDD_ADDBUDDY, &host));
        dlg.SetDlgItemText(IDC_CF_NAME, kHong);
        dlg.SetDlgItemText(IDC_CF_NUMBER, "01012345678");
        QImage img = Grab(dlg, "addbuddy", 550, 408);
        EXPECT_EQ(img.pixel(300, 5), Band()); // the drag strip
        // The storage radios hold their circle and label, with room before the next one.
        int prevRight = 0;
        for (int id : {IDC_CF_STORE_PC, IDC_CF_STORE_MODEM, IDC_CF_STORE_UIM}) {
            CRect r;
            dlg.GetDlgItem(id)->GetWindowRect(&r);
            auto* radio = plat::WidgetOf(dlg.GetDlgItem(id)->m_hWnd)->findChild<QRadioButton*>();
            ASSERT_NE(radio, nullptr);
            EXPECT_GE(r.Width(), radio->sizeHint().width()) << radio->text().toStdString();
            EXPECT_GE(r.left - prevRight, 3) << radio->text().toStdString();
            prevRight = r.right;
        }
        EXPECT_EQ(Overlaps(dlg), std::vector<std::string>{});
        dlg.DestroyWindow();
    }
    for (int edit : {0, 1}) {
        CEditBuddyDlg dlg(nullptr);
        dlg.m_strKey = "1";
        dlg.m_strName = kHong;
        dlg.m_strNumber = "01012345678";
        dlg.m_strGroup = kFriends;
        dlg.m_nStorage = 1;
        ASSERT_TRUE(dlg.Create(IDD_EDITBUDDY, &host));
        if (edit) dlg.OnBnClickedModify();
        Grab(dlg, edit ? "editbuddy_edit" : "editbuddy_view", 550, 408);
        EXPECT_EQ(Overlaps(dlg), std::vector<std::string>{}) << (edit ? "edit" : "view");
        dlg.DestroyWindow();
    }
}

TEST_F(ScreenshotTest, GroupDialogs) {
    {
        CAddGroupDlg dlg(nullptr);
        ASSERT_TRUE(dlg.Create(IDD_ADDGROUP, &host));
        dlg.SetDlgItemText(IDC_AG_NAME, kFriends);
        dlg.SetDlgItemText(IDC_AG_MEMO, "school friends");
        Grab(dlg, "addgroup", 260, 165);
        dlg.DestroyWindow();
    }
    {
        CManageGroupDlg dlg(nullptr);
        dlg.m_strGroupName = kFriends;
        dlg.m_strGroupMemo = "school friends";
        ASSERT_TRUE(dlg.Create(IDD_MANAGEGROUP, &host));
        QImage img = Grab(dlg, "managegroup", 400, 314);
        EXPECT_EQ(img.pixel(100, 10), Band());
        EXPECT_EQ(dlg.m_listMembers.GetItemCount(), 1);
        dlg.DestroyWindow();
    }
}

TEST_F(ScreenshotTest, SynchronisationAndImportQuestion) {
    {
        PhoneBookSync dlg(nullptr);
        ASSERT_TRUE(dlg.Create(IDD_PHONEBOOKSYNC, &host));
        QImage img = Grab(dlg, "phonebooksync", 487, 294);
        // The title band carries the window's name in white.
        int white = 0;
        for (int y = 4; y < 18; ++y)
            for (int x = 6; x < 80; ++x)
                white += img.pixel(x, y) == qRgb(255, 255, 255);
        EXPECT_GT(white, 40);
        dlg.DestroyWindow();
    }
    {
        CConfirmDlg dlg(nullptr);
        ASSERT_TRUE(dlg.Create(IDD_CONTACT_CONFIRM, &host));
        dlg.ShowWindow(SW_SHOW);
        std::string path = Screenshot(dlg.m_hWnd, "confirm");
        QImage img(QString::fromStdString(path));
        EXPECT_GT(img.width(), 200);
        EXPECT_EQ(dlg.m_radioStop.GetCheck(), BST_CHECKED);
        dlg.DestroyWindow();
    }
}

} // namespace
