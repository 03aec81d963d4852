// The card-code dialogs against the simulated card: codes typed, OK pressed, what the
// dialog says and what the card holds afterwards.
#include "res/resource_shell.h"
#include "shell/PinDialogs.h"
#include "shell/tests/shell_dialogs_fixture.h"

#include <string>
#include <vector>

using namespace shelltest;

namespace {

// Runs the PIN, PUK, PIN-change and PIN-switch dialogs modally against a simulated card, then
// checks the boxes shown, the dialog's result and what the card holds. CardWithPin prepares the
// card before a dialog is made, Enter types and presses OK inside the RunModal callback, and Shown
// hands back the boxes raised since its previous call. The recorder and its read position last for
// the whole test, so a box that one step leaves unread turns up in the next step's comparison.
class PinDialogs : public ShellDialogTest {
protected:
    // Sets the PIN, the switch, the verified flag and both counters together, so a table case can
    // call it again without inheriting the card left by the case before.
    void CardWithPin(int pinTries, int pukTries = 10) {
        modem.Configure([&](sim::ModemScenario& s) {
            s.pinEnabled = true;
            s.pin = "2580";
            s.pinVerified = false;
            s.pinRetries = pinTries;
            s.pukRetries = pukTries;
        });
    }
    // Types the codes into the dialog's edits and presses OK, as a person does.
    static void Enter(CDialog& dlg, const std::vector<std::pair<int, const char*>>& codes) {
        for (auto& [id, code] : codes)
            dlg.SetDlgItemText(id, code);
        // SendMessage returns only once the OK handler has run, so checks written right after
        // Enter see its outcome.
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    }
    // The boxes shown since the last call.
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        const auto calls = boxes.Calls();
        // seenBoxes is a position in the recorder's growing list: with two boxes already read and
        // three recorded, the loop starts at index 2 and returns just the newest.
        for (std::size_t i = seenBoxes; i < calls.size(); ++i)
            out.push_back(calls[i].text);
        seenBoxes = calls.size();
        return out;
    }
    // The handle is tested first, so a dialog whose window is already gone counts as closed
    // without being asked for its visibility.
    static bool Open(CDialog& dlg) { return dlg.GetSafeHwnd() && dlg.IsWindowVisible(); }
    // Lets an expected list be written inside a macro argument: the call's parentheses shield the
    // commas, which bare braces would not.
    static std::vector<std::string> V(std::initializer_list<const char*> l) {
        return {l.begin(), l.end()};
    }

    plat::MessageBoxRecorder boxes;
    std::size_t seenBoxes = 0;
};

// Wrong PINs count the card's tries down in the dialog until the last one blocks the card;
// the PUK with a new PIN unblocks it.
TEST_F(PinDialogs, WrongPinsBlockTheCardAndThePukUnblocksIt) {
    CardWithPin(3);
    CPinCodeDlg pin(&host.wnd);
    std::vector<std::string> tries;
    Commands();
    const INT_PTR r = RunModal(pin, [&] {
        tries.push_back(Text(&pin, IDC_CODE_TRIES));
        EXPECT_EQ(pin.SendDlgItemMessage(IDC_CODE_EDIT, EM_GETLIMITTEXT), 4);
        Enter(pin, {{IDC_CODE_EDIT, "258"}});
        EXPECT_EQ(Shown(), V({"Mininum pin code digit is 4"}));
        // A three-digit code is stopped in the dialog and never reaches the card, so the count is
        // still 3 when 1111 is tried.
        EXPECT_TRUE(CommandsStarting("AT*QX*PINCODE").empty());
        for (const char* wrong : {"1111", "1112"}) {
            Enter(pin, {{IDC_CODE_EDIT, wrong}});
            EXPECT_EQ(Shown(), V({"Invalid PIN code"}));
            ASSERT_TRUE(Open(pin));
            EXPECT_EQ(Text(&pin, IDC_CODE_EDIT), "");
            tries.push_back(Text(&pin, IDC_CODE_TRIES));
        }
        // The third wrong PIN takes the count from 1 to 0. The dialog then ends itself with
        // CODE_BLOCKED, so nothing more can be read from it here.
        Enter(pin, {{IDC_CODE_EDIT, "1113"}});
    });
    EXPECT_EQ(r, CODE_BLOCKED);
    EXPECT_EQ(tries, V({"3", "2", "1"}));
    EXPECT_TRUE(Shown().empty()); // the blocked card is the caller's to tell
    EXPECT_EQ(modem.State().pinRetries, 0);

    // Carries on with the card blocked above; configuring it again would remove the state that the
    // PUK has to undo.
    PukDialog puk(&host.wnd);
    tries.clear();
    const INT_PTR rPuk = RunModal(puk, [&] {
        tries.push_back(Text(&puk, IDC_CODE_TRIES));
        EXPECT_EQ(puk.SendDlgItemMessage(IDC_CODE_EDIT, EM_GETLIMITTEXT), 8);
        EXPECT_EQ(puk.SendDlgItemMessage(IDC_CODE_NEW, EM_GETLIMITTEXT), 4);
        // Both length checks come before the card is asked. The two short entries cost nothing, so
        // the PUK count falls only once, from 10 to 9, for the wrong 87654321.
        Enter(puk, {{IDC_CODE_EDIT, "1234567"}, {IDC_CODE_NEW, "4321"}});
        EXPECT_EQ(Shown(), V({"Mininum puk code digit is 8"}));
        Enter(puk, {{IDC_CODE_EDIT, "12345678"}, {IDC_CODE_NEW, "432"}});
        EXPECT_EQ(Shown(), V({"Mininum pin code digit is 4"}));
        Enter(puk, {{IDC_CODE_EDIT, "87654321"}, {IDC_CODE_NEW, "4321"}});
        EXPECT_EQ(Shown(), V({"Invalid unblock code"}));
        ASSERT_TRUE(Open(puk));
        EXPECT_EQ(Text(&puk, IDC_CODE_EDIT), "");
        tries.push_back(Text(&puk, IDC_CODE_TRIES));
        Enter(puk, {{IDC_CODE_EDIT, "12345678"}, {IDC_CODE_NEW, "4321"}});
    });
    EXPECT_EQ(rPuk, CODE_ACCEPTED);
    EXPECT_EQ(tries, V({"10", "9"}));
    // A correct PUK does four things at once: it sets the new PIN, restores the PIN tries from 0
    // to 3 and the PUK tries from 9 to 10, and leaves the PIN verified.
    const sim::ModemScenario card = modem.State();
    EXPECT_EQ(card.pin, "4321");
    EXPECT_EQ(card.pinRetries, 3);
    EXPECT_EQ(card.pukRetries, 10);
    EXPECT_TRUE(card.pinVerified);
}

