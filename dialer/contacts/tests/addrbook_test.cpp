// The address-book window without a modem: the list's rows, group views, search, send,
// the edit routing, the context menus and the deletions of PC contacts and groups.
#include "contacts/AddBuddyDlg.h"
#include "contacts/AddGroupDlg.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/ManageGroupDlg.h"
#include "contacts/PhoneBookSync.h"
#include "contacts/tests/contacts_fixture.h"
#include "messages/SendMT.h"
#include "res/resource_contacts.h"
#include "res/resource_messages.h"

#include "plat/ui/menus.h"

using namespace contactstest;

namespace {

class AddrBookTest : public ContactsTest {
protected:
    // The base SetUp comes first because the records below go into the store it prepares. Tests
    // rely on this order of groups: Kids, O'Neil and Empty get the numbers 1, 2 and 3.
    void SetUp() override {
        ContactsTest::SetUp();
        kids = AddGroup("Kids", "children");
        AddGroup("O'Neil", "apostrophe");
        AddGroup("Empty", "nobody");
        kim = AddContact("Kim", "0101111", "Kids");
        lee = AddContact("lee", "0102222", "Kids");
        park = AddContact("Park", "0103333", "O'Neil");
        AddContact("Choi", "0104444", "Kids;O'Neil"); // in two groups: in no group view
        AddContact("", "0105555");
    }
    void Open() { ASSERT_TRUE(book.Create(IDD_ADDRBOOK, &host)); }
    // The window goes before the base fixture takes down what it works on. A test that never
    // called Open has no handle and skips this.
    void TearDown() override {
        if (book.GetSafeHwnd()) book.DestroyWindow();
        ContactsTest::TearDown();
    }
    // Any id other than the group combo's gives the search-kind combo.
    CComboBox& Combo(int id) {
        return id == IDC_AB_GROUP_COMBO ? book.m_comboGroups : book.m_comboKind;
    }
    // SetCurSel sends no selection-change notification, so the handler is called by hand; without
    // that call the list would keep its old view.
    void ChooseGroup(const char* name) {
        Combo(IDC_AB_GROUP_COMBO).SetCurSel(Combo(IDC_AB_GROUP_COMBO).FindStringExact(-1, name));
        book.OnSelchangeGroup();
    }
    // The kind must be on offer in the current view: "Group" is missing while a single group is
    // shown, and FindStringExact would then give -1 and clear the selection.
    void Search(const char* kind, const char* word) {
        CComboBox& k = Combo(IDC_AB_SEARCH_KIND);
        k.SetCurSel(k.FindStringExact(-1, kind));
        book.SetDlgItemText(IDC_AB_SEARCH_TEXT, word);
        book.OnBnClickedSearch();
    }
    std::vector<std::string> Rows() { return ListRows(book.m_list, 7); }
    std::vector<std::string> Names() {
        std::vector<std::string> v;
        for (int i = 0; i < book.m_list.GetItemCount(); ++i)
            v.push_back(book.m_list.GetItemText(i, 1).Str());
        return v;
    }
    // Gives the first row whose name column matches exactly, or -1. An empty name is a valid key
    // here: it finds the contact stored without one.
    int RowOf(const char* name) {
        for (int i = 0; i < book.m_list.GetItemCount(); ++i)
            if (book.m_list.GetItemText(i, 1) == name) return i;
        return -1;
    }

    CAddrBookDlg book{nullptr};
    int kids = 0, kim = 0, lee = 0, park = 0;
};

// The book opened again takes no GDI object or picture it does not give back.
TEST_F(AddrBookTest, OpeningAgainHoldsNoMorePictures) {
    // An ASSERT inside the lambda leaves only the lambda, not the test around it.
    const auto openAndClose = [this] {
        CAddrBookDlg other{nullptr};
        ASSERT_TRUE(other.Create(IDD_ADDRBOOK, &host));
        other.DestroyWindow();
    };
    // One opening before the count lets objects that are loaded once and kept enter the baseline.
    // The three later rounds must then end on exactly the same number.
    openAndClose();
    const DWORD held = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    ASSERT_GT(held, 0u);
    for (int i = 0; i < 3; ++i)
        openAndClose();
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), held);
}

