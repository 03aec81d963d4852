// List view in report mode: rows and item data, selection and its notifications, sorting
// on item data, column clicks and header notifications that can refuse a resize.
#include "kev/list_view_rows.h"
#include "kev/parent_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>

#include <string>
#include <vector>

namespace {

// Checks a report list view from two sides: what the control stores and answers, and what its Qt
// view shows. Each test runs in a fixture that makes a parent window, whose procedure turns every
// WM_NOTIFY into a flat record in a shared log. The tests make the list, drive it through the
// wrapper, raw messages or synthetic mouse events, then compare stored values, shown cells and
// logged notices. The list must be made before it is used, and the wrapper detached before the
// fixture destroys the parent. Tests that subclass the header put its old procedure back at the
// end.
struct Note {
    HWND from;
    UINT code;
    int item;
    int sub;
    UINT oldState;
    UINT newState;
};
// Notices in order of arrival. Filling the list or setting it up can log some too, so tests that
// count notices of a later action clear this just before it.
std::vector<Note> g_notes;
// The answer to HDN_BEGINTRACK: true makes the parent refuse the resize.
bool g_vetoTrack = false;

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        auto* n = reinterpret_cast<NMHDR*>(l);
        // NMHDR is only the common head of the larger notice structures, so the code must be known
        // before the pointer is cast to one of them. Codes not handled below keep -1 for item and
        // sub.
        Note note{n->hwndFrom, n->code, -1, -1, 0, 0};
        if (n->code == LVN_ITEMCHANGED || n->code == LVN_COLUMNCLICK) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
            note = {n->hwndFrom, n->code, lv->iItem, lv->iSubItem, lv->uOldState, lv->uNewState};
        } else if (n->code == HDN_BEGINTRACK || n->code == HDN_TRACK || n->code == HDN_ENDTRACK ||
                   n->code == HDN_ITEMCLICK || n->code == HDN_DIVIDERDBLCLICK) {
            // For header notices the item is a column index, and the sender is the header window,
            // not the list.
            note.item = reinterpret_cast<NMHEADERA*>(l)->iItem;
        } else if (n->code == NM_CLICK || n->code == NM_DBLCLK || n->code == NM_RCLICK) {
            note.item = reinterpret_cast<NMITEMACTIVATE*>(l)->iItem;
        } else if (n->code == LVN_KEYDOWN) {
            // A key notice has no row; the item field carries the virtual key code instead.
            note.item = reinterpret_cast<NMLVKEYDOWN*>(l)->wVKey;
        }
        g_notes.push_back(note);
        // The note is stored before the answer is given, so a refused resize is still in the log.
        if (n->code == HDN_BEGINTRACK) return g_vetoTrack ? TRUE : FALSE;
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

// The third argument is the value handed to SortItems: 1 sorts upwards, -1 downwards. With a = 10
// and b = 30 the result is -1 for dir 1 and 1 for dir -1. Equal data gives 0 either way, which
// leaves the order of ties to the list's own sort.
int CALLBACK ByData(LPARAM a, LPARAM b, LPARAM dir) {
    return static_cast<int>(dir) * (a < b ? -1 : a > b ? 1 : 0);
}

// The point is in the widget's own coordinates, and the global one is worked out from it.
// sendEvent delivers at once, so the handlers have run when this returns and the event can live on
// the stack.
void Mouse(QWidget* w, QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(t, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, mods);
    QCoreApplication::sendEvent(w, &e);
}
void Click(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier,
           Qt::MouseButton b = Qt::LeftButton) {
    // The held buttons are the state after the event: the pressed button counts on the press and
    // is gone on the release.
    Mouse(w, QEvent::MouseButtonPress, p, b, b, mods);
    Mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, mods);
}

