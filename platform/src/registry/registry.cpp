// The registry on the platform store.
//
// Keys are rows of the store's key table (parent, name as given, upper-cased
// name for case-insensitive lookup); values are rows of the value table with
// their type and bytes exactly as written. HKEY_LOCAL_MACHINE and HKEY_USERS
// are the two fixed roots; HKEY_CURRENT_USER is HKEY_USERS\<SID of the calling
// thread's effective user>; HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
// Each HKEY_USERS\<SID> is a hive of its own, in a store file only its owner
// can read (store.h); the machine store holds HKEY_USERS' root only. Another
// user's hive is open to administrators and the system alone.
//
// Reads are served from a per-process cache, checked against the store's
// change counter (PRAGMA data_version) on every call, so a write by another
// process is seen by the next read while a read costs no disk round trip.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/handles.h"
#include "core/text.h"
#include "registry/registry_internal.h"
#include "security/identity.h"
#include "store/store.h"

namespace plat::registry {
namespace {

// Depth of AsSystem scopes on this thread. It is a count and not a flag, so that an inner scope
// ending does not take the system's rights from the outer one.
thread_local int t_system = 0;

// Holding any one of these bits counts as writing: Grant refuses a request under
// HKEY_LOCAL_MACHINE that contains one of them when the caller is no administrator.
constexpr ACCESS_MASK kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
// Counted per store, in nodes, and tested only in Sync. A single call may therefore go past it;
// the next Sync then empties the whole cache.
constexpr size_t kMaxCachedKeys = 4096;
// Windows' limits on names, in characters without the terminator.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
// Largest value the store takes (SQLite's own limit is about 1 GB).
constexpr DWORD kMaxValueSize = 256u * 1024 * 1024;

// What an open handle stands for. It keeps a row id and no pointer into the cache, so it survives
// any cache flush; a key deleted meanwhile is noticed when Probe looks the id up.
struct KeyObject : KernelObject {
  // Unique only within one store, so it means nothing without the hive below.
  int64_t id = 0;
  // Fixed when the handle is opened. Later calls test this mask through Allowed and do not work
  // the rights out again.
  ACCESS_MASK granted = 0;
  bool machine = false;
  std::u16string hive;  // the SID whose hive holds the key; empty: the machine store
};

// A resolved handle: the key's row, the access the caller holds on it,
// whether it lies under HKEY_LOCAL_MACHINE, and the hive it lies in.
struct Ref {
  int64_t id = 0;
  ACCESS_MASK granted = 0;
  bool machine = false;
  // Set for the fixed roots and for a hive's own root. The delete calls use it to refuse removing
  // the key the handle itself names, which matters for HKEY_CLASSES_ROOT, as that is an ordinary
  // row further down the tree.
  bool predefined = false;
  std::u16string hive;
};

// One value as cached: the name keeps the spelling it was first stored with, and a value of zero
// length has an empty vector.
struct Val {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// What is known of one key. The row, the values and the subkeys are loaded separately and each has
// its own flag, so that opening a key does not read its values. A field may be relied on only when
// its flag is set.
struct Node {
  bool probed = false;
  bool exists = false;
  // Last write time in 100 ns units, as NowFileTime gives it.
  int64_t written = 0;
  bool valsLoaded = false;
  std::vector<Val> vals;
  // Upper-cased name to index in vals. The indexes go wrong if an element is taken out of the
  // middle of vals, so the two are filled and cleared together.
  std::unordered_map<std::u16string, size_t> byFold;
  bool kidsLoaded = false;
  std::vector<std::pair<std::u16string, int64_t>> kids;  // (name, id), sorted by upper-cased name
};

struct Cache {
  // The store's change counter at the last flush; Sync compares it with the present one.
  uint64_t gen = 0;
  // References to the nodes stay valid while others are added, even when the table rehashes. Only
  // clearing the map ends them, as Sync and DeleteTree do.
  std::unordered_map<int64_t, Node> nodes;
  std::map<std::pair<int64_t, std::u16string>, int64_t> children;  // (parent, fold) -> id, 0 = absent
};

// One cache per store (the machine store, each user hive), for the store the
// calling thread works on.
Cache& TheCache() {
  static auto* caches = new std::map<const void*, Cache>;  // guarded by the store lock; lives until exit
  // The first use for a store makes an empty cache. Being a std::map, it keeps references to the
  // other stores' caches valid when one is added.
  return (*caches)[store::CurrentHive()];
}

// Upper-cases unit by unit, so the length stays the same. Lookups, the fold columns and the
// sorting of subkeys all rest on this one function; if it gave different results, rows already
// stored would no longer be found.
std::u16string Fold(std::u16string_view s) {
  std::u16string r(s);
  for (auto& ch : r) ch = WFoldCase(ch);
  return r;
}

// The constant is the number of seconds from 1601 to 1970. For example, 0 s and 250 ns after the
// Unix epoch give 116444736000000002.
int64_t NowFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // 100 ns units since 1601-01-01.
  return (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

// Splits the count into its two halves: 116444736000000000 is 0x019DB1DED53E8000, so high becomes
// 0x019DB1DE and low 0xD53E8000.
FILETIME ToFileTime(int64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) & 0xffffffffu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
  return ft;
}

// Binds the UTF-16 units as a blob, so SQLite compares them byte by byte with no collation or
// conversion. An empty string still has a non-null data pointer and is bound as an empty blob, not
// as NULL, which "fold=?" would not match. SQLITE_TRANSIENT makes SQLite copy the bytes, so a
// temporary may be passed.
void BindText(sqlite3_stmt* st, int i, const std::u16string& s) {
  sqlite3_bind_blob(st, i, s.data(), static_cast<int>(s.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// The pointer is fetched before the length, the order SQLite advises. For an empty blob SQLite
// returns a null pointer, which gives an empty string here.
std::u16string ColumnText(sqlite3_stmt* st, int i) {
  const void* p = sqlite3_column_blob(st, i);
  int n = sqlite3_column_bytes(st, i);
  std::u16string s;
  if (p && n > 0) {
    s.resize(static_cast<size_t>(n) / sizeof(char16_t));
    memcpy(s.data(), p, s.size() * sizeof(char16_t));
  }
  return s;
}

// Brings the cache up to date with the store: thrown away when anybody else
// committed since it was filled. Caller holds the store lock.
void Sync() {
  Cache& c = TheCache();
  uint64_t g = store::Generation();
  // Clearing destroys every Node of this store, so a Node pointer obtained before a Sync must not
  // be used after it; callers probe again. Only the cache of the store the thread is working on is
  // touched.
  if (g != c.gen || c.nodes.size() > kMaxCachedKeys) {
    c.nodes.clear();
    c.children.clear();
    c.gen = g;
  }
}

// Drops what is known about which key lies under which, including the remembered absences, but
// keeps values and write times, which removing a subkey leaves as they are.
void ForgetStructure() {
  Cache& c = TheCache();
  c.children.clear();
  for (auto& [id, n] : c.nodes) {
    n.kidsLoaded = false;
    n.kids.clear();
  }
}

// Finds or makes the cache node of a key and tells whether its row exists. This is how a handle to
// a key deleted since it was opened gets ERROR_KEY_DELETED. The answer, yes or no, is remembered
// until the next flush, and *out is set even when the key is gone.
DWORD Probe(int64_t id, Node** out) {
  Node& n = TheCache().nodes[id];
  if (!n.probed) {
    sqlite3_stmt* st = store::Prepare("SELECT written FROM keys WHERE id=?");
    if (!st) return store::PrepareError();
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      n.exists = true;
      n.written = sqlite3_column_int64(st, 0);
    } else if (rc == SQLITE_DONE) {
      n.exists = false;
    } else {
      sqlite3_reset(st);
      return store::ErrorFromSqlite(rc);
    }
    sqlite3_reset(st);
    // Set only once the store has answered. After an error the node stays unprobed and the next
    // call asks again.
    n.probed = true;
  }
  *out = &n;
  return n.exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Fills the node's values once. The order by id gives RegEnumValueW indexes that stay the same
// from one load to the next.
DWORD LoadVals(int64_t id, Node& n) {
  if (n.valsLoaded) return ERROR_SUCCESS;
  sqlite3_stmt* st = store::Prepare("SELECT name, type, data FROM vals WHERE key=? ORDER BY id");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, id);
  n.vals.clear();
  n.byFold.clear();
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Val v;
    v.name = ColumnText(st, 0);
    v.type = static_cast<DWORD>(sqlite3_column_int64(st, 1));
    const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(st, 2));
    int len = sqlite3_column_bytes(st, 2);
    if (p && len > 0) v.data.assign(p, p + len);
    // Must come before the push_back: the size at this point is the index the value is about to
    // get.
    n.byFold.emplace(Fold(v.name), n.vals.size());
    n.vals.push_back(std::move(v));
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) {
    n.vals.clear();
    n.byFold.clear();
    return store::ErrorFromSqlite(rc);
  }
  // Reached only after a full read, so a list cut short by an error is not taken for the whole.
  n.valsLoaded = true;
  return ERROR_SUCCESS;
}

DWORD LoadKids(int64_t id, Node& n) {
  if (n.kidsLoaded) return ERROR_SUCCESS;
  sqlite3_stmt* st = store::Prepare("SELECT id, name FROM keys WHERE parent=?");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, id);
  n.kids.clear();
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) n.kids.emplace_back(ColumnText(st, 1), sqlite3_column_int64(st, 0));
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) {
    n.kids.clear();
    return store::ErrorFromSqlite(rc);
  }
  // RegEnumKeyExW hands out subkeys by their position here. Comparing the upper-cased names puts
  // "a" before "Z", which plain code order would not.
  std::sort(n.kids.begin(), n.kids.end(), [](const auto& a, const auto& b) { return Fold(a.first) < Fold(b.first); });
  n.kidsLoaded = true;
  return ERROR_SUCCESS;
}

