// The group manager: membership lists, moves, and storing a rename and the membership.
#include "ManageGroupDlg.h"
#include "contacts_fixture.h"
#include "resource_contacts.h"

using namespace contactstest;

namespace {

class ManageGroupTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        AddGroup("Kids", "children");
        AddGroup("Work", "office");
        a = AddContact("Ann", "0101", "Kids");
        b = AddContact("Bob", "0102", "Kids;Work");
        c = AddContact("Cid", "0103", "");
        d = AddContact("Dan", "0104", "Work");
        AddContact("kidsy", "0105");
    }
    void Open(const char* name, const char* memo) {
        dlg.m_strGroupName = name;
        dlg.m_strGroupMemo = memo;
        ASSERT_TRUE(dlg.Create(IDD_MANAGEGROUP, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        ContactsTest::TearDown();
    }
    std::vector<std::string> Names(CListCtrl& list) {
        std::vector<std::string> v;
        for (int i = 0; i < list.GetItemCount(); ++i)
            v.push_back(list.GetItemText(i, 0).Str());
        return v;
    }
    std::string GroupOf(const char* name) {
        return Query(std::string("select GroupName from AddressBookTable where Name='") + name +
                     "'")[0][0];
    }
    CManageGroupDlg dlg{nullptr};
    int a = 0, b = 0, c = 0, d = 0;
};

TEST_F(ManageGroupTest, ListsMembersBySemicolonNames) {
    Open("Kids", "children");
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Names(dlg.m_listOthers), (std::vector<std::string>{"Cid", "Dan", "kidsy"}));
    EXPECT_EQ(dlg.m_listMembers.GetItemText(0, 2), std::to_string(a).c_str());
}

TEST_F(ManageGroupTest, MovesGoToTheTopInReverseOrder) {
    Open("Kids", "children");
    SelectRows(dlg.m_listOthers, {0, 1, 2});
    dlg.OnBnClickedAdd();
    EXPECT_EQ(Names(dlg.m_listMembers),
              (std::vector<std::string>{"kidsy", "Dan", "Cid", "Ann", "Bob"}));
    EXPECT_EQ(dlg.m_listMembers.GetSelectedCount(), 3u);
    EXPECT_TRUE(Names(dlg.m_listOthers).empty());
    dlg.OnBnClickedAdd(); // nothing selected on the right
    EXPECT_EQ(LastBox(), std::string(LoadResString(4)));
    dlg.OnBnClickedRemoveAll();
    EXPECT_EQ(Names(dlg.m_listMembers).size(), 0u);
    EXPECT_EQ(Names(dlg.m_listOthers).size(), 5u);
}

TEST_F(ManageGroupTest, OkStoresMembershipOnly) {
    Open("Kids", "children");
    SelectRows(dlg.m_listOthers, {0}); // Cid joins
    dlg.OnBnClickedAdd();
    SelectRows(dlg.m_listMembers, {1}); // Ann leaves (Cid is now on top)
    dlg.OnBnClickedRemove();
    dlg.OnOK();
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(GroupOf("Cid"), "Kids");
    EXPECT_EQ(GroupOf("Ann"), "");
    EXPECT_EQ(GroupOf("Bob"), "Kids"); // a member of two groups keeps only this one
    EXPECT_EQ(GroupOf("Dan"), "Work");
}

TEST_F(ManageGroupTest, RenameRunsBothUpdatesTogether) {
    Open("Kids", "children");
    dlg.SetDlgItemText(IDC_MG_NAME, "Family");
    dlg.OnOK();
    EXPECT_EQ(Boxes()[0], "Rename the group to Family?");
    EXPECT_EQ(Query("select GroupName, GroupMemo from GroupInfoTable where GNo=1")[0],
              (std::vector<std::string>{"Family", "children"}));
    EXPECT_EQ(GroupOf("Ann"), "Family");
}

