// Routines of the contact dialogs that no command reaches: the check-box group lists, the
// tests against the older contact list, the "MODEM" set-ups, the resets, the scramble of the
// work record, the rewrite of the backup file, and the card dialog's store combo boxes,
// select-all-and-copy, minimise and user-info texts.
#include "contacts/AddBuddyDlg.h"
#include "contacts/AddGroupDlg.h"
#include "contacts/BuddyModel.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/PhoneBookSync.h"
#include "contacts/tests/contacts_fixture.h"
#include "res/resource_contacts.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace contactstest;

namespace {

// Builds a zeroed record for the older contact list, so fields without a parameter read as empty
// text. Each snprintf is bounded by its own array, which cuts an overlong value but still
// terminates it. Kind "G" marks a group and "U" a contact in the records used here.
AddrBodyItem Buddy(const char* no, const char* kind, const char* name, const char* mobile = "",
                   const char* gender = "") {
    AddrBodyItem r{};
    std::snprintf(r.szNo, sizeof r.szNo, "%s", no);
    std::snprintf(r.szKind, sizeof r.szKind, "%s", kind);
    std::snprintf(r.szName, sizeof r.szName, "%s", name);
    std::snprintf(r.szMobile, sizeof r.szMobile, "%s", mobile);
    std::snprintf(r.szGender, sizeof r.szGender, "%s", gender);
    return r;
}

// Turns the check list into one string per row, with the tick as a sign before the name from
// column 1, as in "+Kids" or "-Work". One vector comparison then checks names, ticks and row order
// together.
std::vector<std::string> CheckRows(CListCtrl& list) {
    std::vector<std::string> v;
    for (int i = 0; i < list.GetItemCount(); ++i)
        v.push_back((list.GetCheck(i) ? "+" : "-") + list.GetItemText(i, 1).Str());
    return v;
}

// The id must belong to a control of the dialog, because the result of GetDlgItem is used without
// a null check.
bool Enabled(CWnd& dlg, int nId) {
    return dlg.GetDlgItem(nId)->IsWindowEnabled() != FALSE;
}

// Reads the window's own WS_VISIBLE bit. IsWindowVisible would also ask for visible parents, and
// these tests look at controls of dialogs that they don't first show.
bool Shown(CWnd& w) {
    return (w.GetStyle() & WS_VISIBLE) != 0;
}

// Common ground for the dialog tests: three groups and two contacts in the program's store, plus
// the global g_BuddyList, which each test fills for itself. The groups are added as Kids, Work,
// Club, and the check lists are expected to show them in that order as rows 0 to 2.
class UnreachedTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        AddGroup("Kids", "children");
        AddGroup("Work", "office");
        AddGroup("Club", "tennis");
        kim = AddContact("Kim", "0101111", "Kids", 1, 7);
        AddContact("Lee", "0102222");
    }
    // g_BuddyList is global and outlives the test, so records left in it would turn up in the next
    // test's searches and index lookups.
    void TearDown() override {
        g_BuddyList.RemoveAll();
        ContactsTest::TearDown();
    }
    // Id of the contact "Kim" as AddContact returned it; the editor tests format it into the
    // dialog's key.
    int kim = 0;
};

// ---- add contact

