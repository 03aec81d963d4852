// The connection-profile dialog over the store: browse, new, modify, remove and choose.
#include "dialup/DlgNetworkConSettings.h"
#include "dialup/tests/dialup_fixture.h"
#include "res/resource_dialup.h"

#include <QApplication>
#include <QKeyEvent>

#include <cctype>
#include <string>
#include <vector>

namespace {

using dialuptest::DialupUiTest;

// Drives the connection-profile dialog through window messages and checks both what it shows and
// what it leaves in the profile store. A test first puts rows into db_, then calls Open, and then
// works the controls with Click, Choose and Type, which send their messages synchronously, so
// results can be read on the next line. Message boxes are answered by boxes_, and the main window
// is stood in for by host_, which counts the requests to refresh its profile combo. In the dialog
// m_nMode is 0 while browsing, 1 for a new profile and 2 while modifying, and the same buttons act
// differently by mode.
class NetworkConSettings : public DialupUiTest {
protected:
    void SetUp() override {
        DialupUiTest::SetUp();
        // A fatal assertion in the base set-up leaves only that function, so steps added here
        // belong after this check.
        if (HasFatalFailure()) return;
        // No answers queued: a box answers with its default button (Yes for Yes/No).
    }
    void TearDown() override {
        // The dialog has host_.wnd as its parent, so it goes before the base fixture is torn down.
        // A test whose Open failed has no window to destroy.
        if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
        DialupUiTest::TearDown();
    }
    // Creates the dialog modeless, so the test keeps control and can send it messages. Rows that
    // the dialog should list from the start have to be in the store before this call.
    void Open() { ASSERT_TRUE(dlg_.Create(CDlgNetworkConSettings::IDD, &host_.wnd)); }
    // Sends the notification a button would send. It goes straight to the dialog and does not look
    // at whether the button is enabled, so tests check that separately with Enabled.
    void Click(int id) {
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(dlg_.GetDlgItem(id)->GetSafeHwnd()));
    }
    void Choose(const char* name) {
        int i = dlg_.m_cbProfile.FindStringExact(-1, name);
        ASSERT_NE(i, CB_ERR) << name;
        dlg_.m_cbProfile.SetCurSel(i);
        // SetCurSel does not notify the parent, so the selection change is sent by hand; without
        // it the dialog would not load the chosen profile.
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NCS_PROFILE, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(dlg_.m_cbProfile.GetSafeHwnd()));
    }
    // Replaces the whole text of the control without key events or focus; TypeKeys is the way to
    // test real typing.
    void Type(int id, const char* text) { dlg_.SetDlgItemText(id, text); }
    // Presses and releases the keys of text where the keyboard focus is, as a person types.
    static void TypeKeys(const std::string& text) {
        for (char ch : text) {
            // Qt names letter keys by their capital: 'f' gives Key_A + 5, which is Key_F. Digits
            // and the space have key codes equal to their character codes. The casts matter
            // because the ctype functions are undefined for negative char values.
            const int key = std::isalpha(static_cast<unsigned char>(ch))
                                ? Qt::Key_A + (std::toupper(static_cast<unsigned char>(ch)) - 'A')
                                : static_cast<int>(ch);
            const Qt::KeyboardModifiers mod =
                std::isupper(static_cast<unsigned char>(ch)) ? Qt::ShiftModifier : Qt::NoModifier;
            // Looked up again for each character, because a key may move the focus.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QKeyEvent press(QEvent::KeyPress, key, mod, QString(QChar(ch)));
            QApplication::sendEvent(focus, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mod, QString(QChar(ch)));
            QApplication::sendEvent(focus, &release);
            // Lets work posted by this key finish before the next one is sent.
            plat::PumpPendingMessages();
        }
    }
    bool Enabled(int id) { return dlg_.GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    std::vector<std::string> ComboItems() {
        std::vector<std::string> items;
        for (int i = 0; i < dlg_.m_cbProfile.GetCount(); ++i) {
            CString s;
            dlg_.m_cbProfile.GetLBText(i, s);
            items.push_back(s.GetString());
        }
        return items;
    }
    // The result code is dropped on purpose: with no current profile the string stays empty, and
    // the tests compare with "".
    CString Current() {
        CString s;
        (void)db_.GetSelectedProfile(s);
        return s;
    }
    void AddProfile(const char* name, const char* number) {
        ASSERT_EQ(db_.InsertNetworkConnProfile(name, number, "user", "pw"), 0);
    }
    // Reads the row number that a profile keeps through changes. The check is not fatal because a
    // fatal assertion cannot be used in a function that returns a value.
    int No(const char* name) {
        __NetworkConnProfile p;
        EXPECT_EQ(db_.GetNetworkConnProfile(name, &p), 0) << name;
        return p.No;
    }
    // Adds a profile through the dialog (New, the fields, Save).
    void NewProfile(const char* name, const char* number, const char* user = "",
                    const char* pass = "") {
        Click(IDC_NCS_NEW);
        Type(IDC_NCS_PROFILE_NAME, name);
        Type(IDC_NCS_NUMBER, number);
        Type(IDC_NCS_USERNAME, user);
        Type(IDC_NCS_PASSWORD, pass);
        Click(IDC_NCS_SAVE);
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> t;
        for (auto& c : boxes_.Calls())
            t.push_back(c.text);
        return t;
    }

    CDlgNetworkConSettings dlg_;
};

