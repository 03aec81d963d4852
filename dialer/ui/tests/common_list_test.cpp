// Common list views in a window: the two layouts and their locked columns, rows of
// contacts and messages, header-click sorting, the posted notifications of clicks and
// right clicks with their recipient texts, the one-shot sorter, and a screenshot.
#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "kev/list_view_rows.h"
#include "ui/CommonList.h"
#include "ui/tests/ui_fixture.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Mouse(QWidget* w, QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // p is local to w. The event lives on the stack and is handled before sendEvent returns, so
    // effects can be checked straight after the call.
    QMouseEvent e(t, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, mods);
    QCoreApplication::sendEvent(w, &e);
}
void Click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The press lists its own button as held and the release lists none, which is how Qt reports a
    // real click.
    Mouse(w, QEvent::MouseButtonPress, p, b, b, mods);
    Mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, mods);
}
void DoubleClick(QWidget* w, QPoint p) {
    // Qt delivers a double click as press, release, double click, release, so the row also
    // receives an ordinary click first, with its effects on the hit row and the button.
    Click(w, p);
    Mouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}
void Drag(QWidget* w, QPoint from, QPoint to) {
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // During a move no button changes, hence NoButton, but the left one is still held; without it
    // the header would see a hover and not a drag.
    Mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Lets whole vectors of posted messages be compared in one check, covering their count, order
    // and parameters.
    bool operator==(const Posted&) const = default;
};

// The owner of a list: records the commands and notifications the list posts to it.
class Owner : public CWnd {
public:
    std::vector<Posted> posted;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A command from a control carries the control's handle in lParam, so lParam 0 keeps just
        // those that the list posts itself. The message still goes on to the base class.
        if (message == WM_COMMONLIST_NOTIFY || (message == WM_COMMAND && lParam == 0))
            posted.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CommonListTest : public uitest::UiTest {
protected:
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        // Headings and row pictures come from the language module, so the tests need it loaded. It
        // is held for the whole suite and freed before the base class tears down.
        lang_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(lang_, nullptr);
    }
    static void TearDownTestSuite() {
        FreeLibrary(lang_);
        UiTest::TearDownTestSuite();
    }
    void SetUp() override {
        UiTest::SetUp();
        AfxSetResourceHandle(lang_);
        // Starts as TRUE so that a test can see the list clear it when a row is clicked.
        g_Config.m_bFromTree = TRUE;
        g_Config.m_strRecipient = "";
        ASSERT_TRUE(owner_.CreateEx(0, "#32770", "Box", WS_POPUP | WS_VISIBLE, 0, 0, 700, 420,
                                    nullptr, nullptr));
        // The button has the number 1037, which is also the command a double click in a contact
        // list posts. The list enables or disables it according to how many rows are selected.
        ASSERT_TRUE(button_.CreateEx(0, "Button", "Open", WS_CHILD | WS_VISIBLE,
                                     CRect(600, 380, 690, 410), &owner_, 1037));
    }
    void TearDown() override {
        // The list goes before its parent window does.
        list_.reset();
        owner_.DestroyWindow();
        // The recipient test points this at a database on its own stack, so the pointer must be
        // cleared before another test runs.
        g_pMainStoreDB = nullptr;
        UiTest::TearDown();
    }
    CCommonList& Make(int nListKind, int nBoxKind = 0, DWORD dwSort = 0) {
        // Replacing the pointer destroys the earlier list first, so a test may call Make again and
        // the child number 1000 is free for the new window.
        list_ = std::make_unique<CCommonList>();
        // Both kinds must be set before Create, which chooses the columns, widths and locks from
        // them.
        list_->m_nListKind = nListKind;
        list_->m_nBoxKind = nBoxKind;
        EXPECT_TRUE(list_->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT |
                                      LVS_SHOWSELALWAYS | dwSort,
                                  CRect(0, 0, 690, 370), &owner_, 1000));
        list_->SetExtendedStyle(LVS_EX_FULLROWSELECT);
        QCoreApplication::processEvents();
        return *list_;
    }
    // The Qt view as a person sees it: rows added at the end join it once pending events
    // are delivered.
    QTreeView* Tree() {
        // Delivers only queued meta calls, for whichever object they wait; other posted events
        // stay in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return kev::ListViewTree(list_->m_hWnd);
    }
    QWidget* HeaderArea() { return Tree()->header()->viewport(); }
    QPoint HeaderAt(int x) { return QPoint(x, Tree()->header()->height() / 2); }
    QPoint RowAt(int row) { return kev::ShownRowRect(Tree(), row).center(); }
    std::vector<int> Widths() {
        std::vector<int> w;
        // Counts through the header, so hidden columns appear in the result with width 0.
        for (int i = 0; i < list_->m_Header.GetItemCount(); ++i)
            w.push_back(list_->GetColumnWidth(i));
        return w;
    }
    std::vector<std::string> Column(int col) {
        std::vector<std::string> out;
        for (int i = 0; i < list_->GetItemCount(); ++i)
            out.emplace_back(list_->GetItemText(i, col));
        return out;
    }
    int ImageOf(int row) {
        LVITEMA it{};
        it.mask = LVIF_IMAGE;
        it.iItem = row;
        list_->GetItem(&it);
        return it.iImage;
    }
    // The posted messages that arrive once the owner's queue is served.
    std::vector<Posted> Pump() {
        plat::PumpPendingMessages();
        // Takes the record and leaves it empty, so each call returns only what arrived since the
        // previous one.
        return std::exchange(owner_.posted, {});
    }
    void AddContacts(const std::vector<std::vector<const char*>>& rows) {
        int key = 1;
        for (auto& r : rows) {
            // Keys are "1", "2" and so on in the order given, which lets a test name a row by its
            // key after sorting.
            std::string k = std::to_string(key++);
            list_->AddContactItem(k.c_str(), r[0], r[1], r[2], "", "3", "0");
        }
    }
    void Select(const std::vector<int>& rows) {
        // Row -1 addresses all rows, so the old selection is cleared before the wanted rows are
        // selected.
        list_->SetItemState(-1, 0, LVIS_SELECTED);
        for (int r : rows)
            list_->SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }

    static inline HMODULE lang_ = nullptr;
    Owner owner_;
    CWnd button_; // the owner's control 1037
    std::unique_ptr<CCommonList> list_;
};