class AddBuddyUnreached : public UnreachedTest {
protected:
    // A failed ASSERT here skips the test body, but googletest still calls TearDown, which is why
    // TearDown checks for a window before destroying it.
    void SetUp() override {
        UnreachedTest::SetUp();
        ASSERT_TRUE(dlg.Create(IDD_ADDBUDDY, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        UnreachedTest::TearDown();
    }
    CAddBuddyDlg dlg{nullptr};
};

// Takes the list through a full round: set up hidden, shown with ticks, collected into m_strGroup,
// hidden again, then shown from the collected names. The combo box and the list swap places at
// each toggle.
TEST_F(AddBuddyUnreached, GroupListStandsInForTheComboAndGivesTheTickedNames) {
    dlg.SetUpGroupList();
    CListCtrl& list = dlg.GroupList();
    ASSERT_NE(list.m_hWnd, nullptr);
    EXPECT_FALSE(Shown(list));
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_CHECKBOXES);
    EXPECT_EQ(list.GetColumnWidth(0), 18);
    EXPECT_EQ(list.GetColumnWidth(1), 118);

    // "Gone" matches no group, so it adds neither a tick nor a row.
    dlg.ToggleGroupList("Kids;Club;Gone");
    EXPECT_TRUE(dlg.IsGroupListShown());
    EXPECT_TRUE(Shown(list));
    EXPECT_FALSE(Shown(dlg.m_comboGroup));
    EXPECT_EQ(CheckRows(list), (std::vector<std::string>{"+Kids", "-Work", "+Club"}));
    for (int nId : {IDC_CF_HOME_ADDR, IDC_CF_HOME_PHONE, IDC_CF_STORE_PC, IDC_CF_STORE_UIM})
        EXPECT_FALSE(Enabled(dlg, nId)) << nId;
    // The memo field is not among the ids the list locks, which shows that the lock is selective.
    EXPECT_TRUE(Enabled(dlg, IDC_CF_MEMO));

    // Moves one tick from Kids to Work, so the collected text must come from the rows as they now
    // stand and not from the string passed to ToggleGroupList. The names are joined in row order.
    list.SetCheck(0, FALSE);
    list.SetCheck(1, TRUE);
    dlg.CollectGroupList();
    // The joined names split back into the same ticks.
    EXPECT_EQ(dlg.m_strGroup.Str(), "Work;Club");

    // The list is showing, so this call hides it and doesn't read its argument.
    dlg.ToggleGroupList("");
    EXPECT_FALSE(dlg.IsGroupListShown());
    EXPECT_FALSE(Shown(list));
    EXPECT_TRUE(Shown(dlg.m_comboGroup));
    for (int nId : {IDC_CF_HOME_ADDR, IDC_CF_HOME_PHONE, IDC_CF_STORE_PC, IDC_CF_STORE_UIM})
        EXPECT_TRUE(Enabled(dlg, nId)) << nId;

    dlg.ToggleGroupList(dlg.m_strGroup);
    EXPECT_EQ(CheckRows(list), (std::vector<std::string>{"-Kids", "+Work", "+Club"}));
    // Called directly this time, it must leave the same state as the hiding toggle.
    dlg.HideGroupList();
    EXPECT_FALSE(Shown(list));
    EXPECT_TRUE(Enabled(dlg, IDC_CF_STORE_PC));
}

// A record matches if its name or its number is equal to the one entered. The last two cases show
// that the comparison respects case ("ann" is not "Ann") and takes the whole number ("010555" is
// not "0105555").
TEST_F(AddBuddyUnreached, OlderContactListFindsSameNameOrNumber) {
    g_BuddyList.AddTail(Buddy("1", "G", "Kids"));
    g_BuddyList.AddTail(Buddy("4", "U", "Ann", "0104444", "1"));
    g_BuddyList.AddTail(Buddy("5", "U", "Bo", "0105555", "0"));
    struct Case {
        const char* name;
        const char* number;
        int result;
        std::string box;
    } cases[] = {
        {"Ann", "0109", 1,
         "The same contact exists\n\nName : Ann\n\nNumber : 0104444\n\nSex : Male"},
        {"Cy", "0105555", 1,
         "The same contact exists\n\nName : Bo\n\nNumber : 0105555\n\nSex : Female"},
        {"ann", "0109", 0, ""},
        {"Cy", "010555", 0, ""},
    };
    for (const Case& c : cases) {
        // The count taken before the call tells whether this call raised a box. Without it LastBox
        // could return the text left by an earlier case.
        const std::size_t nBefore = boxes.Count();
        dlg.m_strName = c.name;
        dlg.m_strNumber = c.number;
        EXPECT_EQ(dlg.CheckBuddyListDuplicate(), c.result) << c.name << " " << c.number;
        EXPECT_EQ(boxes.Count() > nBefore ? LastBox() : std::string(), c.box)
            << c.name << " " << c.number;
    }

    dlg.m_strName = "Bo";
    EXPECT_TRUE(dlg.FindBuddyByName());
    ASSERT_NE(dlg.FoundRecord(), nullptr);
    // The addresses are compared, so the search must give the record inside g_BuddyList and not a
    // copy of it.
    EXPECT_EQ(dlg.FoundRecord(), &g_BuddyList.GetTail());
    dlg.m_strName = "Nobody";
    EXPECT_FALSE(dlg.FindBuddyByName());
    // A failed search also has to clear the pointer left by the successful one before it.
    EXPECT_EQ(dlg.FoundRecord(), nullptr);
}

// Three routines share one dialog here, so the order matters: the UIM click gives the modem set-up
// disabled fields to enable again, and the later edits give the reset something to clear.
TEST_F(AddBuddyUnreached, SamplesModemSetUpAndReset) {
    dlg.FillSampleGroups();
    ASSERT_EQ(dlg.m_comboGroup.GetCount(), 10);
    CString first, last;
    dlg.m_comboGroup.GetLBText(0, first);
    dlg.m_comboGroup.GetLBText(9, last);
    EXPECT_EQ(first.Str(), "Sample0");
    EXPECT_EQ(last.Str(), "Sample9");
    EXPECT_EQ(dlg.m_comboGroup.GetCurSel(), 0);

    dlg.OnBnClickedUim(); // every PC-only field disabled
    dlg.SetUpModemStorage();
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CF_STORE_PC), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CF_STORE_UIM), static_cast<UINT>(BST_UNCHECKED));
    for (int nId : {IDC_CF_ADD_GROUP, IDC_CF_GROUP, IDC_CF_BIRTHDAY, IDC_CF_OFFICE, IDC_CF_FAX,
                    IDC_CF_HOME_ADDR, IDC_CF_MEMO, IDC_CF_OFFICE_ADDR})
        EXPECT_FALSE(Enabled(dlg, nId)) << nId;
    // These were disabled by the UIM click, so finding them enabled proves that the modem set-up
    // did it. The image control is enabled through its own pointer, apart from the id list.
    for (int nId : {IDC_CF_EMAIL_ADD, IDC_CF_HOME_PHONE, IDC_CF_SEX1, IDC_CF_SEX0, IDC_CF_IMAGE})
        EXPECT_TRUE(Enabled(dlg, nId)) << nId;
    // Name and number were never locked.
    EXPECT_TRUE(Enabled(dlg, IDC_CF_NAME));

    dlg.SetDlgItemText(IDC_CF_NAME, "Han");
    dlg.SetDlgItemText(IDC_CF_MEMO, "note");
    // Chooses the option that the reset does not choose, so that the check of m_radioSex1 below
    // can fail if the reset leaves the radios alone.
    dlg.OnBnClickedSex0();
    // Copies the typed texts into the dialog's members. ResetForm has to empty those members too,
    // or its own UpdateData(FALSE) would write the old texts back.
    dlg.UpdateData(TRUE);
    dlg.ResetForm();
    for (int nId : {IDC_CF_NAME, IDC_CF_NUMBER, IDC_CF_MEMO}) {
        CString s;
        dlg.GetDlgItemText(nId, s);
        EXPECT_EQ(s.Str(), "") << nId;
    }
    EXPECT_EQ(dlg.m_radioSex1.GetCheck(), BST_CHECKED);
    EXPECT_EQ(dlg.m_radioSex0.GetCheck(), BST_UNCHECKED);
}

