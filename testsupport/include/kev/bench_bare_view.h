// The baseline of the store's received view in benchmarks: the same statement run on
// SQLite itself, each row copied into the same record, names looked up once per number
// in a plain map of the contacts.
#pragma once

#include "engine/StoreRecords.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace kev {

// Number -> name of every row of AddressBookTable.
inline std::unordered_map<std::string, std::string> BareContacts(sqlite3* db) {
    std::unordered_map<std::string, std::string> contacts;
    sqlite3_stmt* c = nullptr;
    sqlite3_prepare_v2(db, "select PhoneNum, Name from AddressBookTable", -1, &c, nullptr);
    while (c && sqlite3_step(c) == SQLITE_ROW)
        contacts[reinterpret_cast<const char*>(sqlite3_column_text(c, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(c, 1));
    sqlite3_finalize(c);
    return contacts;
}

inline void BareCopyCut(char* field, std::size_t width, const unsigned char* text) {
    const std::size_t n =
        text ? std::min(std::strlen(reinterpret_cast<const char*>(text)), width - 1) : 0;
    std::memcpy(field, text, n);
    std::memset(field + n, 0, width - n);
}

// The received folder (Type 2) newest first into rows.
inline void BareReceivedView(sqlite3* db,
                             const std::unordered_map<std::string, std::string>& contacts,
                             std::vector<__SMS>& rows) {
    rows.clear();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select * from SMSTable where Type=? order by DatenTime desc", -1, &st,
                       nullptr);
    sqlite3_bind_int(st, 1, 2);
    std::unordered_map<std::string, std::string> names;
    while (sqlite3_step(st) == SQLITE_ROW) {
        __SMS rec{};
        rec.SNo = sqlite3_column_int(st, 0);
        rec.Type = sqlite3_column_int(st, 1);
        BareCopyCut(rec.DatenTime, sizeof rec.DatenTime, sqlite3_column_text(st, 2));
        BareCopyCut(rec.PhoneNum, sizeof rec.PhoneNum, sqlite3_column_text(st, 3));
        BareCopyCut(rec.Content, sizeof rec.Content, sqlite3_column_text(st, 4));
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
        BareCopyCut(rec.Name, sizeof rec.Name,
                    reinterpret_cast<const unsigned char*>(it->second.c_str()));
        rows.push_back(rec);
    }
    sqlite3_finalize(st);
}

} // namespace kev