TEST_F(AddrBookTest, ListsGroupsThenContactsWithTheirColumns) {
    Open();
    auto rows = Rows();
    // Three groups and five contacts.
    ASSERT_EQ(rows.size(), 8u);
    // Groups: member count (a two-group contact counts for neither), memo, GNo, no image.
    EXPECT_EQ(rows[0], "Group|Kids|2|children|1||1");
    EXPECT_EQ(rows[1], "Group|O'Neil|1|apostrophe|2||1");
    EXPECT_EQ(rows[2], "Group|Empty|0|nobody|3||1");
    // The contact's key comes from the store when it is saved, so the expected row is built from
    // the returned id.
    EXPECT_EQ(rows[3], "PC|Kim|0101111|Kids|" + std::to_string(kim) + "|6|1");
    EXPECT_EQ(book.m_nSearchHits, 0);
    // Without a ready modem: no card rows and no synchronise button.
    EXPECT_FALSE(book.GetDlgItem(IDC_AB_SYNC)->GetStyle() & WS_VISIBLE);
    CComboBox& groups = Combo(IDC_AB_GROUP_COMBO);
    // "All" plus the three groups.
    ASSERT_EQ(groups.GetCount(), 4);
    CString first;
    groups.GetLBText(0, first);
    EXPECT_EQ(first, "All");
    EXPECT_EQ(Combo(IDC_AB_SEARCH_KIND).GetCount(), 3);
}

TEST_F(AddrBookTest, GroupViewShowsExactMembersOnly) {
    Open();
    ChooseGroup("Kids");
    // Choi's group field is "Kids;O'Neil", which equals neither name, so the contact is absent
    // from both views.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Kim", "lee"}));
    EXPECT_EQ(Combo(IDC_AB_SEARCH_KIND).GetCount(), 2); // no group search in a group view
    ChooseGroup("O'Neil");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Park"}));
    ChooseGroup("All");
    EXPECT_EQ(book.m_list.GetItemCount(), 8);
    EXPECT_EQ(Combo(IDC_AB_SEARCH_KIND).GetCount(), 3);
}

TEST_F(AddrBookTest, SearchKindsAndWords) {
    // Added before Open so that the window can read it. None of the words in the table below
    // matches "Bap" or its number, so the expected hits are not disturbed.
    ContactsEnv::AddCardEntry(4, "Bap", "0109999");
    Open();
    struct Case {
        const char* group;
        const char* kind;
        const char* word;
        std::vector<std::string> names;
    } cases[] = {
        {"All", "Name", "  ki", {"Kim"}},    // leading blanks dropped, any case
        {"All", "Name", "LE", {"lee"}},      // case-insensitive
        {"All", "Number", "222", {"lee"}},   // anywhere in the number
        {"All", "Group", "o'n", {"O'Neil"}}, // group rows
        {"Kids", "Name", "i", {"Kim"}},      // only the chosen group's contacts
        {"O'Neil", "Name", "rk", {"Park"}},
        {"O'Neil", "Name", "ch", {}}, // two-group contact is in no group
        {"All", "Name", "zz", {}},    // nothing: "0 Results"
    };
    // The group is chosen first because it decides both the rows searched and the kinds offered.
    // The first case also shows that a name search leaves out group rows: "ki" occurs in Kids too,
    // yet only Kim is expected. The last case finds nothing, which leaves the "0 Results" box for
    // the check after the loop.
    for (const Case& c : cases) {
        ChooseGroup(c.group);
        Search(c.kind, c.word);
        EXPECT_EQ(Names(), c.names) << c.kind << " " << c.word;
        EXPECT_EQ(book.m_nSearchHits, static_cast<int>(c.names.size()));
    }
    EXPECT_EQ(LastBox(), "0 Results");
    // Card rows are found whatever group is chosen (the card list was read before).
    ChooseGroup("Kids");
    Search("Name", "bap");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"UIM|Bap|0109999||4|10|0"}));
    // A blank search word is refused.
    Search("Name", "   ");
    EXPECT_EQ(LastBox(), "Enter keyword for search");
}

TEST_F(AddrBookTest, SendJoinsNamesOrNumbers) {
    Open();
    // The rows are named out of list order on purpose: the result must follow the list. The
    // contact without a name is represented by its number, 0105555.
    SelectRows(book.m_list, {RowOf("Kim"), RowOf(""), RowOf("Kids")});
    book.OnBnClickedSend();
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0], "Kids;Kim;0105555"); // list order, no trailing ';'
    EXPECT_EQ(g_Config.m_strRecipient, "Kids;Kim;0105555");

    // A single empty group is refused.
    SelectRows(book.m_list, {RowOf("Empty")});
    book.OnBnClickedSend();
    EXPECT_EQ(LastBox(), "Empty Group has no member");
    EXPECT_EQ(composed.size(), 1u);

    // Nothing selected.
    SelectRows(book.m_list, {});
    book.OnBnClickedSend();
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_SELECT_FIRST)));
}

