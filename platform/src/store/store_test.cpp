/*
 * Drives the store through the registry calls above it and checks where its files land, what a
 * damaged or newer file answers, and that an existing store opens while another connection holds
 * the write lock. Settings and connections are shared by the whole process, so all tests but the
 * path test begin with a TempStore, which puts both back at its end. A store that was opened
 * successfully is closed before its file is read or changed from outside.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plat/registry.h"
#include "plat/settings.h"
#include "registry/registry_internal.h"
#include "store/store.h"
#include "store/temp_store.h"

namespace {

// A file that cannot be opened gives an empty string, so empty() also serves as the check that a
// store was created.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A small write that forces the store open and hands back its error. It goes to HKEY_CURRENT_USER,
// yet it must also fail when the machine store's file is the bad one, which the tests below rely
// on.
LONG CreateSomething() {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\S", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(k);
  return rc;
}

// No store is opened here, the paths are only computed. The variables change between checks
// without a ResetAll(), so StorePath() has to follow the environment at the time of the call;
// ResetAll() is what drops a path given to SetStorePath().
TEST(Store, PathFromTheEnvironment) {
  setenv("ZEMRA_STORE", "/tmp/x/explicit.db", 1);
  plat::settings::ResetAll();
  EXPECT_EQ(plat::settings::StorePath(), "/tmp/x/explicit.db");
  unsetenv("ZEMRA_STORE");
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(plat::settings::StorePath(), "/tmp/xdg/zemra/store.db");
  unsetenv("XDG_DATA_HOME");
  std::string home = getenv("HOME") ? getenv("HOME") : ".";
  EXPECT_EQ(plat::settings::StorePath(), home + "/.local/share/zemra/store.db");
  plat::settings::SetStorePath("/tmp/set.db");
  EXPECT_EQ(plat::settings::StorePath(), "/tmp/set.db");
  plat::settings::ResetAll();
  EXPECT_EQ(plat::settings::StorePath(), home + "/.local/share/zemra/store.db");
}

TEST(Store, CreatesItsFolderAndSchema) {
  plat::testing::TempStore t;
  // Neither "a" nor "b" exists, so creating just the last folder of the path would not be enough.
  plat::settings::SetStorePath(t.dir() + "/a/b/store.db");
  EXPECT_EQ(CreateSomething(), ERROR_SUCCESS);
  plat::store::Close();
  EXPECT_FALSE(ReadFile(t.dir() + "/a/b/store.db").empty());
}

TEST(Store, DamagedOrNewerStoreIsRefusedAndKept) {
  plat::testing::TempStore t;
  {
    std::ofstream f(t.path(), std::ios::binary);
    // Filled with 'x' throughout, the file lacks the header an SQLite database starts with.
    f << std::string(8192, 'x');
  }
  std::string before = ReadFile(t.path());
  EXPECT_EQ(CreateSomething(), ERROR_REGISTRY_CORRUPT);
  // Asked twice because the first refusal must not leave a state behind in which the next call
  // succeeds.
  EXPECT_EQ(CreateSomething(), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(ReadFile(t.path()), before);

  // A store written by a newer schema is not touched either.
  remove(t.path().c_str());
  // The refusal does not stick to the path: with the bad file gone, the next call makes a new
  // store there.
  ASSERT_EQ(CreateSomething(), ERROR_SUCCESS);
  plat::store::Close();
  // Needs the sqlite3 command-line tool on the machine. Version 99 lies above kSchemaVersion,
  // which is 1.
  std::string cmd = "sqlite3 '" + t.path() + "' 'PRAGMA user_version=99' 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(CreateSomething(), ERROR_REGISTRY_CORRUPT);
}

// Bytes flipped in the pages past the header: the store is refused as
// damaged from the first call on, never read as one without those keys, and
// the file is left as it is.
TEST(Store, DamagedPagesAreFoundAtOpen) {
  // The machine store (HKEY_LOCAL_MACHINE) and the user's own hive
  // (HKEY_CURRENT_USER) alike.
  for (const bool machine : {true, false}) {
    SCOPED_TRACE(machine ? "machine store" : "user hive");
    plat::testing::TempStore t;
    std::optional<plat::registry::AsSystem> system;
    if (machine) system.emplace();
    const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::string file = machine ? t.path() : plat::store::UserHivePath(plat::settings::UserSid());
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, u"Software\\S", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::vector<BYTE> value(600, 0x5A);
    // 64 values of 600 bytes make 38400 bytes of data, enough to spread over pages past the first.
    // The names stay distinct: 0 gives vA0, 25 gives vZ0, 26 gives vA1 and 63 gives vL2.
    for (int i = 0; i < 64; ++i) {
      std::u16string name = u"v" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
      ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_BINARY, value.data(), DWORD(value.size())), ERROR_SUCCESS);
    }
    RegCloseKey(k);
    plat::store::Close();  // the last connection writes the log back into the file
    std::string bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 16384u);
    // A fixed seed damages the same places in every run for a given file size. The offsets start
    // at 4096, so the header at the front stays intact.
    uint32_t seed = 7;
    for (int i = 0; i < 200; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[4096 + (seed >> 8) % (bytes.size() - 4096)] ^= char(0xFF);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_EQ(RegOpenKeyExW(root, u"Software\\S", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
    WCHAR name[64];
    DWORD cch = 64;
    EXPECT_EQ(RegEnumKeyExW(root, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(CreateSomething(), ERROR_REGISTRY_CORRUPT);
    plat::store::Close();
    // Compared with the damaged copy, so an attempt to repair or rewrite the file would fail here.
    EXPECT_EQ(ReadFile(file), bytes);
  }
}

// A store already made is opened without its write lock: a process starting
// while another holds the store for a write still reads it at once (the
// machine store and the user's own hive alike).
TEST(Store, OpensWhileAnotherConnectionWrites) {
  for (const bool machine : {true, false}) {
    SCOPED_TRACE(machine ? "machine store" : "user hive");
    plat::testing::TempStore t;
    std::optional<plat::registry::AsSystem> system;
    if (machine) system.emplace();
    const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, u"Software\\S", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const DWORD seven = 7;
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4), ERROR_SUCCESS);
    RegCloseKey(k);
    // Closed so that the registry call below has to open the store anew while the writer holds its
    // lock.
    plat::store::Close();

    const std::string file = machine ? t.path() : plat::store::UserHivePath(plat::settings::UserSid());
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    DWORD value = 0, type = 0, size = 4;
    EXPECT_EQ(RegOpenKeyExW(root, u"Software\\S", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    RegCloseKey(k);
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
  }
}

}  // namespace
