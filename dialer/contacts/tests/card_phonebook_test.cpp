// The contact windows against the simulated modem's card phone book over a pseudo-terminal:
// the address book's card rows, add, edit and delete on the card, and the synchronisation.
#include "contacts/AddBuddyDlg.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/PhoneBookSync.h"
#include "contacts/tests/contacts_fixture.h"
#include "engine/tests/engine_fixture.h"
#include "res/resource_contacts.h"
#include "ui/EZSnake.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

using namespace contactstest;
using sim::FaultRule;

namespace {

sim::ModemScenario CardOfFour() {
    sim::ModemScenario s;
    s.echo = true;
    s.phoneBook = {sim::PhoneBookEntry{"Kim", "0101"}, std::nullopt,
                   sim::PhoneBookEntry{"Lee", "0202"}, std::nullopt};
    return s;
}

class CardTest : public enginetest::EngineTest, public ContactsEnv {
protected:
    CardTest() : EngineTest(CardOfFour()) {}
    void SetUp() override {
        EngineTest::SetUp();
        ContactsEnv::SetUp();
        g_Config.m_bModemReady = 1;
        AddGroup("Kids", "children");
        AddContact("Ann", "0301", "Kids");
        AddContact("Bob", "0302");
    }
    void TearDown() override {
        if (book.GetSafeHwnd()) book.DestroyWindow();
        ContactsEnv::TearDown();
        EngineTest::TearDown();
    }
    void OpenBook() {
        Commands();
        ASSERT_TRUE(book.Create(IDD_ADDRBOOK, &host));
    }
    int RowOf(CListCtrl& list, int column, const char* text) {
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, column) == text) return i;
        return -1;
    }
    // The contact editor over card slot nIndex, in view mode.
    void OpenCardEditor(CEditBuddyDlg& dlg, int nIndex, const char* pszName,
                        const char* pszNumber) {
        dlg.m_strKey.Format("%d", nIndex);
        dlg.m_strName = pszName;
        dlg.m_strNumber = pszNumber;
        dlg.m_nStorage = 0;
        ASSERT_TRUE(dlg.Create(IDD_EDITBUDDY, &host));
    }
    std::optional<sim::PhoneBookEntry> Slot(int i) { return modem.State().phoneBook[i]; }
    static bool Has(const std::vector<std::string>& cmds, const std::string& c) {
        return std::find(cmds.begin(), cmds.end(), c) != cmds.end();
    }
    CAddrBookDlg book{nullptr};
};

TEST_F(CardTest, AddressBookReadsTheCardOnce) {
    OpenBook();
    auto cmds = Commands();
    EXPECT_TRUE(Has(cmds, "AT*QX*PBMS"));
    EXPECT_TRUE(Has(cmds, "AT*QX*PBR=3"));
    EXPECT_EQ(g_bReadUimPhoneBook, 0);
    EXPECT_EQ(g_Config.m_nUimPbSize, 4);
    auto rows = ListRows(book.m_list, 7);
    EXPECT_EQ(rows.size(), 5u); // one group, two PC contacts, two card entries
    EXPECT_EQ(rows[3], "UIM|Kim|0101||0|10|0");
    EXPECT_EQ(rows[4], "UIM|Lee|0202||2|10|0");
    EXPECT_TRUE(book.GetDlgItem(IDC_AB_SYNC)->GetStyle() & WS_VISIBLE);
    // The popup was off while the card was read.
    ASSERT_FALSE(host.popupStates.empty());
    EXPECT_FALSE(host.popupStates.front());
    book.LoadContacts();
    EXPECT_FALSE(Has(Commands(), "AT*QX*PBMS")); // kept from the first read
    EXPECT_EQ(book.m_list.GetItemCount(), 5);
}

TEST_F(CardTest, FailedCardReadIsToldAndRetried) {
    modem.AddFault(FaultRule::Error("AT*QX*PBMS"));
    // The PC's rows are listed behind the message.
    int nListedAtTheBox = -1;
    boxes.answer = [&](const plat::MessageBoxCall&) {
        nListedAtTheBox = book.m_list.GetItemCount();
        return IDOK;
    };
    OpenBook();
    boxes.answer = nullptr;
    EXPECT_EQ(LastBox(), "The card's phone book could not be read.");
    EXPECT_EQ(nListedAtTheBox, 3);
    EXPECT_EQ(g_bReadUimPhoneBook, 1);
    EXPECT_EQ(book.m_list.GetItemCount(), 3);
    book.LoadContacts();
    EXPECT_EQ(g_bReadUimPhoneBook, 0);
    EXPECT_EQ(book.m_list.GetItemCount(), 5);
}

