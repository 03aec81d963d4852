// The add-contact dialog, the contact editor and the add-group dialog on the PC address book.
#include "contacts/AddBuddyDlg.h"
#include "contacts/AddGroupDlg.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/tests/contacts_fixture.h"
#include "kev/eventually.h"
#include "res/resource_contacts.h"

#include <atomic>
#include <thread>

using namespace contactstest;

namespace {

// All tests here start from one group, Kids, and two contacts: Kim in Kids with sex 1 and
// CharImage 7, and Lee. The expected counts and the clash messages below rest on exactly this
// data.
class ContactDialogTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        AddGroup("Kids", "children");
        kim = AddContact("Kim", "0101111", "Kids", 1, 7);
        AddContact("Lee", "0102222");
    }
    // Kim's ANo in AddressBookTable. The editor takes it as its key, and the tests use it to find
    // the row after a rename.
    int kim = 0;
};

// ---- add contact

class AddBuddyTest : public ContactDialogTest {
protected:
    // Create makes the window without a modal loop, so a test can fill the controls and call the
    // button handlers directly. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        ContactDialogTest::SetUp();
        ASSERT_TRUE(dlg.Create(IDD_ADDBUDDY, &host));
    }
    // The window goes before the base class takes its data down. The check covers a Create that
    // failed.
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        ContactDialogTest::TearDown();
    }
    // The text goes in through the edit controls, so the number filter sees it as it would see
    // typed input.
    void Type(const char* name, const char* number) {
        dlg.SetDlgItemText(IDC_CF_NAME, name);
        dlg.SetDlgItemText(IDC_CF_NUMBER, number);
    }
    CString Text(int id) {
        CString s;
        dlg.GetDlgItemText(id, s);
        return s;
    }
    CAddBuddyDlg dlg{nullptr};
};

// The name loses its outer blanks and the number its dash: "010-3333" is stored as "0103333".
// Without any choice made, the row gets an empty group, sex 1 and CharImage 6. A comma is allowed
// in the memo, though a name with one is refused.
TEST_F(AddBuddyTest, FreshFormStoresOnThePcWithDefaults) {
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CF_STORE_UIM)->GetStyle() & WS_VISIBLE); // no modem
    Type("  Park Ji  ", "010-3333");
    dlg.SetDlgItemText(IDC_CF_MEMO, "a, b");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_CONTACT_STORED)));
    auto rows = Query("select Name, PhoneNum, PhoneType, GroupName, Sex, CharImage, Memo from "
                      "AddressBookTable where Name like 'Park%'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Park Ji", "0103333", "1", "", "1", "6", "a, b"}));
    // The form is emptied for the next contact; the in-memory list has the new one.
    EXPECT_EQ(Text(IDC_CF_NAME), "");
    EXPECT_EQ(Text(IDC_CF_MEMO), "");
    // Two contacts from SetUp plus the new one, which is appended at the tail.
    EXPECT_EQ(g_NPhoneBookList.GetCount(), 3);
    EXPECT_EQ(std::string(g_NPhoneBookList.GetTail().Name), "Park Ji");
}

// The rows go through the checks in turn: blank or missing input, a comma in the name, a name in
// use, a number in use, and a group's name. Contacts and groups share one set of names, so "Kids"
// is refused for a contact. The clash messages show the stored entry's number, 0101111 for Kim,
// not the typed 0109.
TEST_F(AddBuddyTest, RefusalsKeepTheForm) {
    struct Case {
        const char* name;
        const char* number;
        std::string message;
    } cases[] = {
        {"   ", "0109", LoadResString(IDS_ENTER_NAME_AND_NUMBER).Str()},
        {"Han", "", LoadResString(IDS_ENTER_NAME_AND_NUMBER).Str()},
        {"Han,So", "0109", " ',' invalied character"},
        {"Kim", "0109",
         "The same user name exists\n\nName : Kim\n\nNumber : 0101111\n\nEnter another name."},
        {"Han", "0102222",
         "The same number exists\n\nName : Lee\n\nNumber : 0102222\n\nEnter another number."},
        {"Kids", "0109", "The same user(group) name exists\n\nName : Kids\n\nEnter another name."},
    };
    for (const Case& c : cases) {
        Type(c.name, c.number);
        dlg.OnBnClickedAdd();
        EXPECT_EQ(LastBox(), c.message) << c.name;
    }
    // Still Kim and Lee only: none of the refused rows reached the table.
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "2");
    // A name differing only in case is another contact.
    Type("kim", "0107777");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "3");
}