class ListView : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and the flag are globals that outlive a test, so each test starts by resetting
        // them.
        g_notes.clear();
        g_vetoTrack = false;
        parent_ = kev::CreateParentWindow("KevLvParent", ParentProc);
        ASSERT_TRUE(parent_);
    }
    void TearDown() override {
        // This also runs when SetUp failed, and a test may have ended early, hence the check.
        // Destroying the parent takes the list, its child, along; messages still waiting are then
        // handled before the next test starts.
        if (IsWindow(parent_)) DestroyWindow(parent_);
        plat::PumpPendingMessages();
    }
    // A report list with columns Name/Number and rows (name, number, data).
    void Make(DWORD extra = 0) {
        // The extra styles are set at creation, so a sort or single-selection style already holds
        // when the first row goes in.
        lv_ = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | extra, 0, 0,
                              380, 280, parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(77)),
                              nullptr, nullptr);
        ASSERT_TRUE(lv_);
        list_.Attach(lv_);
        ASSERT_EQ(list_.InsertColumn(0, "Name", LVCFMT_LEFT, 120), 0);
        ASSERT_EQ(list_.InsertColumn(1, "Number", LVCFMT_LEFT, 100), 1);
        QCoreApplication::processEvents();
    }
    void AddRows(const std::vector<std::tuple<const char*, const char*, LPARAM>>& rows) {
        for (auto& [name, num, data] : rows) {
            // The index that comes back is the one to use for the other cells: under a sort style
            // the row may land somewhere other than the end.
            int i = list_.InsertItem(list_.GetItemCount(), name);
            ASSERT_GE(i, 0);
            list_.SetItemText(i, 1, num);
            list_.SetItemData(i, static_cast<DWORD_PTR>(data));
        }
    }
    // The Qt view as a person sees it: rows added at the end join it once pending events
    // are delivered.
    QTreeView* Tree() {
        // Only queued calls are delivered here. Call this again after adding rows rather than
        // reading an earlier view at once, or the new rows may not be in it yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return kev::ListViewTree(lv_);
    }
    // Returns copies in order of arrival, so a result stays good after the log is cleared.
    std::vector<Note> Notes(UINT code) {
        std::vector<Note> out;
        for (auto& n : g_notes)
            if (n.code == code) out.push_back(n);
        return out;
    }
    HWND parent_ = nullptr;
    HWND lv_ = nullptr;
    CListCtrl list_;
};

TEST_F(ListView, RowsTextAndItemDataReadBack) {
    Make();
    AddRows({{"Kim", "010-1", 30}, {"Lee", "010-2", 10}});
    // Insert in the middle; the others move down.
    int mid = list_.InsertItem(1, "\xB1\xE8"); // CP949 text
    EXPECT_EQ(mid, 1);
    // The rows now hold data 30, 20, 10: the inserted row sits between the first two and starts
    // with an empty second cell.
    list_.SetItemData(1, 20);
    ASSERT_EQ(list_.GetItemCount(), 3);
    EXPECT_EQ(std::string(list_.GetItemText(0, 0)), "Kim");
    EXPECT_EQ(std::string(list_.GetItemText(1, 0)), "\xB1\xE8");
    EXPECT_EQ(std::string(list_.GetItemText(2, 1)), "010-2");
    EXPECT_EQ(std::string(list_.GetItemText(1, 1)), "");
    EXPECT_EQ(list_.GetItemData(0), 30u);
    EXPECT_EQ(list_.GetItemData(1), 20u);
    EXPECT_EQ(list_.GetItemData(2), 10u);
    // The Qt face shows the text as Unicode.
    EXPECT_EQ(kev::ShownText(Tree(), 1, 0), QString::fromUtf8("\xEA\xB9\x80"));
    // A short buffer gets a terminated prefix.
    char small[4];
    // "010-1" in four bytes leaves room for "010" and the terminator; the result counts the three
    // characters without the terminator.
    EXPECT_EQ(list_.GetItemText(0, 1, small, sizeof small), 3);
    EXPECT_STREQ(small, "010");
    // Out of range is refused, not crashed on.
    EXPECT_FALSE(list_.SetItemText(9, 0, "x"));
    EXPECT_FALSE(list_.SetItemText(0, 5, "x"));
    // With three rows the valid indexes are 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(list_.DeleteItem(3));
    EXPECT_TRUE(list_.DeleteItem(0));
    // The row with data 20 has moved up from index 1 to 0.
    EXPECT_EQ(list_.GetItemData(0), 20u);
    list_.DeleteAllItems();
    EXPECT_EQ(list_.GetItemCount(), 0);
    EXPECT_EQ(kev::ShownRows(Tree()), 0);
    // Columns
    EXPECT_EQ(list_.GetColumnWidth(0), 120);
    EXPECT_TRUE(list_.SetColumnWidth(1, 55));
    EXPECT_EQ(list_.GetColumnWidth(1), 55);
    CHeaderCtrl* hdr = list_.GetHeaderCtrl();
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->GetItemCount(), 2);
    char text[32];
    HDITEMA hi{};
    // The mask names the fields wanted: the header writes the text into the caller's buffer,
    // within the size given, and the width into cxy.
    hi.mask = HDI_TEXT | HDI_WIDTH;
    hi.pszText = text;
    hi.cchTextMax = sizeof text;
    ASSERT_TRUE(hdr->GetItem(1, &hi));
    EXPECT_STREQ(text, "Number");
    EXPECT_EQ(hi.cxy, 55);
    EXPECT_TRUE(list_.DeleteColumn(0));
    EXPECT_EQ(hdr->GetItemCount(), 1);
    // The wrapper is a fixture member and outlives the window that TearDown destroys, so it lets
    // go of the handle first.
    list_.Detach();
}