// The modem stops answering after the lock, the size query and slot 0: the read is told as
// failed, the card is not taken as read, and an add to the card writes nothing (the lowest
// index missing from the partial list, 1, is Ann's slot). Once the modem answers, the next
// load reads the card whole and the add takes the free slot.
TEST_F(CardTest, ACardReadTheModemStoppedAnsweringIsNotTheCard) {
    modem.Configure([](sim::ModemScenario& s) {
        s.phoneBook = {sim::PhoneBookEntry{"Kim", "0101"}, sim::PhoneBookEntry{"Ann", "0102"},
                       sim::PhoneBookEntry{"Lee", "0202"}, std::nullopt};
    });
    modem.CutAfter(3, sim::FaultKind::NoReply);
    OpenBook();
    EXPECT_EQ(LastBox(), "The card's phone book could not be read.");
    EXPECT_EQ(g_bReadUimPhoneBook, 1);
    EXPECT_EQ(book.m_list.GetItemCount(), 3); // the PC's rows only
    EXPECT_TRUE(CardIndexes().empty());
    modem.ClearFaults();

    const auto card = modem.State().phoneBook;
    CAddBuddyDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create(IDD_ADDBUDDY, &host));
    dlg.OnBnClickedUim();
    Commands();
    dlg.SetDlgItemText(IDC_CF_NAME, "Han");
    dlg.SetDlgItemText(IDC_CF_NUMBER, "0303");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(LastBox(), "The card's phone book could not be read.");
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(modem.State().phoneBook, card);

    book.LoadContacts();
    EXPECT_EQ(g_bReadUimPhoneBook, 0);
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 1, 2}));
    dlg.OnBnClickedAdd();
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBW=3,Han,0303"));
    ASSERT_TRUE(Slot(3));
    EXPECT_EQ(Slot(3)->name, "Han");
    EXPECT_EQ(Slot(1)->name, "Ann");
    dlg.DestroyWindow();
}

TEST_F(CardTest, AddToTheCardTakesTheLowestFreeIndex) {
    ASSERT_EQ(ReadPhoneBook(0), 0); // no progress window: nothing read
    AddCardEntry(0, "Kim", "0101");
    AddCardEntry(2, "Lee", "0202");
    CAddBuddyDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create(IDD_ADDBUDDY, &host));
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CF_STORE_UIM)->GetStyle() & WS_VISIBLE);
    dlg.OnBnClickedUim();
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CF_MEMO)->IsWindowEnabled());
    Commands();
    dlg.SetDlgItemText(IDC_CF_NAME, "Han");
    dlg.SetDlgItemText(IDC_CF_NUMBER, "0303");
    dlg.OnBnClickedAdd();
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBW=1,Han,0303"));
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_CONTACT_STORED)));
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(Slot(1));
    EXPECT_EQ(Slot(1)->name, "Han");
    // A number that only the PC has is accepted for the card; a card duplicate is not.
    dlg.SetDlgItemText(IDC_CF_NAME, "Nam");
    dlg.SetDlgItemText(IDC_CF_NUMBER, "0202");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(LastBox(),
              "The same number exists\n\nName : Lee\n\nNumber : 0202\n\nEnter another number.");
    // The card refuses: "Add list fail", the list unchanged, the fields kept.
    modem.AddFault(FaultRule::Error("AT*QX*PBW"));
    dlg.SetDlgItemText(IDC_CF_NAME, "Oh");
    dlg.SetDlgItemText(IDC_CF_NUMBER, "0304");
    dlg.OnBnClickedAdd();
    EXPECT_EQ(LastBox(), "Add list fail");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 1, 2}));
    CString name;
    dlg.GetDlgItemText(IDC_CF_NAME, name);
    EXPECT_EQ(name, "Oh");
    dlg.DestroyWindow();
}

TEST_F(CardTest, EditACardEntryRewritesItsSlot) {
    AddCardEntry(0, "Kim", "0101");
    AddCardEntry(2, "Lee", "0202");
    CEditBuddyDlg dlg(nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenCardEditor(dlg, 2, "Lee", "0202"));
    dlg.OnBnClickedModify();
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CF_MEMO)->IsWindowEnabled()); // only name and number
    // The card test of numbers ignores case; names are tested against the card list only.
    dlg.SetDlgItemText(IDC_CF_NAME, "kim");
    dlg.OnBnClickedModify();
    EXPECT_EQ(LastBox(),
              "The same name exists\n\nName : Kim\n\nNumber : 0101\n\nEnter another name.");
    modem.AddFault(FaultRule::Error("AT*QX*PBW"));
    dlg.SetDlgItemText(IDC_CF_NAME, "Lee Jun");
    dlg.OnBnClickedModify();
    EXPECT_EQ(LastBox(), "The card entry could not be saved.");
    EXPECT_NE(dlg.m_nModalResult, IDOK);
    Commands();
    dlg.OnBnClickedModify();
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBW=2,Lee Jun,0202"));
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(g_UimPhoneBookList.GetTail().strName, "Lee Jun");
    EXPECT_EQ(Slot(2)->name, "Lee Jun");
    dlg.DestroyWindow();
}

