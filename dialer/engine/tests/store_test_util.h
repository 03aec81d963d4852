// Shared helpers of the store tests: a store opened on the test's machine root and a
// second, raw SQLite connection to look at the file from outside.
#pragma once

#include "engine/Tavi5900DB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace storetest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Every row of a query, each column as text ("<null>" for NULL).
inline Rows Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    Rows rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            Row r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                r.push_back(
                    t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, i))
                      : "<null>");
            }
            rows.push_back(r);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Runs SQL on the file from outside the store.
inline void Raw(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A store opened with Init on the fresh machine root of the test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_db.Init(), 0); }
    const std::string& Path() const { return m_db.FilePath(); }
    Rows Q(const std::string& sql) { return Query(Path(), sql); }

    Tavi5900DB m_db;
};

} // namespace storetest