TEST_F(NetworkConSettings, BrowseShowsTheCurrentProfileAndGuardsTheBuiltInOne) {
    Open();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"KIRO Linvera"}));
    EXPECT_EQ(Text(&dlg_, IDC_NCS_PROFILE), "KIRO Linvera");
    EXPECT_EQ(Text(&dlg_, IDC_NCS_NUMBER), "#777");
    EXPECT_FALSE(Enabled(IDC_NCS_NUMBER));
    EXPECT_TRUE(Enabled(IDC_NCS_NEW));
    EXPECT_FALSE(Enabled(IDC_NCS_REMOVE));
    EXPECT_FALSE(Enabled(IDC_NCS_MODIFY));
    EXPECT_FALSE(Enabled(IDC_NCS_SAVE));
    EXPECT_FALSE(dlg_.m_editProfileName.IsWindowVisible());

    // A second profile is needed to tell the guard on the built-in name from a guard on the number
    // of profiles.
    NewProfile("Office", "#888", "me", "secret");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Current(), "Office"); // a new profile becomes current at once
    EXPECT_EQ(dlg_.m_nMode, 0);
    EXPECT_EQ(Text(&dlg_, IDC_NCS_NUMBER), "#888");
    EXPECT_EQ(Text(&dlg_, IDC_NCS_USERNAME), "me");
    EXPECT_TRUE(Enabled(IDC_NCS_REMOVE));
    Choose("KIRO Linvera");
    EXPECT_FALSE(Enabled(IDC_NCS_REMOVE));
    EXPECT_FALSE(Enabled(IDC_NCS_MODIFY));
    Choose("Office");
    EXPECT_TRUE(Enabled(IDC_NCS_MODIFY));
    // Choosing a profile loads its fields from the store, the password included.
    EXPECT_EQ(Text(&dlg_, IDC_NCS_PASSWORD), "secret");
}

TEST_F(NetworkConSettings, SingleOtherProfileStartsGuardedButIsFreeOnceChosen) {
    ASSERT_EQ(db_.DeleteNetworkConnProfile("KIRO Linvera"), 0);
    AddProfile("Home", "123");
    // Gives the dialog a current profile to show, so the disabled button below is due to the count
    // and not to an empty selection.
    ASSERT_EQ(db_.SetSelectedProfile("Home"), 0);
    Open();
    EXPECT_FALSE(Enabled(IDC_NCS_REMOVE)); // rule: more than one profile
    Choose("Home");
    EXPECT_TRUE(Enabled(IDC_NCS_REMOVE)); // rule: not the built-in name
}

TEST_F(NetworkConSettings, ComboIsSortedWhileTheListFollowsTheTable) {
    // Inserted against the alphabet, so that sorted order and table order differ and the two
    // checks cannot pass for the same reason.
    AddProfile("Zeta", "1");
    AddProfile("Alpha", "2");
    Open();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Alpha", "KIRO Linvera", "Zeta"}));
    EXPECT_LT(No("Zeta"), No("Alpha"));
}