TEST_F(ManageGroupTest, RenameThatFailsHalfWayChangesNothing) {
    Open("Kids", "children");
    FailOn("AddressBookTable", "update");
    dlg.SetDlgItemText(IDC_MG_NAME, "Family");
    dlg.OnOK();
    EXPECT_EQ(LastBox(), "The group could not be saved.");
    EXPECT_NE(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(Query("select GroupName from GroupInfoTable where GNo=1")[0][0], "Kids");
    EXPECT_EQ(GroupOf("Ann"), "Kids");
}

TEST_F(ManageGroupTest, RefusedRenames) {
    Open("Kids", "children");
    struct Case {
        const char* name;
        const char* memo;
        int answer;
        std::string message;
        const char* nameAfter;
    } cases[] = {
        {" ", "m", IDOK, LoadResString(5).Str(), ""},
        {"Kids", " ", IDOK, LoadResString(43).Str(), "Kids"},
        {"work", "m", IDOK, LoadResString(57408).Str(), "work"},
        {"Family", "m", IDCANCEL, LoadResString(57409).Str(), "Kids"},
        {"KIDSY", "m", IDOK,
         "The same user name exists\n\nName : kidsy\n\nNumber : 0105\n\nInput another name.",
         "Kids"},
    };
    for (const Case& cs : cases) {
        dlg.SetDlgItemText(IDC_MG_NAME, cs.name);
        dlg.SetDlgItemText(IDC_MG_MEMO, cs.memo);
        boxes.Answer(cs.answer);
        dlg.OnOK();
        EXPECT_EQ(LastBox(), cs.message) << cs.name;
        CString now;
        dlg.GetDlgItemText(IDC_MG_NAME, now);
        EXPECT_EQ(now, cs.nameAfter) << cs.name;
        EXPECT_NE(dlg.m_nModalResult, IDOK);
    }
    EXPECT_EQ(Query("select GroupName, GroupMemo from GroupInfoTable where GNo=1")[0],
              (std::vector<std::string>{"Kids", "children"}));
}

TEST_F(ManageGroupTest, DescriptionOnlyAndCaseOnlyChanges) {
    Open("Kids", "children");
    dlg.SetDlgItemText(IDC_MG_MEMO, "little ones");
    dlg.OnOK();
    EXPECT_TRUE(Boxes().empty()); // no rename question
    EXPECT_EQ(Query("select GroupMemo from GroupInfoTable where GNo=1")[0][0], "little ones");
    EXPECT_EQ(GroupOf("Ann"), "Kids");
}

TEST_F(ManageGroupTest, DropOnTheOtherListMoves) {
    Open("Kids", "children");
    dlg.ShowWindow(SW_SHOW);
    plat::PumpPendingMessages();
    SelectRows(dlg.m_listOthers, {1});
    ASSERT_TRUE(dlg.BeginDrag(dlg.m_listOthers, CPoint(5, 5)));
    CRect rc;
    dlg.m_listOthers.GetWindowRect(&rc);
    dlg.Drop(rc.CenterPoint()); // dropped where it came from: nothing moves
    EXPECT_EQ(Names(dlg.m_listMembers).size(), 2u);
    SelectRows(dlg.m_listOthers, {1});
    ASSERT_TRUE(dlg.BeginDrag(dlg.m_listOthers, CPoint(5, 5)));
    dlg.m_listMembers.GetWindowRect(&rc);
    dlg.Drop(rc.CenterPoint());
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Dan", "Ann", "Bob"}));
    EXPECT_FALSE(dlg.IsDragging());
}

TEST_F(ManageGroupTest, ReadOnlyFromTheTreeStoresNothing) {
    g_Config.m_bFromTree = 1;
    Open("Kids", "children");
    EXPECT_FALSE(dlg.GetDlgItem(IDC_MG_NAME)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(IDOK)->GetStyle() & WS_VISIBLE);
    SelectRows(dlg.m_listOthers, {0});
    dlg.OnBnClickedAdd();
    dlg.OnOK();
    EXPECT_EQ(GroupOf("Cid"), "");
    g_Config.m_bFromTree = 0;
}

} // namespace
