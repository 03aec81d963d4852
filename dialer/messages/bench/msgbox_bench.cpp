// Opening the received message box over 100,000 stored messages, offscreen:
//  - BM_StoreQuery: the bare store query of the received folder (SelectSMS into the
//    record list), as the box runs it.
//  - BM_OpenReceivedBox: the whole opening of a received box (its initialisation, the same
//    query, and filling the list), then closing it.
// The ratio of the two is the cost of the window over the query.
#include "ChildDlg.h"
#include "GlobalConfig.h"
#include "GlobalStrings.h"
#include "Tavi5900DB.h"
#include "kev/bench_machine.h"

#include "plat/machine.h"
#include "plat/window_classes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr int kMessages = 100000;

struct World {
    kev::BenchMachine machine{"boxbench"};
    Tavi5900DB db;

    World() {
        LoadGlobalStrings();
        db.Init();
        g_pMainStoreDB = &db;
        db.Exec("begin");
        for (int i = 0; i < kMessages; ++i) {
            char date[32], number[16], text[64];
            std::snprintf(date, sizeof date, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12,
                          1 + i % 28, i % 24, i % 60, (i / 60) % 60);
            std::snprintf(number, sizeof number, "010%08d", i % 5000);
            std::snprintf(text, sizeof text, "message number %d, with some words", i);
            db.SaveSMS(SMS_TYPE_RECEIVED, date, number, text, 0, i % 7, 4098, 1 + i % 3, 0,
                       i % 4 ? SMS_REV_NONE : SMS_REV_NEW);
        }
        db.Exec("commit");
        g_Config.m_bMsgBoxStandalone = 1;
    }
    ~World() {
        g_pMainStoreDB = nullptr;
        db.Close();
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_StoreQuery(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        w.db.SelectSMS(SMS_TYPE_RECEIVED, "");
        benchmark::DoNotOptimize(g_SmsList.GetCount());
    }
    state.counters["rows"] = static_cast<double>(g_SmsList.GetCount());
}
BENCHMARK(BM_StoreQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenReceivedBox(benchmark::State& state) {
    TheWorld();
    int rows = 0;
    for (auto _ : state) {
        CChildDlg box(nullptr);
        box.m_nMsgBoxType = 2;
        box.Create(nullptr);
        rows = box.m_List.GetItemCount();
        box.DestroyWindow();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenReceivedBox)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