TEST_F(NetworkConSettings, NewRefusesEmptyFieldsAndDuplicatesAndStaysOpen) {
    Open();
    struct Case {
        const char* name;
        const char* number;
        const char* message;
    };
    const Case cases[] = {
        {"", "123", "Please enter profile name."},
        {"Home", "", "Please enter number."},
        {"KIRO Linvera", "123", "The same profile name exists\nEnter another profile name."},
    };
    for (const Case& c : cases) {
        boxes_.Calls();
        // The count is taken per case, so exactly one more box must appear: a refused save reports
        // one problem, not several.
        const size_t before = boxes_.Count();
        NewProfile(c.name, c.number);
        ASSERT_EQ(boxes_.Count(), before + 1) << c.message;
        EXPECT_EQ(Boxes().back(), c.message);
        // Still in new mode after the refusal, so the user can correct the fields and save again.
        EXPECT_EQ(dlg_.m_nMode, 1);
        EXPECT_TRUE(Enabled(IDC_NCS_SAVE));
        Click(IDOK); // "Cancel": back to browse, nothing written
        EXPECT_EQ(dlg_.m_nMode, 0);
    }
    int count = 0;
    EXPECT_EQ(db_.SelectCount("select count(No) from NetworkConnProfileTable", &count), 0);
    // The one row is the built-in profile; neither the refusals nor the cancels wrote anything.
    EXPECT_EQ(count, 1);
}

TEST_F(NetworkConSettings, ModifyUpdatesInPlaceAndRefusesAnotherProfilesName) {
    AddProfile("Home", "111");
    AddProfile("Work", "222");
    ASSERT_EQ(db_.SetSelectedProfile("Home"), 0);
    // Kept to prove that saving updates the row: deleting and inserting again would give another
    // No.
    const int homeNo = No("Home");
    Open();
    // The same name: no duplicate test, the row keeps its No.
    Choose("Home");
    Click(IDC_NCS_MODIFY);
    EXPECT_EQ(dlg_.m_nMode, 2);
    EXPECT_EQ(Text(&dlg_, IDC_NCS_PROFILE_NAME), "Home");
    Type(IDC_NCS_NUMBER, "333");
    Click(IDC_NCS_SAVE);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(No("Home"), homeNo);
    __NetworkConnProfile p;
    (void)db_.GetNetworkConnProfile("Home", &p);
    EXPECT_EQ(p.Number, "333");

    // Another profile's name: refused, the old name back in the edit, nothing written.
    Choose("Home");
    Click(IDC_NCS_MODIFY);
    Type(IDC_NCS_PROFILE_NAME, "Work");
    Click(IDC_NCS_SAVE);
    // The first save showed no box, so this single one belongs to the refused name.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Text(&dlg_, IDC_NCS_PROFILE_NAME), "Home");
    EXPECT_EQ(dlg_.m_strProfileName, "Home");
    EXPECT_EQ(dlg_.m_nMode, 2);

    // Renaming the current profile keeps it current.
    Type(IDC_NCS_PROFILE_NAME, "Home 2");
    // The refusal left the dialog in modify mode, so this save goes on with the same profile
    // without another click on Modify.
    Click(IDC_NCS_SAVE);
    EXPECT_EQ(Current(), "Home 2");
    EXPECT_EQ(No("Home 2"), homeNo);
    // Renaming another one leaves the current one.
    Choose("Work");
    Click(IDC_NCS_MODIFY);
    Type(IDC_NCS_PROFILE_NAME, "Work 2");
    Click(IDC_NCS_SAVE);
    EXPECT_EQ(Current(), "Home 2");
}

TEST_F(NetworkConSettings, RemoveChoosesTheNextCurrentProfile) {
    AddProfile("Home", "111");
    AddProfile("Work", "222");
    ASSERT_EQ(db_.SetSelectedProfile("Work"), 0);
    Open();
    // Answered No: nothing changes.
    boxes_.Answer(IDNO);
    Choose("Home");
    Click(IDC_NCS_REMOVE);
    EXPECT_EQ(Boxes().back(), "Are you sure to remove?");
    // The built-in profile, Home and Work are all still there.
    EXPECT_EQ(ComboItems().size(), 3u);
    // Not the current one: the current stays.
    Choose("Home");
    Click(IDC_NCS_REMOVE);
    EXPECT_EQ(Current(), "Work");
    // The current one with several left: the lowest No becomes current.
    Choose("Work");
    Click(IDC_NCS_REMOVE);
    EXPECT_EQ(Current(), "KIRO Linvera");
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"KIRO Linvera"}));
    // The last one: no current profile, the number edit shows the default number.
    ASSERT_EQ(db_.InsertNetworkConnProfile("Solo", "999", "", ""), 0);
    ASSERT_EQ(db_.DeleteNetworkConnProfile("KIRO Linvera"), 0);
    // The two store calls above went past the dialog, so its combo has to be read again before
    // Solo can be chosen.
    dlg_.RefreshProfiles();
    Choose("Solo");
    Click(IDC_NCS_REMOVE);
    EXPECT_EQ(Current(), "");
    EXPECT_TRUE(ComboItems().empty());
    EXPECT_EQ(Text(&dlg_, IDC_NCS_NUMBER), "#777");
}