// The Qt rows show the table's cells as they are now: a shown row whose texts change tells
// its view to redraw, a row's texts set in one message skip null texts and refuse cells
// past the columns, and a new column moves the cells after it along.
TEST_F(ListView, ShownRowsFollowTheirTextsAndColumns) {
    Make();
    AddRows({{"Kim", "010-1", 1}, {"Lee", "010-2", 2}});
    QTreeView* tree = Tree();
    ASSERT_EQ(kev::ShownRows(tree), 2);
    int redraws = 0;
    // Counts only changes that begin at row 1, the row rewritten below.
    QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, tree,
                     [&](const QModelIndex& a, const QModelIndex&) { redraws += a.row() == 1; });
    EXPECT_TRUE(list_.SetItemText(1, 1, "010-9"));
    EXPECT_EQ(kev::ShownText(tree, 1, 1), "010-9");
    EXPECT_EQ(redraws, 1);

    const char* texts[] = {"\xB1\xE8", nullptr, "past the columns"};
    // Three texts for a list of two columns: the first is written, the null leaves "010-9" alone,
    // and the third has no column. The message answers FALSE because of the third, yet the first
    // stays written.
    LVROWTEXTS rt{0, 3, texts};
    EXPECT_FALSE(SendMessageA(lv_, LVM_SETROWTEXTS, 1, reinterpret_cast<LPARAM>(&rt)));
    EXPECT_EQ(kev::ShownText(tree, 1, 0), QString::fromUtf8("\xEA\xB9\x80"));
    EXPECT_EQ(kev::ShownText(tree, 1, 1), "010-9");
    EXPECT_EQ(std::string(list_.GetItemText(1, 0)), "\xB1\xE8");
    // The whole message adds one redraw to the earlier one.
    EXPECT_EQ(redraws, 2);

    // The new column 1 is empty in the rows already there, and "010-1" moves from column 1 to
    // column 2.
    ASSERT_EQ(list_.InsertColumn(1, "Group", LVCFMT_LEFT, 60), 1);
    EXPECT_EQ(kev::ShownText(tree, 0, 0), "Kim");
    EXPECT_EQ(kev::ShownText(tree, 0, 1), "");
    EXPECT_EQ(kev::ShownText(tree, 0, 2), "010-1");
    EXPECT_TRUE(list_.DeleteItem(0));
    // Row 1 has moved up to row 0 and brought its moved cell along.
    EXPECT_EQ(kev::ShownText(tree, 0, 2), "010-9");
    list_.Detach();
}

// A row shows one line: a cell whose text holds line breaks shows them as blanks, keeps its
// text as it was set, and its row is as tall as any other.
TEST_F(ListView, CellsWithLineBreaksShowOneLine) {
    Make();
    AddRows({{"Hello\r\nthere", "a\nb\rc", 1}, {"Kim", "\xB1\xE8\r\n\xB1\xE8", 2}});
    QTreeView* tree = Tree();
    ASSERT_EQ(kev::ShownRows(tree), 2);
    // A CR LF pair becomes one blank, not two; in the next check a lone LF and a lone CR become
    // one blank each.
    EXPECT_EQ(kev::ShownText(tree, 0, 0), "Hello there");
    EXPECT_EQ(kev::ShownText(tree, 0, 1), "a b c");
    EXPECT_EQ(kev::ShownText(tree, 1, 1), QString::fromUtf8("\xEA\xB9\x80 \xEA\xB9\x80"));
    EXPECT_EQ(std::string(list_.GetItemText(0, 0)), "Hello\r\nthere");

    // The left field carries the code for which rectangle is wanted and is overwritten by the
    // answer, so each rectangle starts with it.
    RECT broken{LVIR_BOUNDS, 0, 0, 0}, plain{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(list_.GetItemRect(0, &broken, LVIR_BOUNDS));
    // The same row is measured again with plain texts, so any difference in height could come only
    // from the line breaks.
    list_.SetItemText(0, 0, "Hello");
    list_.SetItemText(0, 1, "abc");
    QCoreApplication::processEvents();
    ASSERT_TRUE(list_.GetItemRect(0, &plain, LVIR_BOUNDS));
    EXPECT_EQ(broken.bottom - broken.top, plain.bottom - plain.top);
    list_.Detach();
}

// Rows appended in one message land behind the listed ones whatever the sort style, each
// with its picture and cells; null texts leave cells empty, texts past the columns are
// dropped, and the rows show in the view.
TEST_F(ListView, AppendedRowsGoBehindTheListedOnes) {
    // By text "Kim" would go before "Park", so the ascending style shows whether appending ignores
    // the sort.
    Make(LVS_SORTASCENDING);
    AddRows({{"Park", "010-1", 1}});
    // One flat array, row after row with three texts each: the text of row r, column c is at r * 3
    // + c. The list has two columns, so the third text of each row has nowhere to go.
    const char* texts[] = {"Kim",      "010-2", "past the columns", //
                           nullptr,    "010-3", nullptr,            //
                           "\xB1\xE8", nullptr, nullptr};
    // One picture index per appended row. The third appended row ends up as row 3 of the list, so
    // the check below expects 2 there.
    const int images[] = {4, -1, 2};
    LVAPPENDROWS rows{3, 3, images, texts};
    EXPECT_EQ(SendMessageA(lv_, LVM_APPENDROWS, 0, reinterpret_cast<LPARAM>(&rows)), 3);
    ASSERT_EQ(list_.GetItemCount(), 4);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Park", "010-1"}, {"Kim", "010-2"}, {"", "010-3"}, {"\xB1\xE8", ""}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(list_.GetItemText(i, 0)), want[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(std::string(list_.GetItemText(i, 1)), want[static_cast<size_t>(i)].second) << i;
        EXPECT_EQ(std::string(list_.GetItemText(i, 2)), "") << i;
    }
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 3;
    ASSERT_TRUE(list_.GetItem(&item));
    EXPECT_EQ(item.iImage, 2);
    QTreeView* tree = Tree();
    ASSERT_EQ(kev::ShownRows(tree), 4);
    EXPECT_EQ(kev::ShownText(tree, 1, 0), "Kim");
    EXPECT_EQ(kev::ShownText(tree, 3, 0), QString::fromUtf8("\xEA\xB9\x80"));
    // A message with no rows and one with no structure both add nothing and answer 0.
    LVAPPENDROWS none{0, 3, nullptr, texts};
    EXPECT_EQ(SendMessageA(lv_, LVM_APPENDROWS, 0, reinterpret_cast<LPARAM>(&none)), 0);
    EXPECT_EQ(SendMessageA(lv_, LVM_APPENDROWS, 0, 0), 0);
    EXPECT_EQ(list_.GetItemCount(), 4);
    list_.Detach();
}