TEST_F(CardTest, DeletingCardRowsKeepsTheCacheInStepWithTheCard) {
    OpenBook();
    Commands();
    SelectRows(book.m_list, {RowOf(book.m_list, 1, "Lee")});
    book.OnBnClickedDelete();
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBD=2"));
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0}));
    EXPECT_FALSE(Slot(2));
    // The card refuses: the run stops, the entry stays in the cache and the list.
    modem.AddFault(FaultRule::Error("AT*QX*PBD"));
    SelectRows(book.m_list, {RowOf(book.m_list, 1, "Kim")});
    book.OnBnClickedDelete();
    EXPECT_EQ(LastBox(), "Delete failed!");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0}));
    EXPECT_NE(RowOf(book.m_list, 1, "Kim"), -1);
}

TEST_F(CardTest, DeleteAllEmptiesTheCacheOnlyWhenTheCardEmptied) {
    OpenBook();
    modem.AddFault(FaultRule::Error("AT*QX*PBD"));
    book.OnBnClickedDeleteAll();
    EXPECT_EQ(LastBox(), "Delete failed!");
    // The card still holds its entries: they are read again and listed.
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBMS"));
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "0");
    EXPECT_EQ(book.m_list.GetItemCount(), 2);
    Commands();
    book.OnBnClickedDeleteAll();
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBD=ALL"));
    EXPECT_TRUE(CardIndexes().empty());
    EXPECT_EQ(book.m_list.GetItemCount(), 0);
}

// Stands for every other window of the program: a look is posted to it every few seconds of
// the test clock, and it records how long each look waited to be served and what a person
// saw at that moment.
class Witness : public CWnd {
public:
    static constexpr UINT kLook = WM_USER + 77;
    // Longest wait of a served window: one step of an AT wait, or the one-second pause
    // between two tries of the store lock.
    static constexpr std::uint64_t kServedWithinMs = 1500;

    explicit Witness(plat::TestClock& clock) : clock_(clock) {}
    ~Witness() override { Stop(); }

    BOOL Open() {
        return CreateEx(0, "#32770", "witness", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    }
    // Starts posting looks (the first one after everyMs) and clears the record.
    // Meanwhile the watched flow's own thread alone moves the clock, at full speed: its
    // sleeps yield no real time, and another thread's timed wait runs out only if that
    // thread stalls for seconds. So a look waits as long as the flow keeps the thread,
    // however busy the machine is.
    void Start(CWnd* pWatched, DWORD everyMs = 3000) {
        if (!slices_) {
            slices_ = clock_.RealSlices();
            clock_.SetRealSlices(std::chrono::microseconds(0), std::chrono::seconds(2));
        }
        watched = pWatched;
        looks = looksWithoutProgress = looksWithWatchedEnabled = 0;
        longestWaitMs = 0;
        std::lock_guard<std::mutex> g(lock_);
        every_ = everyMs;
        active_ = true;
        ++round_;
        ScheduleLocked();
    }
    // Stops posting and serves the looks already posted; none is posted after it.
    void Stop() {
        {
            std::lock_guard<std::mutex> g(lock_);
            active_ = false;
            if (pending_) clock_.Cancel(pending_);
            pending_ = 0;
        }
        // A look posted in the flow's last moment is served after the flow has ended: it
        // still counts for the wait, not for what the windows showed.
        stopping_ = true;
        plat::PumpPendingMessages();
        stopping_ = false;
        if (slices_) clock_.SetRealSlices(slices_->first, slices_->second);
        slices_.reset();
    }

    CWnd* watched = nullptr;
    std::function<void(CEZSnakeWnd&)> onFirstLook; // e.g. takes a picture
    int looks = 0, looksWithoutProgress = 0, looksWithWatchedEnabled = 0;
    std::uint64_t longestWaitMs = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kLook) return CWnd::WindowProc(message, wParam, lParam);
        if (static_cast<int>(wParam) != round_) return 0; // left from an earlier round
        longestWaitMs =
            std::max(longestWaitMs, clock_.NowMs() - static_cast<std::uint64_t>(lParam));
        if (stopping_) return 0;
        CEZSnakeWnd* progress = CurrentProgressWnd();
        if (!progress || !progress->IsWindowVisible()) ++looksWithoutProgress;
        if (watched && watched->IsWindowEnabled()) ++looksWithWatchedEnabled;
        if (++looks == 1 && progress && onFirstLook) onFirstLook(*progress);
        return 0;
    }