TEST_F(AddrBookTest, SendOpensTheComposeWindowWithTheRecipients) {
    // Without a compose runner the send goes on to a real CSendMT, which reaches the nested
    // callback instead of being recorded in composed.
    SetComposeRunner(nullptr);
    Open();
    SelectRows(book.m_list, {RowOf("Park"), RowOf("Kim")});
    CString initial, shown;
    int hideParent = 0;
    nested = [&](CDialog& d) -> INT_PTR {
        // The reference cast throws if a dialog of another type arrives, so a wrong window cannot
        // pass unnoticed. The values are copied out here, while the dialog exists.
        auto& mt = dynamic_cast<CSendMT&>(d);
        initial = mt.m_strInitialRecipients;
        hideParent = mt.m_bHideParent;
        mt.GetDlgItemText(IDC_SEND_RECIPIENTS, shown);
        return IDCANCEL;
    };
    book.OnBnClickedSend();
    EXPECT_EQ(initial, "Kim;Park");
    EXPECT_EQ(shown, "Kim;Park");
    EXPECT_EQ(hideParent, 1);
}

TEST_F(AddrBookTest, PickModeEndsWithTheRecipients) {
    Open();
    book.m_bPickMode = 1;
    SelectRows(book.m_list, {RowOf("O'Neil"), RowOf("Park")});
    book.OnBnClickedSend();
    // Picking hands the recipients back through g_Config and the modal result; no compose window
    // is involved, and the mode flag is cleared on the way out.
    EXPECT_TRUE(composed.empty());
    EXPECT_EQ(book.m_bPickMode, 0);
    EXPECT_EQ(book.m_nModalResult, IDOK);
    // A group name keeps its apostrophe as it is: the compose window resolves plain names.
    EXPECT_EQ(g_Config.m_strRecipient, "O'Neil;Park");
}

TEST_F(AddrBookTest, EditOpensTheDialogOfTheSelectedRow) {
    Open();
    // The list's last click is elsewhere: the selection decides.
    book.m_list.m_nHitItem = RowOf("Kids");
    SelectRows(book.m_list, {RowOf("Park")});
    CString key, name, group;
    // Starts at a value the check does not accept, so the 1 expected below has to come from the
    // dialog.
    int storage = -1;
    // One callback serves both dialog types. The pointer casts give null for the type that did not
    // open, so only the matching branch fills the variables.
    nested = [&](CDialog& d) -> INT_PTR {
        if (auto* e = dynamic_cast<CEditBuddyDlg*>(&d)) {
            key = e->m_strKey;
            name = e->m_strName;
            group = e->m_strGroup;
            storage = e->m_nStorage;
        }
        if (auto* g = dynamic_cast<CManageGroupDlg*>(&d)) {
            name = g->m_strGroupName;
            group = g->m_strGroupMemo;
            key = g->m_strGroupNo;
        }
        return IDCANCEL;
    };
    book.OnBnClickedEdit();
    EXPECT_EQ(key, std::to_string(park).c_str());
    EXPECT_EQ(name, "Park");
    EXPECT_EQ(group, "O'Neil");
    EXPECT_EQ(storage, 1);

    SelectRows(book.m_list, {RowOf("Kids")});
    book.OnBnClickedEdit();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], typeid(CManageGroupDlg).name());
    EXPECT_EQ(name, "Kids");
    EXPECT_EQ(group, "children");

    SelectRows(book.m_list, {});
    book.OnBnClickedEdit();
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_SELECT_FIRST)));
    // The count is unchanged from the step before: with nothing selected no dialog was run.
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(AddrBookTest, ContextMenusGreySendAndCall) {
    Open();
    std::vector<plat::PopupMenuItem> shown;
    // Keeps a copy of the items each menu would show and answers 0 instead of an item's id, so the
    // test looks at menus without choosing a command.
    plat::SetPopupMenuResponder([&](const std::vector<plat::PopupMenuItem>& items) {
        shown = items;
        return 0u;
    });
    auto flagsOf = [&](UINT id) {
        for (const auto& i : shown)
            if (i.id == id) return i.flags;
        // A missing id gives every bit set, MF_GRAYED included, so an EXPECT_FALSE on its flags
        // fails when the item is absent.
        return ~0u;
    };
    book.OnCommonListNotify(0, 1);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(flagsOf(ID_ADDRBOOK_SEND) & MF_GRAYED); // the modem is not ready
    EXPECT_TRUE(flagsOf(ID_ADDRBOOK_CALL) & MF_GRAYED); // no voice calls
    EXPECT_FALSE(flagsOf(ID_ADDRBOOK_EDIT) & MF_GRAYED);
    g_Config.m_bModemReady = 1;
    book.OnCommonListNotify(0, 4);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(flagsOf(ID_ADDRBOOK_SEND) & MF_GRAYED);
    book.OnBnClickedMore();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, static_cast<UINT>(ID_ADDRBOOK_ADD_CONTACT));
    EXPECT_EQ(shown[1].id, static_cast<UINT>(ID_ADDRBOOK_ADD_GROUP));
    // The responder refers to the local vector shown and must be removed before that goes out of
    // scope.
    plat::SetPopupMenuResponder(nullptr);
    g_Config.m_bModemReady = 0;
    // The call command places no call and tells the main window nothing.
    book.OnCall();
    EXPECT_TRUE(host.callNumbers.empty());
}