// The id of PARENT's child named FOLD (upper-cased), 0 when there is none.
DWORD FindChild(int64_t parent, const std::u16string& fold, int64_t* id) {
  Cache& c = TheCache();
  auto key = std::make_pair(parent, fold);
  // A remembered 0 is an answer too: asking again for a key that does not exist costs no query.
  auto it = c.children.find(key);
  if (it != c.children.end()) {
    *id = it->second;
    return ERROR_SUCCESS;
  }
  sqlite3_stmt* st = store::Prepare("SELECT id FROM keys WHERE parent=? AND fold=?");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, parent);
  BindText(st, 2, fold);
  int rc = sqlite3_step(st);
  int64_t found = 0;
  if (rc == SQLITE_ROW)
    found = sqlite3_column_int64(st, 0);
  else if (rc != SQLITE_DONE) {
    sqlite3_reset(st);
    return store::ErrorFromSqlite(rc);
  }
  sqlite3_reset(st);
  // Errors return before this point, so a failed query is not remembered as an absent key.
  c.children.emplace(key, found);
  *id = found;
  return ERROR_SUCCESS;
}

// Sets a key's write time in the store and in the cache. The cache has to be changed by hand
// because data_version does not move for commits made on the connection itself, so Sync would not
// notice. Callers are inside a write transaction.
DWORD Touch(int64_t id, int64_t now) {
  sqlite3_stmt* st = store::Prepare("UPDATE keys SET written=? WHERE id=?");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, now);
  sqlite3_bind_int64(st, 2, id);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) return store::ErrorFromSqlite(rc);
  auto it = TheCache().nodes.find(id);
  if (it != TheCache().nodes.end()) it->second.written = now;
  return ERROR_SUCCESS;
}