private:
    // Runs on whichever thread moves the clock.
    void ScheduleLocked() {
        const HWND hWnd = m_hWnd;
        pending_ = clock_.Schedule(every_, [this, hWnd, round = round_] {
            std::lock_guard<std::mutex> g(lock_);
            if (!active_ || round != round_) return;
            ::PostMessageA(hWnd, kLook, static_cast<WPARAM>(round),
                           static_cast<LPARAM>(clock_.NowMs()));
            ScheduleLocked();
        });
    }

    plat::TestClock& clock_;
    std::mutex lock_;
    bool active_ = false;
    DWORD every_ = 3000;
    int round_ = 0;
    bool stopping_ = false; // Stop() is serving the looks already posted
    int pending_ = 0;
    std::optional<std::pair<std::chrono::microseconds, std::chrono::microseconds>> slices_;
};

TEST_F(CardTest, AddToASilentCardShowsTheProgressWindowAndKeepsServingWindows) {
    AddCardEntry(0, "Kim", "0101");
    CAddBuddyDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create(IDD_ADDBUDDY, &host));
    dlg.OnBnClickedUim();
    Witness witness(*clock);
    ASSERT_TRUE(witness.Open());
    witness.onFirstLook = [](CEZSnakeWnd& progress) {
        ContactsEnv::Screenshot(progress.m_hWnd, "addbuddy_card_progress");
    };
    dlg.SetDlgItemText(IDC_CF_NAME, "Han");
    dlg.SetDlgItemText(IDC_CF_NUMBER, "0303");
    Commands();
    host.popupStates.clear();
    // The card takes the lock and then never answers the write.
    modem.AddFault(FaultRule::NoReply("AT*QX*PBW"));
    witness.Start(&dlg, 2000);
    dlg.OnBnClickedAdd();
    witness.Stop();

    EXPECT_TRUE(Has(Commands(), "AT*QX*PBW=1,Han,0303"));
    EXPECT_GE(witness.looks, 2) << "windows were served while the card was silent";
    EXPECT_LE(witness.longestWaitMs, Witness::kServedWithinMs);
    EXPECT_EQ(witness.looksWithoutProgress, 0);
    EXPECT_EQ(witness.looksWithWatchedEnabled, 0) << "the dialog takes no input meanwhile";
    EXPECT_EQ(LastBox(), "Add list fail");
    EXPECT_EQ(CurrentProgressWnd(), nullptr);
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_EQ(host.popupStates, (std::vector<bool>{false, true}));
    EXPECT_FALSE(modem.StoreLocked());
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0}));
    CString name;
    dlg.GetDlgItemText(IDC_CF_NAME, name);
    EXPECT_EQ(name, "Han");
    witness.DestroyWindow();
    dlg.DestroyWindow();
}

// The dialog with the progress window over it, as one picture under the build tree.
void GrabWithProgress(CWnd& dlg, CEZSnakeWnd& progress, const std::string& name) {
    const std::string dlgPath = ContactsEnv::Screenshot(dlg.m_hWnd, name + "_dialog");
    const std::string topPath = ContactsEnv::Screenshot(progress.m_hWnd, name + "_top");
    QImage picture(QString::fromStdString(dlgPath));
    QImage top(QString::fromStdString(topPath));
    fs::remove(dlgPath);
    fs::remove(topPath);
    CRect rcDlg, rcTop;
    dlg.GetWindowRect(&rcDlg);
    progress.GetWindowRect(&rcTop);
    QPainter painter(&picture);
    painter.drawImage(rcTop.left - rcDlg.left, rcTop.top - rcDlg.top, top);
    painter.end();
    const auto path = BinDir().parent_path() / "screenshots" / (name + ".png");
    EXPECT_TRUE(picture.save(QString::fromStdString(path.string())));
}