TEST_F(AddrBookTest, DeleteSelectedContactAndGroup) {
    Open();
    // Kim is selected directly and is also a member of Kids, while lee is touched only through the
    // group. This separates deleting a contact from merely losing its group.
    SelectRows(book.m_list, {RowOf("Kim"), RowOf("Kids")});
    book.OnBnClickedDelete();
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_ITEMS_DELETED)));
    // The group's other contact stays, without a group; the deleted contact is gone.
    EXPECT_EQ(Query("select Name, GroupName from AddressBookTable where Name in ('Kim','lee')"),
              (std::vector<std::vector<std::string>>{{"lee", ""}}));
    EXPECT_TRUE(Query("select * from GroupInfoTable where GroupName='Kids'").empty());
    EXPECT_EQ(RowOf("Kim"), -1);
    // A group whose name holds an apostrophe is deleted like any other.
    SelectRows(book.m_list, {RowOf("O'Neil")});
    book.OnBnClickedDelete();
    EXPECT_TRUE(Query("select * from GroupInfoTable where GroupName='O''Neil'").empty());
    // Indexing the first result also relies on Park still being stored: the contact outlives its
    // group with an empty group field.
    EXPECT_EQ(Query("select GroupName from AddressBookTable where Name='Park'")[0][0], "");
    // The popup was kept off while the deletions ran.
    ASSERT_GE(host.popupStates.size(), 2u);
    EXPECT_FALSE(host.popupStates[0]);
    EXPECT_TRUE(host.popupStates.back());
}

TEST_F(AddrBookTest, DeleteRefusedByTheStoreSaysSoAndKeepsTheRow) {
    Open();
    // From here the store refuses deletions from the contacts table, while reads still work for
    // the checks below.
    FailOn("AddressBookTable", "delete");
    SelectRows(book.m_list, {RowOf("Kim")});
    book.OnBnClickedDelete();
    EXPECT_EQ(LastBox(), "Delete failed!");
    EXPECT_NE(RowOf("Kim"), -1);
    // A contact lives in three places: the window's row, g_NPhoneBookList and the store. A refused
    // deletion must leave all three alike, so each is checked separately.
    bool inMemory = false;
    for (POSITION p = g_NPhoneBookList.GetHeadPosition(); p;)
        inMemory |= std::string(g_NPhoneBookList.GetNext(p).Name) == "Kim";
    EXPECT_TRUE(inMemory);
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "5");
}

TEST_F(AddrBookTest, DeleteWithNothingAndCancel) {
    Open();
    SelectRows(book.m_list, {});
    book.OnBnClickedDelete();
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_SELECT_ITEMS_TO_DELETE)));
    SelectRows(book.m_list, {RowOf("Kim")});
    // The answer is set before the click because the question is asked inside the handler. All
    // five contacts must then remain.
    boxes.Answer(IDCANCEL);
    book.OnBnClickedDelete();
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "5");
}

