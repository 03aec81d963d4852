// Windows that give back what they take: the received message box and the address book
// opened and closed 200 times, offscreen, over a store of 200 messages and 200 contacts;
// the growth of the resident memory and of the GDI objects over those rounds, after ten
// rounds to settle. BM_WindowRoundsBareQt: the same rounds with two plain Qt dialogs of the
// same make (a list of the same columns and rows, the same buttons), as the baseline.
#include "contacts/AddrBookDlg.h"
#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "kev/bench_machine.h"
#include "messages/ChildDlg.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/ui/gdi.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kRows = 200;
constexpr int kRounds = 200;

struct World {
    kev::BenchMachine machine{"roundsbench"};
    Tavi5900DB db;
    CWnd owner;

    World() {
        LoadGlobalStrings();
        db.Init();
        g_pMainStoreDB = &db;
        g_Config.m_bModemReady = 0;
        g_Config.m_bMsgBoxStandalone = 1;
        db.Exec("begin");
        for (int i = 0; i < kRows; ++i) {
            char date[32], number[16], text[64];
            std::snprintf(date, sizeof date, "2026-12-%02d 10:%02d:00", 1 + i % 28, i % 60);
            std::snprintf(number, sizeof number, "010%08d", i);
            std::snprintf(text, sizeof text, "message number %d, with some words", i);
            db.SaveSMS(SMS_TYPE_RECEIVED, date, number, text, 0, i % 7, 4098, 1, 0, 0);
            _NPhoneBook c{};
            std::snprintf(c.Name, sizeof c.Name, "Name %05d", i);
            std::snprintf(c.PhoneNum, sizeof c.PhoneNum, "%s", number);
            db.SaveAddressBook(&c, 1);
        }
        db.Exec("commit");
        (void)db.SelectAddressBook();
        owner.CreateEx(0, "#32770", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 330, 240, nullptr,
                       nullptr);
    }
    ~World() {
        owner.DestroyWindow();
        g_pMainStoreDB = nullptr;
        db.Close();
    }
};

World& TheWorld() {
    static World w;
    return w;
}

double RssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

DWORD GdiObjects() {
    return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
}

// One round: each window opened, served once by the message loop, closed.
void Round(World& w) {
    {
        CChildDlg box(nullptr);
        box.m_nMsgBoxType = 2;
        box.Create(nullptr);
        plat::PumpPendingMessages();
        box.DestroyWindow();
    }
    {
        CAddrBookDlg book(nullptr);
        book.Create(IDD_ADDRBOOK, &w.owner);
        plat::PumpPendingMessages();
        book.DestroyWindow();
    }
    plat::PumpPendingMessages();
}

void BM_WindowRounds(benchmark::State& state) {
    World& w = TheWorld();
    for (int i = 0; i < 10; ++i)
        Round(w);
    double grown = 0;
    long gdi = 0;
    for (auto _ : state) {
        const double before = RssKb();
        const DWORD gdiBefore = GdiObjects();
        for (int i = 0; i < kRounds; ++i)
            Round(w);
        grown = RssKb() - before;
        gdi = static_cast<long>(GdiObjects()) - static_cast<long>(gdiBefore);
    }
    state.counters["rss_growth_kB"] = grown;
    state.counters["gdi_growth"] = static_cast<double>(gdi);
}
BENCHMARK(BM_WindowRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The two windows in plain Qt: a list of 13 columns with the rows and the box's buttons,
// and one of 7 columns with the contacts, two combo boxes and the book's buttons.
void BareRound() {
    for (int kind = 0; kind < 2; ++kind) {
        auto* dlg = new QDialog;
        auto* lay = new QVBoxLayout(dlg);
        auto* list = new QTreeWidget(dlg);
        const int columns = kind == 0 ? 13 : 7;
        list->setColumnCount(columns);
        lay->addWidget(list);
        if (kind == 1) {
            lay->addWidget(new QComboBox(dlg));
            lay->addWidget(new QComboBox(dlg));
        }
        for (int b = 0; b < 12; ++b)
            lay->addWidget(new QPushButton(QString("Button %1").arg(b), dlg));
        QList<QTreeWidgetItem*> rows;
        for (int r = 0; r < kRows; ++r) {
            QStringList texts;
            for (int c = 0; c < columns; ++c)
                texts << QString("cell %1 %2").arg(r).arg(c);
            rows << new QTreeWidgetItem(texts);
        }
        list->addTopLevelItems(rows);
        dlg->show();
        plat::PumpPendingMessages();
        delete dlg;
    }
    plat::PumpPendingMessages();
}

void BM_WindowRoundsBareQt(benchmark::State& state) {
    TheWorld();
    for (int i = 0; i < 10; ++i)
        BareRound();
    double grown = 0;
    for (auto _ : state) {
        const double before = RssKb();
        for (int i = 0; i < kRounds; ++i)
            BareRound();
        grown = RssKb() - before;
    }
    state.counters["rss_growth_kB"] = grown;
}
BENCHMARK(BM_WindowRoundsBareQt)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