// The parent of key ID (0 when it has none).
DWORD ParentOf(int64_t id, int64_t* parent) {
  *parent = 0;
  sqlite3_stmt* st = store::Prepare("SELECT parent FROM keys WHERE id=?");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, id);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) *parent = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : store::ErrorFromSqlite(rc);
}

// Splits a subkey path into its names. Null or empty: no names. A leading
// backslash or an empty name inside the path is refused; one trailing
// backslash is tolerated. A name longer than Windows allows is an invalid
// parameter, as on Windows.
DWORD ParsePath(LPCWSTR sub, std::vector<std::u16string>* parts) {
  parts->clear();
  std::u16string_view s = WView(sub);
  if (s.empty()) return ERROR_SUCCESS;
  if (s.front() == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  // "A\B\" gives A (0 to 1) and B (2 to 3), then start is 4, the length, and the loop ends: that
  // is how the last backslash is tolerated. "A\\B" with two backslashes finds end equal to start
  // at 2 and is refused.
  while (start < s.size()) {
    size_t end = s.find(u'\\', start);
    if (end == std::u16string_view::npos) end = s.size();
    if (end == start) return ERROR_BAD_PATHNAME;
    if (end - start > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Follows PARTS from BASE. With CREATE (inside a write transaction) missing
// keys are created; *created tells whether the last one was.
DWORD Walk(int64_t base, const std::vector<std::u16string>& parts, bool create, int64_t* out, bool* created) {
  // With no names the result is the base itself and *created is false. Whether the base still
  // exists is not checked here, so callers probe it first.
  int64_t id = base;
  if (created) *created = false;
  // Taken once, so all keys made by one call carry the same write time.
  int64_t now = create ? NowFileTime() : 0;
  for (const auto& name : parts) {
    std::u16string fold = Fold(name);
    int64_t child = 0;
    if (DWORD e = FindChild(id, fold, &child)) return e;
    if (!child) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      sqlite3_stmt* st = store::Prepare("INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
      if (!st) return store::PrepareError();
      sqlite3_bind_int64(st, 1, id);
      BindText(st, 2, name);
      BindText(st, 3, fold);
      sqlite3_bind_int64(st, 4, now);
      int rc = sqlite3_step(st);
      sqlite3_reset(st);
      if (rc != SQLITE_DONE) return store::ErrorFromSqlite(rc);
      DWORD err = ERROR_REGISTRY_IO_FAILED;
      // Has to be read before another INSERT on this connection replaces it. The Touch below is an
      // UPDATE and leaves it alone.
      child = sqlite3_last_insert_rowid(store::Db(&err));
      // A new subkey counts as a change of its parent, so the parent's write time moves.
      if (DWORD e = Touch(id, now)) return e;
      Cache& c = TheCache();
      // Assigned and not emplaced: FindChild has just stored 0 for this name, and emplace would
      // leave that 0 in place, hiding the new key from later lookups.
      c.children[{id, fold}] = child;
      if (auto it = c.nodes.find(id); it != c.nodes.end()) {
        // The sorted list lacks the new name; the next LoadKids reads it again.
        it->second.kidsLoaded = false;
        it->second.kids.clear();
      }
      if (created) *created = true;
    } else if (created) {
      *created = false;
    }
    id = child;
  }
  *out = id;
  return ERROR_SUCCESS;
}

// Asked anew at each use, so it follows the thread's effective user at that moment.
bool AdminNow() { return t_system > 0 || security::EffectiveIsAdministrator(); }

// Adds the specific rights a generic bit stands for, then masks the generic bits away.
// GENERIC_READ (0x80000000) becomes 0x80020019 and, masked, 0x20019, which is KEY_READ. Other bits
// outside KEY_ALL_ACCESS, MAXIMUM_ALLOWED among them, are dropped as well.
ACCESS_MASK MapGeneric(ACCESS_MASK m) {
  ACCESS_MASK r = m;
  if (m & GENERIC_READ) r |= KEY_READ;
  if (m & GENERIC_WRITE) r |= KEY_WRITE;
  if (m & GENERIC_EXECUTE) r |= KEY_EXECUTE;
  if (m & GENERIC_ALL) r |= KEY_ALL_ACCESS;
  return r & KEY_ALL_ACCESS;
}

// The access a new handle gets: what was asked for, when the caller may have
// it. Writing under HKEY_LOCAL_MACHINE needs administrator rights.
DWORD Grant(REGSAM desired, bool machine, ACCESS_MASK* granted) {
  ACCESS_MASK want = MapGeneric(desired);
  bool mayWrite = t_system > 0 || !machine || AdminNow();
  // Tests desired and not want, since MapGeneric has removed this bit. It adds what the caller may
  // have and so does not itself cause a refusal: under HKEY_LOCAL_MACHINE a non-administrator gets
  // KEY_READ.
  if (desired & MAXIMUM_ALLOWED) want |= mayWrite ? KEY_ALL_ACCESS : KEY_READ;
  // Too much asked is refused, not trimmed: KEY_READ | KEY_SET_VALUE from a non-administrator
  // fails as a whole.
  if (!mayWrite && (want & kWriteRights)) return ERROR_ACCESS_DENIED;
  *granted = want;
  return ERROR_SUCCESS;
}

// All bits of need must be held, not just one of them. Code inside an AsSystem scope passes
// whatever the handle was opened with.
bool Allowed(const Ref& r, ACCESS_MASK need) { return t_system > 0 || (r.granted & need) == need; }

// Creates PARTS below BASE as the system (the user's hive, HKEY_CLASSES_ROOT).
DWORD Ensure(int64_t base, const std::vector<std::u16string>& parts, int64_t* id) {
  // Tried without a transaction first, so that the usual case, where the keys exist, does not wait
  // for the store's write lock.
  if (Walk(base, parts, false, id, nullptr) == ERROR_SUCCESS) return ERROR_SUCCESS;
  store::WriteTransaction txn;
  if (DWORD e = txn.Begin()) return e;
  // Another process may have made some of the keys before the transaction began. With the cache
  // renewed, the second walk picks those up and creates only the rest.
  Sync();
  if (DWORD e = Walk(base, parts, true, id, nullptr)) return e;
  return txn.Commit();
}

// Resolves a handle. Caller holds the store lock and has a connection to
// the machine store.
DWORD Resolve(HKEY h, Ref* r) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE)) {
    *r = Ref{store::kMachineRoot, AdminNow() ? ACCESS_MASK(KEY_ALL_ACCESS) : ACCESS_MASK(KEY_READ), true, true, {}};
    return ERROR_SUCCESS;
  }
  if (v == reinterpret_cast<uintptr_t>(HKEY_USERS)) {
    *r = Ref{store::kUsersRoot, KEY_ALL_ACCESS, false, true, {}};
    return ERROR_SUCCESS;
  }
  // The root row has the same id in each user's hive as HKEY_USERS has in the machine store; only
  // the SID tells them apart. It is worked out at every call, so the same constant leads to
  // another hive when the thread's effective user changes.
  if (v == reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER)) {
    *r = Ref{store::kUsersRoot, KEY_ALL_ACCESS, false, true, security::EffectiveSidText()};
    return ERROR_SUCCESS;
  }
  if (v == reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT)) {
    int64_t id = 0;
    // Even a read through HKEY_CLASSES_ROOT may write here, when the two keys do not exist yet. It
    // runs while the machine store is the current one, before Start enters a hive.
    if (DWORD e = Ensure(store::kMachineRoot, {u"SOFTWARE", u"Classes"}, &id)) return e;
    *r = Ref{id, AdminNow() ? ACCESS_MASK(KEY_ALL_ACCESS) : ACCESS_MASK(KEY_READ), true, true, {}};
    return ERROR_SUCCESS;
  }
  // The typed lookup also refuses handles that belong to some other kind of object.
  auto obj = LookupHandleAs<KeyObject>(h);
  if (!obj) return ERROR_INVALID_HANDLE;
  *r = Ref{obj->id, obj->granted, obj->machine, false, obj->hive};
  return ERROR_SUCCESS;
}