TEST_F(AddBuddyTest, ImageGroupAndSexChoices) {
    // Sex 0 offers the three images of strings 57360..57362; the second one is CharImage 4.
    dlg.OnBnClickedSex0();
    ASSERT_EQ(dlg.m_pImageCombo->GetCount(), 3);
    CString first;
    dlg.m_pImageCombo->GetLBText(0, first);
    EXPECT_EQ(first, g_strLang57360[0]);
    // The sex 0 list starts at CharImage 3, so index 1 gives 4. The position in the string table
    // plus 3 is the stored value, which is why entry 4 gives 7 below.
    dlg.m_pImageCombo->SetCurSel(1);
    dlg.m_comboGroup.SetCurSel(1); // Kids
    Type("Han", "0109");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(Query("select Sex, CharImage, GroupName from AddressBookTable where Name='Han'")[0],
              (std::vector<std::string>{"0", "4", "Kids"}));
    // The choices stay for the next contact.
    EXPECT_EQ(dlg.m_comboGroup.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_radioSex0.GetCheck(), BST_CHECKED);
    // The image name decides CharImage; a plain text falls back to its leading number.
    EXPECT_EQ(CAddBuddyDlg::CharImageOfName(g_strLang57360[4]), 7);
    EXPECT_EQ(CAddBuddyDlg::CharImageOfName("5 smile"), 5);
    EXPECT_EQ(CAddBuddyDlg::CharImageOfName("plain"), 0);
}

// The group button opens the group dialog; a group made there is offered at once. The PC
// and card choices switch the detail fields.
TEST_F(AddBuddyTest, NewGroupIsOfferedAndStorageChoiceSwitchesTheDetails) {
    // The fixture calls this in place of a modal loop when the add dialog opens another dialog.
    // The cast to a reference throws if it is any dialog other than the group dialog.
    nested = [&](CDialog& d) -> INT_PTR {
        auto& g = dynamic_cast<CAddGroupDlg&>(d);
        g.SetDlgItemText(IDC_AG_NAME, "Work");
        g.SetDlgItemText(IDC_AG_MEMO, "office");
        g.OnBnClickedOk();
        // The group dialog ends with IDCANCEL even after it has stored a group, so the add dialog
        // must refresh its group list without waiting for IDOK.
        return IDCANCEL;
    };
    // SendMessage returns only after the handler has finished, so the nested dialog has already
    // run when the next line looks at it.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CF_ADD_GROUP, BN_CLICKED), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Query("select count(*) from GroupInfoTable where GroupName='Work'")[0][0], "1");
    EXPECT_GE(dlg.m_comboGroup.FindStringExact(-1, "Work"), 0);

    // Storage 0 is the card and 1 is the PC. The command goes to the dialog itself, so it works
    // although the card button is hidden without a modem.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CF_STORE_UIM, BN_CLICKED), 0);
    EXPECT_EQ(dlg.m_nStorage, 0);
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CF_MEMO)->IsWindowEnabled());
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CF_STORE_PC, BN_CLICKED), 0);
    EXPECT_EQ(dlg.m_nStorage, 1);
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CF_MEMO)->IsWindowEnabled());
    // The commands did not pass through the radio buttons, which therefore did not check
    // themselves. The marks seen here are set by the handler and must agree with m_nStorage.
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CF_STORE_PC), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CF_STORE_UIM), static_cast<UINT>(BST_UNCHECKED));
}

// The blank and the dash are dropped and the leading plus stays, so 11 characters become 9.
TEST_F(AddBuddyTest, NumberFilterKeepsDigitsAndPlus) {
    dlg.SetDlgItemText(IDC_CF_NUMBER, "+82 10-1234");
    EXPECT_EQ(Text(IDC_CF_NUMBER), "+82101234");
}

