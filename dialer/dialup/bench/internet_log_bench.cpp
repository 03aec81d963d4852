// Opening the usage log over ten years of daily rows, beside the store's bare range query
// the viewer runs.
#include "dialup/InternetLogDlg.h"
#include "engine/Tavi5900DB.h"
#include "kev/bench_machine.h"
#include "ui/MainDlgLink.h"

#include "plat/machine.h"
#include "plat/window_classes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct World {
    World() {
        host.CreateEx(0, "#32770", "Kevlon", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
        db.Init();
        g_pMainStoreDB = &db;
        db.Exec("begin");
        std::time_t now = std::time(nullptr);
        for (int day = 0; day < 3650; ++day)
            db.Exec(
                "insert into InternetLog (Today,UseTime,Rx,Tx,Total) values (?,?,?,?,?)",
                {IlogDayKey(now - 86400LL * day), 3600000, 1000000 + day, 20000, 1020000 + day});
        db.Exec("commit");
        from = IlogDayKey(now - 86400LL * 3650);
        to = IlogDayKey(now);
    }
    ~World() {
        g_pMainStoreDB = nullptr;
        db.Close();
        host.DestroyWindow();
    }
    kev::BenchMachine machine{"ilog-bench"};
    CWnd host;
    Tavi5900DB db;
    long long from = 0, to = 0;
};

World& TheWorld() {
    static World w;
    return w;
}

const char kQuery[] =
    "select * from InternetLog where Today >= ? and Today <= ? order by Today asc";

// The bare query over the ten years (what a search of the whole range reads).
void BM_StoreRangeQuery(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        g_IlogInfoList.RemoveAll();
        benchmark::DoNotOptimize(w.db.SelectInternetLog(kQuery, {w.from, w.to}));
    }
    g_IlogInfoList.RemoveAll();
}
BENCHMARK(BM_StoreRangeQuery)->Unit(benchmark::kMillisecond);

// The viewer opened, then searching the whole ten years (list filled, totals formatted).
void BM_ViewerOverTenYears(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        CInternetLogDlg dlg;
        dlg.Create(CInternetLogDlg::IDD, &w.host);
        dlg.m_cbFromYear.SetCurSel(0);
        dlg.m_cbFromMonth.SetCurSel(0);
        dlg.m_cbFromDay.SetCurSel(0);
        dlg.OnBnClickedSearch();
        benchmark::DoNotOptimize(dlg.m_List.GetItemCount());
        dlg.DestroyWindow();
    }
}
BENCHMARK(BM_ViewerOverTenYears)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