// Cells rewritten again and again, rows deleted and columns added and removed in between:
// every row keeps its own texts (in the table and in the view) however often the list
// reclaims the room of texts it no longer holds.
TEST_F(ListView, RowsKeepTheirCellsThroughManyRewrites) {
    Make();
    constexpr int kRows = 600;
    const std::string pad(200, 'x');
    // Each text names its row, column and round, so a stale or misplaced cell shows up in the
    // comparison. Rows not divisible by 3 get 200 more characters: cell(3, 1, 2) is just "3/1/2",
    // cell(4, 1, 2) is "4/1/2" and the padding. Short and long texts thus lie mixed in the table.
    auto cell = [&](int row, int col, int round) {
        return std::to_string(row) + "/" + std::to_string(col) + "/" + std::to_string(round) +
               (row % 3 ? pad : std::string());
    };
    std::vector<int> ids; // the row number each row started as
    for (int i = 0; i < kRows; ++i) {
        ASSERT_EQ(list_.InsertItem(i, cell(i, 0, 0).c_str()), i);
        ids.push_back(i);
    }
    int round = 0;
    for (round = 1; round <= 12; ++round) {
        for (int i = 0; i < list_.GetItemCount(); ++i) {
            const std::string a = cell(ids[static_cast<size_t>(i)], 0, round),
                              b = cell(ids[static_cast<size_t>(i)], 1, round);
            const char* texts[] = {a.c_str(), b.c_str()};
            LVROWTEXTS rt{0, 2, texts};
            ASSERT_TRUE(SendMessageA(lv_, LVM_SETROWTEXTS, static_cast<WPARAM>(i),
                                     reinterpret_cast<LPARAM>(&rt)));
        }
        // Deletes rows 7, 14 and so on up to 84, all within the list. The same index must leave
        // ids, or every later row would be compared with the wrong number.
        list_.DeleteItem(round * 7);
        ids.erase(ids.begin() + round * 7);
        // From round 5 the rewrites fill the new column 0 and column 1, while column 2 keeps the
        // texts of round 4. Taking column 0 away after round 8 moves the rest back, and round 9
        // writes both remaining columns afresh.
        if (round == 4) {
            ASSERT_EQ(list_.InsertColumn(0, "First", LVCFMT_LEFT, 50), 0);
        }
        if (round == 8) {
            ASSERT_TRUE(list_.DeleteColumn(0));
        }
    }
    // The loop ends with 13; the texts last written are those of round 12.
    --round;
    const int rows = list_.GetItemCount();
    ASSERT_EQ(rows, kRows - 12);
    QTreeView* tree = Tree();
    ASSERT_EQ(kev::ShownRows(tree), rows);
    for (int i = 0; i < rows; ++i) {
        const int id = ids[static_cast<size_t>(i)];
        ASSERT_EQ(std::string(list_.GetItemText(i, 0)), cell(id, 0, round)) << i;
        ASSERT_EQ(std::string(list_.GetItemText(i, 1)), cell(id, 1, round)) << i;
        ASSERT_EQ(kev::ShownText(tree, i, 1).toStdString(), cell(id, 1, round)) << i;
    }
    list_.Detach();
}

