#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/settings.h"
#include "registry/registry_internal.h"
#include "store/store.h"
#include "core/text.h"
#include "store/temp_store.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  plat::testing::TempStore store;

  static HKEY Create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disp = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &k, disp),
              ERROR_SUCCESS);
    return k;
  }
  static LONG SetSz(HKEY k, const char16_t* name, std::u16string text) {
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }
  static LONG SetDword(HKEY k, const char16_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  static DWORD GetDword(HKEY k, const char16_t* name, LONG* rc = nullptr) {
    DWORD v = 0, type = 0, cb = 4;
    LONG r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
    if (rc) *rc = r;
    return v;
  }
};

TEST_F(Registry, QuerySizeProtocolAndErrors) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\ORVENTA\\Drv\\Prn");
  ASSERT_EQ(SetSz(k, u"Name", u"hello"), ERROR_SUCCESS);
  DWORD type = 0, cb = 0;
  // Size query: null data gives the size, terminator included as stored.
  ASSERT_EQ(RegQueryValueExW(k, u"name", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(cb, 12u);
  // Too small: ERROR_MORE_DATA with the size needed, type still reported.
  WCHAR small[3] = {};
  cb = sizeof small;
  type = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 12u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  WCHAR buf[16] = {};
  cb = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(k, u"NAME", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 12u);
  EXPECT_EQ(std::u16string(buf), u"hello");
  // A REG_SZ written without its terminator comes back exactly as written.
  ASSERT_EQ(RegSetValueExW(k, u"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"ab"), 4), ERROR_SUCCESS);
  cb = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"Raw", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 4u);

  // Missing value and missing key.
  cb = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(k, u"Nope", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb),
            ERROR_FILE_NOT_FOUND);
  HKEY none = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  // Data without a size pointer.
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  // Bad paths.
  HKEY bad = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
            ERROR_BAD_PATHNAME);

  // Closed and forged handles.
  ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  cb = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, nullptr, &cb), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(0x1234), u"x", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