TEST_F(NetworkConSettings, OkChoosesInBrowseCancelsInEditAndAlwaysRefreshesTheMainCombo) {
    AddProfile("Home", "111");
    Open();
    Click(IDC_NCS_NEW);
    Type(IDC_NCS_PROFILE_NAME, "Dropped");
    Type(IDC_NCS_NUMBER, "1");
    Click(IDOK);
    EXPECT_EQ(dlg_.m_nMode, 0);
    EXPECT_EQ(Text(&dlg_, IDOK), "OK");
    // Cancelling an edit refreshes the main combo too, although nothing was written; the OK in
    // browse mode below brings the count to 2.
    EXPECT_EQ(host_.profileComboUpdates, 1);
    EXPECT_EQ(ComboItems().size(), 2u);

    Choose("Home");
    Click(IDOK);
    EXPECT_EQ(Current(), "Home");
    EXPECT_EQ(host_.profileComboUpdates, 2);
}

TEST_F(NetworkConSettings, TypedComboTextCountsForNothingAndEditsKeepTheirLimits) {
    Open();
    // Clears the selection first, so the text is all the combo holds. OK then has no chosen
    // profile and leaves the current one alone.
    dlg_.m_cbProfile.SetCurSel(-1);
    dlg_.m_cbProfile.SetWindowText("Typed");
    Click(IDOK);
    EXPECT_EQ(Current(), "KIRO Linvera");
    EXPECT_EQ(dlg_.m_editNumber.GetLimitText(), 32u);
    EXPECT_EQ(dlg_.m_editUserName.GetLimitText(), 50u);
    EXPECT_EQ(dlg_.m_editPassword.GetLimitText(), 50u);
    EXPECT_EQ(dlg_.m_editProfileName.GetLimitText(), 50u);
}

// New: the name field takes the focus and what is typed there, and lies inside its frame.
TEST_F(NetworkConSettings, ANewProfileIsNamedWithTheKeyboard) {
    Open();
    // The window has to be visible before it can take the keyboard focus, and the pump lets the
    // activation arrive.
    dlg_.ShowWindow(SW_SHOW);
    plat::PumpPendingMessages();
    Click(IDC_NCS_NEW);
    plat::PumpPendingMessages();
    // Fatal, because TypeKeys sends to whatever holds the focus and would otherwise type into
    // another control.
    ASSERT_EQ(::GetFocus(), dlg_.m_editProfileName.GetSafeHwnd());
    TypeKeys("Office 2");
    EXPECT_EQ(Text(&dlg_, IDC_NCS_PROFILE_NAME), "Office 2");
    dlg_.m_editNumber.SetFocus();
    TypeKeys("0107");
    Click(IDC_NCS_SAVE);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Current(), "Office 2");
    __NetworkConnProfile p;
    ASSERT_EQ(db_.GetNetworkConnProfile("Office 2", &p), 0);
    EXPECT_EQ(p.Number, "0107");

    CRect field, frame;
    dlg_.m_editProfileName.GetWindowRect(&field);
    dlg_.GetDlgItem(IDC_NCS_GROUP)->GetWindowRect(&frame);
    // The bottom of a rectangle lies one past its last row. With frame.bottom 100 the line is on
    // row 99; field.bottom may be 98 at most, so the field ends on row 97.
    EXPECT_LT(field.bottom, frame.bottom - 1) << "the frame's bottom line stays in sight";
    EXPECT_GE(field.Height(), 20);
}

TEST_F(NetworkConSettings, Screenshot) {
    AddProfile("Home", "0101234");
    Open();
    Choose("Home");
    QImage img = Shot(dlg_.GetSafeHwnd(), "network_con_settings");
    ASSERT_FALSE(img.isNull());
    CRect rc;
    dlg_.GetWindowRect(&rc);
    EXPECT_EQ(img.width(), rc.Width());
    EXPECT_EQ(img.height(), rc.Height());
    // The New button (bottom left) lies inside the picture, not clipped.
    CRect btn;
    dlg_.GetDlgItem(IDC_NCS_NEW)->GetWindowRect(&btn);
    // Both rectangles are in screen coordinates, so they can be compared directly.
    EXPECT_LE(btn.bottom, rc.bottom);
    Click(IDC_NCS_NEW);
    Type(IDC_NCS_PROFILE_NAME, "\xC1\xFD"); // a Hangul syllable in the code page
    img = Shot(dlg_.GetSafeHwnd(), "network_con_settings_new");
    EXPECT_FALSE(img.isNull());
}

} // namespace