TEST_F(ListView, MultiSelectionNextItemAndNotifications) {
    Make();
    AddRows({{"a", "1", 1}, {"b", "2", 2}, {"c", "3", 3}, {"d", "4", 4}});
    // Drops what adding the rows may have logged, so that only the two calls below count.
    g_notes.clear();
    // The mask says which state bits may change. Selecting and focusing in one call gives one
    // notice, so the two calls log two.
    list_.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list_.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list_.GetSelectedCount(), 2u);
    auto changed = Notes(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].item, 1);
    EXPECT_EQ(changed[0].newState & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(changed[0].oldState & LVIS_SELECTED, 0u);
    EXPECT_EQ(changed[0].from, lv_);

    std::vector<int> sel;
    // GetNextSelectedItem returns the row for the position and moves the position on; null ends
    // the loop.
    for (POSITION pos = list_.GetFirstSelectedItemPosition(); pos;)
        sel.push_back(list_.GetNextSelectedItem(pos));
    EXPECT_EQ(sel, (std::vector<int>{1, 3}));
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 1);
    // The search starts behind the given row, so the row itself is never the answer; -1 starts
    // before the first.
    EXPECT_EQ(list_.GetNextItem(1, LVNI_SELECTED), 3);
    EXPECT_EQ(list_.GetNextItem(3, LVNI_SELECTED), -1);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 1);
    EXPECT_EQ(list_.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED),
              static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_TRUE(kev::ShownSelected(Tree(), 3));

    // Focus moves: the old focused item loses it.
    list_.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(list_.GetItemState(1, LVIS_FOCUSED), 0u);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 2);

    // State images ride along in the state bits.
    list_.SetItemState(0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    EXPECT_EQ(list_.GetItemState(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    // The mask covered only the state image bits, so rows 1 and 3 are still the selected ones.
    EXPECT_EQ(list_.GetSelectedCount(), 2u);

    // The user ctrl-clicks row 0: it joins the selection, the parent hears about it.
    g_notes.clear();
    QTreeView* tree = Tree();
    QRect r0 = kev::ShownRowRect(tree, 0);
    // The centre of an empty rectangle would send the click to some other place.
    ASSERT_FALSE(r0.isEmpty());
    Click(tree->viewport(), r0.center(), Qt::ControlModifier);
    EXPECT_EQ(list_.GetSelectedCount(), 3u);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 0);
    bool sawRow0 = false;
    // The click may change other rows too, such as the one losing the focus, so one matching
    // notice is enough.
    for (auto& n : Notes(LVN_ITEMCHANGED))
        sawRow0 |= n.item == 0 && (n.newState & LVIS_SELECTED);
    EXPECT_TRUE(sawRow0);
    auto clicks = Notes(NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, 0);

    // Clear all with -1.
    list_.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list_.GetSelectedCount(), 0u);
    EXPECT_EQ(list_.GetFirstSelectedItemPosition(), nullptr);
    list_.Detach();
}

TEST_F(ListView, SingleSelectionKeepsOneSelected) {
    Make(LVS_SINGLESEL);
    AddRows({{"a", "1", 1}, {"b", "2", 2}});
    list_.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Selecting row 1 takes the selection away from row 0.
    list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list_.GetSelectedCount(), 1u);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 1);
    list_.Detach();
}

TEST_F(ListView, SortByItemDataKeepsSelectionWithItsRow) {
    Make();
    AddRows({{"c", "3", 30}, {"a", "1", 10}, {"b", "2", 20}, {"a2", "1b", 10}});
    // Row "c" has the largest data, so the upward sort moves it from index 0 to 3 and its
    // selection must go with it.
    list_.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED); // "c"
    ASSERT_TRUE(list_.SortItems(ByData, 1));
    std::vector<std::string> names;
    for (int i = 0; i < list_.GetItemCount(); ++i)
        names.emplace_back(list_.GetItemText(i, 0));
    EXPECT_EQ(names,
              (std::vector<std::string>{"a", "a2", "b", "c"})); // equal keys keep their order
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_TRUE(kev::ShownSelected(Tree(), 3));
    EXPECT_EQ(kev::ShownText(Tree(), 0, 1), "1");
    ASSERT_TRUE(list_.SortItems(ByData, -1));
    EXPECT_EQ(std::string(list_.GetItemText(0, 0)), "c");
    EXPECT_EQ(list_.GetItemData(0), 30u);
    // Without a compare function the sort is refused.
    EXPECT_FALSE(list_.SortItems(nullptr, 0));
    list_.Detach();
}

TEST_F(ListView, ColumnClickReachesParentWithColumnIndex) {
    Make();
    AddRows({{"a", "1", 1}});
    QHeaderView* hv = Tree()->header();
    // The middle of the column keeps clear of the dividers: column 1 starts at 120 and is 100
    // wide, so x is 170.
    QPoint mid(hv->sectionViewportPosition(1) + hv->sectionSize(1) / 2, hv->height() / 2);
    Click(hv->viewport(), mid);
    // One click makes two notices: the list reports the column in the sub-item, the header reports
    // it as its item.
    auto cc = Notes(LVN_COLUMNCLICK);
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(cc[0].sub, 1);
    EXPECT_EQ(cc[0].from, lv_);
    auto hc = Notes(HDN_ITEMCLICK);
    ASSERT_EQ(hc.size(), 1u);
    EXPECT_EQ(hc[0].item, 1);
    EXPECT_EQ(hc[0].from, list_.GetHeaderCtrl()->GetSafeHwnd());
    list_.Detach();
}