// Windows refuses a reserved argument that is not null, key names over 255
// characters and value names over 16,383 characters; the longest allowed
// names work.
TEST_F(Registry, ReservedArgumentAndNameLimits) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Limits");
  ASSERT_EQ(SetDword(k, u"v", 7), ERROR_SUCCESS);
  const std::u16string key255(255, u'k'), key256(256, u'k');
  const std::u16string value16383(16383, u'v'), value16384(16384, u'v');
  DWORD reserved = 0;
  struct Case {
    const char* name;
    std::function<LONG()> call;
    LONG expected;
  } cases[] = {
      {"query with a reserved pointer",
       [&] {
         DWORD v = 0, cb = 4;
         return RegQueryValueExW(k, u"v", &reserved, nullptr, reinterpret_cast<BYTE*>(&v), &cb);
       },
       ERROR_INVALID_PARAMETER},
      {"size query with a reserved pointer",
       [&] {
         DWORD cb = 0;
         return RegQueryValueExW(k, u"v", &reserved, nullptr, nullptr, &cb);
       },
       ERROR_INVALID_PARAMETER},
      {"set the longest value name", [&] { return SetDword(k, value16383.c_str(), 1); }, ERROR_SUCCESS},
      {"query the longest value name",
       [&] {
         DWORD cb = 0;
         return RegQueryValueExW(k, value16383.c_str(), nullptr, nullptr, nullptr, &cb);
       },
       ERROR_SUCCESS},
      {"set a value name one too long", [&] { return SetDword(k, value16384.c_str(), 1); }, ERROR_INVALID_PARAMETER},
      {"query a value name one too long",
       [&] {
         DWORD cb = 0;
         return RegQueryValueExW(k, value16384.c_str(), nullptr, nullptr, nullptr, &cb);
       },
       ERROR_INVALID_PARAMETER},
      {"create the longest key name",
       [&] {
         HKEY s = nullptr;
         LONG rc = RegCreateKeyExW(k, key255.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
         RegCloseKey(s);
         return rc;
       },
       ERROR_SUCCESS},
      {"open the longest key name",
       [&] {
         HKEY s = nullptr;
         LONG rc = RegOpenKeyExW(k, key255.c_str(), 0, KEY_READ, &s);
         RegCloseKey(s);
         return rc;
       },
       ERROR_SUCCESS},
      {"create a key name one too long",
       [&] {
         HKEY s = nullptr;
         return RegCreateKeyExW(k, key256.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"create a path with a name one too long inside",
       [&] {
         HKEY s = nullptr;
         std::u16string path = u"a\\" + key256 + u"\\b";
         return RegCreateKeyExW(k, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"open a key name one too long",
       [&] {
         HKEY s = nullptr;
         return RegOpenKeyExW(k, key256.c_str(), 0, KEY_READ, &s);
       },
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // Nothing was stored by the refused calls: one subkey, two values.
  DWORD subkeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 1u);
  EXPECT_EQ(values, 2u);
  RegCloseKey(k);
}

TEST_F(Registry, KeysAreCaseInsensitiveAndKeepTheirNames) {
  DWORD disp = 0;
  HKEY a = Create(HKEY_CURRENT_USER, u"Software\\MixedCase", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY b = Create(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(SetDword(a, u"Count", 7), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(b, u"COUNT"), 7u);
  ASSERT_EQ(SetDword(b, u"count", 8), ERROR_SUCCESS);  // same value, first spelling kept
  HKEY sw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ, &sw), ERROR_SUCCESS);
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_EQ(RegEnumKeyExW(sw, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"MixedCase");
  EXPECT_EQ(cch, 9u);
  cch = 64;
  ASSERT_EQ(RegEnumValueW(a, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Count");
  EXPECT_EQ(GetDword(a, u"Count"), 8u);
  for (HKEY k : {a, b, sw}) RegCloseKey(k);
}

TEST_F(Registry, AccessMaskIsHonoured) {
  HKEY w = Create(HKEY_CURRENT_USER, u"Software\\Acc");
  ASSERT_EQ(SetDword(w, u"v", 1), ERROR_SUCCESS);
  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Acc", 0, KEY_READ, &r), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(r, u"v", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(r, u"v"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(r, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetDword(r, u"v"), 1u);
  HKEY q = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Acc", 0, KEY_SET_VALUE, &q), ERROR_SUCCESS);
  LONG rc = 0;
  GetDword(q, u"v", &rc);
  EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(q, u"v", 3), ERROR_SUCCESS);
  for (HKEY k : {w, r, q}) RegCloseKey(k);
}

TEST_F(Registry, DeleteValueAndKey) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Del\\Child");
  HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\Del");
  ASSERT_EQ(SetDword(k, u"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, u"V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, u"V"), ERROR_FILE_NOT_FOUND);
  // A key with subkeys cannot be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(parent, nullptr), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegDeleteKeyW(parent, u"child"), ERROR_SUCCESS);
  // An open handle to a deleted key reports it.
  EXPECT_EQ(SetDword(k, u"v", 2), ERROR_KEY_DELETED);
  DWORD n = 99;
  ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Del", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  RegCloseKey(parent);
}

TEST_F(Registry, EnumeratesValuesOfEveryType) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Types");
  const char16_t sz[] = u"text";
  const char16_t expand[] = u"%TMP%\\x";
  const char16_t multi[] = u"one\0two\0";  // two strings and the final empty one
  const BYTE bin[] = {0, 1, 2, 0xff};
  DWORD dw = 0x12345678;
  ULONGLONG qw = 0x1122334455667788ULL;
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {u"Sz", REG_SZ, sz, sizeof sz},
      {u"Expand", REG_EXPAND_SZ, expand, sizeof expand},
      {u"Multi", REG_MULTI_SZ, multi, sizeof multi},
      {u"Bin", REG_BINARY, bin, sizeof bin},
      {u"Dword", REG_DWORD, &dw, 4},
      {u"Qword", REG_QWORD, &qw, 8},
      {u"None", REG_NONE, nullptr, 0},
      {u"", REG_SZ, sz, sizeof sz},  // the default value
  };
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS)
        << c.type;
  HKEY sub = Create(k, u"Sub");
  RegCloseKey(sub);

  DWORD subkeys = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 1u);
  EXPECT_EQ(values, 8u);
  EXPECT_EQ(maxName, 6u);  // "Expand"
  EXPECT_EQ(maxData, static_cast<DWORD>(sizeof multi));

  // Values come back in the order they were written, with type and bytes.
  for (DWORD i = 0; i < 8; ++i) {
    WCHAR name[32];
    DWORD cch = 32, type = 0, cb = 0;
    ASSERT_EQ(RegEnumValueW(k, i, name, &cch, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), cases[i].name);
    EXPECT_EQ(type, cases[i].type);
    ASSERT_EQ(cb, cases[i].size);
    std::vector<BYTE> data(cb + 1);
    if (cb) {
      DWORD tooSmall = cb - 1;
      cch = 32;
      EXPECT_EQ(RegEnumValueW(k, i, name, &cch, nullptr, nullptr, data.data(), &tooSmall), ERROR_MORE_DATA);
      EXPECT_EQ(tooSmall, cb);
    }
    cch = 32;
    cb = static_cast<DWORD>(data.size());
    ASSERT_EQ(RegEnumValueW(k, i, name, &cch, nullptr, nullptr, data.data(), &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, cases[i].size);
    if (cb) {
      EXPECT_EQ(memcmp(data.data(), cases[i].data, cb), 0) << i;
    }
  }
  WCHAR name[32];
  DWORD cch = 32;
  EXPECT_EQ(RegEnumValueW(k, 8, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  cch = 3;  // "Expand" does not fit
  EXPECT_EQ(RegEnumValueW(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 3;  // "Sub" needs 4 with its terminator
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 4;
  FILETIME ft{};
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, &ft), ERROR_SUCCESS);
  EXPECT_NE(ft.dwHighDateTime, 0u);
  cch = 32;
  EXPECT_EQ(RegEnumKeyExW(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
}

TEST_F(Registry, MachineNeedsAdministrator) {
  const char16_t* path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\P1";
  HKEY k = Create(HKEY_LOCAL_MACHINE, path);
  ASSERT_EQ(SetDword(k, u"v", 1), ERROR_SUCCESS);
  RegCloseKey(k);

  plat::settings::SetAdministrator(false);
  HKEY w = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &w), ERROR_ACCESS_DENIED);
  // A missing key is reported as missing, whatever the access asked.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Nope", 0, KEY_ALL_ACCESS, &w), ERROR_FILE_NOT_FOUND);
  HKEY existing = nullptr;  // creating an existing key for reading is an open
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ, nullptr, &existing, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(existing);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &w, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"v", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, path), ERROR_ACCESS_DENIED);
  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &r), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(r, u"v"), 1u);
  EXPECT_EQ(SetDword(r, u"v", 2), ERROR_ACCESS_DENIED);
  HKEY m = nullptr;  // MAXIMUM_ALLOWED gives read access only
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, MAXIMUM_ALLOWED, &m), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(m, u"v", 2), ERROR_ACCESS_DENIED);
  // The per-user hive stays writable.
  HKEY u = Create(HKEY_CURRENT_USER, u"Software\\Mine");
  EXPECT_EQ(SetDword(u, u"v", 1), ERROR_SUCCESS);

  // Platform services acting as the system are not checked.
  {
    plat::registry::AsSystem sys;
    HKEY s = Create(HKEY_LOCAL_MACHINE, path);
    EXPECT_EQ(SetDword(s, u"v", 3), ERROR_SUCCESS);
    RegCloseKey(s);
  }
  EXPECT_EQ(GetDword(r, u"v"), 3u);
  for (HKEY x : {r, m, u}) RegCloseKey(x);
}

