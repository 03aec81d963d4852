// Address-book figures over 5,000 contacts and 100 groups in a store on a temporary machine
// root, offscreen, with the language module:
//  - BM_OpenAddressBook: the window created and filled (groups with their member counts,
//    PC contacts) up to its first turn of the message loop (closing it is not timed);
//    BM_BareStoreQuery: the two store reads it builds on
//    (SelectGroupInfo, SelectAddressBook), without the window (the member counts come
//    from the contacts read). BM_OpeningNextToBareQuery: the two in turns, with their ratio.
//  - BM_FindNameByNumberWhileRefilled: FindNameByNumber of a number near the end of the
//    list while another thread refills g_NPhoneBookList from the store without pause;
//    BM_FindNameByNumberBare: the same lookup with nobody refilling.
#include "contacts/AddrBookDlg.h"
#include "engine/GlobalConfig.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "kev/bench_machine.h"
#include "kev/bench_thread_cpu.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/window_classes.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int kContacts = 5000;
constexpr int kGroups = 100;

struct World {
    kev::BenchMachine machine{"abbench"};
    Tavi5900DB db;
    CWnd owner;
    plat::MessageBoxRecorder boxes;

    World() {
        LoadGlobalStrings();
        db.Init();
        g_pMainStoreDB = &db;
        g_Config.m_bModemReady = 0;
        db.Exec("begin");
        for (int g = 0; g < kGroups; ++g) {
            __GroupInfo gi{};
            std::snprintf(gi.GroupName, sizeof gi.GroupName, "Group %03d", g);
            std::snprintf(gi.GroupMemo, sizeof gi.GroupMemo, "memo %d", g);
            db.SaveGroupInfo(&gi, 1);
        }
        for (int i = 0; i < kContacts; ++i) {
            _NPhoneBook c{};
            if (i % 10 == 0)
                std::snprintf(c.Name, sizeof c.Name, "\xB1\xE8%05d", i);
            else
                std::snprintf(c.Name, sizeof c.Name, "Name %05d", i);
            std::snprintf(c.PhoneNum, sizeof c.PhoneNum, "010%08d", i);
            std::snprintf(c.GroupName, sizeof c.GroupName, "Group %03d", i % kGroups);
            c.Sex = 1;
            c.CharImage = 6;
            db.SaveAddressBook(&c, 1);
        }
        db.Exec("commit");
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

// Serves what is waiting, as the dialog's message loop would: rows join the list's view,
// windows that were destroyed are freed.
void ServePending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Opening: the window made and filled, then its first turn of the message loop.
std::unique_ptr<CAddrBookDlg> Open(World& w) {
    auto dlg = std::make_unique<CAddrBookDlg>(nullptr);
    dlg->Create(IDD_ADDRBOOK, &w.owner);
    ServePending();
    benchmark::DoNotOptimize(dlg->m_list.GetItemCount());
    return dlg;
}

// Closing, with the window's parts freed as the message loop frees them.
void Close(std::unique_ptr<CAddrBookDlg> dlg) {
    dlg->DestroyWindow();
    dlg.reset();
    ServePending();
}

void BM_OpenAddressBook(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        auto dlg = Open(w);
        state.PauseTiming();
        Close(std::move(dlg));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAddressBook)->Unit(benchmark::kMillisecond);

// The opening and the bare store queries in turns, each opening timed next to the queries
// made right after it: a machine that slows down for a while slows both alike, so the
// ratio holds where the two figures above drift apart.
void BM_OpeningNextToBareQuery(benchmark::State& state) {
    World& w = TheWorld();
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> opening{}, bare{};
    double openingCpu = 0, bareCpu = 0;
    for (auto _ : state) {
        const double c0 = kev::ThreadCpuSeconds();
        const auto t0 = Clock::now();
        auto dlg = Open(w);
        const auto t1 = Clock::now();
        const double c1 = kev::ThreadCpuSeconds();
        Close(std::move(dlg));
        const double c2 = kev::ThreadCpuSeconds();
        const auto t2 = Clock::now();
        (void)w.db.SelectGroupInfo();
        (void)w.db.SelectAddressBook();
        const auto t3 = Clock::now();
        const double c3 = kev::ThreadCpuSeconds();
        opening += t1 - t0;
        bare += t3 - t2;
        openingCpu += c1 - c0;
        bareCpu += c3 - c2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (bare.count() > 0) {
        state.counters["bare_ms"] = 1000 * bare.count() / static_cast<double>(state.iterations());
        state.counters["ratio"] = opening / bare;
    }
    // The same from the processor time of this thread, which a busy machine disturbs less.
    if (bareCpu > 0) state.counters["cpu_ratio"] = openingCpu / bareCpu;
}
BENCHMARK(BM_OpeningNextToBareQuery)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareStoreQuery(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        (void)w.db.SelectGroupInfo();
        (void)w.db.SelectAddressBook();
        benchmark::DoNotOptimize(g_NPhoneBookList.GetCount());
    }
}
BENCHMARK(BM_BareStoreQuery)->Unit(benchmark::kMillisecond);

void Lookup(benchmark::State& state) {
    (void)TheWorld().db.SelectAddressBook();
    for (auto _ : state) {
        CString name;
        FindNameByNumber("01000004990", &name);
        benchmark::DoNotOptimize(name);
    }
}

void BM_FindNameByNumberBare(benchmark::State& state) {
    Lookup(state);
}
BENCHMARK(BM_FindNameByNumberBare)->Unit(benchmark::kMicrosecond);

void BM_FindNameByNumberWhileRefilled(benchmark::State& state) {
    World& w = TheWorld();
    std::atomic<bool> stop{false};
    std::thread refill([&] {
        while (!stop)
            (void)w.db.SelectAddressBook();
    });
    Lookup(state);
    stop = true;
    refill.join();
}
BENCHMARK(BM_FindNameByNumberWhileRefilled)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
