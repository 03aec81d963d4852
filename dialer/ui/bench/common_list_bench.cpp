// Common list view figures, offscreen, with the language module's icons:
//  - BM_InsertMessageRows: AddSmsItem of 10,000 message rows (13 columns each) into a
//    fresh message list; time per batch.
//  - BM_HeaderClickSort: one left click on the name column's header over 10,000 rows in
//    random order (the list sorts itself ascending); arg 1: a second click on the same
//    column, which reverses the sorted rows.
//  - the same two beside a bare tree widget with the same columns and texts (...Bare).
#include "kev/bench_machine.h"
#include "ui/CommonList.h"

#include "kev/list_view_rows.h"
#include "plat/machine.h"
#include "plat/window_classes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

// The count also drives the name order check: numbers run from 0 to 9999 and are padded to five
// digits, so text order matches number order. Past 100,000 rows the padding would no longer hold
// that.
constexpr int kRows = 10000;

// Machine root, language module and the owner window, for the whole run.
struct World {
    // Members are built in this order and destroyed in reverse, so the machine is there before the
    // owner window is and outlasts it.
    kev::BenchMachine machine{"listbench"};
    CWnd owner;
    std::vector<__SMS> records;

    World() {
        owner.CreateEx(0, "#32770", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                       nullptr);
        // Names and texts in random order; a few Hangul names among them.
        std::mt19937 rng(7);
        // A shuffled permutation, not random draws: no two records share a name or phone number,
        // so the first and last row of a sorted list can never compare equal. The fixed seed
        // repeats the same order on each run.
        std::vector<unsigned> order(kRows);
        for (int i = 0; i < kRows; ++i)
            order[i] = static_cast<unsigned>(i);
        std::shuffle(order.begin(), order.end(), rng);
        for (int i = 0; i < kRows; ++i) {
            __SMS sms{};
            sms.SNo = i;
            sms.Type = i % 3 == 0 ? 1 : 2;
            sms.MemType = 1;
            sms.MsgID = i % 5;
            sms.bReaded = i % 2;
            sms.Priority = 1 + i % 3;
            // With order[i] = 1234 the stamp starts "2026-12-03 10:34": 1 + 1234 % 28 is 3, 1234 %
            // 24 is 10 and 1234 % 60 is 34. The modulus 28 keeps the day valid.
            std::snprintf(sms.DatenTime, sizeof sms.DatenTime, "2026-12-%02u %02u:%02u:%02u",
                          1u + order[i] % 28u, order[i] % 24u, order[i] % 60u, i % 60u);
            if (order[i] % 10 == 0)
                std::snprintf(sms.Name, sizeof sms.Name, "\xB1\xE8%05u", order[i]);
            else
                std::snprintf(sms.Name, sizeof sms.Name, "Name %05u", order[i]);
            std::snprintf(sms.PhoneNum, sizeof sms.PhoneNum, "010%08u", order[i]);
            std::snprintf(sms.Content, sizeof sms.Content, "Message text number %d", i);
            records.push_back(sms);
        }
    }
    ~World() { owner.DestroyWindow(); }
    // The list kind and box kind are set before Create because the columns are laid out during
    // creation. Kind 0 with box 1 gives the 13 message columns with a visible result column.
    std::unique_ptr<CCommonList> MakeList() {
        auto list = std::make_unique<CCommonList>();
        list->m_nListKind = 0;
        list->m_nBoxKind = 1;
        list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(0, 0, 780, 560),
                     &owner, 1000);
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
        return list;
    }
    // Adds the records through the one-row call, so the figure is the cost of single adds and not
    // of the batch call AddSmsItems.
    void Fill(CCommonList& list) {
        for (const __SMS& sms : records)
            list.AddSmsItem(sms);
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so making the window
// and the 10,000 records is not counted.
World& TheWorld() {
    static World w;
    return w;
}

// x is in the coordinates of the header's viewport. The events are sent, not posted, so they are
// handled before the function returns and the work done in their handlers falls inside the
// caller's timed stretch.
void ClickHeader(CCommonList& list, int x) {
    auto* tree = kev::ListViewTree(list.m_hWnd);
    QWidget* area = tree->header()->viewport();
    QPoint p(x, tree->header()->height() / 2);
    for (auto [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                              std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
        QMouseEvent e(type, QPointF(p), QPointF(area->mapToGlobal(p)), Qt::LeftButton, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(area, &e);
    }
}

void BM_InsertMessageRows(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        auto list = w.MakeList();
        state.ResumeTiming();
        w.Fill(*list);
        state.PauseTiming();
        // A list that lost rows would look faster than it is, so the count is checked with the
        // timer stopped.
        if (list->GetItemCount() != kRows) state.SkipWithError("rows lost");
        // The list goes, and the messages it leaves are served, while the timer is paused;
        // otherwise the next pass would pay for them.
        list.reset();
        plat::PumpPendingMessages();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertMessageRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: a bare tree widget with the same 13 columns and texts, one icon per row kind.
std::unique_ptr<QTreeWidget> BareTree() {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(13);
    tree->resize(780, 560);
    tree->show();
    return tree;
}

void FillBare(QTreeWidget& tree, const std::vector<__SMS>& records) {
    QPixmap pm(16, 16);
    pm.fill(Qt::blue);
    // One icon is made once and shared by the rows, so drawing the pixmap is not repeated 10,000
    // times.
    const QIcon icon(pm);
    QList<QTreeWidgetItem*> rows;
    for (const __SMS& sms : records) {
        auto* row = new QTreeWidgetItem;
        row->setIcon(0, icon);
        row->setText(0, "U");
        row->setText(1, QString::fromLatin1(sms.DatenTime));
        // Names are the one field with bytes above 0x7F, so they go through the local 8-bit
        // decoder; the other texts are plain ASCII, which Latin-1 carries over unchanged.
        row->setText(2, QString::fromLocal8Bit(sms.Name));
        row->setText(3, QString::fromLatin1(sms.PhoneNum));
        row->setText(4, QString::fromLatin1(sms.Content));
        row->setText(5, "Sent");
        row->setText(6, "Normal");
        for (int c = 7; c < 13; ++c)
            row->setText(c, QString::number(sms.SNo + c));
        // The tree takes ownership of the row here, so deleting the tree frees the items.
        tree.addTopLevelItem(row);
    }
}

void BM_InsertMessageRowsBare(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = BareTree();
        state.ResumeTiming();
        FillBare(*tree, w.records);
        state.PauseTiming();
        tree.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertMessageRowsBare)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HeaderClickSort(benchmark::State& state) {
    World& w = TheWorld();
    // Columns 0 and 1 are 20 and 120 wide, so column 2 spans 140 to 240 and x = 190 is its middle.
    // A change to those widths has to be followed here.
    const int nameColumnX = 20 + 120 + 50;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = w.MakeList();
        w.Fill(*list);
        // Work still queued from the fill is done now, so that the timed click does not pay for
        // it.
        QCoreApplication::processEvents();
        if (state.range(0) == 1) ClickHeader(*list, nameColumnX); // sorted ascending first
        state.ResumeTiming();
        ClickHeader(*list, nameColumnX);
        state.PauseTiming();
        // One click leaves the column ascending and a second one descending, so the expected
        // direction follows from the argument.
        bool ascending = state.range(0) == 0;
        if (list->m_nSortColumn != 2 || list->m_bSortAscending != ascending)
            state.SkipWithError("no sort");
        // Compares just the two end rows, which is cheap and enough to tell the directions apart,
        // as the names are distinct.
        CString first = list->GetItemText(0, 2), last = list->GetItemText(kRows - 1, 2);
        if ((first.Compare(last) < 0) != ascending) state.SkipWithError("not in order");
        list.reset();
        plat::PumpPendingMessages();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HeaderClickSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: the bare tree widget sorting itself by the name column (arg 1: then reversing).
void BM_HeaderClickSortBare(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = BareTree();
        FillBare(*tree, w.records);
        QCoreApplication::processEvents();
        // For argument 1 the ascending sort is done with the timer stopped, so only the reversal
        // is measured, as in the list's own benchmark.
        if (state.range(0) == 1) tree->sortItems(2, Qt::AscendingOrder);
        state.ResumeTiming();
        tree->sortItems(2, state.range(0) == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
        state.PauseTiming();
        tree.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HeaderClickSortBare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