TEST_F(CommonListTest, LayoutsColumnsLocksAndImages) {
    struct Layout {
        int kind, boxKind;
        std::vector<std::string> headings;
        std::vector<int> widths;
        std::vector<UINT> locked;
    };
    // The two message layouts differ only in column 5, the result: 0 wide for box 0 and 50 for box
    // 1. It is not in the locked set even when hidden, unlike the other hidden columns. The last
    // entry leaves its headings empty, so these are not compared again.
    const Layout layouts[] = {
        {1,
         0,
         {"C", "Name", "Mobile", "Group", "", "", ""},
         {20, 130, 120, 110, 0, 0, 0},
         {0, 4, 5, 6}},
        {0,
         0,
         {"C", "Date & Time", "Name", "Number", "Message", "Result", "Priority", "DBNO", "SR",
          "MEMTYPE", "MSGID", "TID", "DeliveryAck"},
         {20, 120, 100, 100, 125, 0, 60, 0, 0, 0, 0, 0, 0},
         {0, 6, 7, 8, 9, 10, 11, 12}},
        {0, 1, {}, {20, 120, 100, 100, 125, 50, 60, 0, 0, 0, 0, 0, 0}, {0, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(testing::Message() << "kind " << l.kind << " box " << l.boxKind);
        CCommonList& list = Make(l.kind, l.boxKind);
        // The header is child 0, made during creation and subclassed by the list's own object.
        EXPECT_EQ(list.GetHeaderCtrl(), &list.m_Header);
        EXPECT_EQ(list.m_Header.m_hWnd, ::GetDlgItem(list.m_hWnd, 0));
        EXPECT_EQ(Widths(), l.widths);
        std::vector<UINT> locked(list.m_Header.m_LockedColumns.GetData(),
                                 list.m_Header.m_LockedColumns.GetData() +
                                     list.m_Header.m_LockedColumns.GetSize());
        EXPECT_EQ(locked, l.locked);
        for (std::size_t i = 0; i < l.headings.size(); ++i) {
            // The header copies the heading into this buffer, limited by cchTextMax. Zero filling
            // makes the empty headings read as "".
            char text[32] = {};
            HDITEMA hi{};
            hi.mask = HDI_TEXT;
            hi.pszText = text;
            hi.cchTextMax = sizeof text;
            ASSERT_TRUE(list.m_Header.GetItem(static_cast<int>(i), &hi));
            EXPECT_EQ(std::string(text), l.headings[i]) << i;
        }
        EXPECT_EQ(list.m_ImageList.GetImageCount(), 23);
        // -1 stands for no row hit and no column sorted yet, and a new list starts out ascending.
        EXPECT_EQ(list.m_nHitItem, -1);
        EXPECT_EQ(list.m_nSortColumn, -1);
        EXPECT_TRUE(list.m_bSortAscending);
    }
}

TEST_F(CommonListTest, LockedDividersRefuseTheMouseAndFreeOnesDrag) {
    Make(1);
    AddContacts({{"PC", "Kim", "010"}});
    QWidget* area = HeaderArea();

    // Column 0's divider at 20: locked from 15 to the end of the band (20 + 16).
    for (int x : {16, 20, 24}) {
        // A divider that followed the mouse would make the column 60 wide. The width staying at 20
        // shows that the press was swallowed before the header could start a drag.
        Drag(area, HeaderAt(x), HeaderAt(x + 40));
        EXPECT_EQ(list_->GetColumnWidth(0), 20) << x;
    }
    EXPECT_EQ(list_->m_nSortColumn, -1) << "no click either";
    // Left of 15 the header reacts as usual: a click on column 0 sorts by it.
    Click(area, HeaderAt(12));
    EXPECT_EQ(list_->m_nSortColumn, 0);

    // A free divider (column 1 ends at 150) still drags.
    Drag(area, HeaderAt(150), HeaderAt(190));
    EXPECT_EQ(list_->GetColumnWidth(1), 170);
    // The hidden locked columns at the end of column 3 cannot be dragged open.
    int end = 20 + 170 + 120 + 110;
    Drag(area, HeaderAt(end), HeaderAt(end + 60));
    EXPECT_EQ(Widths(), (std::vector<int>{20, 170, 120, 110, 0, 0, 0}));
    // Nor opened by a double click on their divider.
    list_->m_Header.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(end, 5));
    EXPECT_EQ(list_->GetColumnWidth(6), 0);
    // A double click on a free divider sizes the column to its contents.
    list_->m_Header.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(190, 5));
    // The fitted width depends on the font, so the check is only that it changed.
    EXPECT_NE(list_->GetColumnWidth(1), 170);

    // No sizing cursor over a locked divider; the free one shows it.
    Mouse(area, QEvent::MouseMove, HeaderAt(80), Qt::NoButton, Qt::NoButton);
    // Without this attribute the header has no cursor of its own, so the sizing cursor is not
    // showing.
    EXPECT_FALSE(area->testAttribute(Qt::WA_SetCursor));
    Mouse(area, QEvent::MouseMove, HeaderAt(20), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(area->testAttribute(Qt::WA_SetCursor));
    // The double click above changed column 1, so its divider has to be worked out anew.
    int divider1 = 20 + list_->GetColumnWidth(1);
    Mouse(area, QEvent::MouseMove, HeaderAt(divider1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(area->cursor().shape(), Qt::SplitHCursor);
}

TEST_F(CommonListTest, AHiddenFreeColumnOfTheMessageLayoutDragsOpen) {
    Make(0, 2);
    // Column 5 (sending result) is hidden but not locked: its divider at 465 opens it.
    Drag(HeaderArea(), HeaderAt(465), HeaderAt(505));
    EXPECT_EQ(list_->GetColumnWidth(5), 40);
    EXPECT_EQ(list_->GetColumnWidth(4), 125);
}

TEST_F(CommonListTest, MessageRowsStateIconPriorityAndHiddenFields) {
    Make(0, 1);
    struct Case {
        int mem, type, ack, msgId, read, status, priority;
        int image;
        const char* letter;
        const char* result;
        const char* priorityText;
    };
    // The result text appears only for type 1: status 1 gives "Sent" and 0 gives "Failed".
    // Priorities 0 and 4 lie outside the named range and leave their cell empty.
    const Case cases[] = {
        {0, 2, 0, 5, 1, 0, 1, 10, "U", "", "Normal"},
        {1, 1, 0, 7, 0, 1, 2, 15, "P", "Sent", "Urgent"},
        {1, 1, 1, 8, 0, 0, 3, 16, "P", "Failed", "Emergency"},
        {1, 2, 0, 3, 1, 0, 4, 18, "R", "", ""},
        {1, 2, 0, 3, 0, 0, 0, 20, "U", "", ""},
        {1, 2, 0, 0, 1, 0, 1, 17, "R", "", "Normal"},
        {1, 2, 0, -1, 0, 0, 1, 19, "U", "", "Normal"},
    };
    int sno = 100;
    for (const Case& c : cases) {
        __SMS sms{};
        sms.SNo = sno++;
        sms.Type = c.type;
        sms.MemType = c.mem;
        sms.DeliveryAck = c.ack;
        sms.MsgID = c.msgId;
        sms.bReaded = c.read;
        sms.Status = c.status;
        sms.Priority = c.priority;
        sms.TID = 4098;
        std::strcpy(sms.DatenTime, "2026-12-17 05:00:00");
        std::strcpy(sms.Name, "Kim");
        std::strcpy(sms.PhoneNum, "0105551234");
        std::strcpy(sms.Content, "hello");
        list_->AddSmsItem(sms);
    }
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(ImageOf(i), c.image);
        EXPECT_EQ(std::string(list_->GetItemText(i, 0)), c.letter);
        EXPECT_EQ(std::string(list_->GetItemText(i, 5)), c.result);
        EXPECT_EQ(std::string(list_->GetItemText(i, 6)), c.priorityText);
        // Columns 7 to 12 carry the record's number, type, memory type, message id, TID and
        // acknowledgement as text. Though hidden, they hold the record's values, so their order is
        // checked as strictly as that of the visible ones.
        std::vector<std::string> hidden;
        for (int col = 7; col <= 12; ++col)
            hidden.emplace_back(list_->GetItemText(i, col));
        EXPECT_EQ(hidden, (std::vector<std::string>{std::to_string(100 + i), std::to_string(c.type),
                                                    std::to_string(c.mem), std::to_string(c.msgId),
                                                    "4098", std::to_string(c.ack)}));
    }
    EXPECT_EQ(Column(1)[0], "2026-12-17 05:00:00");
    EXPECT_EQ(Column(4)[3], "hello");

    // A record whose text fields are full to the last byte shows them without overrun.
    __SMS full{};
    // The fill leaves no terminating zero, so the list must stop at the field's size; reading it
    // as a C string would run into the next field.
    std::memset(full.Name, 'N', sizeof full.Name);
    std::memset(full.Content, 'c', sizeof full.Content);
    list_->AddSmsItem(full);
    // The record comes after the seven cases, so it is row 7.
    EXPECT_EQ(std::string(list_->GetItemText(7, 2)), std::string(sizeof full.Name, 'N'));
    EXPECT_EQ(std::string(list_->GetItemText(7, 4)).size(), sizeof full.Content);
}

TEST_F(CommonListTest, ContactAndOlderMessageRowImages) {
    Make(1);
    struct Case {
        const char* image;
        int want;
    };
    for (Case c : {Case{"0", 21}, Case{"x", 21}, Case{"", 21}, Case{"5", 5}}) {
        ASSERT_TRUE(list_->AddContactItem("key7", "PC", "Kim", "010", "Friends", c.image, "t6"));
        int row = list_->GetItemCount() - 1;
        // The cell keeps the image text as given, even where the fallback picture is shown: "x"
        // shows picture 21 and column 5 still reads "x".
        EXPECT_EQ(ImageOf(row), c.want) << c.image;
        EXPECT_EQ(Column(4)[row], "key7");
        EXPECT_EQ(Column(5)[row], c.image);
        EXPECT_EQ(Column(6)[row], "t6");
    }
    // The older message rows: in a contact list the first text decides when the state is 0.
    list_->AddMessageItem("k", "PC", "a", "b", "c", "0");
    list_->AddMessageItem("k", "Group", "a", "b", "c", "x");
    list_->AddMessageItem("k", "other", "a", "b", "c", "S");
    EXPECT_EQ(ImageOf(4), 9);
    EXPECT_EQ(ImageOf(5), 8);
    EXPECT_EQ(ImageOf(6), 0);

    Make(0);
    // In a message list the state text itself decides: "S" gives 10, "R" gives 8, and a number
    // such as "7" is used as the picture index.
    list_->AddMessageItem("k", "", "a", "b", "c", "S");
    list_->AddMessageItem("k", "", "a", "b", "c", "R");
    list_->AddMessageItem("k", "", "a", "b", "c", "7");
    EXPECT_EQ(ImageOf(0), 10);
    EXPECT_EQ(ImageOf(1), 8);
    EXPECT_EQ(ImageOf(2), 7);
    EXPECT_EQ(Column(4)[2], "k");
    EXPECT_EQ(Column(5)[2], "7");
}

TEST_F(CommonListTest, RowsAddedTogetherLandAsRowsAddedOneByOne) {
    // Type texts that a sorted list orders case-insensitively, equal ones among them.
    const std::vector<CCommonList::ContactRow> rows = {
        {"1", "PC", "Kim", "0101", "Kids", "6", "1"}, {"2", "Group", "Kids", "2", "memo", "", "1"},
        {"3", "UIM", "Lee", "0202", "", "10", "0"},   {"4", "pc", "Ann", "0301", "", "0", "1"},
        {"5", "group", "Work", "0", "", "", "1"},     {"6", "PC", "\xB1\xE8", "0302", "", "3", "1"},
        {"7", "", "NoType", "0303", "", "5", "1"},
    };
    // Rows listed before: none, one that some new rows come before, one that none do in
    // ascending order.
    const std::vector<std::vector<CCommonList::ContactRow>> listed = {
        {}, {{"9", "PC", "Old", "0999", "", "4", "1"}}, {{"8", "", "Blank", "0998", "", "4", "1"}}};
    // Every cell and picture of the list and the texts its view shows.
    auto picture = [this] {
        std::vector<std::string> out;
        QTreeView* tree = Tree();
        for (int i = 0; i < list_->GetItemCount(); ++i) {
            // Each line holds the picture index and, for each cell, both the stored text and the
            // text the view draws, so a batch that filled the store but not the view would be
            // caught.
            std::string row = std::to_string(ImageOf(i));
            for (int c = 0; c < 7; ++c)
                row += "|" + std::string(list_->GetItemText(i, c)) + "/" +
                       kev::ShownText(tree, i, c).toStdString();
            out.push_back(row);
        }
        return out;
    };
    // The same rows as cells.
    auto cellsOf = [](const std::vector<CCommonList::ContactRow>& batch) {
        // Seven cells for each row in column order, the key in column 4 and the image text in
        // column 5. The pointers belong to the batch's strings and stay good only while the batch
        // lives.
        std::vector<const char*> cells;
        for (const auto& r : batch)
            cells.insert(cells.end(),
                         {r.strText0.GetString(), r.strText1.GetString(), r.strText2.GetString(),
                          r.strText3.GetString(), r.strKey.GetString(), r.strImage.GetString(),
                          r.strText6.GetString()});
        return cells;
    };
    for (DWORD dwSort : {DWORD{0}, DWORD{LVS_SORTASCENDING}, DWORD{LVS_SORTDESCENDING}}) {
        // The rows as given, and already in the list's order.
        const std::vector<CCommonList::ContactRow> inOrder = [&] {
            std::vector<CCommonList::ContactRow> sorted = rows;
            // The stable sort keeps equal types in the order given. "PC" and "pc" are equal here,
            // so their rows show whether the list leaves ties alone.
            if (dwSort)
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [dwSort](const auto& a, const auto& b) {
                                     const int c = strcasecmp(a.strText0, b.strText0);
                                     return dwSort == LVS_SORTDESCENDING ? c > 0 : c < 0;
                                 });
            return sorted;
        }();
        // Rows as given have to be placed among one another, while rows already in order can be
        // appended. Both must end the same as single adds.
        for (const auto* added : {&rows, &inOrder}) {
            for (const auto& before : listed) {
                SCOPED_TRACE(testing::Message()
                             << "style " << dwSort << (added == &rows ? " as given" : " in order")
                             << " listed "
                             << (before.empty() ? "none" : before[0].strText1.GetString()));
                Make(1, 0, dwSort);
                // The expected picture comes from the one-row call under the same style, so the
                // batch calls are held to its behaviour and not to a list written out by hand.
                for (const auto* batch : {&before, added})
                    for (const auto& r : *batch)
                        list_->AddContactItem(r.strKey, r.strText0, r.strText1, r.strText2,
                                              r.strText3, r.strImage, r.strText6);
                const std::vector<std::string> oneByOne = picture();
                Make(1, 0, dwSort);
                // When nothing was listed before, this passes an empty batch, which must leave the
                // list usable for the next one.
                list_->AddContactItems(before);
                list_->AddContactItems(*added);
                EXPECT_EQ(picture(), oneByOne);
                Make(1, 0, dwSort);
                list_->AddContactCells(cellsOf(before));
                list_->AddContactCells(cellsOf(*added));
                EXPECT_EQ(picture(), oneByOne) << "as cells";
            }
        }
    }
}

TEST_F(CommonListTest, MessagesAddedTogetherLandAsMessagesAddedOneByOne) {
    CList<__SMS, const __SMS&> messages;
    const int kinds[][6] = {
        // MemType, Type, DeliveryAck, MsgID, bReaded, Status
        {0, 2, 0, 5, 1, 0}, {1, 1, 0, 7, 0, 1}, {1, 1, 1, 8, 0, 0},
        {1, 2, 0, 3, 1, 0}, {1, 2, 0, 0, 0, 0}, {1, 4, 1, -1, 1, 1},
    };
    int sno = 1;
    for (const auto& k : kinds) {
        __SMS sms{};
        // sno is raised here, before the priority and name are taken from it. The first record
        // gets number 1, priority 2 and an empty name; the six priorities are 2, 3, 4, 0, 1, 2,
        // among them two that have no text.
        sms.SNo = sno++;
        sms.MemType = k[0];
        sms.Type = k[1];
        sms.DeliveryAck = k[2];
        sms.MsgID = k[3];
        sms.bReaded = k[4];
        sms.Status = k[5];
        sms.Priority = sno % 5;
        sms.TID = -4098;
        std::snprintf(sms.DatenTime, sizeof sms.DatenTime, "2026-12-%02d 05:00:00", sno);
        std::strcpy(sms.Name, sno % 2 ? "\xB1\xE8" : "");
        std::strcpy(sms.PhoneNum, "0105551234");
        std::strcpy(sms.Content, "hello");
        messages.AddTail(sms);
    }
    // Text fields full to the last byte.
    __SMS full{};
    std::memset(full.DatenTime, '2', sizeof full.DatenTime);
    std::memset(full.Name, 'N', sizeof full.Name);
    std::memset(full.PhoneNum, '9', sizeof full.PhoneNum);
    std::memset(full.Content, 'c', sizeof full.Content);
    // This is the seventh message. The loop after it repeats the first seven in turn, FindIndex
    // counting from the head, until there are 607.
    messages.AddTail(full);
    // More rows than go in one batch.
    for (int k = 0; k < 600; ++k)
        messages.AddTail(messages.GetAt(messages.FindIndex(k % 7)));

    auto picture = [this] {
        std::vector<std::string> out;
        QTreeView* tree = Tree();
        for (int i = 0; i < list_->GetItemCount(); ++i) {
            std::string row = std::to_string(ImageOf(i));
            // Alignment is compared as well as text, since the view draws it and a batch could
            // miss it.
            for (int c = 0; c < 13; ++c)
                row += "|" + std::string(list_->GetItemText(i, c)) + "/" +
                       kev::ShownText(tree, i, c).toStdString() + "/" +
                       std::to_string(kev::ShownAlignment(tree, i, c));
            out.push_back(row);
        }
        return out;
    };
    for (DWORD dwSort : {DWORD{0}, DWORD{LVS_SORTASCENDING}}) {
        Make(0, 1, dwSort);
        for (int round = 0; round < 2; ++round)
            for (POSITION pos = messages.GetHeadPosition(); pos;)
                list_->AddSmsItem(messages.GetNext(pos));
        const std::vector<std::string> oneByOne = picture();
        // Two rounds of 607 messages. A fatal check, so that two empty lists cannot pass as equal
        // further on.
        ASSERT_EQ(oneByOne.size(), 1214u);
        Make(0, 1, dwSort);
        // The batch is added twice because the second one meets a filled list; in the sorted style
        // its rows have to be merged with those already there.
        list_->AddSmsItems(messages);
        list_->AddSmsItems(messages);
        EXPECT_EQ(picture(), oneByOne) << "style " << dwSort;
    }
}

TEST_F(CommonListTest, HeaderClickSortsAscendingThenDescendingAndCarriesWholeRows) {
    Make(0);
    const char* names[] = {"bob", "Ann", "carl", "ann"};
    const char* numbers[] = {"3", "1", "2", "4"};
    for (int i = 0; i < 4; ++i) {
        __SMS sms{};
        sms.MemType = 1;
        sms.Type = 2;
        // Only "bob" has id 0 and so picture 19; the others have 20. Together with the item data
        // 10 to 13, this shows whether a whole row moved or just its texts.
        sms.MsgID = i; // images 19 (id 0) and 20
        std::strcpy(sms.Name, names[i]);
        std::strcpy(sms.PhoneNum, numbers[i]);
        list_->AddSmsItem(sms);
        list_->SetItemData(i, static_cast<DWORD_PTR>(10 + i));
    }
    Select({0}); // "bob"
    QWidget* area = HeaderArea();
    // x = 190 is the middle of column 2, which spans 140 to 240.
    auto nameColumn = HeaderAt(20 + 120 + 50);
    Click(area, nameColumn);
    EXPECT_EQ(list_->m_nSortColumn, 2);
    EXPECT_TRUE(list_->m_bSortAscending);
    EXPECT_EQ(Column(2),
              (std::vector<std::string>{"Ann", "ann", "bob", "carl"})); // character codes
    EXPECT_EQ(Column(3), (std::vector<std::string>{"1", "4", "3", "2"}));
    // "bob" went from row 0 to row 2, and its data 10, its selection and its picture must all be
    // found there.
    EXPECT_EQ(list_->GetItemData(2), 10u);
    EXPECT_EQ(list_->GetNextItem(-1, LVNI_SELECTED), 2) << "the selection moves with its row";
    EXPECT_EQ(ImageOf(0), 20);
    EXPECT_EQ(ImageOf(2), 19);

    // A second click on the same column turns the direction round; a click on a different one, as
    // below, starts ascending again.
    Click(area, nameColumn);
    EXPECT_FALSE(list_->m_bSortAscending);
    EXPECT_EQ(Column(2), (std::vector<std::string>{"carl", "bob", "ann", "Ann"}));

    Click(area, HeaderAt(20 + 120 + 100 + 50)); // number column
    EXPECT_EQ(list_->m_nSortColumn, 3);
    EXPECT_TRUE(list_->m_bSortAscending);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"1", "2", "3", "4"}));

    // A header click with another button does nothing.
    NMHEADERA hn{};
    hn.hdr.hwndFrom = list_->m_Header.m_hWnd;
    hn.hdr.idFrom = 0;
    hn.hdr.code = HDN_ITEMCLICKA;
    // Names a column other than the one now sorted, so a click that was wrongly accepted would
    // change m_nSortColumn from 3 to 2.
    hn.iItem = 2;
    // Button 0 is the left one, and the list sorts only for that.
    hn.iButton = 1;
    list_->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hn));
    EXPECT_EQ(list_->m_nSortColumn, 3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(CommonListTest, SortItemsEdgeCases) {
    Make(1);
    EXPECT_FALSE(list_->SortItems(1, TRUE)) << "no rows";
    list_->AddContactItem("1", "PC", "a", "x", "", "3", "");
    EXPECT_FALSE(list_->SortItems(1, TRUE)) << "one row";
    list_->AddContactItem("2", "PC", "B", "x", "", "3", "");
    // The contact layout has columns 0 to 6, so 7 is the first number past the end.
    EXPECT_FALSE(list_->SortItems(7, TRUE)) << "not a column";
    EXPECT_FALSE(list_->SortItems(-1, TRUE));
    // A range of one row is refused just as a list of one row is.
    EXPECT_FALSE(list_->SortItems(1, TRUE, 1, 1));
    EXPECT_FALSE(list_->SortItems(1, TRUE, 0, 5)) << "range beyond the rows";
    // From here on the row with key "2" comes first, since "B" precedes "a" by character code. The
    // next check relies on that order.
    ASSERT_TRUE(list_->SortItems(1, TRUE));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"B", "a"}));
    // Equal texts are not swapped, in either direction.
    for (BOOL ascending : {TRUE, FALSE}) {
        // Column 2 holds "x" in both rows, so neither direction may move them; the keys in column
        // 4 prove it.
        ASSERT_TRUE(list_->SortItems(2, ascending));
        EXPECT_EQ(Column(4), (std::vector<std::string>{"2", "1"}));
    }
    // A sub-range leaves the rows outside it alone.
    list_->AddContactItem("3", "PC", "A", "x", "", "3", "");
    // Both ends of the range are included: rows 1 and 2 change places while "B" stays at the top,
    // although "A" would come first in a full sort.
    ASSERT_TRUE(list_->SortItems(1, TRUE, 1, 2));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"B", "A", "a"}));
}