// The insert is made to fail after the input has passed its checks. The name must stay in the form
// so that the user can try again without retyping it.
TEST_F(AddBuddyTest, StoreFailureIsReported) {
    FailOn("AddressBookTable", "insert");
    Type("Han", "0109");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(LastBox(), "The contact could not be stored.");
    EXPECT_EQ(Text(IDC_CF_NAME), "Han");
}

// ---- contact editor

class EditBuddyTest : public ContactDialogTest {
protected:
    // The members are set before Create, because the dialog fills its controls from them while the
    // window is being made. That is why this class opens the dialog in each test and not in SetUp.
    void Open(const char* key, const char* name, const char* number, const char* group,
              int storage) {
        dlg.m_strKey = key;
        dlg.m_strName = name;
        dlg.m_strNumber = number;
        dlg.m_strGroup = group;
        dlg.m_nStorage = storage;
        ASSERT_TRUE(dlg.Create(IDD_EDITBUDDY, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        ContactDialogTest::TearDown();
    }
    CString Text(int id) {
        CString s;
        dlg.GetDlgItemText(id, s);
        return s;
    }
    CEditBuddyDlg dlg{nullptr};
};

// One button does two jobs: the first press turns the view into an editor, the second checks the
// input and saves.
TEST_F(EditBuddyTest, ViewThenEditThenSave) {
    Open(std::to_string(kim).c_str(), "Kim", "0101111", "Kids", 1);
    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(title, LoadResString(IDS_CONTACT_INFO_TITLE));
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CF_NAME)->IsWindowEnabled());
    // The sex text is picked by the stored value, 1 for Kim.
    EXPECT_EQ(Text(IDC_CF_SEX_TEXT), g_strLang57386[1]);
    EXPECT_EQ(Text(IDC_CF_IMAGE_TEXT), g_strLang57360[4]); // CharImage 7
    dlg.OnBnClickedModify();
    dlg.GetWindowText(title);
    EXPECT_EQ(title, LoadResString(IDS_EDIT_CONTACT_TITLE));
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CF_NAME)->IsWindowEnabled());
    EXPECT_EQ(dlg.m_radioSex1.GetCheck(), BST_CHECKED);
    // The image list for sex 1 starts at CharImage 6, so Kim's 7 is at index 1.
    EXPECT_EQ(dlg.m_pImageCombo->GetCurSel(), 1);
    EXPECT_EQ(dlg.m_comboGroup.GetCurSel(), 1);
    // A change of letter case only is no clash with the contact itself.
    dlg.SetDlgItemText(IDC_CF_NAME, "KIM");
    dlg.SetDlgItemText(IDC_CF_NUMBER, "0110001");
    dlg.OnBnClickedModify();
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
    // The row is looked up by ANo because the name has changed. Finding it shows that the save
    // updated the same row, and that the group, sex and image nobody touched were written back
    // unchanged.
    EXPECT_EQ(Query("select Name, PhoneNum, PhoneType, GroupName, Sex, CharImage from "
                    "AddressBookTable where ANo=" +
                    std::to_string(kim))[0],
              (std::vector<std::string>{"KIM", "0110001", "1", "Kids", "1", "7"}));
}

// The editor compares names without regard to case, so "lee" meets Lee and "KIDS" meets the group,
// while the add dialog accepted "kim" beside Kim. The field that clashed goes back to the value
// the dialog was opened with.
TEST_F(EditBuddyTest, ClashesRestoreTheOpeningValues) {
    Open(std::to_string(kim).c_str(), "Kim", "0101111", "Kids", 1);
    dlg.OnBnClickedModify();
    struct Case {
        const char* name;
        const char* number;
        std::string message;
        int field;
        const char* restored;
    } cases[] = {
        {"lee", "0109",
         "The same name exists\n\nName : Lee\n\nNumber : 0102222\n\nEnter another name.",
         IDC_CF_NAME, "Kim"},
        {"Han", "0102222",
         "The same number exists\n\nName : Lee\n\nNumber : 0102222\n\nEnter another number.",
         IDC_CF_NUMBER, "0101111"},
        {"KIDS", "0109", "The same user(group) name exists\n\nName : Kids\n\nEnter another name.",
         IDC_CF_NAME, "Kim"},
    };
    for (const Case& c : cases) {
        dlg.SetDlgItemText(IDC_CF_NAME, c.name);
        dlg.SetDlgItemText(IDC_CF_NUMBER, c.number);
        dlg.OnBnClickedModify();
        EXPECT_EQ(LastBox(), c.message);
        EXPECT_EQ(Text(c.field), c.restored);
        // The loop depends on this: a refusal that fell back to view mode would make the next
        // press start editing again instead of saving, and the next row would show no message.
        EXPECT_EQ(dlg.m_bEditMode, 1);
    }
}