TEST_F(Registry, TransactionIsAllOrNothing) {
  plat::registry::AsSystem sys;
  const char16_t* path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\T\\PrinterDriverData";
  {
    plat::registry::Transaction txn;
    ASSERT_EQ(txn.Begin(), ERROR_SUCCESS);
    HKEY k = Create(HKEY_LOCAL_MACHINE, path);
    ASSERT_EQ(SetDword(k, u"a", 1), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(k, u"a"), 1u);  // visible inside
    RegCloseKey(k);
    // no Commit: rolled back
  }
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  {
    plat::registry::Transaction txn;
    ASSERT_EQ(txn.Begin(), ERROR_SUCCESS);
    k = Create(HKEY_LOCAL_MACHINE, path);
    ASSERT_EQ(SetDword(k, u"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, u"b", 2), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(k, u"b"), 2u);
  RegCloseKey(k);
  // DeleteTree removes a printer key with its subkeys.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\T"),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(plat::registry::DeleteTree(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\t"),
            ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

TEST_F(Registry, ImpersonationSwitchesTheUserHive) {
  const char16_t* path = u"Software\\ORVENTA\\Drv\\Prn";
  HKEY mine = Create(HKEY_CURRENT_USER, path);
  ASSERT_EQ(SetDword(mine, u"Who", 1), ERROR_SUCCESS);
  RegCloseKey(mine);

  HANDLE other = plat::security::CreateUserToken(u"S-1-5-21-9-9-9-4242", u"other");
  ASSERT_TRUE(ImpersonateLoggedOnUser(other));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  HKEY theirs = Create(HKEY_CURRENT_USER, path);
  ASSERT_EQ(SetDword(theirs, u"Who", 2), ERROR_SUCCESS);
  RegCloseKey(theirs);
  ASSERT_TRUE(RevertToSelf());

  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Who"), 0u);  // nothing at the hive root
  mine = Create(HKEY_CURRENT_USER, path);
  EXPECT_EQ(GetDword(mine, u"Who"), 1u);
  RegCloseKey(mine);
  // The other user's values are under HKEY_USERS\<their SID>.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"S-1-5-21-9-9-9-4242\\Software\\ORVENTA\\Drv\\Prn", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  EXPECT_EQ(GetDword(k, u"Who"), 2u);
  RegCloseKey(k);
  // And the process user's under HKEY_USERS\<UserSid>.
  std::u16string own = plat::settings::UserSid() + u"\\" + path;
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, own.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(k, u"Who"), 1u);
  RegCloseKey(k);

  // A non-administrator token cannot write HKEY_LOCAL_MACHINE even when the
  // process could.
  ASSERT_TRUE(plat::settings::IsAdministrator());
  ASSERT_TRUE(ImpersonateLoggedOnUser(other));
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_ACCESS_DENIED);
  RevertToSelf();
  CloseHandle(other);
}

}  // namespace

// Several processes on one store.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Runs BODY in a forked child that first waits for a byte on the returned
// pipe (so several children can be started together). BODY's result is the
// child's exit status.
template <class F>
pid_t Spawn(F body, int* go) {
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[1]);
    char c;
    if (read(p[0], &c, 1) != 1) _exit(3);
    _exit(body());
  }
  close(p[0]);
  *go = p[1];
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNothing) {
  const char16_t* path = u"Software\\Shared";
  RegCloseKey(Create(HKEY_CURRENT_USER, path));
  constexpr int kValues = 100, kIncrements = 40;
  // Turn pipes for the counter phase: A -> B and B -> A.
  int ab[2], ba[2];
  ASSERT_EQ(pipe(ab), 0);
  ASSERT_EQ(pipe(ba), 0);
  auto writer = [path](char16_t tag, int in, int out) {
    return [path, tag, in, out]() -> int {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
      // Both processes write their own values into the one key at once.
      for (int i = 0; i < kValues; ++i) {
        std::u16string name = tag + plat::Utf8ToUtf16(std::to_string(i));
        DWORD v = static_cast<DWORD>(i);
        if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS) return 2;
      }
      // Then they take turns incrementing a shared counter in a transaction
      // (read, add one, write): each read must see the other's last commit,
      // although this process has the value cached from its own last turn.
      for (int i = 0; i < kIncrements; ++i) {
        char t;
        if (read(in, &t, 1) != 1) return 3;
        plat::registry::Transaction txn;
        if (txn.Begin() != ERROR_SUCCESS) return 4;
        DWORD n = 0, cb = 4;
        RegQueryValueExW(k, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &cb);
        ++n;
        if (RegSetValueExW(k, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4) != 0) return 5;
        if (txn.Commit() != ERROR_SUCCESS) return 6;
        if (write(out, "t", 1) != 1) return 7;
      }
      RegCloseKey(k);
      return 0;
    };
  };
  int goA = -1, goB = -1;
  pid_t a = Spawn(writer(u'A', ba[0], ab[1]), &goA);
  pid_t b = Spawn(writer(u'B', ab[0], ba[1]), &goB);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(write(goA, "x", 1), 1);
  ASSERT_EQ(write(goB, "x", 1), 1);
  ASSERT_EQ(write(ba[1], "t", 1), 1);  // A takes the first turn
  for (int fd : {goA, goB, ab[0], ab[1], ba[0], ba[1]}) close(fd);
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);

  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u * kValues + 1);
  EXPECT_EQ(GetDword(k, u"Counter"), 2u * kIncrements);
  for (int i = 0; i < kValues; ++i) {
    std::u16string n = plat::Utf8ToUtf16(std::to_string(i));
    EXPECT_EQ(GetDword(k, (u"A" + n).c_str()), static_cast<DWORD>(i));
    EXPECT_EQ(GetDword(k, (u"B" + n).c_str()), static_cast<DWORD>(i));
  }
  RegCloseKey(k);
}