TEST_F(CardTest, EditOnASilentCardShowsTheProgressWindowAndKeepsServingWindows) {
    AddCardEntry(0, "Kim", "0101");
    AddCardEntry(2, "Lee", "0202");
    CEditBuddyDlg dlg(nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenCardEditor(dlg, 2, "Lee", "0202"));
    dlg.ShowWindow(SW_SHOW);
    dlg.OnBnClickedModify();
    dlg.SetDlgItemText(IDC_CF_NAME, "Lee Jun");
    Witness witness(*clock);
    ASSERT_TRUE(witness.Open());
    CString progressText;
    witness.onFirstLook = [&](CEZSnakeWnd& progress) {
        progress.m_wndText.GetWindowText(progressText);
        GrabWithProgress(dlg, progress, "editbuddy_card_progress");
    };
    Commands();
    host.popupStates.clear();
    // The modem leaves the lock's first try and then the write unanswered.
    modem.AddFault(FaultRule::NoReply("AT*KVT*NOTI"));
    modem.AddFault(FaultRule::NoReply("AT*QX*PBW"));
    witness.Start(&dlg);
    dlg.OnBnClickedModify();
    witness.Stop();

    EXPECT_TRUE(Has(Commands(), "AT*QX*PBW=2,Lee Jun,0202"));
    EXPECT_GE(witness.looks, 30) << "windows were served while the card was silent";
    EXPECT_LE(witness.longestWaitMs, Witness::kServedWithinMs);
    EXPECT_EQ(witness.looksWithoutProgress, 0);
    EXPECT_EQ(witness.looksWithWatchedEnabled, 0) << "the editor takes no input meanwhile";
    EXPECT_EQ(progressText, "Edit item  Lee Jun");
    EXPECT_EQ(LastBox(), "The card entry could not be saved.");
    EXPECT_NE(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(CurrentProgressWnd(), nullptr);
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_EQ(host.popupStates, (std::vector<bool>{false, true}));
    EXPECT_FALSE(modem.StoreLocked());
    CString name;
    dlg.GetDlgItemText(IDC_CF_NAME, name);
    EXPECT_EQ(name, "Lee Jun");
    EXPECT_EQ(g_UimPhoneBookList.GetTail().strName, "Lee");
    EXPECT_EQ(Slot(2)->name, "Lee");
    witness.DestroyWindow();
    dlg.DestroyWindow();
}

// ---- synchronisation

class SyncTest : public CardTest {
protected:
    void Open() {
        ASSERT_EQ(OpenCardList(), 1);
        ASSERT_TRUE(sync.Create(IDD_PHONEBOOKSYNC, &host));
        Commands();
    }
    int OpenCardList() {
        CEZSnakeWnd progress(&host, "read", FALSE);
        return ReadPhoneBook(0);
    }
    void TearDown() override {
        if (sync.GetSafeHwnd()) sync.DestroyWindow();
        CardTest::TearDown();
    }
    std::vector<std::string> Names(CListCtrl& list) {
        std::vector<std::string> v;
        for (int i = 0; i < list.GetItemCount(); ++i)
            v.push_back(list.GetItemText(i, 0).Str());
        return v;
    }
    PhoneBookSync sync{nullptr};
};

TEST_F(SyncTest, ListsBothSides) {
    Open();
    EXPECT_EQ(ListRows(sync.m_listPc, 4)[0].substr(0, 10), "Ann|0301|1");
    EXPECT_EQ(ListRows(sync.m_listUim, 4),
              (std::vector<std::string>{"Kim|0101|0|UIM", "Lee|0202|2|UIM"}));
    EXPECT_EQ(sync.IsDlgButtonChecked(IDC_PS_COPY), static_cast<UINT>(BST_CHECKED));
}

TEST_F(SyncTest, CopyToTheCardUntilItIsFull) {
    Open();
    AddContact("Cid", "0303");
    sync.m_listPc.DeleteAllItems();
    sync.LoadLists(1, FALSE);
    SelectRows(sync.m_listPc, {0, 1, 2});
    sync.OnBnClickedToRight();
    auto cmds = Commands();
    // The walk never picks 0: {0,2} gives 1; {0,1,2} then gives 4, which a card of four
    // slots does not have, so the batch ends there.
    EXPECT_TRUE(Has(cmds, "AT*QX*PBW=1,Ann,0301"));
    EXPECT_FALSE(Has(cmds, "AT*QX*PBW=4,Bob,0302"));
    EXPECT_EQ(LastBox(), "No additional memory available!");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Names(sync.m_listUim), (std::vector<std::string>{"Kim", "Ann", "Lee"}));
    EXPECT_EQ(sync.m_bChanged, 1);
    // Copies keep the PC contacts.
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "3");
    EXPECT_TRUE(sync.IsWindowEnabled());
}

TEST_F(SyncTest, RefusedWriteIsToldAsSuchAndEndsTheBatch) {
    Open();
    modem.AddFault(FaultRule::Custom("AT*QX*PBW", "\r\nWRITE ERROR\r\n\r\nOK\r\n"));
    sync.OnBnClickedMove();
    SelectRows(sync.m_listPc, {0, 1});
    sync.OnBnClickedToRight();
    EXPECT_EQ(LastBox(), "The card did not store \"Ann\".");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
    // A move keeps the contact when the card did not take it.
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "2");
}

// After a card read the modem stopped answering, a copy to the card picks no index and
// writes nothing.
TEST_F(SyncTest, NoCopyToTheCardFromAnIncompleteRead) {
    Open();
    modem.CutAfter(3, sim::FaultKind::NoReply);
    ASSERT_EQ(OpenCardList(), 0);
    modem.ClearFaults();
    const auto card = modem.State().phoneBook;
    Commands();
    SelectRows(sync.m_listPc, {0});
    sync.OnBnClickedToRight();
    EXPECT_EQ(LastBox(), "The card's phone book could not be read.");
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(modem.State().phoneBook, card);
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "2");
}

