// One write transaction on a connection: begun immediately, so the write lock is held
// before anything is read, and rolled back unless it was committed.
#pragma once

#include "platform/sqlite.hpp"

namespace trovane::platform::sqlite {

class Transaction {
 public:
  explicit Transaction(Connection& db) : db_(db) {}
  ~Transaction() {
    if (open_ && !db_.autocommit()) (void)db_.exec("ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // "BEGIN IMMEDIATE": a writer that finds no row can add it before anyone else does.
  Result<void> begin() {
    if (auto r = db_.exec("BEGIN IMMEDIATE"); !r) return r;
    open_ = true;
    return {};
  }
  Result<void> commit() {
    if (auto r = db_.exec("COMMIT"); !r) return r;
    open_ = false;
    return {};
  }

 private:
  Connection& db_;
  bool open_ = false;
};

}  // namespace trovane::platform::sqlite