TEST_F(Registry, ProcessKilledInAWriteLeavesOldOrNewValue) {
  const char16_t* path = u"Software\\Crash";
  constexpr DWORD kSize = 256 * 1024;
  HKEY k = Create(HKEY_CURRENT_USER, path);
  std::vector<BYTE> initial(kSize, 'A');
  ASSERT_EQ(RegSetValueExW(k, u"Big", 0, REG_BINARY, initial.data(), kSize), ERROR_SUCCESS);
  for (int round = 0; round < 4; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      HKEY c = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) _exit(1);
      std::vector<BYTE> data(kSize);
      for (unsigned i = 0;; ++i) {
        memset(data.data(), (i & 1) ? 'B' : 'A', kSize);
        RegSetValueExW(c, u"Big", 0, REG_BINARY, data.data(), kSize);
        plat::registry::Transaction txn;  // and a grouped pair
        txn.Begin();
        RegSetValueExW(c, u"Pair1", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
        RegSetValueExW(c, u"Pair2", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
        txn.Commit();
        if (i == 2 && write(ready[1], "r", 1) != 1) _exit(2);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);  // most likely in the middle of a write
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);

    std::vector<BYTE> got(kSize + 1);
    DWORD cb = kSize + 1, type = 0;
    ASSERT_EQ(RegQueryValueExW(k, u"Big", nullptr, &type, got.data(), &cb), ERROR_SUCCESS);
    ASSERT_EQ(cb, kSize);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    BYTE first = got[0];
    EXPECT_TRUE(first == 'A' || first == 'B');
    EXPECT_EQ(std::count(got.begin(), got.begin() + kSize, first), static_cast<long>(kSize)) << round;
    EXPECT_EQ(GetDword(k, u"Pair1"), GetDword(k, u"Pair2"));
  }
  RegCloseKey(k);
  plat::store::Close();
  // The database itself is sound (SQLite's own checker).
  std::string cmd = "sqlite3 '" + store.path() + "' 'PRAGMA integrity_check' 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  pclose(f);
  EXPECT_EQ(std::string(line), "ok\n");
}