// Common start of every call: lock, connection, fresh cache, handle, and
// the store the key lies in.
struct Call {
  // Declared first and so destroyed last: the hive scope below ends while the lock is still held.
  std::unique_lock<std::recursive_mutex> lock = store::Lock();
  std::optional<store::HiveScope> scope;
  Ref ref;
  DWORD Start(HKEY h) {
    DWORD err = ERROR_REGISTRY_IO_FAILED;
    if (!store::Db(&err)) return err;
    // Needed before Resolve, which walks the machine store's cache for HKEY_CLASSES_ROOT.
    Sync();
    if (DWORD e = Resolve(h, &ref)) return e;
    return Enter(ref.hive);
  }
  // Works on the hive of SID from now on (the machine store for none).
  DWORD Enter(const std::u16string& sid) {
    scope.reset();
    scope.emplace(sid);
    if (sid.empty()) return ERROR_SUCCESS;
    DWORD err = ERROR_REGISTRY_IO_FAILED;
    if (!store::Db(&err)) return err;
    if (DWORD e = store::JoinTransactionGroup()) return e;
    // The current store has changed, and with it the cache TheCache returns; the Sync in Start
    // covered only the machine store's.
    Sync();
    return ERROR_SUCCESS;
  }
  // A path below HKEY_USERS names a user's hive first: the call moves into
  // that hive, at its root, with the rest of the path. Another user's hive
  // is for administrators and the system only.
  DWORD EnterUserHive(std::vector<std::u16string>* parts) {
    // Only HKEY_USERS itself with a path goes on. Handles already inside a hive, handles under
    // HKEY_LOCAL_MACHINE and a bare HKEY_USERS keep their store.
    if (!ref.hive.empty() || ref.machine || ref.id != store::kUsersRoot || parts->empty()) return ERROR_SUCCESS;
    // Copied, because the erase below destroys the element. For "S-1-5-21-1\Software" the call
    // goes on in hive S-1-5-21-1 with the path "Software"; ref.id stays kUsersRoot, now meaning
    // that hive's root.
    const std::u16string sid = parts->front();
    if (Fold(sid) != Fold(security::EffectiveSidText()) && !AdminNow()) return ERROR_ACCESS_DENIED;
    parts->erase(parts->begin());
    ref.hive = sid;
    // Naming the SID alone means the hive's root, which the delete calls must refuse like any
    // other root.
    ref.predefined = parts->empty();
    return Enter(sid);
  }
};

