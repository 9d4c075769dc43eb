// The licences and titles an import left in a server database file, read back with SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

// One imported title: its licence's description and quantity, and the title's text (UTF-8).
using TServerTitleRow = std::tuple<std::string, int64_t, std::string>;

// Every title of the server file joined with its licence; a file that cannot be read is a
// test failure and gives no rows.
inline std::multiset<TServerTitleRow> ServerTitleRows(const std::string& server) {
  std::multiset<TServerTitleRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(server.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << server;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT l.Description, l.LicenseQty, t.Title FROM Licenses l "
                         "JOIN LicenseTitles t ON t.LicenseID = l.ID",
                         -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot read the licences of " << server << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.emplace(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                 sqlite3_column_int64(st, 1),
                 reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}