// The failure is set before the first press, which only switches the mode and writes nothing. The
// second press runs the update and meets it.
TEST_F(EditBuddyTest, FailedSaveStaysInEditMode) {
    Open(std::to_string(kim).c_str(), "Kim", "0101111", "Kids", 1);
    FailOn("AddressBookTable", "update");
    dlg.OnBnClickedModify();
    dlg.SetDlgItemText(IDC_CF_MEMO, "new memo");
    dlg.OnBnClickedModify();
    EXPECT_EQ(LastBox(), "The contact could not be saved.");
    EXPECT_NE(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(Text(IDC_CF_MEMO), "new memo");
}

TEST_F(EditBuddyTest, NumberFilterIsQuietWhileTheFormFills) {
    // The editor's number edit has no number style: the filter removes typed letters, and
    // the form's own fill never runs it over half-filled controls.
    Open(std::to_string(kim).c_str(), "Kim", "0101111", "Kids", 1);
    EXPECT_EQ(Text(IDC_CF_BIRTHDAY), "");
    EXPECT_EQ(Text(IDC_CF_NUMBER), "0101111");
    dlg.OnBnClickedModify();
    dlg.SetDlgItemText(IDC_CF_NUMBER, "01a0b1");
    EXPECT_EQ(Text(IDC_CF_NUMBER), "0101");
}

// ---- add group

class AddGroupTest : public ContactDialogTest {
protected:
    void SetUp() override {
        ContactDialogTest::SetUp();
        ASSERT_TRUE(dlg.Create(IDD_ADDGROUP, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        ContactDialogTest::TearDown();
    }
    CAddGroupDlg dlg{nullptr};
};

// Blanks alone count as empty in both fields. Group names are compared without regard to case
// against groups and contacts alike, so "kids" meets Kids and "LEE" meets Lee, whose stored
// spelling is shown in the message.
TEST_F(AddGroupTest, ValidationTable) {
    struct Case {
        const char* name;
        const char* memo;
        std::string message;
    } cases[] = {
        {"  ", "memo", LoadResString(IDS_ENTER_GROUP_NAME).Str()},
        {"Work", "   ", LoadResString(IDS_ENTER_GROUP_DESCRIPTION).Str()},
        {"kids", "memo", LoadResString(IDS_GROUP_EXISTS).Str()},
        {"LEE", "memo", "The same group(user) name exists\n\nName : Lee\n\nInput another name."},
    };
    for (const Case& c : cases) {
        dlg.SetDlgItemText(IDC_AG_NAME, c.name);
        dlg.SetDlgItemText(IDC_AG_MEMO, c.memo);
        dlg.OnBnClickedOk();
        EXPECT_EQ(LastBox(), c.message) << c.name;
    }
    EXPECT_EQ(Query("select count(*) from GroupInfoTable")[0][0], "1");
}

// While the user reads a box, other threads (the reader storing a message, the name
// lookup) still get the lists.
TEST_F(AddGroupTest, BoxesShowWithTheListsFree) {
    std::vector<bool> free;
    // One name clashes with a group and the other with a contact, so each pass brings up a
    // different box.
    for (const char* name : {"kids", "LEE"}) {
        std::atomic<bool> got{false};
        // The thread lives outside the callback because it may still be waiting for the lock when
        // the callback returns. It is joined after the handler has ended, when the lock can be had
        // in either case.
        std::thread other;
        boxes.answer = [&](const plat::MessageBoxCall&) {
            other = std::thread([&] {
                StoreListLock lock;
                got = true;
            });
            // The callback runs while the box is up. If the dialog still held the list lock, the
            // other thread could not set got within the wait, and false would be recorded.
            free.push_back(kev::Eventually([&] { return got.load(); }, 300));
            return IDOK;
        };
        dlg.SetDlgItemText(IDC_AG_NAME, name);
        dlg.SetDlgItemText(IDC_AG_MEMO, "memo");
        dlg.OnBnClickedOk();
        // If no box came up, the thread was never started and must not be joined. The size of the
        // result then also shows the missing box.
        if (other.joinable()) other.join();
    }
    // The callback refers to variables of a finished loop pass, so it must not stay installed.
    boxes.answer = nullptr;
    EXPECT_EQ(free, (std::vector<bool>{true, true}));
}

// The name is trimmed at both ends, the description only at the front, so "  office  " is stored
// as "office  ". The new group gets GNo 2, after Kids.
TEST_F(AddGroupTest, StoresTrimmedNameAndDescription) {
    dlg.SetDlgItemText(IDC_AG_NAME, "  Work ");
    dlg.SetDlgItemText(IDC_AG_MEMO, "  office  ");
    dlg.OnBnClickedOk();
    EXPECT_EQ(Query("select GroupName, GroupMemo from GroupInfoTable where GNo=2")[0],
              (std::vector<std::string>{"Work", "office  "}));
    // A stored group ends the dialog with IDCANCEL, once the handler has returned.
    EXPECT_EQ(dlg.m_nModalResult, -1);
    plat::PumpPendingMessages();
    EXPECT_EQ(dlg.m_nModalResult, IDCANCEL);
}

// The messages are pumped before the last check, because a successful store ends the dialog only
// through a posted message. Without the pump the -1 would prove nothing.
TEST_F(AddGroupTest, StoreFailureKeepsTheDialog) {
    FailOn("GroupInfoTable", "insert");
    dlg.SetDlgItemText(IDC_AG_NAME, "Work");
    dlg.SetDlgItemText(IDC_AG_MEMO, "office");
    dlg.OnBnClickedOk();
    EXPECT_EQ(LastBox(), "The group could not be stored.");
    plat::PumpPendingMessages();
    EXPECT_EQ(dlg.m_nModalResult, -1); // still open
}

} // namespace

// ---- keys in an open list

#include "kev/open_list_keys.h"
#include "kev/run_modal.h"
#include "plat/ui/dialogs.h"

namespace {

// Escape or Enter in the group combo's open list, with a name and a number typed: the list
// closes (Enter chooses the group), and the form stays with its input; nothing is stored.
TEST_F(ContactDialogTest, KeysInTheGroupListStayInTheList) {
    struct Case {
        const char* name;
        int key;
        int group; // the group chosen after the key
    };
    // Index 0 is the choice a fresh form starts with, and Escape must leave it. Enter must move
    // the choice to index 1, which is Kids.
    for (Case c : {Case{"Escape", Qt::Key_Escape, 0}, Case{"Enter", Qt::Key_Return, 1}}) {
        SCOPED_TRACE(c.name);
        CAddBuddyDlg dlg(nullptr);
        bool running = false;
        CString name;
        int group = -1;
        // The values are copied out inside the callback, while the dialog still has its controls.
        // After RunModal returns there is no form left to read.
        INT_PTR r = kev::RunModal(dlg, [&] {
            dlg.SetDlgItemText(IDC_CF_NAME, "Han");
            dlg.SetDlgItemText(IDC_CF_NUMBER, "0109");
            kev::KeyInOpenList(dlg.m_comboGroup.m_hWnd, 1, c.key, [&] {
                running = dlg.GetSafeHwnd() && !plat::DialogEnded(dlg.m_hWnd);
                dlg.GetDlgItemText(IDC_CF_NAME, name);
                group = dlg.m_comboGroup.GetCurSel();
                // 77 is neither IDOK nor IDCANCEL. If the key had reached the dialog and closed
                // it, RunModal would return another value.
                dlg.EndDialog(77);
            });
        });
        EXPECT_EQ(r, 77) << "the key ended the dialog";
        EXPECT_TRUE(running);
        EXPECT_EQ(name, "Han");
        EXPECT_EQ(group, c.group);
        // Name and number were both valid, so an Enter that reached the Add button would have
        // stored a row.
        EXPECT_EQ(Query("select count(*) from AddressBookTable where Name='Han'")[0][0], "0");
    }
}

} // namespace