HKEY NewHandle(int64_t id, ACCESS_MASK granted, bool machine, const std::u16string& hive) {
  auto obj = std::make_shared<KeyObject>();
  obj->id = id;
  obj->granted = granted;
  obj->machine = machine;
  obj->hive = hive;
  return reinterpret_cast<HKEY>(RegisterHandle(std::move(obj)));
}

// Writes size() + 1 characters; the caller has checked that they fit.
void CopyName(const std::u16string& name, LPWSTR out) {
  memcpy(out, name.data(), name.size() * sizeof(char16_t));
  out[name.size()] = 0;
}

LONG OpenOrCreate(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, bool create, PHKEY phkResult, LPDWORD disposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  std::vector<std::u16string> parts;
  if (DWORD e = ParsePath(lpSubKey, &parts)) return static_cast<LONG>(e);
  if (DWORD e = call.EnterUserHive(&parts)) return static_cast<LONG>(e);
  Node* base = nullptr;
  if (DWORD e = Probe(call.ref.id, &base)) return static_cast<LONG>(e);
  int64_t id = 0;
  // The first walk only reads. Opening an existing key, also through RegCreateKeyExW, therefore
  // takes no write transaction.
  DWORD e = Walk(call.ref.id, parts, false, &id, nullptr);
  if (e && e != ERROR_FILE_NOT_FOUND) return static_cast<LONG>(e);
  if (e == ERROR_FILE_NOT_FOUND && !create) return ERROR_FILE_NOT_FOUND;  // before any access check, as Windows
  ACCESS_MASK granted = 0;
  // Comes before anything is created, so that a refused request leaves no new key behind.
  if (DWORD g = Grant(sam, call.ref.machine, &granted)) return static_cast<LONG>(g);
  bool created = false;
  if (e == ERROR_FILE_NOT_FOUND) {
    // The handle must carry the right to create subkeys, and under HKEY_LOCAL_MACHINE the caller
    // must also be an administrator now, whatever the handle was granted earlier.
    if (!Allowed(call.ref, KEY_CREATE_SUB_KEY) || (call.ref.machine && !AdminNow()))
      return ERROR_ACCESS_DENIED;
    store::WriteTransaction txn;
    if ((e = txn.Begin())) return static_cast<LONG>(e);
    // The key may have been made, or the base deleted, by another process since the first walk.
    // Both are looked at again inside the transaction; if the key is there by now, created stays
    // false and the caller is told it was opened.
    Sync();
    if ((e = Probe(call.ref.id, &base))) return static_cast<LONG>(e);
    if ((e = Walk(call.ref.id, parts, true, &id, &created))) return static_cast<LONG>(e);
    if ((e = txn.Commit())) return static_cast<LONG>(e);
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = NewHandle(id, granted, call.ref.machine, call.ref.hive);
  return ERROR_SUCCESS;
}

}  // namespace