TEST_F(Registry, CacheSeesAnotherProcessesWrite) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Coherent");
  ASSERT_EQ(SetDword(k, u"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(k, u"v"), 1u);  // now cached
  DWORD subkeys = 9;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  int go = -1;
  pid_t pid = Spawn(
      [] {
        HKEY c = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Coherent", 0, KEY_ALL_ACCESS, &c)) return 1;
        DWORD v = 2;
        if (RegSetValueExW(c, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4)) return 2;
        HKEY s = nullptr;
        if (RegCreateKeyExW(c, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr)) return 3;
        return 0;
      },
      &go);
  ASSERT_EQ(write(go, "x", 1), 1);
  close(go);
  ASSERT_EQ(Wait(pid), 0);
  EXPECT_EQ(GetDword(k, u"v"), 2u);
  WCHAR name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Setting a value to what it holds already changes nothing and needs no
// write lock: it succeeds while another connection holds the store for a
// write. A change of bytes, size or type is still written.
TEST_F(Registry, SettingAValueToWhatItHoldsTakesNoWriteLock) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Again");
  ASSERT_EQ(SetDword(k, u"v", 5), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, u"s", u"text"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"e", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(plat::store::UserHivePath(plat::settings::UserSid()).c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(SetDword(k, u"V", 5), ERROR_SUCCESS);  // names without regard to case
  EXPECT_EQ(SetSz(k, u"s", u"text"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(k, u"e", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  struct Change {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> bytes;
  } const changes[] = {
      {u"v", REG_DWORD, {6, 0, 0, 0}},          // other bytes
      {u"s", REG_EXPAND_SZ, {'t', 0, 'e', 0, 'x', 0, 't', 0, 0, 0}},  // same bytes, other type
      {u"e", REG_BINARY, {0}},                   // other size
  };
  for (const Change& c : changes) {
    ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.bytes.data(), DWORD(c.bytes.size())), ERROR_SUCCESS);
    plat::store::Close();  // read back from the file, not the cache
    DWORD type = 0, size = 16;
    BYTE back[16] = {};
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::vector<BYTE>(back, back + size), c.bytes);
  }
  RegCloseKey(k);
}

// The read cache of one process sees a write by another however the writer
// reached the store (a symbolic link to the database) and after the shared
// change counter's file was deleted, before or while the writer had it open.
// Both stores: the machine store (HKEY_LOCAL_MACHINE) and the user's own
// hive (HKEY_CURRENT_USER), each with its change counter beside it.
TEST_F(Registry, CacheSeesWritesThroughALinkAndAfterTheCounterFileIsDeleted) {
  const std::string link = store.dir() + "/elsewhere/link.db";
  ASSERT_EQ(mkdir((store.dir() + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(store.path().c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    bool deleteBeforeWriterOpens;  // the counter file is gone before the writer starts
    bool deleteWhileWriterHasIt;   // ... or after the writer opened the store
    bool writerUsesLink;           // the writer reaches the store through the link
  } cases[] = {
      {"writer through a symbolic link", false, false, true},
      {"counter file deleted before the writer opens", true, false, false},
      {"counter file deleted while the writer has it open", false, true, false},
      {"both, through the link", true, false, true},
  };
  for (const bool machine : {true, false}) {
    SCOPED_TRACE(machine ? "machine store" : "user hive");
    std::optional<plat::registry::AsSystem> system;
    if (machine) system.emplace();
    const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY k = Create(root, u"Software\\Coherent");
    const std::string counter =
        (machine ? store.path() : plat::store::UserHivePath(plat::settings::UserSid())) + "-zemra";
    DWORD value = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(SetDword(k, u"v", ++value), ERROR_SUCCESS);
      ASSERT_EQ(GetDword(k, u"v"), value);  // now cached here
      if (c.deleteBeforeWriterOpens) {
        ASSERT_EQ(unlink(counter.c_str()), 0);
      }
      int opened[2], proceed[2];
      ASSERT_EQ(pipe(opened), 0);
      ASSERT_EQ(pipe(proceed), 0);
      const DWORD next = value + 1;
      int go = -1;
      pid_t pid = Spawn(
          [&] {
            if (c.writerUsesLink) plat::settings::SetStorePath(link);
            HKEY w = nullptr;
            if (RegOpenKeyExW(root, u"Software\\Coherent", 0, KEY_ALL_ACCESS, &w)) return 1;
            DWORD seen = 0, cb = 4;
            if (RegQueryValueExW(w, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&seen), &cb) || seen != next - 1)
              return 2;
            char t;
            if (write(opened[1], "o", 1) != 1 || read(proceed[0], &t, 1) != 1) return 3;
            DWORD v = next;
            if (RegSetValueExW(w, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4)) return 4;
            return 0;
          },
          &go);
      ASSERT_GT(pid, 0);
      close(opened[1]);  // a writer that fails ends the wait below
      close(proceed[0]);
      ASSERT_EQ(write(go, "x", 1), 1);
      close(go);
      char t;
      ASSERT_EQ(read(opened[0], &t, 1), 1) << "writer " << Wait(pid);
      if (c.deleteWhileWriterHasIt) {
        ASSERT_EQ(unlink(counter.c_str()), 0);
      }
      ASSERT_EQ(write(proceed[1], "p", 1), 1);
      ASSERT_EQ(Wait(pid), 0);
      for (int fd : {opened[0], proceed[1]}) close(fd);
      value = next;
      EXPECT_EQ(GetDword(k, u"v"), value);
    }
    RegCloseKey(k);
  }
}

// The change stamp a program keeps what it built against: reads leave it,
// a write changes it, whoever writes (this process, another one).
TEST_F(Registry, ChangeStampFollowsEveryWriteAndOnlyWrites) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Stamped");
  SetDword(k, u"v", 1);
  plat::registry::ChangeStamp first, now;
  ASSERT_TRUE(plat::registry::ReadChangeStamp(&first));
  EXPECT_FALSE(first.user.empty());
  EXPECT_EQ(GetDword(k, u"v"), 1u);
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Stamped"));  // there already
  ASSERT_TRUE(plat::registry::ReadChangeStamp(&now));
  EXPECT_TRUE(now == first) << "reading or opening changed the stamp";
  const struct {
    const char* what;
    std::function<int()> write;
  } writes[] = {
      {"the user's key, here", [&] { SetDword(k, u"v", 2); return 0; }},
      {"a machine key, here",
       [&] {
         RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Stamped"));
         return 0;
       }},
      {"the user's key, by another process",
       [&] {
         int go = -1;
         const pid_t pid = Spawn([&] { return SetDword(k, u"v", 3) == ERROR_SUCCESS ? 0 : 1; }, &go);
         if (write(go, "g", 1) != 1) return -1;
         close(go);
         return Wait(pid);
       }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    ASSERT_TRUE(plat::registry::ReadChangeStamp(&first));
    ASSERT_EQ(w.write(), 0);
    ASSERT_TRUE(plat::registry::ReadChangeStamp(&now));
    EXPECT_FALSE(now == first);
  }
  RegCloseKey(k);
}

}  // namespace

#include <thread>

namespace {

// Within one call that reads the store many times (store::CallScope) the
// counter file is checked once; the next call checks again, and so does a
// call of another thread while the first call is still open. Each case has
// the value cached by a finished call, then the counter file deleted or
// replaced and the value changed by another process.
TEST_F(Registry, EachCallChecksTheCounterFileAgain) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Calls");
  const std::string counter = plat::store::UserHivePath(plat::settings::UserSid()) + "-zemra";
  auto writeElsewhere = [&](DWORD v) {
    int go = -1;
    pid_t pid = Spawn(
        [&] {
          HKEY w = nullptr;
          if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Calls", 0, KEY_ALL_ACCESS, &w)) return 1;
          return SetDword(w, u"v", v) == ERROR_SUCCESS ? 0 : 2;
        },
        &go);
    if (pid <= 0 || write(go, "x", 1) != 1) return -1;
    close(go);
    return Wait(pid);
  };
  auto readInCall = [&] {
    plat::store::CallScope call;
    GetDword(k, u"w");  // the first read of the call checks the counter file
    return GetDword(k, u"v");
  };
  struct Case {
    const char* name;
    bool replace;      // another file renamed over the counter file (else it is deleted)
    bool otherThread;  // read by another thread while this one's call is open
  } cases[] = {
      {"deleted, the next call", false, false},
      {"replaced, the next call", true, false},
      {"deleted, another thread's call", false, true},
      {"replaced, another thread's call", true, true},
  };
  DWORD value = 1;
  ASSERT_EQ(SetDword(k, u"v", value), ERROR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(readInCall(), value);  // cached, the counter file checked
    std::optional<plat::store::CallScope> open;
    if (c.otherThread) {
      open.emplace();
      ASSERT_EQ(GetDword(k, u"v"), value);
    }
    if (c.replace) {
      const std::string fresh = counter + ".new";
      FILE* f = fopen(fresh.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(fwrite("\0\0\0\0\0\0\0\0", 1, 8, f), 8u);
      fclose(f);
      ASSERT_EQ(rename(fresh.c_str(), counter.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(counter.c_str()), 0);
    }
    ASSERT_EQ(writeElsewhere(++value), 0);
    DWORD seen = 0;
    if (c.otherThread) {
      std::thread([&] { seen = readInCall(); }).join();
    } else {
      seen = readInCall();
    }
    EXPECT_EQ(seen, value);
  }
  RegCloseKey(k);
}

TEST_F(Registry, ThreadsShareTheStore) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([k, t] {
      for (DWORD i = 0; i < 40; ++i) {
        std::u16string name = plat::Utf8ToUtf16("T" + std::to_string(t) + "-" + std::to_string(i));
        EXPECT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4), ERROR_SUCCESS);
        DWORD v = 99, cb = 4;
        EXPECT_EQ(RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb),
                  ERROR_SUCCESS);
        EXPECT_EQ(v, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 160u);
  RegCloseKey(k);
}

// A user's values are in a file of the user's own (mode 0600): another
// system user can neither read that file nor the values through the
// registry, while the machine store, which holds none of them, may be
// shared by everybody.
TEST_F(Registry, AnotherSystemUserCannotReadAUsersValues) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second system user needs root";
  const char16_t* path = u"Software\\ORVENTA\\Drv\\Prn\\Authentication";
  HKEY k = Create(HKEY_CURRENT_USER, path);
  const char secret[] = "CIPHER-OF-THE-PASSWORD";
  ASSERT_EQ(RegSetValueExW(k, u"UserPass", 0, REG_BINARY, reinterpret_cast<const BYTE*>(secret), sizeof secret),
            ERROR_SUCCESS);
  RegCloseKey(k);
  const std::string hive = plat::store::UserHivePath(plat::settings::UserSid());
  struct stat st {};
  ASSERT_EQ(stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  plat::store::Close();
  // Nothing of the user's is in the machine store's files.
  for (const char* suffix : {"", "-wal"}) {
    FILE* f = fopen((store.path() + suffix).c_str(), "rb");
    if (!f) continue;
    std::string bytes;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    fclose(f);
    EXPECT_EQ(bytes.find(secret), std::string::npos) << suffix;
  }
  // A machine store shared by every user of the computer, in a folder where
  // each may add files (the store's log) and none may remove another's.
  chmod(store.dir().c_str(), 01777);
  for (const char* suffix : {"", "-wal", "-shm", "-zemra"}) chmod((store.path() + suffix).c_str(), 0666);
  const std::u16string first = plat::settings::UserSid();
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    plat::settings::SetUserSid(u"S-1-5-21-7-7-7-3003");
    if (open(hive.c_str(), O_RDONLY) >= 0 || errno != EACCES) _exit(11);
    HKEY theirs = nullptr;
    const std::u16string other = first + u"\\" + path;
    if (RegOpenKeyExW(HKEY_USERS, other.c_str(), 0, KEY_READ, &theirs) != ERROR_ACCESS_DENIED) _exit(12);
    // The second user's own values work, in a file of their own.
    HKEY mine = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &mine, nullptr) != 0) _exit(13);
    if (RegSetValueExW(mine, u"UserPass", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1) != 0) _exit(14);
    RegCloseKey(mine);
    struct stat own {};
    if (stat(plat::store::UserHivePath(u"S-1-5-21-7-7-7-3003").c_str(), &own) != 0 || own.st_uid != 65534 ||
        (own.st_mode & 0777) != 0600)
      _exit(15);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 0);
  // A file planted under the first user's name by somebody else is refused.
  const std::string planted = plat::store::UserHivePath(u"S-1-5-21-7-7-7-3003");
  plat::settings::SetUserSid(u"S-1-5-21-7-7-7-3003");
  HKEY k2 = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k2), ERROR_ACCESS_DENIED);
}

