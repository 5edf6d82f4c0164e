#include "store/store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/settings_reset.h"
#include "plat/kernel.h"
#include "plat/settings.h"

// ---------------------------------------------------------------------------
// The store path setting.

namespace plat::settings {
namespace {

std::mutex& PathMu() {
  static std::mutex m;
  return m;
}
std::string& PathOverride() {
  static std::string p;
  return p;
}

}  // namespace

// Bumped whenever the store path setting changes, so the connection can
// check its path without building it on every call.
std::atomic<uint64_t> g_storePathVersion{1};

namespace {

std::string DefaultStorePath() {
  if (const char* env = getenv("ZEMRA_STORE"); env && *env) return env;
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/zemra/store.db";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/zemra/store.db";
}

void ResetStorePath() {
  std::lock_guard<std::mutex> l(PathMu());
  PathOverride().clear();
  g_storePathVersion.fetch_add(1);
}
plat::detail::ResetHook g_reset(&ResetStorePath);

}  // namespace

std::string StorePath() {
  {
    std::lock_guard<std::mutex> l(PathMu());
    if (!PathOverride().empty()) return PathOverride();
  }
  return DefaultStorePath();
}

void SetStorePath(const std::string& path) {
  std::lock_guard<std::mutex> l(PathMu());
  PathOverride() = path;
  g_storePathVersion.fetch_add(1);
}

}  // namespace plat::settings

// ---------------------------------------------------------------------------
// The connection.

namespace plat::store {
namespace {

constexpr int kBusyTimeoutMs = 15000;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"     // UTF-16LE as given
    "  fold BLOB NOT NULL,"     // upper-cased, for case-insensitive lookup
    "  written INTEGER NOT NULL DEFAULT 0,"  // FILETIME of the last change
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"  // keeps the order values were added
    "  key INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    "  (1, 0, CAST('MACHINE' AS BLOB), CAST('MACHINE' AS BLOB)),"
    "  (2, 0, CAST('USER' AS BLOB), CAST('USER' AS BLOB));";

// The process id, kept up to date in a child by an atfork handler (getpid
// is a system call, and the connection checks it on every call).
std::atomic<pid_t> g_pid{getpid()};
void AfterForkInChild() { g_pid.store(getpid()); }
[[maybe_unused]] const int g_atfork = pthread_atfork(nullptr, nullptr, &AfterForkInChild);

// The change counter shared by every process using the store: a 64-bit
// word in a small file beside the database, mapped into each process. A
// writer makes it odd once it holds the write lock and even (one higher)
// after its commit or rollback. A reader that sees the same even value as
// when it filled its cache knows nobody has committed since, without asking
// SQLite (which costs a lock round trip in the kernel). An odd value (a write
// under way, or a writer that died in the middle) sends the reader to
// SQLite's own change counter instead.
//
// The file is named after the database file as SQLite resolves it (symbolic
// links followed: the name of its -wal and -shm files), so every process that
// shares the database's log shares the counter, whatever path it was given.
// A counter file deleted or replaced while mapped no longer reaches the
// processes that open it anew: a mapping whose file has lost its name is
// dropped and the current file mapped instead, by readers before they trust
// it and by writers before and after they write.
struct SharedCounter {
  std::atomic<uint64_t>* word = nullptr;
  int fd = -1;
  std::string path;