// Takes the user and the change counters of the machine store and of that user's hive, under one
// lock. Comparing two stamps tells whether either store changed or the thread's user did. On false
// the stamp may be half filled and must not be used.
bool ReadChangeStamp(ChangeStamp* out) {
  if (!out) return false;
  auto lock = store::Lock();
  *out = ChangeStamp{security::EffectiveSidText(), 0, 0};
  {
    store::HiveScope machine(u"");
    if (!store::Db(nullptr)) return false;
    out->machine = store::Changes();
  }
  store::HiveScope hive(out->user);
  if (!store::Db(nullptr)) return false;
  out->own = store::Changes();
  return true;
}

ReadingCall::ReadingCall() : scope_(new store::CallScope) {}
// Cast back to its real type so that the scope's destructor runs.
ReadingCall::~ReadingCall() { delete static_cast<store::CallScope*>(scope_); }

// The count belongs to the thread, so the object must be destroyed on the thread that made it.
AsSystem::AsSystem() { ++t_system; }
AsSystem::~AsSystem() { --t_system; }
bool ActingAsSystem() { return t_system > 0; }

// Removes a key with everything below it. Unlike RegDeleteKeyW it accepts a null subkey, which
// means the key of the handle itself.
LONG DeleteTree(HKEY hKey, LPCWSTR lpSubKey) {
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  std::vector<std::u16string> parts;
  if (DWORD e = ParsePath(lpSubKey, &parts)) return static_cast<LONG>(e);
  if (DWORD e = call.EnterUserHive(&parts)) return static_cast<LONG>(e);
  if (call.ref.machine && !AdminNow()) return ERROR_ACCESS_DENIED;
  store::WriteTransaction txn;
  if (DWORD e = txn.Begin()) return static_cast<LONG>(e);
  Sync();
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  int64_t id = 0;
  if (DWORD e = Walk(call.ref.id, parts, false, &id, nullptr)) return static_cast<LONG>(e);
  // The first test covers the fixed roots and the root row of each hive. The second covers
  // HKEY_CLASSES_ROOT, whose id is an ordinary one.
  if (id <= store::kUsersRoot || (call.ref.predefined && id == call.ref.id)) return ERROR_ACCESS_DENIED;
  int64_t parent = 0;
  // Read now, because the key's row is gone after the deletes.
  if (DWORD e = ParentOf(id, &parent)) return static_cast<LONG>(e);
  static const char* const kTreeVals =
      "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) "
      "DELETE FROM vals WHERE key IN t";
  static const char* const kTreeKeys =
      "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) "
      "DELETE FROM keys WHERE id IN t";
  // The values must go first: both statements find the tree by following parent links in the keys
  // table, and those links vanish with the second one.
  for (const char* sql : {kTreeVals, kTreeKeys}) {
    sqlite3_stmt* st = store::Prepare(sql);
    if (!st) return store::PrepareError();
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return static_cast<LONG>(store::ErrorFromSqlite(rc));
  }
  if (parent)
    if (DWORD e = Touch(parent, NowFileTime())) return static_cast<LONG>(e);
  Cache& c = TheCache();
  // The deletes do not tell which ids they removed, so the store's whole cache goes. The pointer n
  // is invalid from here on.
  c.nodes.clear();
  c.children.clear();
  return static_cast<LONG>(txn.Commit());
}

}  // namespace plat::registry

using namespace plat;
using namespace plat::registry;

