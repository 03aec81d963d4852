// Store figures: 100,000 messages inserted one statement each (as they arrive), the
// received view selected with sender names (beside the same read on SQLite itself), the new-message
// count, the name lookup against 5,000 contacts, and the opening of the filled store.
//
// The store lives in a temporary machine root under KEV_BENCH_DIR (default: the temporary
// folder). Every insert is its own committed transaction, so on a disk the insert figure
// is mostly the disk's flush time; a tmpfs folder shows the store's own cost.
#include "StoreEnv.h"
#include "Tavi5900DB.h"

#include "plat/machine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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

// One store on a temporary machine root, shared by every benchmark of the run.
struct World {
    std::filesystem::path root;
    Tavi5900DB db;
    bool filled = false;

    World() {
        const char* dir = std::getenv("KEV_BENCH_DIR");
        const std::filesystem::path base =
            dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "kev-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        plat::SetMachineRoot(root.string());
        if (db.Init() != 0) std::abort();
        db.Exec("begin"); // set-up only: the contacts in one go
        for (int i = 0; i < kContacts; ++i) {
            _NPhoneBook c{};
            const std::string name = "Contact " + std::to_string(i);
            SetField(c.Name, name.c_str());
            SetField(c.PhoneNum, Number(i).c_str());
            db.SaveAddressBook(&c, 1);
        }
        db.Exec("commit");
        db.SelectAddressBook();
    }
    ~World() {
        db.Close();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Message i: every second one received, from 2,000 senders (a tenth of them unknown).
    int Save(int i) {
        char when[32];
        std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d:%02d", 1 + i / 10000 % 12,
                      1 + i / 400 % 28, i / 60 % 24, i % 60, i % 59);
        const int sender = i % 2000;
        const std::string number =
            sender < 1800 ? "+82" + Number(sender * 2).substr(1) : "0990" + std::to_string(sender);
        const bool received = i % 2 == 0;
        return db.SaveSMS(received ? 2 : 1, when, number.c_str(),
                          "A short message text of an ordinary length, with a few words in it.",
                          received ? 0 : 1, i & 0xFFFF, 4098, 1, 0,
                          received && i % 10 == 0 ? 1 : 0);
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
    for (auto _ : state)
        if (w.db.SelectSMS(2, "") != 0) state.SkipWithError("select failed");
    state.counters["rows"] = static_cast<double>(g_SmsList.GetCount());
}
BENCHMARK(BM_SelectReceivedView)->Unit(benchmark::kMillisecond);

// Baseline of the view above: the same statement on SQLite itself, each row copied into the
// same record, names looked up once per number in a plain map of the contacts.
void CopyCut(char* field, std::size_t width, const unsigned char* text) {
    const std::size_t n =
        text ? std::min(std::strlen(reinterpret_cast<const char*>(text)), width - 1) : 0;
    std::memcpy(field, text, n);
    std::memset(field + n, 0, width - n);
}

void BM_SelectReceivedViewBare(benchmark::State& state) {
    TheWorld();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(StoreFilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    std::unordered_map<std::string, std::string> contacts;
    sqlite3_stmt* c = nullptr;
    sqlite3_prepare_v2(db, "select PhoneNum, Name from AddressBookTable", -1, &c, nullptr);
    while (c && sqlite3_step(c) == SQLITE_ROW)
        contacts[reinterpret_cast<const char*>(sqlite3_column_text(c, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(c, 1));
    sqlite3_finalize(c);
    std::vector<__SMS> rows;
    for (auto _ : state) {
        rows.clear();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select * from SMSTable where Type=? order by DatenTime desc", -1,
                           &st, nullptr);
        sqlite3_bind_int(st, 1, 2);
        std::unordered_map<std::string, std::string> names;
        while (sqlite3_step(st) == SQLITE_ROW) {
            __SMS rec{};
            rec.SNo = sqlite3_column_int(st, 0);
            rec.Type = sqlite3_column_int(st, 1);
            CopyCut(rec.DatenTime, sizeof rec.DatenTime, sqlite3_column_text(st, 2));
            CopyCut(rec.PhoneNum, sizeof rec.PhoneNum, sqlite3_column_text(st, 3));
            CopyCut(rec.Content, sizeof rec.Content, sqlite3_column_text(st, 4));
            rec.Status = sqlite3_column_int(st, 5);
            rec.MsgID = sqlite3_column_int(st, 6);
            rec.TID = sqlite3_column_int(st, 7);
            rec.Priority = sqlite3_column_int(st, 8);
            rec.DeliveryAck = sqlite3_column_int(st, 9);
            rec.bReaded = sqlite3_column_int(st, 10);
            rec.MemType = 1;
            auto it = names.find(rec.PhoneNum);
            if (it == names.end()) {
                auto k = contacts.find(rec.PhoneNum);
                it = names.emplace(rec.PhoneNum, k == contacts.end() ? "" : k->second).first;
            }
            CopyCut(rec.Name, sizeof rec.Name,
                    reinterpret_cast<const unsigned char*>(it->second.c_str()));
            rows.push_back(rec);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_SelectReceivedViewBare)->Unit(benchmark::kMillisecond);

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
