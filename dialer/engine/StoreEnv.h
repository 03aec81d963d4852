// What the store takes from its surroundings (its file's place, the message box) and the
// column readers shared by its table files. Private to the store.
#pragma once

#include "engine/StoreRecords.h"

#include <sqlite3.h>

#include <string>

// Linux path of "<app-data>\VELTRA ZEVEDEZ\Kevlon\VeltraAdd.rdb"; the folders are made.
std::string StoreFilePath();
// The store's error text in a message box with an OK button.
void StoreMessageBox(const char* pszText);

// Text of column nCol into a fixed field, cut to the field.
template <std::size_t N> void ColumnText(sqlite3_stmt* pStmt, int nCol, char (&field)[N]) {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, nCol));
    SetField(field, p, p ? static_cast<std::size_t>(sqlite3_column_bytes(pStmt, nCol)) : 0);
}

// Text of column nCol as a CString (stops at a zero byte, as CString does).
inline CString ColumnString(sqlite3_stmt* pStmt, int nCol) {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, nCol));
    return p ? CString(p, sqlite3_column_bytes(pStmt, nCol)) : CString();
}