TEST_F(PinDialogs, PinChange) {
    // The first two cases are stopped in the dialog, which stays open with the count untouched.
    // The other three close it whatever the outcome: a wrong old PIN costs one try (3 to 2, or 1
    // to 0 with the blocked text), and a successful change lifts 2 back to 3.
    struct Case {
        const char* name;
        int triesBefore;
        const char *oldPin, *newPin, *confirm;
        std::vector<std::string> shown;
        bool staysOpen;
        const char* pinAfter;
        int triesAfter;
    } const cases[] = {
        {"confirmation differs in one digit",
         3,
         "2580",
         "1234",
         "1235",
         {"Your new pincode and confirmation code are not identical"},
         true,
         "2580",
         3},
        {"new PIN too short",
         3,
         "2580",
         "123",
         "123",
         {"Mininum pin code digit is 4"},
         true,
         "2580",
         3},
        {"wrong old PIN", 3, "1111", "1234", "1234", {"Pincode change failed"}, false, "2580", 2},
        {"wrong old PIN on the last try",
         1,
         "1111",
         "1234",
         "1234",
         {"Card is blocked !!\n\nPlease restart program"},
         false,
         "2580",
         0},
        {"changed", 2, "2580", "1234", "1234", {"Pincode changed"}, false, "1234", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardWithPin(c.triesBefore);
        CPinChangeDlg dlg(nullptr);
        std::string tries;
        bool open = false;
        RunModal(dlg, [&] {
            tries = Text(&dlg, IDC_CODE_TRIES2);
            // The control ids mean something else here than in the PUK dialog: IDC_CODE_TRIES
            // takes the new PIN and IDC_CODE_NEW its confirmation, while the count is shown in
            // IDC_CODE_TRIES2.
            Enter(
                dlg,
                {{IDC_CODE_EDIT, c.oldPin}, {IDC_CODE_TRIES, c.newPin}, {IDC_CODE_NEW, c.confirm}});
            open = Open(dlg);
            // A dialog that stays open has to be cancelled or its modal loop would go on. The
            // state is noted first, because cancelling closes the window.
            if (open) dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(tries, std::to_string(c.triesBefore));
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(open, c.staysOpen);
        EXPECT_EQ(modem.State().pin, c.pinAfter);
        EXPECT_EQ(modem.State().pinRetries, c.triesAfter);
    }
}

// The PIN check switched on and off from the settings page's dialog.
TEST_F(PinDialogs, PinCheckSwitch) {
    struct Case {
        const char* name;
        bool on;
        int tries;
        const char* pin;
        int result;
        const char* shown;
        bool onAfter;
        int triesAfter;
    } const cases[] = {
        {"switched on", false, 3, "2580", CODE_ACCEPTED, "PIN is enabled", true, 3},
        {"switched off", true, 2, "2580", CODE_ACCEPTED, "PIN is disabled", false, 3},
        {"wrong PIN", false, 3, "1111", CODE_CANCELLED, "PIN enable is failed", false, 2},
        {"wrong PIN on the last try", true, 1, "1111", CODE_CANCELLED,
         "Card is blocked !!\n\nPlease restart program", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardWithPin(c.tries);
        // Must follow CardWithPin, which always turns the check on.
        modem.Configure([&](sim::ModemScenario& s) { s.pinEnabled = c.on; });
        CEnablePinDlg dlg(nullptr);
        // Mode 0 switches the check off and 1 switches it on, so the mode is the opposite of the
        // card's present state.
        dlg.m_nMode = c.on ? 0 : 1;
        // No cancel is needed: each case ends the dialog, a wrong PIN with CODE_CANCELLED.
        const INT_PTR r = RunModal(dlg, [&] { Enter(dlg, {{IDC_CODE_EDIT, c.pin}}); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(Shown(), V({c.shown}));
        EXPECT_EQ(modem.State().pinEnabled, c.onAfter);
        EXPECT_EQ(modem.State().pinRetries, c.triesAfter);
    }
}

} // namespace
