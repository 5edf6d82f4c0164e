// Registry services for the other platform services (the spooler and the
// command line), beside the public API of plat/registry.h.
//
// For the spooler: printers, their printer data, drivers, forms, jobs and
// ports are kept as registry keys and values, e.g.
//   HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>
//   ...\Printers\<name>\PrinterDriverData  (printer data values)
// Use the ordinary Reg* calls on them, with two helpers:
//
//   plat::registry::AsSystem sys;      // this thread acts as the system
//   plat::registry::Transaction txn;   // group several writes
//   if (DWORD e = txn.Begin()) return e;
//   RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, ..., &key, nullptr);
//   RegSetValueExW(key, ...); RegSetValueExW(key, ...);
//   RegCloseKey(key);
//   return txn.Commit();               // all or nothing
//
// - AsSystem: while it lives, registry calls of this thread skip every access
//   check (HKEY_LOCAL_MACHINE needs administrator rights otherwise) and keys
//   opened get the access they ask for. The service decides itself who may do
//   what (OpenPrinterW's access rights) before it acts as the system. Handles
//   keep the access granted at open after the scope ends, as on Windows.
// - Transaction: one store transaction for every registry write of this
//   thread until Commit() (on every store they reach: the machine store and
//   the user hives); destroyed without Commit() (or after a failed write
//   inside), everything rolls back. Nested transactions join the outer
//   one. Other threads of the process wait while it is open, and other
//   processes' writers wait too (keep it short: no user interaction inside).
//   Reads inside see the transaction's own writes.
// - DeleteTree: removes a key with all its subkeys and values (a printer),
//   which RegDeleteKeyW refuses for a key with subkeys.
#pragma once

#include "plat/registry.h"
#include "store/store.h"

namespace plat::registry {

class AsSystem {
 public:
  AsSystem();
  ~AsSystem();
  AsSystem(const AsSystem&) = delete;
  AsSystem& operator=(const AsSystem&) = delete;
};

// True while the calling thread is inside an AsSystem scope.
bool ActingAsSystem();

class Transaction {
 public:
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // ERROR_SUCCESS or the store's error (it cannot be opened, or stays busy).
  DWORD Begin() { return txn_.Begin(); }
  // ERROR_SUCCESS when every write is stored.
  DWORD Commit() { return txn_.Commit(); }

 private:
  plat::store::TransactionGroup txn_;
};

// Deletes SUBKEY of KEY (or KEY itself when SUBKEY is empty) with everything
// below it. Win32 error code; ERROR_FILE_NOT_FOUND when it does not exist.
LONG DeleteTree(HKEY key, LPCWSTR subKey);

}  // namespace plat::registry