extern "C" {

// Class, options and security attributes are accepted and have no effect; RegQueryInfoKeyW reports
// an empty class for each key.
LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  return OpenOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
}

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_USERS || hKey == HKEY_CLASSES_ROOT)
    return ERROR_SUCCESS;  // predefined keys stay open
  // Makes sure the handle is a registry key before it is unregistered, so that this call cannot
  // close another kind of object.
  if (!LookupHandleAs<KeyObject>(hKey)) return ERROR_INVALID_HANDLE;
  return UnregisterHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData) || WView(lpValueName).size() > kMaxValueName)
    return ERROR_INVALID_PARAMETER;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  if (!Allowed(call.ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  if (DWORD e = LoadVals(call.ref.id, *n)) return static_cast<LONG>(e);
  // A null or empty name folds to the empty string, under which the key's default value is stored.
  auto it = n->byFold.find(Fold(WView(lpValueName)));
  if (it == n->byFold.end()) return ERROR_FILE_NOT_FOUND;
  const Val& v = n->vals[it->second];
  // Set before the size test, so the caller learns the type along with ERROR_MORE_DATA.
  if (lpType) *lpType = v.type;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (lpData) {
    // With 10 bytes stored and room for 4, nothing is copied, *lpcbData becomes 10 and the caller
    // can try again. A null lpData gets the size with ERROR_SUCCESS instead.
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) memcpy(lpData, v.data.data(), size);
  }
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
  if ((!lpData && cbData) || WView(lpValueName).size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  if (cbData > kMaxValueSize) return ERROR_NOT_ENOUGH_MEMORY;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  if (!Allowed(call.ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name(WView(lpValueName));
  std::u16string fold = Fold(name);
  // A value set to what it holds already is left as it is, without the
  // store's write lock: drivers set the user's stored choices again at
  // every job, and every process of the user would otherwise take turns at
  // the hive for writes that change nothing (the key's write time stays).
  {
    Node* n = nullptr;
    // An error here is not reported: the call simply goes on to the write, which probes again and
    // returns what it finds.
    if (Probe(call.ref.id, &n) == ERROR_SUCCESS && LoadVals(call.ref.id, *n) == ERROR_SUCCESS) {
      auto it = n->byFold.find(fold);
      if (it != n->byFold.end()) {
        const Val& v = n->vals[it->second];
        if (v.type == dwType && v.data.size() == cbData && (cbData == 0 || memcmp(v.data.data(), lpData, cbData) == 0))
          return ERROR_SUCCESS;
      }
    }
  }
  // sqlite3_bind_blob stores NULL for a null pointer. A real address with length 0 stores an empty
  // blob, also when the caller passed null.
  static const BYTE kEmpty = 0;
  store::WriteTransaction txn;
  if (DWORD e = txn.Begin()) return static_cast<LONG>(e);
  // May flush the cache, which is why the node is fetched anew below.
  Sync();
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  // An existing value is found by its upper-cased name and keeps its row, hence its place in the
  // enumeration and its first spelling: setting "PATH" over "Path" changes type and data only.
  sqlite3_stmt* st = store::Prepare(
      "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, call.ref.id);
  BindText(st, 2, name);
  BindText(st, 3, fold);
  sqlite3_bind_int64(st, 4, dwType);
  sqlite3_bind_blob(st, 5, cbData ? lpData : &kEmpty, static_cast<int>(cbData), SQLITE_STATIC);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  // SQLITE_STATIC made SQLite keep the caller's pointer and spared a copy of up to 256 MB. A reset
  // does not drop bindings, so without this line the statement would still point at the buffer
  // after the call returns.
  sqlite3_clear_bindings(st);
  if (rc != SQLITE_DONE) return static_cast<LONG>(store::ErrorFromSqlite(rc));
  if (DWORD e = Touch(call.ref.id, NowFileTime())) return static_cast<LONG>(e);
  if (DWORD e = txn.Commit()) return static_cast<LONG>(e);
  // Keep the cached values in step with what was just stored.
  if (n->valsLoaded) {
    // Done only after the commit, so a failed one leaves the old values cached. If the values were
    // not loaded there is nothing to correct; the next LoadVals reads them.
    auto it = n->byFold.find(fold);
    std::vector<BYTE> bytes(lpData, lpData + cbData);
    if (it != n->byFold.end()) {
      n->vals[it->second].type = dwType;
      n->vals[it->second].data = std::move(bytes);
    } else {
      n->byFold.emplace(fold, n->vals.size());
      n->vals.push_back(Val{std::move(name), dwType, std::move(bytes)});
    }
  }
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  if (!Allowed(call.ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  store::WriteTransaction txn;
  if (DWORD e = txn.Begin()) return static_cast<LONG>(e);
  Sync();
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  sqlite3_stmt* st = store::Prepare("DELETE FROM vals WHERE key=? AND fold=?");
  if (!st) return store::PrepareError();
  sqlite3_bind_int64(st, 1, call.ref.id);
  BindText(st, 2, Fold(WView(lpValueName)));
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) return static_cast<LONG>(store::ErrorFromSqlite(rc));
  DWORD err = ERROR_REGISTRY_IO_FAILED;
  // Must be read before Touch, whose UPDATE would replace the count. Zero rows means there was no
  // such value, and the key's write time is left alone.
  if (sqlite3_changes(store::Db(&err)) == 0) return ERROR_FILE_NOT_FOUND;
  if (DWORD e = Touch(call.ref.id, NowFileTime())) return static_cast<LONG>(e);
  // The whole list is dropped, not one element: taking one out would shift the values behind it
  // and leave byFold with wrong indexes.
  n->valsLoaded = false;
  n->vals.clear();
  n->byFold.clear();
  return static_cast<LONG>(txn.Commit());
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  // Null is refused, but an empty string is not: it names the key of the handle itself, which then
  // needs DELETE on that handle.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  std::vector<std::u16string> parts;
  if (DWORD e = ParsePath(lpSubKey, &parts)) return static_cast<LONG>(e);
  if (DWORD e = call.EnterUserHive(&parts)) return static_cast<LONG>(e);
  store::WriteTransaction txn;
  if (DWORD e = txn.Begin()) return static_cast<LONG>(e);
  Sync();
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  int64_t id = 0;
  if (DWORD e = Walk(call.ref.id, parts, false, &id, nullptr)) return static_cast<LONG>(e);
  // Deleting needs DELETE on the key itself, which a non-administrator never
  // gets under HKEY_LOCAL_MACHINE; the roots cannot be deleted.
  if (call.ref.machine && !AdminNow()) return ERROR_ACCESS_DENIED;
  if (parts.empty() && !Allowed(call.ref, DELETE)) return ERROR_ACCESS_DENIED;
  if (id <= store::kUsersRoot || (call.ref.predefined && id == call.ref.id)) return ERROR_ACCESS_DENIED;
  // The subkeys are looked at inside the transaction, after its Sync, so the answer belongs to the
  // same state the deletes work on. With an empty path, target is the same node as n.
  Node* target = nullptr;
  if (DWORD e = Probe(id, &target)) return static_cast<LONG>(e);
  if (DWORD e = LoadKids(id, *target)) return static_cast<LONG>(e);
  if (!target->kids.empty()) return ERROR_ACCESS_DENIED;  // as Windows: subkeys first
  int64_t parent = 0;
  if (DWORD e = ParentOf(id, &parent)) return static_cast<LONG>(e);
  for (const char* sql : {"DELETE FROM vals WHERE key=?", "DELETE FROM keys WHERE id=?"}) {
    sqlite3_stmt* st = store::Prepare(sql);
    if (!st) return store::PrepareError();
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return static_cast<LONG>(store::ErrorFromSqlite(rc));
  }
  if (parent)
    if (DWORD e = Touch(parent, NowFileTime())) return static_cast<LONG>(e);
  // Without this, FindChild would go on returning the deleted id, and the parent's list would
  // still show the name.
  ForgetStructure();
  Node& gone = TheCache().nodes[id];
  gone = Node();
  // Remembers that the key is gone, so other handles to it in this process get ERROR_KEY_DELETED
  // without a query.
  gone.probed = true;
  gone.exists = false;
  return static_cast<LONG>(txn.Commit());
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  if (!Allowed(call.ref, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  if (DWORD e = LoadKids(call.ref.id, *n)) return static_cast<LONG>(e);
  // The index applies to the list as it is at this call. After deleting the first of A, B, C,
  // index 0 is B, so a loop that deletes as it goes should not advance.
  if (dwIndex >= n->kids.size()) return ERROR_NO_MORE_ITEMS;
  auto [name, childId] = n->kids[dwIndex];
  // Equal is too small, since the terminator needs room: "Ink" wants a count of at least 4, while
  // the count given back is 3.
  if (*lpcchName <= name.size()) return ERROR_MORE_DATA;
  CopyName(name, lpName);
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass && lpcchClass) {
    if (*lpcchClass == 0) return ERROR_MORE_DATA;
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    Node* child = nullptr;
    DWORD e = Probe(childId, &child);
    // A child whose row is gone is still listed, with a write time of zero; other errors end the
    // call.
    if (e && e != ERROR_KEY_DELETED) return static_cast<LONG>(e);
    *lpftLastWriteTime = ToFileTime(e == ERROR_SUCCESS ? child->written : 0);
  }
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  if (!Allowed(call.ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  if (DWORD e = LoadVals(call.ref.id, *n)) return static_cast<LONG>(e);
  if (dwIndex >= n->vals.size()) return ERROR_NO_MORE_ITEMS;
  const Val& v = n->vals[dwIndex];
  // The count is both input and output. A buffer of 16 that receives "Port" comes back as 4, and a
  // next call with that 4 would fail here, so callers set it again each time.
  if (*lpcchValueName <= v.name.size()) return ERROR_MORE_DATA;
  CopyName(v.name, lpValueName);
  *lpcchValueName = static_cast<DWORD>(v.name.size());
  if (lpType) *lpType = v.type;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (lpData) {
    // By now the name, its length and the type have been written, even though the call reports
    // ERROR_MORE_DATA.
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) memcpy(lpData, v.data.data(), size);
  }
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
  if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
  Call call;
  if (DWORD e = call.Start(hKey)) return static_cast<LONG>(e);
  if (!Allowed(call.ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Node* n = nullptr;
  if (DWORD e = Probe(call.ref.id, &n)) return static_cast<LONG>(e);
  // Neither load adds or clears nodes, so n stays valid through both.
  if (DWORD e = LoadKids(call.ref.id, *n)) return static_cast<LONG>(e);
  if (DWORD e = LoadVals(call.ref.id, *n)) return static_cast<LONG>(e);
  if (lpClass) {
    if (*lpcchClass == 0) return ERROR_MORE_DATA;
    lpClass[0] = 0;
  }
  if (lpcchClass) *lpcchClass = 0;
  // Name lengths are in characters without the terminator, although the parameters say cb; data
  // sizes are in bytes. Subkeys "Fonts" and "Ink" give 5, so a caller needs a buffer of 6. A key
  // with no entries gives 0.
  size_t maxKey = 0, maxName = 0, maxData = 0;
  for (const auto& k : n->kids) maxKey = std::max(maxKey, k.first.size());
  for (const auto& v : n->vals) {
    maxName = std::max(maxName, v.name.size());
    maxData = std::max(maxData, v.data.size());
  }
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(n->kids.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(maxKey);
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(n->vals.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(maxName);
  if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(maxData);
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = ToFileTime(n->written);
  return ERROR_SUCCESS;
}

}  // extern "C"