TEST_F(CommonListTest, ClicksAndDoubleClicksPostToTheOwner) {
    Make(1);
    AddContacts({{"PC", "Ann", "01"}, {"PC", "Bo", "02"}, {"PC", "Cy", "03"}});
    QWidget* rows = Tree()->viewport();
    // Disabled beforehand, so that the enabled state seen later can only come from the click.
    button_.EnableWindow(FALSE);
    Click(rows, RowAt(1));
    EXPECT_EQ(list_->m_nHitItem, 1);
    EXPECT_FALSE(g_Config.m_bFromTree);
    EXPECT_TRUE(button_.IsWindowEnabled());
    Click(rows, RowAt(2), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(list_->GetSelectedCount(), 2u);
    EXPECT_FALSE(button_.IsWindowEnabled()) << "two rows selected";
    EXPECT_TRUE(Pump().empty()) << "a click posts nothing";

    g_Config.m_bFromTree = TRUE;
    DoubleClick(rows, RowAt(0));
    // Nothing has arrived yet because the list posts the command. The owner acts on it after the
    // mouse event is over, when the queue is served.
    EXPECT_TRUE(owner_.posted.empty()) << "posted, not sent";
    EXPECT_EQ(Pump(), (std::vector<Posted>{{WM_COMMAND, 1037, 0}}));
    EXPECT_EQ(list_->m_nHitItem, 0);
    EXPECT_FALSE(g_Config.m_bFromTree);

    // Below the last row: no row, nothing posted.
    DoubleClick(rows, QPoint(100, rows->height() - 5));
    // A click on empty space resets the hit row to -1, so the earlier row is not acted on again.
    EXPECT_EQ(list_->m_nHitItem, -1);
    EXPECT_TRUE(Pump().empty());

    Make(0);
    __SMS sms{};
    list_->AddSmsItem(sms);
    DoubleClick(Tree()->viewport(), RowAt(0));
    // A message list posts 1300 where a contact list posts 1037.
    EXPECT_EQ(Pump(), (std::vector<Posted>{{WM_COMMAND, 1300, 0}}));
}

TEST_F(CommonListTest, RightClickHandsOverRecipients) {
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    // "Solo's" has no member; a count that doubled its quote inside a bound value would
    // find the member of "Solo''s".
    for (auto [name, group] : {std::pair{"Ann", "Kids' Club"}, std::pair{"Bo", "Kids' Club"},
                               std::pair{"Cy", "Solo''s"}, std::pair{"Di", "Work"}})
        ASSERT_EQ(
            db.Exec("Insert into AddressBookTable (Name, PhoneNum, GroupName) values (?, ?, ?)",
                    {name, "010", group}),
            0);
    // The list counts a group's members through this global pointer, so the database has to stay
    // alive for as long as clicks are made.
    g_pMainStoreDB = &db;

    Make(1);
    AddContacts({{"PC", "Kim   ", "0105551234"}, // 0 contact, trailing blanks
                 {"UIM", "", "0115550000"},      // 1 card contact without a name
                 {"Group", "Kids' Club", ""},    // 2 group with members
                 {"Group", "Empty", ""},         // 3 group without members
                 {"PC", "Lee ", "0107770000"},   // 4
                 {"PC", "", "0108880000"},       // 5
                 {"Group", "Solo's", ""}});      // 6 group without members
    QWidget* rows = Tree()->viewport();
    struct Case {
        std::vector<int> selected;
        int row;
        LPARAM notify;
        const char* recipient;
    };
    // The codes posted are 1 for a single contact, 2 for a group with members, 7 for a group
    // without and 4 for several rows. For the last, the text joins the trimmed names and puts in
    // the number where a name is missing.
    const Case cases[] = {
        {{}, 0, 1, "Kim"},         // the right press selects the row alone
        {{2}, 1, 1, "0115550000"}, // another row: selected alone, number for no name
        {{}, 2, 2, "Kids' Club"},  // counted by the plain name, handed over as it is
        {{}, 3, 7, "Empty"},
        {{}, 6, 7, "Solo's"},
        {{0, 4, 5}, 4, 4, "Kim;Lee;0108880000;"}, // a selected row keeps the selection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Selection, button and flag are set anew for each case, so no result can be left over
        // from the case before.
        Select(c.selected);
        button_.EnableWindow(FALSE);
        g_Config.m_bFromTree = TRUE;
        Click(rows, RowAt(c.row), Qt::RightButton);
        EXPECT_EQ(list_->m_nHitItem, c.row);
        EXPECT_FALSE(g_Config.m_bFromTree);
        EXPECT_TRUE(owner_.posted.empty());
        EXPECT_EQ(Pump(), (std::vector<Posted>{{WM_COMMONLIST_NOTIFY, 0, c.notify}}));
        EXPECT_EQ(std::string(g_Config.m_strRecipient), c.recipient);
        // The button was disabled above, so a single row must enable it; with several rows
        // selected it has to stay disabled.
        EXPECT_EQ(button_.IsWindowEnabled(), c.notify != 4);
    }

    // A count that cannot run reports the group as empty.
    g_pMainStoreDB = nullptr;
    Select({});
    Click(rows, RowAt(2), Qt::RightButton);
    EXPECT_EQ(Pump(), (std::vector<Posted>{{WM_COMMONLIST_NOTIFY, 0, 7}}));
    g_pMainStoreDB = &db;
    ASSERT_EQ(db.Exec("Drop table AddressBookTable"), 0);
    Click(rows, RowAt(2), Qt::RightButton);
    EXPECT_EQ(Pump(), (std::vector<Posted>{{WM_COMMONLIST_NOTIFY, 0, 7}}));
    EXPECT_EQ(std::string(g_Config.m_strRecipient), "Kids' Club");

    // Below the rows: nothing.
    g_Config.m_strRecipient = "keep";
    Click(rows, QPoint(100, rows->height() - 5), Qt::RightButton);
    EXPECT_TRUE(Pump().empty());
    EXPECT_EQ(std::string(g_Config.m_strRecipient), "keep");
}

TEST_F(CommonListTest, RightClickInAMessageListOpensTheHitRowAlone) {
    Make(0);
    for (int i = 0; i < 3; ++i) {
        __SMS sms{};
        sms.SNo = i;
        list_->AddSmsItem(sms);
    }
    // Row 2 is already selected along with row 0. A contact list would keep both, but a message
    // list reduces the selection to the row that was hit.
    Select({0, 2});
    Click(Tree()->viewport(), RowAt(2), Qt::RightButton);
    EXPECT_EQ(Pump(), (std::vector<Posted>{{WM_COMMAND, 1300, 0}}));
    EXPECT_EQ(list_->GetSelectedCount(), 1u);
    EXPECT_EQ(list_->GetNextItem(-1, LVNI_SELECTED), 2);
}

TEST_F(CommonListTest, SortClassSortsByNumberOrTextAndGivesTheItemDataBack) {
    CMyListCtrl list;
    ASSERT_TRUE(
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &owner_, 1001));
    EXPECT_EQ(list.GetHeaderCtrl(), &list.m_Header) << "the header is subclassed at creation";
    list.InsertColumn(0, "Text", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "Count", LVCFMT_LEFT, 100);
    const char* texts[] = {"b", "a", "C"};
    const char* counts[] = {"10", "9", "100"};
    for (int i = 0; i < 3; ++i) {
        list.InsertItem(i, texts[i]);
        list.SetItemText(i, 1, counts[i]);
        // Each row gets a value of its own, to follow it through the sorts and to show that a
        // sorter puts the item data back.
        list.SetItemData(i, static_cast<DWORD_PTR>(1000 + i));
    }
    auto column = [&](int col) {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out.emplace_back(list.GetItemText(i, col));
        return out;
    };
    auto data = [&] {
        std::vector<DWORD_PTR> out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out.push_back(list.GetItemData(i));
        return out;
    };
    {
        // The last argument chooses comparison by number: 9, 10, 100. As text, "9" would come
        // last.
        CSortClass sorter(&list, 1, true);
        sorter.Sort(true);
        EXPECT_EQ(column(1), (std::vector<std::string>{"9", "10", "100"}));
    }
    // Read after the block, once the sorter is gone, because the data is back in place by then.
    // The values have moved along with their rows.
    EXPECT_EQ(data(), (std::vector<DWORD_PTR>{1001, 1000, 1002}));
    {
        CSortClass sorter(&list, 1, true);
        sorter.Sort(false);
    }
    EXPECT_EQ(column(1), (std::vector<std::string>{"100", "10", "9"}));
    {
        CSortClass sorter(&list, 0, false);
        sorter.Sort(true);
        EXPECT_EQ(column(0), (std::vector<std::string>{"a", "b", "C"})) << "without regard to case";
        // The same sorter can sort again in the other direction; only its end gives the item data
        // back.
        sorter.Sort(false);
        EXPECT_EQ(column(0), (std::vector<std::string>{"C", "b", "a"}));
    }
    EXPECT_EQ(data(), (std::vector<DWORD_PTR>{1002, 1000, 1001}));

    // A row added while a sorter lives keeps its own data; the others get theirs back.
    {
        CSortClass sorter(&list, 0, false);
        list.InsertItem(3, "new");
        // The sorter was made before this row existed and has nothing saved for it, so its end
        // must leave the 77 alone.
        list.SetItemData(3, 77);
    }
    EXPECT_EQ(data(), (std::vector<DWORD_PTR>{1002, 1000, 1001, 77}));

    // Bound to an existing list view, the header is subclassed before anything else.
    HWND raw = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 210, 300, 100,
                                 owner_.m_hWnd, nullptr, nullptr, nullptr);
    CMyListCtrl bound;
    // This list view was created without the class, header included, so binding has to attach the
    // existing header to m_Header itself.
    ASSERT_TRUE(bound.SubclassWindow(raw));
    EXPECT_EQ(bound.m_Header.m_hWnd, ::GetDlgItem(raw, 0));
    EXPECT_NE(bound.m_Header.m_hWnd, nullptr);
}