TEST_F(AddrBookTest, DeleteAllInAGroupViewKeepsTheGroup) {
    Open();
    ChooseGroup("Kids");
    book.OnBnClickedDeleteAll();
    EXPECT_EQ(LastBox(), "Delete success");
    EXPECT_EQ(Query("select count(*) from AddressBookTable where GroupName='Kids'")[0][0], "0");
    EXPECT_EQ(Query("select count(*) from GroupInfoTable where GroupName='Kids'")[0][0], "1");
    // The view stays on the emptied group; a return to "All" would show the remaining rows.
    EXPECT_EQ(book.m_list.GetItemCount(), 0);
}

TEST_F(AddrBookTest, DeleteAllOfSearchHitsDeletesExactlyThem) {
    Open();
    // Only 0102222 contains "0102", so one of the five contacts may go and four must stay.
    Search("Number", "0102");
    ASSERT_EQ(Names(), (std::vector<std::string>{"lee"}));
    book.OnBnClickedDeleteAll();
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "4");
    EXPECT_EQ(Query("select count(*) from AddressBookTable where Name='lee'")[0][0], "0");
    EXPECT_EQ(book.m_nSearchHits, 0);
    EXPECT_EQ(book.m_list.GetItemCount(), 7); // back to the All view
}

TEST_F(AddrBookTest, SelectingEveryRowAsksTwiceAndEmptiesTheStore) {
    Open();
    // These are all eight rows of the full view, which brings a second question on top of the
    // usual one for selected rows.
    SelectRows(book.m_list, {0, 1, 2, 3, 4, 5, 6, 7});
    book.OnBnClickedDelete();
    auto texts = Boxes();
    // At least two, since further boxes may follow the two questions.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(LoadResString(IDS_ASK_DELETE_SELECTED)));
    EXPECT_EQ(texts[1], std::string(LoadResString(IDS_ASK_DELETE_LISTED)));
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "0");
    EXPECT_EQ(Query("select count(*) from GroupInfoTable")[0][0], "0");
    EXPECT_EQ(book.m_list.GetItemCount(), 0);
    // Down from four entries: the combo is refilled along with the list, so the deleted groups can
    // no longer be chosen.
    EXPECT_EQ(Combo(IDC_AB_GROUP_COMBO).GetCount(), 1);
}

// The book's menu and button commands: add contact and the card sync open their dialogs,
// send writes to the recipients the right click stored, and minimise closes the book and tells its
// owner.
TEST_F(AddrBookTest, MenuAndButtonCommandsOpenTheirDialogs) {
    Open();
    // Sent as a window message rather than by calling the handler, so the command's routing is
    // tested too.
    book.SendMessage(WM_COMMAND, ID_ADDRBOOK_ADD_CONTACT, 0);
    book.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_AB_SYNC, BN_CLICKED), 0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], typeid(CAddBuddyDlg).name());
    EXPECT_EQ(runs[1], typeid(PhoneBookSync).name());

    g_Config.m_strRecipient = "Kim;lee"; // as the list's right click stores them
    // No row has been selected, so the recipients can only come from the stored string.
    book.SendMessage(WM_COMMAND, ID_ADDRBOOK_SEND, 0);
    EXPECT_EQ(composed, std::vector<std::string>{"Kim;lee"});

    // Empties the queue first, so that the WM_COMMAND looked for below is one posted by the
    // minimise command and not a leftover.
    plat::PumpPendingMessages();
    book.SendMessage(WM_COMMAND, ID_ADDRBOOK_MINIMIZE, 0);
    EXPECT_EQ(g_Config.m_bMinimized, 1);
    EXPECT_FALSE(book.IsWindowVisible());
    MSG told{};
    // PeekMessage returns posted messages, so the owner's notice is found in the queue without
    // being dispatched.
    ASSERT_TRUE(::PeekMessageA(&told, host.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(told.wParam, 7777u);
    // The flag is global and would otherwise carry over into the next test.
    g_Config.m_bMinimized = 0;
}

TEST_F(AddrBookTest, AddGroupReloadsOnlyAfterAStore) {
    Open();
    // Fills in the group dialog and presses OK in it, then returns IDCANCEL. The new row therefore
    // has to appear because a group was stored, even though the callback's result is not IDOK.
    nested = [&](CDialog& d) -> INT_PTR {
        auto& g = dynamic_cast<CAddGroupDlg&>(d);
        g.SetDlgItemText(IDC_AG_NAME, "Work");
        g.SetDlgItemText(IDC_AG_MEMO, "office");
        g.OnBnClickedOk();
        return IDCANCEL;
    };
    book.OnAddGroup();
    EXPECT_NE(RowOf("Work"), -1);
}

} // namespace
