// Store figures: 100,000 messages inserted one statement each (as they arrive; beside one
// prepared statement run directly on a fresh store), the received view selected with
// sender names (beside the same read on SQLite itself), the same view of a small folder
// (2,000 messages from 2,000 senders) beside its bare read, the new-message count, the
// name lookup against 5,000 contacts, and the opening of the filled store. The ...NextToBare
// figures run a figure and its baseline in turns and give their ratio.
//
// The store lives in a temporary machine root under KEV_BENCH_DIR (default: the temporary
// folder). Every insert is its own committed transaction, so on a disk the insert figure
// is mostly the disk's flush time; a tmpfs folder shows the store's own cost.
#include "engine/StoreEnv.h"
#include "engine/Tavi5900DB.h"
#include "kev/bench_bare_view.h"

#include "plat/machine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMessages = 100000;
constexpr int kContacts = 5000;

std::string Number(int i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "010%08d", 10000000 + i);
    return buf;
}

constexpr const char* kText = "A short message text of an ordinary length, with a few words in it.";

std::string Sender(int sender);

// Message i: every second one received, from 2,000 senders (a tenth of them unknown).
struct Message {
    char when[32];
    std::string number;
    bool received;
    int rev;

    explicit Message(int i)
        : number(Sender(i % 2000)), received(i % 2 == 0), rev(received && i % 10 == 0 ? 1 : 0) {
        std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d:%02d", 1 + i / 10000 % 12,
                      1 + i / 400 % 28, i / 60 % 24, i % 60, i % 59);
    }
};