TEST_F(ListView, ParentCanRefuseAColumnResize) {
    Make();
    QHeaderView* hv = Tree()->header();
    for (bool veto : {true, false}) {
        SCOPED_TRACE(veto);
        g_notes.clear();
        g_vetoTrack = veto;
        list_.SetColumnWidth(0, 120);
        // The last pixel of column 0, at 119, lies within reach of its divider. The drag goes 40
        // to the right; only growth is checked, not the exact width.
        int edge = hv->sectionViewportPosition(0) + hv->sectionSize(0) - 1;
        QPoint from(edge, hv->height() / 2), to(edge + 40, hv->height() / 2);
        Mouse(hv->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(hv->viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(hv->viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        auto bt = Notes(HDN_BEGINTRACK);
        ASSERT_EQ(bt.size(), 1u);
        EXPECT_EQ(bt[0].item, 0);
        EXPECT_EQ(bt[0].from, reinterpret_cast<HWND>(SendMessageA(lv_, LVM_GETHEADER, 0, 0)));
        if (veto)
            EXPECT_EQ(list_.GetColumnWidth(0), 120);
        else
            EXPECT_GT(list_.GetColumnWidth(0), 120);
        // Pressing on a divider is no column click, whether the resize was refused or not.
        EXPECT_TRUE(Notes(LVN_COLUMNCLICK).empty());
    }
    list_.Detach();
}

TEST_F(ListView, KeysAndExtendedStyle) {
    Make();
    AddRows({{"a", "1", 1}});
    SendMessageA(lv_, WM_KEYDOWN, VK_DELETE, 0);
    auto keys = Notes(LVN_KEYDOWN);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].item, VK_DELETE);
    // The call returns the style from before, which is still empty here.
    EXPECT_EQ(list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), 0u);
    EXPECT_EQ(list_.GetExtendedStyle(),
              static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
    EXPECT_TRUE(list_.EnsureVisible(0, FALSE));
    EXPECT_FALSE(list_.EnsureVisible(5, FALSE));
    // An image list for the small icons.
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32, 1, 1));
    EXPECT_EQ(list_.SetImageList(&images, LVSIL_SMALL), nullptr);
    LVITEMA it{};
    it.mask = LVIF_IMAGE;
    it.iItem = 0;
    it.iImage = 3;
    EXPECT_TRUE(list_.SetItem(&it));
    // A value that was never stored, so the check below passes only if GetItem really writes the
    // field.
    it.iImage = -7;
    EXPECT_TRUE(list_.GetItem(&it));
    EXPECT_EQ(it.iImage, 3);
    // Setting null hands back the list in use, and the control no longer holds it when the local
    // image list goes out of scope.
    EXPECT_EQ(list_.SetImageList(nullptr, LVSIL_SMALL), images.GetSafeHandle());
    list_.Detach();
}

} // namespace

namespace {

// A header subclass: may refuse hits (no drag, no click) and swallow double clicks.
LRESULT g_hdrHit = HTCLIENT;
bool g_swallowDbl = false;
// The procedure the subclass replaced; what it does not answer itself goes on to this one.
WNDPROC g_hdrOld = nullptr;
LRESULT CALLBACK HeaderSub(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCHITTEST && g_hdrHit != HTCLIENT) return g_hdrHit;
    if (m == WM_LBUTTONDBLCLK && g_swallowDbl) return 0;
    return CallWindowProcA(g_hdrOld, h, m, w, l);
}