// Combining with a fixed nonzero byte by XOR changes each byte, zeros included, and a second pass
// restores it because x ^ k ^ k is x.
TEST_F(AddBuddyUnreached, ScrambleTouchesEveryTextByteAndUndoesItself) {
    // Has to be a copy, since the scramble changes the dialog's record in place.
    const AddrBodyItem before = dlg.WorkRecord();
    dlg.ScrambleWork();
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&dlg.WorkRecord());
    for (std::size_t i = 0; i < sizeof before; ++i)
        ASSERT_NE(a[i], b[i]) << "byte " << i;
    dlg.ScrambleWork();
    EXPECT_EQ(std::memcmp(&before, &dlg.WorkRecord(), sizeof before), 0);
}

// ---- contact editor

class EditBuddyUnreached : public UnreachedTest {
protected:
    // Fills the members before Create, so the dialog starts with a contact already in it. The
    // tests call this themselves, which lets them fill g_BuddyList first.
    void Open() {
        dlg.m_strName = "Kim";
        dlg.m_strNumber = "0101111";
        dlg.m_strKey.Format("%d", kim);
        dlg.m_strGroup = "Kids";
        dlg.m_nStorage = 1;
        ASSERT_TRUE(dlg.Create(IDD_EDITBUDDY, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        // The backup test puts first a folder and then a file at this path, and remove_all clears
        // either one. A path with nothing at it is no error.
        fs::remove_all(BackupFilePath().Str());
        UnreachedTest::TearDown();
    }
    CEditBuddyDlg dlg{nullptr};
};

// Follows the editor's list through show, collect and hide, then applies the modem set-up. Edit
// mode comes first, because the checks for enabled fields need edits that were enabled to begin
// with.
TEST_F(EditBuddyUnreached, GroupListAndModemSetUp) {
    Open();
    dlg.OnBnClickedModify(); // edit mode: the detail edits are enabled
    // The names are given in another order than the rows. The ticks must therefore follow the
    // names and not their position in the text.
    dlg.m_strGroup = "Work;Kids";
    dlg.SetUpGroupList();
    ASSERT_NE(dlg.m_listGroups.m_hWnd, nullptr);
    EXPECT_FALSE(Shown(dlg.m_listGroups));
    EXPECT_EQ(dlg.m_listGroups.GetColumnWidth(1), 118);

    constexpr int kLocked[] = {IDC_CF_HOME_ADDR,   IDC_CF_HOME_PHONE,   IDC_CF_OFFICE,
                               IDC_CF_OFFICE_ADDR, IDC_CF_OFFICE_PHONE, IDC_CF_FAX,
                               IDC_CF_MEMO};
    dlg.ToggleGroupList();
    EXPECT_TRUE(Shown(dlg.m_listGroups));
    EXPECT_FALSE(Shown(dlg.m_comboGroup));
    EXPECT_EQ(CheckRows(dlg.m_listGroups), (std::vector<std::string>{"+Kids", "+Work", "-Club"}));
    for (int nId : kLocked)
        EXPECT_FALSE(Enabled(dlg, nId)) << nId;
    // The e-mail field is outside the locked set and keeps its edit-mode state.
    EXPECT_TRUE(Enabled(dlg, IDC_CF_EMAIL_EDIT));
    dlg.m_listGroups.SetCheck(0, FALSE);
    dlg.CollectGroupList();
    EXPECT_EQ(dlg.m_strGroup.Str(), "Work");
    dlg.ToggleGroupList();
    EXPECT_FALSE(Shown(dlg.m_listGroups));
    for (int nId : kLocked)
        EXPECT_TRUE(Enabled(dlg, nId)) << nId;

    // Hiding the list has just enabled the seven locked fields, so those found disabled below were
    // disabled by this call.
    dlg.SetUpModemStorage();
    for (int nId : {IDC_CF_IMAGE_OLD, IDC_CF_GROUP, IDC_CF_BIRTHDAY, IDC_CF_OFFICE, IDC_CF_FAX,
                    IDC_CF_HOME_ADDR, IDC_CF_MEMO, IDC_CF_OFFICE_ADDR, IDC_CF_EDIT_ADD_GROUP})
        EXPECT_FALSE(Enabled(dlg, nId)) << nId;
    for (int nId : {IDC_CF_EMAIL_EDIT, IDC_CF_HOME_PHONE, IDC_CF_NAME, IDC_CF_NUMBER})
        EXPECT_TRUE(Enabled(dlg, nId)) << nId;
}

// Opens in binary mode so that no line-end translation changes the bytes or the size compared with
// the expected file image. A file that can't be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks that file and list move together: a failed write leaves the list alone, a good one
// changes the file and the record, and an unknown key is refused.
TEST_F(EditBuddyUnreached, BackupRewriteReplacesTheKeyedRecordWholeOrNotAtAll) {
    g_BuddyList.AddTail(Buddy("1", "G", "Kids"));
    g_BuddyList.AddTail(Buddy("2", "G", "Work"));
    g_BuddyList.AddTail(Buddy("7", "U", "Old", "0107777", "0"));
    g_BuddyList.AddTail(Buddy("8", "U", "Other", "0108888", "1"));
    Open();
    // Replaces the key set by Open, so the rewrite aims at the record numbered "7", which is index
    // 2 in g_BuddyList.
    dlg.m_strKey = "7";
    dlg.m_strName = "New Name";
    dlg.m_strNumber = "0109999";
    dlg.m_strMemo = "memo";
    // "Work" is group 2 and "Kids" is group 1, while "Nope" has no record. The record's group text
    // therefore becomes "2;1;", in the order of the names and not of the numbers.
    dlg.m_strGroup = "Work;Nope;Kids";
    dlg.m_radioSex1.SetCheck(BST_CHECKED);

    // A folder where the file should be: nothing changes and the failure is told.
    fs::create_directories(BackupFilePath().Str());
    // The write can't succeed while a folder holds the file's name, so the record at index 2 must
    // still be "Old".
    EXPECT_FALSE(dlg.RewriteBackupFile());
    EXPECT_EQ(std::string(g_BuddyList.FindIndex(2)
                              ? g_BuddyList.GetAt(g_BuddyList.FindIndex(2)).szName
                              : ""),
              "Old");
    fs::remove_all(BackupFilePath().Str());

    ASSERT_TRUE(dlg.RewriteBackupFile());
    const AddrBodyItem& rec = g_BuddyList.GetAt(g_BuddyList.FindIndex(2));
    EXPECT_STREQ(rec.szNo, "7");
    EXPECT_STREQ(rec.szKind, "U");
    EXPECT_STREQ(rec.szName, "New Name");
    EXPECT_STREQ(rec.szMobile, "0109999");
    EXPECT_STREQ(rec.szNote, "memo");
    EXPECT_STREQ(rec.szGender, "1");
    EXPECT_STREQ(rec.szGroups, "2;1;");
    EXPECT_EQ(std::strlen(rec.szCreated), 19u); // "%Y-%m-%d %H:%M:%S"
    EXPECT_EQ(rec.szCreated[4], '-');
    EXPECT_EQ(rec.szCreated[13], ':');
    // The record after the replaced one keeps its place and content.
    EXPECT_STREQ(g_BuddyList.GetTail().szName, "Other");
    // The file holds the header and every record, the new one in its place.
    EXPECT_EQ(ReadAll(BackupFilePath().Str()), BackupFileBytes(g_BuddyList));
    // A 48-byte header and four records of 560 bytes make 2288 bytes. The count shows that the
    // record was replaced and not appended.
    EXPECT_EQ(ReadAll(BackupFilePath().Str()).size(), 48u + 4 * 560u);

    // No record has this number, so the routine returns before it builds or writes anything.
    dlg.m_strKey = "9";
    EXPECT_FALSE(dlg.RewriteBackupFile());
}

// ---- add group

class AddGroupUnreached : public UnreachedTest {
protected:
    void SetUp() override {
        UnreachedTest::SetUp();
        ASSERT_TRUE(dlg.Create(IDD_ADDGROUP, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        UnreachedTest::TearDown();
    }
    CAddGroupDlg dlg{nullptr};
};

// Checks the reset on both the controls and the member behind the name, then fills a combo box
// from the older list, where two of the three records are groups.
TEST_F(AddGroupUnreached, ResetAndOlderGroupNames) {
    dlg.SetDlgItemText(IDC_AG_NAME, "Golf");
    dlg.SetDlgItemText(IDC_AG_MEMO, "weekend");
    // Loads the members from the controls, so that the IsEmpty check after the reset has a value
    // to lose.
    dlg.UpdateData(TRUE);
    dlg.ResetForm();
    CString name, memo;
    dlg.GetDlgItemText(IDC_AG_NAME, name);
    dlg.GetDlgItemText(IDC_AG_MEMO, memo);
    EXPECT_EQ(name.Str(), "");
    EXPECT_EQ(memo.Str(), "");
    EXPECT_TRUE(dlg.m_strGroupName.IsEmpty());

    g_BuddyList.AddTail(Buddy("1", "G", "Kids"));
    g_BuddyList.AddTail(Buddy("4", "U", "Ann", "0104444"));
    g_BuddyList.AddTail(Buddy("2", "G", "Work"));
    EXPECT_EQ(dlg.FillBuddyGroupCombo(), 0); // no combo box to fill
    // The dialog gets this combo box from the test itself. It is created without CBS_SORT, so the
    // names stay in the order in which they were added.
    ASSERT_TRUE(dlg.m_comboBuddyGroups.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 80, 80),
                                              &dlg, 3001));
    EXPECT_EQ(dlg.FillBuddyGroupCombo(), 2);
    std::vector<std::string> names;
    for (int i = 0; i < dlg.m_comboBuddyGroups.GetCount(); ++i) {
        CString s;
        dlg.m_comboBuddyGroups.GetLBText(i, s);
        names.push_back(s.Str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Kids", "Work"}));
}

// ---- card phone book

class SyncUnreached : public UnreachedTest {
protected:
    // The card entries use indexes 1 and 3, so a card index can't be mistaken for a row number:
    // the second row belongs to entry 3.
    void SetUp() override {
        UnreachedTest::SetUp();
        AddCardEntry(1, "Ann", "0104444");
        AddCardEntry(3, "Bo", "0105555");
        ASSERT_TRUE(sync.Create(IDD_PHONEBOOKSYNC, &host));
    }
    void TearDown() override {
        if (sync.GetSafeHwnd()) sync.DestroyWindow();
        UnreachedTest::TearDown();
    }
    // Refills the combo box with "UIM" at index 0 and "PC" at index 1, then selects nSel; -1
    // leaves nothing selected. In Win32 CB_SETCURSEL sends no CBN_SELCHANGE, so the test calls the
    // change handler itself.
    void Choose(UINT nId, int nSel) {
        CWnd* p = sync.GetDlgItem(nId);
        ::SendMessageA(p->m_hWnd, CB_RESETCONTENT, 0, 0);
        for (const char* s : {"UIM", "PC"})
            ::SendMessageA(p->m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        ::SendMessageA(p->m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSel), 0);
    }
    PhoneBookSync sync{nullptr};
};

// Each case picks a store in one combo box and expects the matching list to hold just that store's
// rows, read as name, number and store. Going from "PC" to "UIM" on the same list shows that old
// rows are cleared, and no selection leaves the list empty.
TEST_F(SyncUnreached, StoreCombosRefillTheirList) {
    struct Case {
        UINT combo;
        int sel;
        bool cardList;
        std::vector<std::string> rows;
    } cases[] = {
        {IDC_PS_COMBO_UIM, 1, true, {"Kim|0101111|PC", "Lee|0102222|PC"}},
        {IDC_PS_COMBO_UIM, 0, true, {"Ann|0104444|UIM", "Bo|0105555|UIM"}},
        {IDC_PS_COMBO_PC, 0, false, {"Ann|0104444|UIM", "Bo|0105555|UIM"}},
        {IDC_PS_COMBO_PC, -1, false, {}},
    };
    for (const Case& c : cases) {
        Choose(c.combo, c.sel);
        if (c.cardList)
            sync.OnSelChangeComboUim();
        else
            sync.OnSelChangeComboPc();
        // The cast gives both arms the common type CListCtrl, so the reference binds to the
        // dialog's own list whichever arm is taken.
        CListCtrl& list = c.cardList ? static_cast<CListCtrl&>(sync.m_listUim) : sync.m_listPc;
        std::vector<std::string> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(list.GetItemText(i, 0).Str() + "|" + list.GetItemText(i, 1).Str() + "|" +
                           list.GetItemText(i, 3).Str());
        EXPECT_EQ(rows, c.rows) << c.combo << " " << c.sel;
    }
}

TEST_F(SyncUnreached, SelectAllCopiesEveryCardRowToThePc) {
    // Starts with nothing selected, so the copied rows must come from the routine's own
    // select-all.
    SelectRows(sync.m_listUim, {});
    sync.OnSelectAllToLeft();
    EXPECT_EQ(Query("select Name, PhoneNum from AddressBookTable where Name in ('Ann', 'Bo') "
                    "order by Name"),
              (std::vector<std::vector<std::string>>{{"Ann", "0104444"}, {"Bo", "0105555"}}));
    EXPECT_EQ(CardIndexes(), (std::vector<int>{1, 3})); // a copy keeps the card entries
    EXPECT_EQ(sync.m_bChanged, 1);
}

TEST_F(SyncUnreached, MinimiseAndUserInfo) {
    sync.ShowWindow(SW_SHOW);
    EXPECT_FALSE(sync.IsIconic());
    sync.OnMinimize();
    // Handles pending messages before the state is read, so a minimise that is posted and not done
    // at once still counts.
    plat::PumpPendingMessages();
    EXPECT_TRUE(sync.IsIconic());

    // Each field gets a different value, so two texts put in each other's place would be noticed.
    __PhoneBook e;
    e.strName = "Ann";
    e.strNumber = "0104444";
    e.strOfficePhone = "021111";
    e.strHomePhone = "022222";
    e.strEmail = "ann@example.org";
    sync.FillUserInfo(e);
    EXPECT_EQ(sync.m_strInfoName.Str(), "Ann");
    EXPECT_EQ(sync.m_strInfoNumber.Str(), "0104444");
    EXPECT_EQ(sync.m_strInfoOffice.Str(), "021111");
    EXPECT_EQ(sync.m_strInfoHome.Str(), "022222");
    EXPECT_EQ(sync.m_strInfoEmail.Str(), "ann@example.org");
}

} // namespace
