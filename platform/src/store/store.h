// The platform store: one SQLite database (plat::settings::StorePath())
// shared by every process and thread that uses the platform. It holds the
// registry; the other services keep their state in the registry.
//
// Internal to the registry. The process has one connection, serialised by a
// recursive mutex: take Lock() around every use of Db()/Prepare() and keep it
// while a WriteTransaction is open. The database runs in WAL mode with a busy
// timeout, so readers never wait and writers wait for each other; every write
// goes through a WriteTransaction (BEGIN IMMEDIATE ... COMMIT), so a process
// killed in the middle of a write leaves the old or the new state.
#pragma once

#include <cstdint>
#include <mutex>

#include "plat/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat::store {

// The schema version this code writes and reads (PRAGMA user_version).
constexpr int kSchemaVersion = 1;

// Ids of the two fixed root rows of the key table.
constexpr int64_t kMachineRoot = 1;  // HKEY_LOCAL_MACHINE
constexpr int64_t kUsersRoot = 2;    // HKEY_USERS

std::unique_lock<std::recursive_mutex> Lock();

// The connection for the current StorePath(): opened on first use (folder
// and schema created when missing), reopened when the path changes and in a
// child process after fork. Opening checks the structure of every page.
// Null when the store cannot be opened, with *err set to
// ERROR_REGISTRY_IO_FAILED or ERROR_REGISTRY_CORRUPT (a file that is not a
// store, a damaged one, or a newer schema). Once a statement has met a
// damaged page, every later call outside a transaction answers
// ERROR_REGISTRY_CORRUPT too, until the path changes or Close(). Caller
// holds Lock().
sqlite3* Db(DWORD* err);

// A prepared statement for SQL (a string literal: cached by its address),
// reset and with its bindings cleared. Null on failure (PrepareError() then
// says why). Caller holds Lock() and has a connection from Db().
sqlite3_stmt* Prepare(const char* sql);
DWORD PrepareError();

// Changes whenever what this process may have cached is out of date: a
// commit by another connection (PRAGMA data_version), a rollback of our own,
// a reopen. Caller holds Lock(). Costs one shared-memory check, no disk I/O.
uint64_t Generation();

// The Win32 error for an SQLite result code: ERROR_REGISTRY_CORRUPT for a
// damaged store (which also marks the open connection damaged, see Db()),
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED, else ERROR_REGISTRY_IO_FAILED.
DWORD ErrorFromSqlite(int rc);

// A write transaction. Nested ones join the outermost: only its Commit()
// commits, and a nested one left without Commit() makes the whole
// transaction roll back. Holds Lock() for its lifetime.
class WriteTransaction {
 public:
  WriteTransaction();
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // ERROR_SUCCESS, or the reason the transaction could not start.
  DWORD Begin();
  // ERROR_SUCCESS when the writes are committed (or, nested, handed to the
  // outer transaction); otherwise everything is rolled back.
  DWORD Commit();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  bool begun_ = false;
  bool done_ = false;
};

// Closes the connection (a test before it removes its temporary store).
void Close();

}  // namespace plat::store