TEST_F(ListView, HeaderSubclassSuppressesClicksAndAutoSize) {
    Make();
    AddRows({{"a fairly long name to widen the column", "1", 1}});
    HWND hdr = list_.GetHeaderCtrl()->GetSafeHwnd();
    g_hdrOld = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hdr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HeaderSub)));
    QHeaderView* hv = Tree()->header();
    QPoint mid(hv->sectionViewportPosition(1) + hv->sectionSize(1) / 2, hv->height() / 2);

    // The header's own procedure denies the hit, so the click must not reach the parent as a
    // column click.
    g_hdrHit = HTNOWHERE;
    Click(hv->viewport(), mid);
    EXPECT_TRUE(Notes(LVN_COLUMNCLICK).empty());
    g_hdrHit = HTCLIENT;
    Click(hv->viewport(), mid);
    EXPECT_EQ(Notes(LVN_COLUMNCLICK).size(), 1u);

    // Far narrower than the long name, so a double click on the divider has something to widen.
    list_.SetColumnWidth(0, 10);
    EXPECT_EQ(list_.GetColumnWidth(0), 10);
    EXPECT_TRUE(list_.SetColumnWidth(1, 0)); // zero width is kept
    EXPECT_EQ(list_.GetColumnWidth(1), 0);
    list_.SetColumnWidth(1, 100);
    QPoint divider(hv->sectionViewportPosition(0) + hv->sectionSize(0) - 1, hv->height() / 2);
    g_swallowDbl = true;
    Mouse(hv->viewport(), QEvent::MouseButtonDblClick, divider, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(list_.GetColumnWidth(0), 10);
    EXPECT_TRUE(Notes(HDN_DIVIDERDBLCLICK).empty());
    g_swallowDbl = false;
    Mouse(hv->viewport(), QEvent::MouseButtonDblClick, divider, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Notes(HDN_DIVIDERDBLCLICK).size(), 1u);
    EXPECT_GT(list_.GetColumnWidth(0), 10);
    // Put back before the test ends, so the header no longer runs through the test's procedure
    // while it is destroyed.
    SetWindowLongPtrA(hdr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_hdrOld));
    list_.Detach();
}

TEST_F(ListView, SortedStylePlacesRowsByTextAndHitTestFindsRows) {
    Make(LVS_SORTASCENDING);
    int b = list_.InsertItem(list_.GetItemCount(), "bravo");
    int a = list_.InsertItem(list_.GetItemCount(), "Alpha");
    int c = list_.InsertItem(list_.GetItemCount(), "charlie");
    EXPECT_EQ(b, 0);
    // "Alpha" takes index 0 and pushes "bravo" to 1, so an index returned by an insert holds only
    // until the next one.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(std::string(list_.GetItemText(1, 0)), "bravo");
    list_.SetItemText(c, 1, "3");
    EXPECT_EQ(std::string(list_.GetItemText(2, 1)), "3");

    QTreeView* tree = Tree();
    QRect r1 = kev::ShownRowRect(tree, 1);
    // HitTest takes points of the list window, while the row rectangle is in those of the viewport
    // below the header.
    QPoint p = tree->viewport()->mapTo(plat::WidgetOf(lv_), r1.center());
    EXPECT_EQ(list_.HitTest(POINT{p.x(), p.y()}), 1);
    UINT flags = 0;
    // The list is 280 high and its three rows end well above 270, so this point is on no row.
    EXPECT_EQ(list_.HitTest(POINT{p.x(), 270}, &flags), -1);
    EXPECT_EQ(flags, static_cast<UINT>(LVHT_NOWHERE));
    list_.Detach();
}

} // namespace

namespace {

TEST_F(ListView, RightPressSelectsAnUnselectedRowAloneAndKeepsASelection) {
    Make();
    AddRows({{"a", "1", 1}, {"b", "2", 2}, {"c", "3", 3}});
    list_.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    QTreeView* tree = Tree();
    auto center = [&](int i) { return kev::ShownRowRect(tree, i).center(); };
    g_notes.clear();
    // Row 1 is already selected, so the right press leaves rows 0 and 1 selected, as a menu for
    // both needs.
    Click(tree->viewport(), center(1), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(list_.GetSelectedCount(), 2u);
    auto rc = Notes(NM_RCLICK);
    ASSERT_EQ(rc.size(), 1u);
    EXPECT_EQ(rc[0].item, 1);
    // Row 2 was not selected: the press drops the other two and moves the focus there as well.
    Click(tree->viewport(), center(2), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(list_.GetSelectedCount(), 1u);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 2);
    list_.Detach();
}

} // namespace

namespace {

// Records what the header window is asked: hit-test points (in its client coordinates)
// and cursor requests; may answer the cursor request itself.
std::vector<POINT> g_hitPoints;
int g_cursorAsks = 0;
bool g_keepCursor = false;
WNDPROC g_recOld = nullptr;
LRESULT CALLBACK HeaderRecorder(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCHITTEST) {
        // The message packs screen coordinates as two signed 16-bit halves. The casts keep the
        // sign, without which a point left of or above the main screen would turn into a large
        // positive one.
        POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        ScreenToClient(h, &p);
        g_hitPoints.push_back(p);
    }
    if (m == WM_SETCURSOR) {
        ++g_cursorAsks;
        // TRUE tells the caller that the cursor has been dealt with.
        if (g_keepCursor) return TRUE;
    }
    return CallWindowProcA(g_recOld, h, m, w, l);
}

TEST_F(ListView, HeaderIsChildZeroFromCreationAndSeesColumnPositions) {
    Make();
    HWND hdr = GetDlgItem(lv_, 0);
    ASSERT_NE(hdr, nullptr) << "made while the list view was created";
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(lv_, LVM_GETHEADER, 0, 0)), hdr);
    EXPECT_EQ(GetParent(hdr), lv_);
    g_recOld = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hdr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HeaderRecorder)));
    g_hitPoints.clear();
    QHeaderView* hv = Tree()->header();
    // The header's client x is the position along the columns, also when scrolled.
    Click(hv->viewport(), QPoint(150, hv->height() / 2));
    ASSERT_FALSE(g_hitPoints.empty());
    EXPECT_EQ(g_hitPoints.back().x, 150);
    // The columns now span 2120 in a list 380 wide, which gives enough room to scroll by 300.
    list_.SetColumnWidth(1, 2000);
    // The layout must run first: a scroll bar cuts a value down to its present range, and that
    // still belongs to the narrow columns.
    Tree()->doItemsLayout();
    Tree()->horizontalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    ASSERT_EQ(hv->offset(), 300);
    Mouse(hv->viewport(), QEvent::MouseMove, QPoint(10, hv->height() / 2), Qt::NoButton,
          Qt::NoButton);
    // 10 in the viewport plus the offset of 300.
    EXPECT_EQ(g_hitPoints.back().x, 310);
    SetWindowLongPtrA(hdr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_recOld));
    list_.Detach();
}