  void Map(const std::string& counterPath, mode_t fileMode) {
    Unmap();
    path = counterPath;
    mode = fileMode;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 ||
        (st.st_size < static_cast<off_t>(sizeof(uint64_t)) && ftruncate(fd, sizeof(uint64_t)) != 0)) {
      Unmap();
      return;
    }
    void* p = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      Unmap();
      return;
    }
    word = static_cast<std::atomic<uint64_t>*>(p);
  }
  void Unmap() {
    if (word) munmap(static_cast<void*>(word), sizeof(uint64_t));
    if (fd >= 0) close(fd);
    word = nullptr;
    fd = -1;
  }
  // False when the mapped file has lost its name (deleted, or replaced by
  // another file): processes that map the counter now get another file.
  bool Named() const {
    struct stat st {};
    return fd < 0 || (fstat(fd, &st) == 0 && st.st_nlink > 0);
  }
  // Maps the counter file that now has the name, when the mapped one lost
  // it. True when it did so.
  bool Follow() {
    if (!word || Named()) return false;
    std::string p = path;
    Map(p, mode);
    return true;
  }
  mode_t mode = 0644;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

struct Conn {
  std::u16string sid;  // empty: the machine store; else the user hive of this SID
  sqlite3* db = nullptr;
  std::string path;
  uint64_t pathVersion = 0;
  pid_t pid = 0;
  SharedCounter shared;
  uint64_t lastShared = 1;  // odd: not known
  uint64_t followedIn = 0;  // the CallScope whose first call checked the counter file
  uint64_t myOdd = 0;       // the odd value our open write transaction set
  std::unordered_map<const char*, sqlite3_stmt*> stmts;
  sqlite3_stmt* dataVersion = nullptr;
  int64_t lastDataVersion = -1;
  uint64_t generation = 1;
  uint64_t commits = 0;  // this process's commits that changed something
  int64_t changesAtBegin = 0;  // sqlite3_total_changes() when the open write began
  int txnDepth = 0;
  bool txnFailed = false;
  // A statement met a damaged page: the store answers ERROR_REGISTRY_CORRUPT
  // from then on, rather than what the sound pages still hold.
  bool damaged = false;
  int prepareError = SQLITE_OK;  // the result of the last failed Prepare()
};

// One lock for every connection (see Lock()).
std::recursive_mutex& Mu() {
  static auto* m = new std::recursive_mutex;  // lives until exit: registry calls may come from atexit
  return *m;
}

Conn& Machine() {
  static Conn* c = new Conn;  // lives until exit: registry calls may come from atexit
  return *c;
}

// The user hives this process has opened, by SID. Guarded by Mu().
std::map<std::u16string, Conn*>& Hives() {
  static auto* h = new std::map<std::u16string, Conn*>;
  return *h;
}

// The connection the calling thread's store calls work on (HiveScope).
thread_local Conn* t_conn = nullptr;

// The calling thread's open CallScope: a number no other scope of any thread
// had (0: none), and how deeply scopes nest.
std::atomic<uint64_t> g_lastCall{0};
thread_local uint64_t t_call = 0;
thread_local int t_callDepth = 0;

Conn& C() { return t_conn ? *t_conn : Machine(); }

void CloseLocked(Conn& c) {
  if (c.db) {
    if (c.pid == g_pid.load()) {
      for (auto& [sql, st] : c.stmts) sqlite3_finalize(st);
      if (c.dataVersion) sqlite3_finalize(c.dataVersion);
      sqlite3_close_v2(c.db);
    } else {
      // In a child after fork the parent's connection is left alone: SQLite
      // connections must not cross fork, and closing it here could touch the
      // parent's locks. It stays referenced, so it is not reported as a leak.
      static std::vector<sqlite3*>* abandoned = new std::vector<sqlite3*>;
      abandoned->push_back(c.db);
    }
  }
  c.db = nullptr;
  c.shared.Unmap();  // a mapping survives fork and stays valid; dropped with the connection
  c.lastShared = 1;
  c.followedIn = 0;
  c.stmts.clear();
  c.dataVersion = nullptr;
  c.lastDataVersion = -1;
  c.txnDepth = 0;
  c.txnFailed = false;
  c.damaged = false;
  c.prepareError = SQLITE_OK;
  ++c.generation;
}

void MakeParentDirs(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string dir = path.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// SQLite's structural check of every page (b-tree shapes, page and cell
// bounds, the free list): ERROR_SUCCESS when it answers "ok", else the
// store's error.
DWORD CheckPages(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr);
  DWORD err = ERROR_SUCCESS;
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const unsigned char* answer = sqlite3_column_text(st, 0);
    if (!answer || std::string(reinterpret_cast<const char*>(answer)) != "ok") err = ERROR_REGISTRY_CORRUPT;
  } else {
    err = ErrorFromSqlite(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
  }
  sqlite3_finalize(st);
  return err;
}

// The folder of the user hives: every user may add a file of their own and
// reach it by name, nobody may list or remove another's (mode 1733).
std::string HiveFolder(const std::string& storePath) {
  size_t slash = storePath.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : storePath.substr(0, slash)) + "/users";
}