// The store refuses to read the contacts (as a locked or damaged file does); writes go on.
static int RefuseContactReads(void*, int action, const char* table, const char*, const char*,
                              const char*) {
    return action == SQLITE_READ && table && std::strcmp(table, "AddressBookTable") == 0
               ? SQLITE_DENY
               : SQLITE_OK;
}

// Without the stored contacts the duplicate test cannot tell a card entry the PC has: a copy
// or a move to the PC stores nothing and says why.
TEST_F(SyncTest, AFailedReadOfTheStoreCopiesNothingToThePc) {
    AddContact("Lee", "0202");
    sqlite3_set_authorizer(db.m_pDB, RefuseContactReads, nullptr);
    Open();
    for (bool move : {false, true}) {
        if (move) sync.OnBnClickedMove();
        SelectRows(sync.m_listUim, {RowOf(sync.m_listUim, 0, "Lee")});
        sync.OnBnClickedToLeft();
        EXPECT_EQ(LastBox(), "The address book could not be read. Nothing was copied or moved.");
        EXPECT_TRUE(sync.IsWindowEnabled());
    }
    sqlite3_set_authorizer(db.m_pDB, nullptr, nullptr);
    EXPECT_EQ(Query("select count(*) from AddressBookTable where Name='Lee'")[0][0], "1");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(sync.m_bChanged, 0);
}

TEST_F(SyncTest, DuplicateAndCommaEndTheBatch) {
    AddContact("Kim", "0999");
    AddContact("Ko,Ra", "0998");
    Open();
    SelectRows(sync.m_listPc, {RowOf(sync.m_listPc, 0, "Kim")});
    sync.OnBnClickedToRight();
    EXPECT_EQ(LastBox(), "The same user name exists\n\nName : Kim\n\nNumber : 0101\n\n");
    SelectRows(sync.m_listPc, {RowOf(sync.m_listPc, 0, "Ko,Ra")});
    sync.OnBnClickedToRight();
    EXPECT_EQ(LastBox(), " ',' invalied character");
    EXPECT_FALSE(Has(Commands(), "AT*QX*PBW=1,Ko,Ra,0998"));
}

TEST_F(SyncTest, StoredTextThatWouldBreakTheCommandIsNotSent) {
    Sql("insert into AddressBookTable (Name, PhoneNum) values ('Evil', '0101;AT*KVT*DELALLMT')");
    Sql("insert into AddressBookTable (Name, PhoneNum) values ('Bad' || char(13) || 'AT', '0102')");
    Open();
    SelectRows(sync.m_listPc, {RowOf(sync.m_listPc, 0, "Evil")});
    sync.OnBnClickedToRight();
    EXPECT_EQ(LastBox(), "The card did not store \"Evil\".");
    int bad = -1;
    for (int i = 0; i < sync.m_listPc.GetItemCount(); ++i)
        if (sync.m_listPc.GetItemText(i, 0).Find("Bad") == 0) bad = i;
    SelectRows(sync.m_listPc, {bad});
    sync.OnBnClickedToRight();
    for (const std::string& c : Commands())
        EXPECT_EQ(c.find("AT*QX*PBW"), std::string::npos) << c;
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
}

TEST_F(SyncTest, MoveToThePcErasesTheCardEntryAfterTheInsert) {
    Open();
    sync.OnBnClickedMove();
    SelectRows(sync.m_listUim, {1}); // Lee
    sync.OnBnClickedToLeft();
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBD=2"));
    EXPECT_EQ(Query("select Name, PhoneNum, PhoneType, Sex, CharImage from AddressBookTable "
                    "where Name='Lee'")[0],
              (std::vector<std::string>{"Lee", "0202", "0", "1", "6"}));
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0}));
    // An erase the card refuses: the copy stays on the PC, the card entry stays listed.
    modem.AddFault(FaultRule::Error("AT*QX*PBD"));
    SelectRows(sync.m_listUim, {0}); // Kim
    sync.OnBnClickedToLeft();
    EXPECT_EQ(LastBox(), "The card entry could not be erased.");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0}));
    EXPECT_EQ(Names(sync.m_listUim), (std::vector<std::string>{"Kim"}));
    EXPECT_EQ(Query("select count(*) from AddressBookTable where Name='Kim'")[0][0], "1");
}