TEST_F(ListView, ZeroWidthColumnsDragOpenAndTheDragIsReported) {
    Make();
    list_.InsertColumn(2, "Hidden", LVCFMT_LEFT, 0);
    QHeaderView* hv = Tree()->header();
    // Columns 1 and 2 end at 220; the last of them (the hidden one) opens.
    Mouse(hv->viewport(), QEvent::MouseButtonPress, QPoint(220, 5), Qt::LeftButton, Qt::LeftButton);
    // The width follows the distance from the press: 250 - 220 gives 30, then moving back to 245
    // gives the final 25.
    Mouse(hv->viewport(), QEvent::MouseMove, QPoint(250, 5), Qt::NoButton, Qt::LeftButton);
    Mouse(hv->viewport(), QEvent::MouseMove, QPoint(245, 5), Qt::NoButton, Qt::LeftButton);
    Mouse(hv->viewport(), QEvent::MouseButtonRelease, QPoint(245, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(list_.GetColumnWidth(2), 25);
    EXPECT_EQ(list_.GetColumnWidth(1), 100);
    ASSERT_EQ(Notes(HDN_BEGINTRACK).size(), 1u);
    EXPECT_EQ(Notes(HDN_BEGINTRACK)[0].item, 2);
    // One for each of the two moves.
    EXPECT_EQ(Notes(HDN_TRACK).size(), 2u);
    ASSERT_EQ(Notes(HDN_ENDTRACK).size(), 1u);
    EXPECT_EQ(Notes(HDN_ENDTRACK)[0].item, 2);
    EXPECT_TRUE(Notes(LVN_COLUMNCLICK).empty()) << "a drag is no click";
    list_.Detach();
}

TEST_F(ListView, SizingCursorOverDividersUnlessTheHeaderKeepsItsOwn) {
    Make();
    HWND hdr = GetDlgItem(lv_, 0);
    g_recOld = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hdr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HeaderRecorder)));
    QWidget* vp = Tree()->header()->viewport();
    g_cursorAsks = 0;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        g_keepCursor = keep;
        // 60 is in the middle of column 0; 120, used next, is the divider between columns 0 and 1.
        Mouse(vp, QEvent::MouseMove, QPoint(60, 5), Qt::NoButton, Qt::NoButton);
        EXPECT_FALSE(vp->testAttribute(Qt::WA_SetCursor));
        Mouse(vp, QEvent::MouseMove, QPoint(120, 5), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(vp->testAttribute(Qt::WA_SetCursor), !keep);
        if (!keep) {
            EXPECT_EQ(vp->cursor().shape(), Qt::SplitHCursor);
        }
        // Clears the cursor set in this round, or the first check of the next one would find it
        // still there.
        vp->unsetCursor();
    }
    // Two moves in each of two rounds: the header is asked on every move, away from a divider too.
    EXPECT_EQ(g_cursorAsks, 4);
    SetWindowLongPtrA(hdr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_recOld));
    list_.Detach();
}

TEST_F(ListView, DoubleClickOnARowReportsOneClickAndOneDoubleClick) {
    Make();
    AddRows({{"a", "1", 1}, {"b", "2", 2}});
    QTreeView* tree = Tree();
    QPoint p = kev::ShownRowRect(tree, 1).center();
    g_notes.clear();
    Click(tree->viewport(), p);
    // The second press of a double click arrives as its own event type in place of a plain press,
    // followed by a normal release.
    Mouse(tree->viewport(), QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(tree->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    std::vector<UINT> codes;
    // Reads the log directly, because the order of the two codes matters; the release after the
    // double click must not add a second NM_CLICK.
    for (auto& n : g_notes)
        if (n.code == NM_CLICK || n.code == NM_DBLCLK) codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<UINT>{NM_CLICK, NM_DBLCLK}));
    EXPECT_EQ(Notes(NM_DBLCLK)[0].item, 1);
    list_.Detach();
}

} // namespace
