// Opening the received message box, offscreen, over two stores:
//  - big: 100,000 stored messages from 5,000 numbers, no contacts;
//  - small: 2,000 messages, each from a sender of its own, with 5,000 contacts (nine in
//    ten senders are contacts, written with the country code).
// For each:
//  - BM_BareQuery: the same read on SQLite itself (the statement, the rows copied into
//    records, names from a plain map of the contacts);
//  - BM_StoreQuery: the store query of the received folder (SelectSMS into the record
//    list), as the box runs it;
//  - BM_OpenReceivedBox: the whole opening of a received box (its initialisation, the same
//    query, and filling the list), then closing it until its widgets are gone.
// The ratio of the box to a query is the cost of the window over it; BM_BoxNextToBareQuery
// runs the opening and the bare query in turns and gives their ratio, by the clock and by
// this thread's processor time (cpu_ratio).
#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "kev/bench_bare_view.h"
#include "kev/bench_machine.h"
#include "kev/bench_thread_cpu.h"
#include "messages/ChildDlg.h"
#include "ui/GlobalStrings.h"

#include "plat/machine.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct World {
    kev::BenchMachine machine{"boxbench"};
    Tavi5900DB db;

    explicit World(bool bSmall) {
        LoadGlobalStrings();
        db.Init();
        db.Exec("begin");
        const int nMessages = bSmall ? 2000 : 100000;
        for (int i = 0; bSmall && i < 5000; ++i) {
            _NPhoneBook c{};
            const std::string name = "Contact " + std::to_string(i);
            char number[16];
            std::snprintf(number, sizeof number, "010%08d", 10000000 + i);
            SetField(c.Name, name.c_str());
            SetField(c.PhoneNum, number);
            db.SaveAddressBook(&c, 1);
        }
        for (int i = 0; i < nMessages; ++i) {
            char date[32], number[24], text[64];
            std::snprintf(date, sizeof date, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12,
                          1 + i % 28, i % 24, i % 60, (i / 60) % 60);
            if (!bSmall)
                std::snprintf(number, sizeof number, "010%08d", i % 5000);
            else if (i < 1800)
                std::snprintf(number, sizeof number, "+8210%08d", 10000000 + i * 2);
            else
                std::snprintf(number, sizeof number, "0990%d", i);
            std::snprintf(text, sizeof text, "message number %d, with some words", i);
            db.SaveSMS(SMS_TYPE_RECEIVED, date, number, text, 0, i % 7, 4098, 1 + i % 3, 0,
                       i % 4 ? SMS_REV_NONE : SMS_REV_NEW);
        }
        db.Exec("commit");
        g_Config.m_bMsgBoxStandalone = 1;
    }
    ~World() {
        if (g_pMainStoreDB == &db) g_pMainStoreDB = nullptr;
        db.Close();
    }
    // Makes this store the main window's, with its contacts loaded.
    void Use() {
        g_pMainStoreDB = &db;
        (void)db.SelectAddressBook();
    }
};

World& TheWorld(bool bSmall) {
    static World big(false);
    if (!bSmall) return big;
    static World small(true);
    return small;
}

World& Use(benchmark::State& state) {
    World& w = TheWorld(state.range(0) != 0);
    w.Use();
    return w;
}

void BM_BareQuery(benchmark::State& state) {
    World& w = Use(state);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(w.db.FilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    const auto contacts = kev::BareContacts(db);
    std::vector<__SMS> rows;
    for (auto _ : state)
        kev::BareReceivedView(db, contacts, rows);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_StoreQuery(benchmark::State& state) {
    World& w = Use(state);
    for (auto _ : state) {
        (void)w.db.SelectSMS(SMS_TYPE_RECEIVED, "");
        benchmark::DoNotOptimize(g_SmsList.GetCount());
    }
    state.counters["rows"] = static_cast<double>(g_SmsList.GetCount());
}

void BM_OpenReceivedBox(benchmark::State& state) {
    Use(state);
    int rows = 0;
    for (auto _ : state) {
        CChildDlg box(nullptr);
        box.m_nMsgBoxType = 2;
        box.Create(nullptr);
        rows = box.m_List.GetItemCount();
        box.DestroyWindow();
        // The closed window's widgets go when the message loop runs next, as in the program.
        plat::PumpPendingMessages();
    }
    state.counters["rows"] = rows;
}

// The opening and the bare query in turns, so that a machine that slows down for a while
// slows both alike; the iteration time is the opening's.
void BM_BoxNextToBareQuery(benchmark::State& state) {
    World& w = Use(state);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(w.db.FilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    const auto contacts = kev::BareContacts(db);
    std::vector<__SMS> rows;
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> box{}, bare{};
    double boxCpu = 0, bareCpu = 0;
    for (auto _ : state) {
        const double c0 = kev::ThreadCpuSeconds();
        const auto t0 = Clock::now();
        {
            CChildDlg dlg(nullptr);
            dlg.m_nMsgBoxType = 2;
            dlg.Create(nullptr);
            dlg.DestroyWindow();
            plat::PumpPendingMessages();
        }
        const auto t1 = Clock::now();
        const double c1 = kev::ThreadCpuSeconds();
        kev::BareReceivedView(db, contacts, rows);
        const auto t2 = Clock::now();
        const double c2 = kev::ThreadCpuSeconds();
        box += t1 - t0;
        bare += t2 - t1;
        boxCpu += c1 - c0;
        bareCpu += c2 - c1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_close(db);
    state.counters["bare_ms"] = 1e3 * bare.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = box / bare;
    // The same from the processor time of this thread, which a busy machine disturbs less.
    state.counters["cpu_ratio"] = bareCpu > 0 ? boxCpu / bareCpu : 0;
}

// Arg 0: the big store (five rounds each); arg 1: the small one.
BENCHMARK(BM_BareQuery)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreQuery)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReceivedBox)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuery)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreQuery)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReceivedBox)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxNextToBareQuery)
    ->Arg(0)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxNextToBareQuery)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