// A double click copies the clicked side's selection across; the copy and move buttons are
// one choice of two; Enter ends nothing.
TEST_F(SyncTest, DoubleClicksCopyAcrossAndCopyOrMoveIsOneChoice) {
    Open();
    sync.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PS_MOVE, BN_CLICKED), 0);
    sync.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PS_COPY, BN_CLICKED), 0);
    EXPECT_EQ(sync.IsDlgButtonChecked(IDC_PS_COPY), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(sync.IsDlgButtonChecked(IDC_PS_MOVE), static_cast<UINT>(BST_UNCHECKED));
    auto dblclk = [&](CListCtrl& list, int id) {
        NMHDR hdr{list.m_hWnd, static_cast<UINT_PTR>(id), static_cast<UINT>(NM_DBLCLK)};
        sync.SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&hdr));
    };
    SelectRows(sync.m_listUim, {1}); // Lee
    dblclk(sync.m_listUim, IDC_PS_LIST_UIM);
    EXPECT_EQ(Query("select count(*) from AddressBookTable where Name='Lee'")[0][0], "1");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2})) << "a copy keeps the card entry";
    SelectRows(sync.m_listPc, {0}); // Ann
    dblclk(sync.m_listPc, IDC_PS_LIST_PC);
    EXPECT_TRUE(Has(Commands(), "AT*QX*PBW=1,Ann,0301"));
    sync.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(::IsWindow(sync.m_hWnd));
    EXPECT_EQ(sync.m_nModalResult, -1);
}

TEST_F(SyncTest, DeleteReportsWhatHappened) {
    Open();
    SelectRows(sync.m_listPc, {0});
    sync.m_nLastList = 0;
    sync.OnBnClickedDelete(); // the card list has nothing selected
    EXPECT_EQ(LastBox(), "No items were selected!");
    SelectRows(sync.m_listUim, {0});
    EXPECT_EQ(sync.m_nLastList, 0);
    modem.AddFault(FaultRule::Error("AT*QX*PBD"));
    sync.OnBnClickedDelete();
    EXPECT_EQ(LastBox(), "Delete failed!");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(sync.m_listUim.GetItemCount(), 2);
    sync.OnBnClickedDelete();
    EXPECT_EQ(LastBox(), "item deleted!");
    EXPECT_EQ(CardIndexes(), (std::vector<int>{2}));
    EXPECT_EQ(Names(sync.m_listUim), (std::vector<std::string>{"Lee"}));
    SelectRows(sync.m_listPc, {1});
    EXPECT_EQ(sync.m_nLastList, 1); // the list that changed last
    sync.OnBnClickedDelete();
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "1");
}

// The drag handlers are in no message map; called as a list view and the mouse would call
// them, a drop copies (or with Move set, moves) rows between the views and stores nothing.
TEST_F(SyncTest, DropBetweenTheViewsTouchesNoStore) {
    Open();
    sync.ShowWindow(SW_SHOW);
    plat::PumpPendingMessages();
    AddContact("Cid", "0303");
    sync.m_listPc.DeleteAllItems();
    sync.LoadLists(1, FALSE);
    const auto pcRows = ListRows(sync.m_listPc, 3);
    const std::string pcName1 = sync.m_listPc.GetItemText(1, 0).Str();
    const auto cardCount = g_UimPhoneBookList.GetCount();
    // Drags rows of one view and releases over the middle of the other.
    auto drag = [&](CListCtrl& from, UINT id, CListCtrl& to) {
        CRect rcRow;
        from.GetItemRect(from.GetNextItem(-1, LVNI_SELECTED), &rcRow, LVIR_BOUNDS);
        NMLISTVIEW nm{};
        nm.hdr.hwndFrom = from.m_hWnd;
        nm.hdr.idFrom = id;
        nm.hdr.code = LVN_BEGINDRAG;
        nm.iItem = from.GetNextItem(-1, LVNI_SELECTED);
        nm.ptAction = rcRow.CenterPoint();
        LRESULT r = 1;
        sync.OnBeginDrag(&nm.hdr, &r);
        EXPECT_TRUE(sync.IsDragging());
        EXPECT_TRUE(ImageList_GetDragImage(nullptr, nullptr));
        CRect rcTo;
        to.GetWindowRect(&rcTo);
        CPoint pt = rcTo.CenterPoint();
        sync.ScreenToClient(&pt);
        sync.OnMouseMove(MK_LBUTTON, pt);
        sync.OnLButtonUp(0, pt);
        EXPECT_FALSE(sync.IsDragging());
        EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
    };
    // Copy: only the first selected row goes, to the top, selected.
    SelectRows(sync.m_listPc, {1, 2});
    drag(sync.m_listPc, IDC_PS_LIST_PC, sync.m_listUim);
    EXPECT_EQ(ListRows(sync.m_listUim, 3),
              (std::vector<std::string>{pcRows[1], "Kim|0101|0", "Lee|0202|2"}));
    EXPECT_EQ(sync.m_listUim.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(sync.m_listUim.GetSelectedCount(), 1u);
    EXPECT_EQ(ListRows(sync.m_listPc, 3), pcRows);
    // Move: every selected row leaves its view.
    sync.OnBnClickedMove();
    SelectRows(sync.m_listUim, {1, 2});
    drag(sync.m_listUim, IDC_PS_LIST_UIM, sync.m_listPc);
    EXPECT_EQ(Names(sync.m_listUim), (std::vector<std::string>{pcName1}));
    EXPECT_EQ(Names(sync.m_listPc)[0], "Lee");
    EXPECT_EQ(Names(sync.m_listPc)[1], "Kim");
    // Neither store saw any of it.
    EXPECT_EQ(g_UimPhoneBookList.GetCount(), cardCount);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(sync.m_bChanged, 0);
}

TEST_F(SyncTest, ResultAndSorting) {
    Open();
    sync.OnBnClickedClose();
    EXPECT_EQ(sync.m_nModalResult, 0); // nothing done: the address book does not reload
    sync.DestroyWindow();
    ASSERT_TRUE(sync.Create(IDD_PHONEBOOKSYNC, &host));
    for (int i : {10, 9, 2})
        AddCardEntry(i, ("n" + std::to_string(i)).c_str(), "01");
    sync.m_listUim.DeleteAllItems();
    sync.LoadLists(0, TRUE);
    NMHEADER hdr{};
    hdr.hdr.hwndFrom = sync.m_listUim.GetHeaderCtrl()->m_hWnd;
    hdr.hdr.code = HDN_ITEMCLICKA;
    hdr.iItem = 2;
    sync.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    auto keys = [&] {
        std::vector<std::string> v;
        for (int i = 0; i < sync.m_listUim.GetItemCount(); ++i)
            v.push_back(sync.m_listUim.GetItemText(i, 2).Str());
        return v;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"0", "2", "2", "9", "10"})); // numeric
    sync.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    EXPECT_EQ(keys(), (std::vector<std::string>{"10", "9", "2", "2", "0"}));
}