// Keys an older store kept under HKEY_USERS\<SID> in the machine store move
// into the user's own file on first use, and leave the machine store.
TEST_F(Registry, OlderStoresKeysMoveIntoTheUsersFile) {
  const std::u16string sid = plat::settings::UserSid();
  {
    // An older store: the user's keys as rows of the machine store.
    HKEY m = nullptr;
    plat::registry::AsSystem system;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &m), ERROR_SUCCESS);
    auto lock = plat::store::Lock();
    DWORD err = 0;
    ASSERT_NE(plat::store::Db(&err), nullptr);
    const std::u16string names[] = {sid, u"Software", u"Old"};
    int64_t parent = plat::store::kUsersRoot;
    for (const std::u16string& name : names) {
      sqlite3_stmt* st = plat::store::Prepare("INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
      ASSERT_NE(st, nullptr);
      std::u16string fold = name;
      for (auto& ch : fold) ch = char16_t(std::toupper(int(ch)));
      sqlite3_bind_int64(st, 1, parent);
      sqlite3_bind_blob(st, 2, name.data(), int(name.size() * 2), SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 3, fold.data(), int(fold.size() * 2), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
      parent = sqlite3_last_insert_rowid(plat::store::Db(&err));
    }
    sqlite3_stmt* st = plat::store::Prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, 4, ?)");
    const DWORD v = 7;
    sqlite3_bind_int64(st, 1, parent);
    sqlite3_bind_blob(st, 2, u"Kept", 8, SQLITE_STATIC);
    sqlite3_bind_blob(st, 3, u"KEPT", 8, SQLITE_STATIC);
    sqlite3_bind_blob(st, 4, &v, 4, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
    RegCloseKey(m);
  }
  plat::store::Close();
  std::remove(plat::store::UserHivePath(sid).c_str());
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Old", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(k, u"Kept"), 7u);
  RegCloseKey(k);
  // Gone from the machine store.
  auto lock = plat::store::Lock();
  DWORD err = 0;
  ASSERT_NE(plat::store::Db(&err), nullptr);
  sqlite3_stmt* st = plat::store::Prepare("SELECT COUNT(*) FROM keys WHERE parent=2");
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 0);
  sqlite3_reset(st);
}

}  // namespace
