// The platform store: one SQLite database (plat::settings::StorePath())
// shared by every process and thread that uses the platform, and beside it
// one database per user, the user's hive (HKEY_USERS\<SID>, which is also
// HKEY_CURRENT_USER), in a file only its owner can read. It holds the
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
#include <string>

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
// a reopen. Caller holds Lock(). Costs one shared-memory check and one
// fstat (whether the change counter's file still has its name), the fstat
// only at the first call of a CallScope.
uint64_t Generation();

// Changes whenever anything in the store may have changed: what Generation()
// counts, and every commit of this process too (Generation() leaves those
// out, as a cache of this process already holds its own writes; a write
// transaction that changed nothing is no change). Caller
// holds Lock() and has a connection from Db().
uint64_t Changes();

// One call of the platform's API that reads the store many times (a printer's
// whole record, say): while it lives, the calling thread's Generation() asks
// the kernel whether the change counter's file was deleted or replaced only
// at its first call on each store, and trusts that answer for the rest of the
// call. A commit by another process is still seen by every Generation(); a
// counter file replaced while the call runs is noticed by the next call, as
// if it had been replaced just after. Scopes nest (the outermost counts);
// writes check the file as always.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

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
  void* conn_ = nullptr;  // the store it was begun on
  bool begun_ = false;
  bool done_ = false;
};

// A transaction over every store the thread touches while it lives: begun on
// the machine store at once, and on a user hive when the thread's calls
// first reach it (JoinTransactionGroup); Commit commits them all, the hives
// first, and anything less rolls them all back. Nested groups join the
// outermost, as nested WriteTransactions do. Holds Lock() for its lifetime.
class TransactionGroup {
 public:
  TransactionGroup();
  ~TransactionGroup();
  TransactionGroup(const TransactionGroup&) = delete;
  TransactionGroup& operator=(const TransactionGroup&) = delete;

  DWORD Begin();
  DWORD Commit();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  bool begun_ = false;
  bool done_ = false;
};
// Begins a transaction of the thread's open group on the store the thread
// now works on, unless it has one there or no group is open. Caller holds
// Lock().
DWORD JoinTransactionGroup();

// Closes the connections (a test before it removes its temporary store).
void Close();

// The file of the user hive of SID: "users/<SID>.db" beside the store (a
// SID's characters other than letters, digits and '-' become '_'). The
// folder lets every user add their own file and nobody list or remove
// another's; a hive file is created with mode 0600, a looser one of the
// user's own is made 0600, and one that belongs to somebody else (planted
// before the user's first use, or another user's) is refused. On its first
// opening a hive takes over the keys an older store kept for the SID under
// HKEY_USERS in the machine store. Its root key is row kUsersRoot.
std::string UserHivePath(const std::u16string& sid);

// While it lives, the calling thread's store calls (Db, Prepare, Generation,
// transactions begun) work on the hive of SID, or on the machine store for
// an empty SID. Caller holds Lock(); scopes nest.
class HiveScope {
 public:
  explicit HiveScope(const std::u16string& sid);
  ~HiveScope();
  HiveScope(const HiveScope&) = delete;
  HiveScope& operator=(const HiveScope&) = delete;

 private:
  void* saved_;
};
// Tells the store the thread's calls now work on apart from the others
// (a cache of what was read is kept per store).
const void* CurrentHive();

}  // namespace plat::store