std::filesystem::path NewRoot() {
    const char* dir = std::getenv("KEV_BENCH_DIR");
    const std::filesystem::path base =
        dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "kev-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

// The number of a sender of message i's kind: 1,800 of 2,000 senders are contacts, written
// with the country code.
std::string Sender(int sender) {
    return sender < 1800 ? "+82" + Number(sender * 2).substr(1) : "0990" + std::to_string(sender);
}

// A store on a temporary machine root of its own.
struct Store {
    std::filesystem::path root = NewRoot();
    Tavi5900DB db;

    explicit Store(int nContacts) {
        plat::SetMachineRoot(root.string());
        if (db.Init() != 0) std::abort();
        db.Exec("begin"); // set-up only: the contacts in one go
        for (int i = 0; i < nContacts; ++i) {
            _NPhoneBook c{};
            const std::string name = "Contact " + std::to_string(i);
            SetField(c.Name, name.c_str());
            SetField(c.PhoneNum, Number(i).c_str());
            db.SaveAddressBook(&c, 1);
        }
        db.Exec("commit");
        if (nContacts) (void)db.SelectAddressBook();
    }
    ~Store() {
        db.Close();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// One store shared by every benchmark of the run.
struct World : Store {
    bool filled = false;

    World() : Store(kContacts) {}
    int Save(int i) {
        const Message m(i);
        return db.SaveSMS(m.received ? 2 : 1, m.when, m.number.c_str(), kText, m.received ? 0 : 1,
                          i & 0xFFFF, 4098, 1, 0, m.rev);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_InsertMessages(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i)
            if (w.Save(i) != 0) state.SkipWithError("insert failed");
    }
    w.filled = true;
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_InsertMessages)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baseline of the inserts above: the same 100,000 rows through one statement prepared once
// and run directly on the store's connection, into a fresh store of its own.
void BM_InsertMessagesBare(benchmark::State& state) {
    Store fresh(0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(fresh.db.m_pDB,
                       "insert into SMSTable (Type, DatenTime, PhoneNum, Content, Status, MsgID,"
                       " TID, Priority, DeliveryAck, bReaded, RevType)"
                       " values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
                       -1, &st, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            const Message m(i);
            sqlite3_bind_int(st, 1, m.received ? 2 : 1);
            sqlite3_bind_text(st, 2, m.when, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, m.number.c_str(), static_cast<int>(m.number.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(st, 4, kText, -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 5, m.received ? 0 : 1);
            sqlite3_bind_int(st, 6, i & 0xFFFF);
            sqlite3_bind_int(st, 7, 4098);
            sqlite3_bind_int(st, 8, 1);
            sqlite3_bind_int(st, 9, 0);
            sqlite3_bind_int(st, 10, m.rev);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_InsertMessagesBare)->Iterations(1)->Unit(benchmark::kMillisecond);

// The two insert loops above in turns, 1,000 rows each, into two fresh stores, so that a
// machine that slows down for a while slows both alike: the ratio holds where the two
// figures above drift apart. The iteration time is the store's.
void BM_InsertsNextToBare(benchmark::State& state) {
    Store store(0), bare(0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(bare.db.m_pDB,
                       "insert into SMSTable (Type, DatenTime, PhoneNum, Content, Status, MsgID,"
                       " TID, Priority, DeliveryAck, bReaded, RevType)"
                       " values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
                       -1, &st, nullptr);
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> storeTime{}, bareTime{};
    for (auto _ : state) {
        storeTime = bareTime = {};
        for (int batch = 0; batch < kMessages / 1000; ++batch) {
            for (int turn = 0; turn < 2; ++turn) {
                const auto t0 = Clock::now();
                const bool bStore = (turn == 0) == (batch % 2 == 0);
                for (int i = batch * 1000; i < (batch + 1) * 1000; ++i) {
                    const Message m(i);
                    if (bStore) {
                        store.db.SaveSMS(m.received ? 2 : 1, m.when, m.number.c_str(), kText,
                                         m.received ? 0 : 1, i & 0xFFFF, 4098, 1, 0, m.rev);
                        continue;
                    }
                    sqlite3_bind_int(st, 1, m.received ? 2 : 1);
                    sqlite3_bind_text(st, 2, m.when, -1, SQLITE_STATIC);
                    sqlite3_bind_text(st, 3, m.number.c_str(), static_cast<int>(m.number.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_text(st, 4, kText, -1, SQLITE_STATIC);
                    sqlite3_bind_int(st, 5, m.received ? 0 : 1);
                    sqlite3_bind_int(st, 6, i & 0xFFFF);
                    sqlite3_bind_int(st, 7, 4098);
                    sqlite3_bind_int(st, 8, 1);
                    sqlite3_bind_int(st, 9, 0);
                    sqlite3_bind_int(st, 10, m.rev);
                    sqlite3_step(st);
                    sqlite3_reset(st);
                }
                (bStore ? storeTime : bareTime) += Clock::now() - t0;
            }
        }
        state.SetIterationTime(storeTime.count());
    }
    sqlite3_finalize(st);
    state.counters["bare_ms"] = 1000 * bareTime.count();
    state.counters["ratio"] = storeTime / bareTime;
}
BENCHMARK(BM_InsertsNextToBare)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Single inserts on top of the filled table (1,000 per iteration).
void BM_InsertOneMessage(benchmark::State& state) {
    World& w = TheWorld();
    int i = kMessages;
    for (auto _ : state)
        for (int k = 0; k < 1000; ++k)
            w.Save(i++);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InsertOneMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SelectReceivedView(benchmark::State& state) {
    World& w = TheWorld();
    (void)w.db.SelectAddressBook();
    for (auto _ : state)
        if (w.db.SelectSMS(2, "") != 0) state.SkipWithError("select failed");
    state.counters["rows"] = static_cast<double>(g_SmsList.GetCount());
}
BENCHMARK(BM_SelectReceivedView)->Unit(benchmark::kMillisecond);

// Baseline of the view above: the same statement on SQLite itself, each row copied into the
// same record, names looked up once per number in a plain map of the contacts.
void BareView(benchmark::State& state, const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    const auto contacts = kev::BareContacts(db);
    std::vector<__SMS> rows;
    for (auto _ : state)
        kev::BareReceivedView(db, contacts, rows);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_SelectReceivedViewBare(benchmark::State& state) {
    BareView(state, TheWorld().db.FilePath());
}
BENCHMARK(BM_SelectReceivedViewBare)->Unit(benchmark::kMillisecond);

// The small folder: 2,000 received messages, each from a sender of its own, 5,000 contacts.
Store& SmallFolder() {
    static Store s(kContacts);
    static bool filled = false;
    if (!filled) {
        s.db.Exec("begin");
        for (int i = 0; i < 2000; ++i) {
            char when[32];
            std::snprintf(when, sizeof when, "2026-03-%02d %02d:%02d:%02d", 1 + i / 100,
                          i / 60 % 24, i % 60, i % 59);
            s.db.SaveSMS(2, when, Sender(i).c_str(), "A short message text.", 0, i, 4098, 1, 0, 0);
        }
        s.db.Exec("commit");
        filled = true;
    }
    (void)s.db.SelectAddressBook();
    return s;
}

void BM_SelectSmallFolder(benchmark::State& state) {
    Store& s = SmallFolder();
    for (auto _ : state)
        if (s.db.SelectSMS(2, "") != 0) state.SkipWithError("select failed");
    state.counters["rows"] = static_cast<double>(g_SmsList.GetCount());
}
BENCHMARK(BM_SelectSmallFolder)->Unit(benchmark::kMicrosecond);

void BM_SelectSmallFolderBare(benchmark::State& state) {
    BareView(state, SmallFolder().db.FilePath());
}
BENCHMARK(BM_SelectSmallFolderBare)->Unit(benchmark::kMicrosecond);

// The small folder's view and its bare read in turns (see BM_InsertsNextToBare).
void BM_SmallFolderNextToBare(benchmark::State& state) {
    Store& s = SmallFolder();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(s.db.FilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    const auto contacts = kev::BareContacts(db);
    std::vector<__SMS> rows;
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> view{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        (void)s.db.SelectSMS(2, "");
        const auto t1 = Clock::now();
        kev::BareReceivedView(db, contacts, rows);
        const auto t2 = Clock::now();
        view += t1 - t0;
        bare += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_close(db);
    state.counters["bare_us"] = 1e6 * bare.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = view / bare;
}
BENCHMARK(BM_SmallFolderNextToBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CountNewSMS(benchmark::State& state) {
    World& w = TheWorld();
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = w.db.CountNewSMS());
    state.counters["new"] = n;
}
BENCHMARK(BM_CountNewSMS)->Unit(benchmark::kMicrosecond);

void BM_FindNameByNumber(benchmark::State& state) {
    TheWorld();
    // 0: the last contact of the list; 1: no contact matches (the whole list is walked).
    const std::string number =
        state.range(0) == 0 ? "+82" + Number(kContacts - 1).substr(1) : "0990000000";
    for (auto _ : state) {
        CString name;
        FindNameByNumber(number.c_str(), &name);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_FindNameByNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The opening of the filled store as at a start: Init (with its check for damage), then the
// start's own pass over the messages (the new flags reset). Beside it, what Init costs
// without the check (the file opened and its schema read).
void BM_StartOpenFilledStore(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        w.db.Close();
        if (w.db.Init() != 0) state.SkipWithError("init failed");
        if (state.range(0) && w.db.ResetNewSMSFlags() != 0) state.SkipWithError("reset failed");
    }
}
BENCHMARK(BM_StartOpenFilledStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenWithoutCheck(benchmark::State& state) {
    TheWorld();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(StoreFilePath().c_str(), &db);
        sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_OpenWithoutCheck)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