// Makes sure the hive file at PATH is this user's own and readable by
// nobody else: created with mode 0600 when missing; a file of another owner
// (planted, or another user's) or not a plain file is refused.
DWORD PrepareHiveFile(const std::string& path) {
  const std::string dir = path.substr(0, path.find_last_of('/'));
  MakeParentDirs(dir);
  if (mkdir(dir.c_str(), 0700) == 0) chmod(dir.c_str(), 01733);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EACCES || errno == EPERM || errno == ELOOP ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
  struct stat st {};
  DWORD err = ERROR_SUCCESS;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    err = ERROR_REGISTRY_IO_FAILED;
  else if (st.st_uid != geteuid())
    err = ERROR_ACCESS_DENIED;
  else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
    err = ERROR_ACCESS_DENIED;
  close(fd);
  return err;
}

// Moves a user's keys kept by an older store under HKEY_USERS\SID of the
// machine store into the user's own hive (a fresh hive: FRESH) and removes
// them from the machine store. Nothing to move, or a machine store that
// cannot be read, leaves both as they are.
void MoveLegacyHive(sqlite3* hive, const std::string& machinePath, const std::u16string& sid, bool fresh) {
  if (access(machinePath.c_str(), R_OK | W_OK) != 0) return;  // no machine store yet, or not ours to change
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(hive, "ATTACH DATABASE ? AS legacy", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return;
  }
  sqlite3_bind_text(st, 1, machinePath.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return;
  const std::u16string& fold = sid;  // upper-cased by HiveScope
  // The SID's key in the machine store, 0 when it has none.
  auto legacyKey = [&] {
    int64_t id = 0;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(hive, "SELECT id FROM legacy.keys WHERE parent=2 AND fold=?", -1, &q, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_blob(q, 1, fold.data(), int(fold.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
      if (sqlite3_step(q) == SQLITE_ROW) id = sqlite3_column_int64(q, 0);
    }
    sqlite3_finalize(q);
    return id;
  };
  bool moved = false;
  // Looked for first without a write lock: nearly always there is nothing
  // to move, and every process opening the hive would otherwise hold both
  // stores' write locks in turn.
  if (legacyKey() != 0 && Exec(hive, "BEGIN IMMEDIATE") == SQLITE_OK) {
    const int64_t old = legacyKey();
    bool ok = true;
    if (old) {
      // The SID's key becomes the hive's root (row 2); the rows below keep
      // their ids, which a fresh hive does not use.
      static const char* const kCopy[] = {
          "WITH RECURSIVE t(id) AS (SELECT id FROM legacy.keys WHERE parent=?1 UNION ALL "
          "SELECT k.id FROM legacy.keys k JOIN t ON k.parent=t.id) "
          "INSERT INTO main.keys(id, parent, name, fold, written) SELECT id, CASE WHEN parent=?1 THEN 2 ELSE parent "
          "END, name, fold, written FROM legacy.keys WHERE id IN t",
          "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM legacy.keys k JOIN t ON k.parent=t.id) "
          "INSERT INTO main.vals(key, name, fold, type, data) SELECT CASE WHEN key=?1 THEN 2 ELSE key END, name, "
          "fold, type, data FROM legacy.vals WHERE key IN t ORDER BY id"};
      static const char* const kRemove[] = {
          "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM legacy.keys k JOIN t ON k.parent=t.id) "
          "DELETE FROM legacy.vals WHERE key IN t",
          "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM legacy.keys k JOIN t ON k.parent=t.id) "
          "DELETE FROM legacy.keys WHERE id IN t"};
      std::vector<const char*> steps;
      if (fresh) steps.assign(std::begin(kCopy), std::end(kCopy));
      steps.insert(steps.end(), std::begin(kRemove), std::end(kRemove));
      for (const char* sql : steps) {
        ok = ok && sqlite3_prepare_v2(hive, sql, -1, &st, nullptr) == SQLITE_OK;
        if (ok) {
          sqlite3_bind_int64(st, 1, old);
          ok = sqlite3_step(st) == SQLITE_DONE;
        }
        sqlite3_finalize(st);
        st = nullptr;
      }
    }
    // The hive commits first: a failure between the two commits leaves the
    // keys in both stores, never in neither.
    if (ok && old && Exec(hive, "COMMIT") == SQLITE_OK)
      moved = true;
    else
      Exec(hive, "ROLLBACK");
  }
  Exec(hive, "DETACH DATABASE legacy");
  if (moved) {
    // The machine store changed under another connection: its readers'
    // caches are out of date.
    Conn& m = Machine();
    if (m.shared.word) m.shared.word->fetch_add(2, std::memory_order_acq_rel);
    ++m.generation;
  }
}

// Waits for another connection's lock to go, in short steps: a writer holds
// the store for a few milliseconds, and SQLite's own timed wait sleeps up to
// 100 ms at a time, long after the lock was let go, so that processes started
// at once would take their turns slowly. Gives up after kBusyTimeoutMs.
// COUNT is 0 on the first call for a lock.
int WaitBriefly(void*, int count) {
  thread_local std::chrono::steady_clock::time_point since;
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) since = now;
  if (now - since >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(std::min(50 << std::min(count, 4), 1000)));
  return 1;
}

DWORD OpenLocked(Conn& c, const std::string& path) {
  if (!c.sid.empty()) {
    if (DWORD e = PrepareHiveFile(path)) return e;
  }
  MakeParentDirs(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return ErrorFromSqlite(rc);
  }
  sqlite3_busy_handler(db, WaitBriefly, nullptr);
  sqlite3_extended_result_codes(db, 0);
  auto fail = [&](int code) {
    sqlite3_close_v2(db);
    return ErrorFromSqlite(code);
  };
  // WAL: readers do not wait for writers, and a commit is atomic even when
  // the writer is killed. NORMAL sync is safe against process crashes.
  rc = Exec(db, "PRAGMA journal_mode=WAL");
  if (rc != SQLITE_OK) return fail(rc);
  rc = Exec(db, "PRAGMA synchronous=NORMAL");
  if (rc != SQLITE_OK) return fail(rc);
  // A damaged store must never read as an empty one: a page that a lookup
  // never reaches, or an index that has lost rows, would otherwise answer
  // "not found". The structural check reads every page once (a few
  // milliseconds for a store of megabytes).
  if (DWORD e = CheckPages(db)) {
    sqlite3_close_v2(db);
    return e;
  }

  // The schema's version, read as any other value: a store already made
  // needs no write lock to be opened.
  auto schemaVersion = [&] {
    int version = -1;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return version;
  };
  int version = schemaVersion();
  bool fresh = false;
  if (version >= 0 && version < kSchemaVersion) {
    // Created inside a write transaction, so two processes opening a new
    // store at once do not both create it: the second finds it made.
    rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return fail(rc);
    version = schemaVersion();
    fresh = version >= 0 && version < kSchemaVersion;
    if (fresh) {
      rc = Exec(db, kSchema);
      if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA user_version=1");
      if (rc != SQLITE_OK) {
        Exec(db, "ROLLBACK");
        return fail(rc);
      }
      version = kSchemaVersion;
    }
    rc = Exec(db, version < 0 ? "ROLLBACK" : "COMMIT");
    if (rc != SQLITE_OK) {
      Exec(db, "ROLLBACK");
      return fail(rc);
    }
  }
  if (version < 0) return fail(SQLITE_CORRUPT);
  if (version > kSchemaVersion) {
    // Written by a newer build: refuse rather than guess at its layout.
    sqlite3_close_v2(db);
    return ERROR_REGISTRY_CORRUPT;
  }
  if (!c.sid.empty()) MoveLegacyHive(db, plat::settings::StorePath(), c.sid, fresh);
  rc = sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &c.dataVersion, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  c.db = db;
  c.path = path;
  c.pid = g_pid.load();
  const char* file = sqlite3_db_filename(db, "main");  // symbolic links resolved
  c.shared.Map(std::string(file && *file ? file : path.c_str()) + "-zemra", c.sid.empty() ? 0644 : 0600);
  c.lastShared = 1;
  ++c.generation;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ErrorFromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      if (C().db) C().damaged = true;
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_FORMAT:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_FULL:
      plat::NoteFullDisk(C().db ? C().path : plat::settings::StorePath());
      return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(Mu()); }

sqlite3* Db(DWORD* err) {
  Conn& c = C();
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  uint64_t version = plat::settings::g_storePathVersion.load();
  if (c.db && c.pid == pid && c.txnDepth > 0) return c.db;  // never switch under an open transaction
  if (c.db && c.pid == pid && c.damaged) {
    if (err) *err = ERROR_REGISTRY_CORRUPT;
    return nullptr;
  }
  if (c.db && c.pid == pid && c.pathVersion == version) return c.db;
  std::string path = c.sid.empty() ? plat::settings::StorePath() : UserHivePath(c.sid);
  if (c.db && (c.pid != pid || c.path != path)) CloseLocked(c);
  c.pathVersion = version;
  if (!c.db) {
    DWORD e = OpenLocked(c, path);
    if (e != ERROR_SUCCESS) {
      if (err) *err = e;
      return nullptr;
    }
  }
  return c.db;
}

sqlite3_stmt* Prepare(const char* sql) {
  Conn& c = C();
  if (!c.db) return nullptr;
  auto it = c.stmts.find(sql);
  if (it != c.stmts.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(c.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    c.prepareError = rc;
    ErrorFromSqlite(rc);
    return nullptr;
  }
  c.stmts.emplace(sql, st);
  return st;
}

DWORD PrepareError() {
  Conn& c = C();
  return c.prepareError == SQLITE_OK ? ERROR_REGISTRY_IO_FAILED : ErrorFromSqlite(c.prepareError);
}

uint64_t Generation() {
  Conn& c = C();
  if (!c.db || !c.dataVersion) return c.generation;
  if (t_call == 0 || c.followedIn != t_call) {
    if (c.shared.Follow()) c.lastShared = 1;  // a new file: its first value counts as a change
    c.followedIn = t_call;
  }
  if (c.shared.word) {
    uint64_t s = c.shared.word->load(std::memory_order_acquire);
    if (!(s & 1)) {
      if (s != c.lastShared) {
        c.lastShared = s;
        ++c.generation;
      }
      return c.generation;
    }
    c.lastShared = s;  // odd: ask SQLite below; the next even value counts as a change
  }
  int64_t v = -1;
  if (sqlite3_step(c.dataVersion) == SQLITE_ROW) v = sqlite3_column_int64(c.dataVersion, 0);
  sqlite3_reset(c.dataVersion);
  if (v < 0 || v != c.lastDataVersion) {
    // Unknown (-1) counts as changed every time: no stale answer.
    c.lastDataVersion = v;
    ++c.generation;
  }
  return c.generation;
}

uint64_t Changes() { return Generation() + C().commits; }

CallScope::CallScope() {
  if (t_callDepth++ == 0) t_call = g_lastCall.fetch_add(1, std::memory_order_relaxed) + 1;
}

CallScope::~CallScope() {
  if (--t_callDepth == 0) t_call = 0;
}

void Close() {
  auto l = Lock();
  CloseLocked(Machine());
  for (auto& [sid, conn] : Hives()) CloseLocked(*conn);
}

std::string UserHivePath(const std::u16string& sid) {
  std::string name;
  for (char16_t ch : sid.substr(0, 128))
    name += (ch < 0x80 && (std::isalnum(int(ch)) || ch == u'-')) ? char(std::toupper(int(ch))) : '_';
  // Beside the store's own file: a store reached through a symbolic link
  // keeps the same users.
  std::string store = plat::settings::StorePath();
  if (char* real = realpath(store.c_str(), nullptr)) {
    store = real;
    free(real);
  }
  return HiveFolder(store) + "/" + (name.empty() ? "_" : name) + ".db";
}

HiveScope::HiveScope(const std::u16string& sid) : saved_(t_conn) {
  if (sid.empty()) {
    t_conn = nullptr;
    return;
  }
  std::u16string key = sid;  // SIDs are compared without case
  for (auto& ch : key)
    if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
  Conn*& conn = Hives()[key];
  if (!conn) {
    conn = new Conn;  // lives until exit, as the machine store's
    conn->sid = key;
  }
  t_conn = conn;
}

HiveScope::~HiveScope() { t_conn = static_cast<Conn*>(saved_); }

const void* CurrentHive() { return &C(); }

WriteTransaction::WriteTransaction() : lock_(Mu()) {}

DWORD WriteTransaction::Begin() {
  Conn& c = C();
  conn_ = &c;
  DWORD err = ERROR_REGISTRY_IO_FAILED;
  if (!Db(&err)) return err;
  if (c.txnDepth == 0) {
    int rc = Exec(c.db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    c.txnFailed = false;
    c.changesAtBegin = sqlite3_total_changes64(c.db);
    if (c.shared.Follow()) c.lastShared = 1;
    if (c.shared.word) {
      // We hold the write lock: mark a write under way (odd).
      uint64_t s = c.shared.word->load(std::memory_order_acquire);
      c.myOdd = (s & 1) ? s + 2 : s + 1;
      c.shared.word->store(c.myOdd, std::memory_order_release);
    }
    // Catch up with commits made since this process last looked.
    Generation();
  }
  ++c.txnDepth;
  begun_ = true;
  return ERROR_SUCCESS;
}

namespace {
// After our commit or rollback: the counter becomes even again. Our cache
// already reflects our own writes, so the new value is not a change for us.
// Only the value we set is ended: once we committed, the next writer may
// already have marked its own write (and ends it itself, or leaves it odd
// when it dies, which keeps readers on the safe path).
void EndWrite(Conn& c, bool keepCache) {
  if (!c.shared.word || !c.myOdd) return;
  uint64_t expected = c.myOdd;
  bool ended = c.shared.word->compare_exchange_strong(expected, c.myOdd + 1, std::memory_order_acq_rel);
  if (ended && keepCache) c.lastShared = c.myOdd + 1;
  c.myOdd = 0;
  // The counter file lost its name during the write: readers that already
  // map its successor learn of this commit through that one.
  if (c.shared.Follow()) {
    c.shared.word->fetch_add(2, std::memory_order_acq_rel);
    c.lastShared = 1;
  }
}
}  // namespace

DWORD WriteTransaction::Commit() {
  if (!begun_ || done_) return ERROR_INVALID_FUNCTION;
  Conn& c = *static_cast<Conn*>(conn_);
  done_ = true;
  if (--c.txnDepth > 0) return c.txnFailed ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
  if (c.txnFailed) {
    Exec(c.db, "ROLLBACK");
    EndWrite(c, false);
    ++c.generation;
    return ERROR_REGISTRY_IO_FAILED;
  }
  int rc = Exec(c.db, "COMMIT");
  if (rc != SQLITE_OK) {
    Exec(c.db, "ROLLBACK");
    EndWrite(c, false);
    ++c.generation;
    return ErrorFromSqlite(rc);
  }
  if (sqlite3_total_changes64(c.db) != c.changesAtBegin) ++c.commits;
  EndWrite(c, true);
  return ERROR_SUCCESS;
}

WriteTransaction::~WriteTransaction() {
  if (!begun_ || done_) return;
  Conn& c = *static_cast<Conn*>(conn_);
  if (--c.txnDepth > 0) {
    c.txnFailed = true;
    return;
  }
  if (c.db) Exec(c.db, "ROLLBACK");
  EndWrite(c, false);
  ++c.generation;
}

namespace {

// The thread's open transaction group: one transaction per store it reached,
// the machine store's first.
struct Group {
  int depth = 0;
  bool failed = false;
  std::vector<std::unique_ptr<WriteTransaction>> txns;
  std::vector<Conn*> conns;
};
thread_local Group* t_group = nullptr;

}  // namespace

TransactionGroup::TransactionGroup() : lock_(Mu()) {}

DWORD TransactionGroup::Begin() {
  if (!t_group) t_group = new Group;
  ++t_group->depth;
  begun_ = true;
  if (t_group->depth > 1) return ERROR_SUCCESS;
  HiveScope machine(u"");
  return JoinTransactionGroup();
}

DWORD JoinTransactionGroup() {
  Group* g = t_group;
  if (!g) return ERROR_SUCCESS;
  Conn* conn = &C();
  for (Conn* c : g->conns)
    if (c == conn) return ERROR_SUCCESS;
  auto txn = std::make_unique<WriteTransaction>();
  if (DWORD e = txn->Begin()) {
    g->failed = true;
    return e;
  }
  g->txns.push_back(std::move(txn));
  g->conns.push_back(conn);
  return ERROR_SUCCESS;
}

DWORD TransactionGroup::Commit() {
  if (!begun_ || done_ || !t_group) return ERROR_INVALID_FUNCTION;
  done_ = true;
  Group* g = t_group;
  if (--g->depth > 0) return g->failed ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
  t_group = nullptr;
  DWORD result = g->failed ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
  // The hives commit before the machine store (begun first, ended last).
  for (size_t i = g->txns.size(); result == ERROR_SUCCESS && i-- > 0;) result = g->txns[i]->Commit();
  delete g;  // whatever was not committed rolls back
  return result;
}

TransactionGroup::~TransactionGroup() {
  if (!begun_ || done_ || !t_group) return;
  Group* g = t_group;
  if (--g->depth > 0) {
    g->failed = true;
    return;
  }
  t_group = nullptr;
  delete g;
}

}  // namespace plat::store