// Every delete of card entries on a modem that leaves the lock's first try and then the
// delete unanswered: windows are served throughout, the failure is told and the card list
// keeps its entries.
TEST_F(SyncTest, DeletesOnASilentCardKeepServingWindows) {
    Witness witness(*clock);
    ASSERT_TRUE(witness.Open());
    struct Case {
        const char* name;
        std::function<CWnd*()> open; // the window the delete runs in
        std::function<void()> act;
        const char* command;
        const char* box;
    };
    auto bookRow = [&](const char* who) { SelectRows(book.m_list, {RowOf(book.m_list, 1, who)}); };
    const Case cases[] = {
        {"address book row",
         [&] {
             OpenBook();
             return &book;
         },
         [&] {
             bookRow("Lee");
             book.OnBnClickedDelete();
         },
         "AT*QX*PBD=2", "Delete failed!"},
        {"address book, everything",
         [&] {
             OpenBook();
             return &book;
         },
         [&] { book.OnBnClickedDeleteAll(); }, "AT*QX*PBD=ALL", "Delete failed!"},
        {"synchronisation delete",
         [&] {
             Open();
             return &sync;
         },
         [&] {
             SelectRows(sync.m_listUim, {0});
             sync.OnBnClickedDelete();
         },
         "AT*QX*PBD=0", "Delete failed!"},
        {"synchronisation move to the PC",
         [&] {
             Open();
             return &sync;
         },
         [&] {
             sync.OnBnClickedMove();
             SelectRows(sync.m_listUim, {1});
             sync.OnBnClickedToLeft();
         },
         "AT*QX*PBD=2", "The card entry could not be erased."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_bReadUimPhoneBook = 1;
        CWnd* pWnd = c.open();
        ASSERT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
        Commands();
        host.popupStates.clear();
        modem.AddFault(FaultRule::NoReply("AT*KVT*NOTI"));
        modem.AddFault(FaultRule::NoReply("AT*QX*PBD"));
        witness.Start(pWnd);
        c.act();
        witness.Stop();

        EXPECT_TRUE(Has(Commands(), c.command));
        EXPECT_GE(witness.looks, 30) << "windows were served while the card was silent";
        EXPECT_LE(witness.longestWaitMs, Witness::kServedWithinMs);
        EXPECT_EQ(witness.looksWithoutProgress, 0);
        EXPECT_EQ(witness.looksWithWatchedEnabled, 0);
        EXPECT_EQ(LastBox(), c.box);
        EXPECT_EQ(CurrentProgressWnd(), nullptr);
        EXPECT_TRUE(pWnd->IsWindowEnabled());
        EXPECT_EQ(host.popupStates.front(), false);
        EXPECT_EQ(host.popupStates.back(), true);
        EXPECT_FALSE(modem.StoreLocked());
        EXPECT_EQ(CardIndexes(), (std::vector<int>{0, 2}));
        pWnd->DestroyWindow();
    }
    witness.DestroyWindow();
}

} // namespace