TEST_F(CommonListTest, ScreenshotOfAMessageList) {
    Make(0, 1);
    struct Row {
        int mem, type, ack, msgId, read, status, priority;
        const char *time, *name, *number, *content;
    };
    // The rows mix double-byte and plain names, both directions, read and unread states and one
    // message without a name, so the picture shows several icons and texts at once.
    const Row rows[] = {
        {1, 2, 0, 12, 0, 0, 1, "2026-12-17 09:12:40", "\xB1\xE8\xC3\xB6\xBC\xF6", "0105551234",
         "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4"},
        {1, 2, 0, 11, 1, 0, 2, "2026-12-16 18:03:05", "\xC0\xCC\xBF\xB5\xC8\xF1", "0115550000",
         "\xB3\xBB\xC0\xCF \xBA\xC1\xBF\xE4"},
        {1, 1, 1, 10, 1, 1, 1, "2026-12-16 08:45:00", "\xB9\xDA\xB9\xCE\xBC\xF6", "0107770000",
         "\xC8\xB8\xC0\xC7 10\xBD\xC3"},
        {1, 1, 0, 9, 1, 0, 3, "2026-12-15 21:30:11", "Ann", "0108880000", "Running late, call me"},
        {0, 2, 0, 0, 0, 0, 1, "2026-12-15 07:00:00", "", "0119990000", "Card message"},
    };
    for (const Row& r : rows) {
        __SMS sms{};
        sms.MemType = r.mem;
        sms.Type = r.type;
        sms.DeliveryAck = r.ack;
        sms.MsgID = r.msgId;
        sms.bReaded = r.read;
        sms.Status = r.status;
        sms.Priority = r.priority;
        std::strcpy(sms.DatenTime, r.time);
        std::strcpy(sms.Name, r.name);
        std::strcpy(sms.PhoneNum, r.number);
        std::strcpy(sms.Content, r.content);
        list_->AddSmsItem(sms);
    }
    EXPECT_EQ(std::string(list_->GetItemText(0, 2)), "\xB1\xE8\xC3\xB6\xBC\xF6");
    Select({1});
    QImage shot = Screenshot(owner_.m_hWnd, "common_list");
    // The sampling below uses positions in the owner window, so a picture of another size would
    // make them meaningless.
    ASSERT_EQ(shot.size(), QSize(700, 420));
    // The selected row is drawn in the selection colour, the others on the plain background
    // (sampled just above the text of each row).
    QWidget* face = plat::WidgetOf(owner_.m_hWnd);
    // Takes the pixel one below the row's top edge, at its middle, and maps it from the list's
    // viewport to the owner's widget, which is what the picture shows.
    auto rowColour = [&](int row) {
        QRect r = kev::ShownRowRect(Tree(), row);
        return shot.pixelColor(
            Tree()->viewport()->mapTo(face, QPoint(r.center().x(), r.top() + 1)));
    };
    for (int row : {0, 1, 2}) {
        SCOPED_TRACE(row);
        QColor c = rowColour(row);
        if (row == 1) {
            // Tests for a clear lead of blue over red and not for an exact colour, which leaves
            // room for a different shade of the selection.
            EXPECT_GT(c.blue(), c.red() + 60);
        } else {
            EXPECT_GT(c.red(), 200);
            EXPECT_GT(c.green(), 200);
        }
    }
}

} // namespace
