// Threads, critical sections, events, mutexes and the waits on them. Every
// waitable object keeps its state under one process-wide lock with one
// condition variable, so a wait on several objects sees a consistent picture.
// Named mutexes also hold an flock on a per-name lock file while a thread of
// this process owns them, which serialises processes.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/handles.h"
#include "core/text.h"
#include "kernel/codepage.h"
#include "plat/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// These pseudo handles are plain values that are not registered in the handle table. Functions
// that accept kCurrentThread compare against it before any lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The mutex is created on first use and never destroyed, so a thread that ends while the process
// exits can still lock it in ~OwnedMutexes. The condition variable below follows the same rule.
std::mutex& g() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& cv() {
  static auto* c = new std::condition_variable;
  return *c;
}

// The kernel thread id, fetched once per thread. It is never 0, which lets 0 mean "no owner" in
// Mutex and "not started yet" in Thread.
DWORD Tid() {
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

// What Wait needs from an object. Wait calls Ready first, then either Take or Unprobe, without
// letting go of g() in between, so the answer from Ready still holds when Take runs.
struct Waitable : plat::KernelObject {
  bool IsWaitable() const override { return true; }
  // Under g(): can TID take the object now? (A named mutex may take its lock
  // file here; Unprobe gives it back when the wait does not go ahead.)
  virtual bool Ready(DWORD tid) = 0;
  // Under g(): takes the object; true when it was abandoned.
  virtual bool Take(DWORD tid) = 0;
  // Events and threads change nothing in Ready, so they have nothing to give back.
  virtual void Unprobe() {}
  // True when the object can become free without a notify on cv(), which makes Wait wake up
  // regularly to look again.
  virtual bool Polls() const { return false; }
};

// An auto-reset event is cleared by the Take of the first waiter, so one SetEvent lets one wait
// through. A manual one stays set until ResetEvent.
struct Event : Waitable {
  bool manual = false;
  bool state = false;
  bool Ready(DWORD) override { return state; }
  bool Take(DWORD) override {
    if (!manual) state = false;
    return false;
  }
};

struct Mutex;
// Mutexes owned by the current thread, abandoned when it ends.
struct OwnedMutexes {
  // Weak, so the list keeps no mutex alive. Entries are not removed on release: taking and
  // releasing a mutex three times leaves three of them, which is why Abandon checks the owner
  // again.
  std::vector<std::weak_ptr<Mutex>> list;
  void Abandon();  // under g()
  ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;

// A recursive mutex. An owner of 0 means free, and count is the number of takes the owner has yet
// to release. For a named mutex the file lock is held while a thread here owns it, and briefly
// between Ready and Take or Unprobe.
struct Mutex : Waitable, std::enable_shared_from_this<Mutex> {
  DWORD owner = 0;
  DWORD count = 0;
  bool abandoned = false;
  int lockFd = -1;  // named mutexes
  bool fileLocked = false;
  ~Mutex() override {
    // Closing the only descriptor of the open file also ends a file lock still held on it.
    if (lockFd >= 0) close(lockFd);
  }
  bool Polls() const override { return lockFd >= 0; }
  // The file lock belongs to the process's descriptor and cannot tell its threads apart, so owner
  // is checked first. fileLocked with no owner means an earlier probe already got the lock.
  // LOCK_NB is essential: blocking here under g() would stall every other wait in the process.
  bool Ready(DWORD tid) override {
    if (owner == tid) return true;
    if (owner != 0) return false;
    if (lockFd < 0 || fileLocked) return true;
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      fileLocked = true;
      return true;
    }
    return false;
  }
  void Unprobe() override {
    // With an owner set, the file lock belongs to that thread and must stay.
    if (owner == 0 && fileLocked) {
      flock(lockFd, LOCK_UN);
      fileLocked = false;
    }
  }
  bool Take(DWORD tid) override {
    // Only a change of owner adds to the thread's list; a nested take just raises count.
    if (owner != tid) {
      owner = tid;
      count = 0;
      t_owned.list.push_back(weak_from_this());
    }
    ++count;
    // The abandoned mark is handed to the next taker and cleared, so it is reported once.
    bool was = abandoned;
    abandoned = false;
    return was;
  }
  // Under g().
  void Drop() {
    // Drop wakes nobody; its callers notify cv() afterwards. The file lock goes too, so other
    // processes can take the mutex.
    owner = 0;
    count = 0;
    if (fileLocked) {
      flock(lockFd, LOCK_UN);
      fileLocked = false;
    }
  }
};

// Frees what the ending thread still owns, whatever its count. With duplicate entries the first
// one drops the mutex, and the rest then see owner 0 and are skipped.
void OwnedMutexes::Abandon() {
  DWORD tid = Tid();
  for (auto& w : list) {
    if (auto m = w.lock(); m && m->owner == tid) {
      m->Drop();
      m->abandoned = true;
    }
  }
  list.clear();
  cv().notify_all();
}

// Covers threads that did not start in ThreadMain. For those that did, the list is normally empty
// by now. g() is not recursive, so Abandon leaves the locking to its callers.
OwnedMutexes::~OwnedMutexes() {
  std::lock_guard<std::mutex> lock(g());
  Abandon();
}

// done never goes back to false and Take changes nothing, so any number of waits on an ended
// thread succeed.
struct Thread : Waitable {
  DWORD tid = 0;
  int suspend = 0;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID param = nullptr;
  bool Ready(DWORD) override { return done; }
  bool Take(DWORD) override { return false; }
};

thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Named objects of this process (events; mutexes also across processes).
std::map<std::u16string, std::weak_ptr<Event>>& namedEvents() {
  // Used under g(). The map does not keep an object alive: once its last reference is gone the
  // entry is dead, and the next create with that name replaces it.
  static auto* m = new std::map<std::u16string, std::weak_ptr<Event>>;
  return *m;
}
std::map<std::u16string, std::weak_ptr<Mutex>>& namedMutexes() {
  static auto* m = new std::map<std::u16string, std::weak_ptr<Mutex>>;
  return *m;
}

// The private folder of the lock files: owned by this user, mode 0700.
std::string LockDir() {
  // An empty variable counts as unset. Processes exclude each other only if they arrive at the
  // same folder, so they need the same values here.
  const char* base = getenv("XDG_RUNTIME_DIR");
  if (!base || !*base) base = getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  std::string dir = std::string(base) + "/zemra-" + std::to_string(getuid()) + "-mutexes";
  // The result is ignored because the folder usually exists already; the checks below decide
  // whether it is used.
  mkdir(dir.c_str(), 0700);
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the directory test. Any permission bit
  // for group or others also rejects the folder, and the empty result makes CreateMutexW fail with
  // ERROR_ACCESS_DENIED.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077)) return {};
  return dir;
}

// A file name for a mutex name: hex of its UTF-8 text (any name is safe),
// shortened with a hash when long.
std::string LockFileName(std::u16string_view name) {
  // Two hex digits per byte, high half first: "Ab" becomes "4162.lock".
  std::string u8 = plat::Utf16ToUtf8(name);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Eighty bytes make 160 digits; with the dash, 16 hash digits and ".lock" the longest name is
  // 182 characters, within the usual 255-byte limit.
  size_t n = std::min<size_t>(u8.size(), 80);
  for (size_t i = 0; i < n; ++i) {
    out += hex[static_cast<unsigned char>(u8[i]) >> 4];
    out += hex[static_cast<unsigned char>(u8[i]) & 15];
  }
  if (u8.size() > 80) {
    uint64_t h = 1469598103934665603ull;
    // The hash runs over the whole text, so long names that share their first 80 bytes still get
    // different files unless the hashes collide.
    for (char c : u8) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    out += "-";
    // Writes the highest four bits first: the shift goes 60, 56, down to 0.
    for (int i = 0; i < 16; ++i) out += hex[(h >> (60 - 4 * i)) & 15];
  }
  return out + ".lock";
}

std::shared_ptr<Waitable> WaitableOf(HANDLE h) { return plat::LookupHandleAs<Waitable>(h); }

// Body of every thread made by CreateThread. It takes over the heap-allocated shared_ptr, which
// keeps the Thread alive even if its handle is closed early.
void* ThreadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Thread>*>(arg);
  std::shared_ptr<Thread> t = std::move(*holder);
  delete holder;
  {
    std::unique_lock<std::mutex> lock(g());
    // Published before the suspend check, because CreateThread waits for the id and must return
    // even when the thread starts suspended.
    t->tid = Tid();
    cv().notify_all();
    // The wait gives up g() while it sleeps, so ResumeThread can lower the count.
    cv().wait(lock, [&] { return t->suspend == 0; });
  }
  // Hands a priority set through the handle during suspension to
  // GetThreadPriority(kCurrentThread).
  t_priority = t->priority;
  // Runs without g(); the caller's code may itself wait or create objects.
  DWORD code = t->start(t->param);
  std::lock_guard<std::mutex> lock(g());
  // Mutexes still owned are abandoned before the thread counts as ended.
  t_owned.Abandon();
  t->exitCode = code;
  t->done = true;
  cv().notify_all();
  return nullptr;
}

// Shared by all the wait calls. Each pass probes the objects under g() and either takes what it
// needs and returns, or gives back probed file locks and sleeps until a notify, the poll interval
// or the deadline.
DWORD Wait(DWORD count, const HANDLE* handles, bool all, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive for the whole wait, even if another thread closes a
  // handle.
  std::vector<std::shared_ptr<Waitable>> objs;
  bool polls = false;
  for (DWORD i = 0; i < count; ++i) {
    auto w = WaitableOf(handles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    polls |= w->Polls();
    objs.push_back(std::move(w));
  }
  DWORD tid = Tid();
  // For INFINITE the value is only a placeholder; the loop does not consult it then.
  auto deadline = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  std::unique_lock<std::mutex> lock(g());
  for (;;) {
    if (all) {
      bool ready = true;
      // Probing stops at the first object that is not ready, and nothing has been taken at that
      // point. This keeps a failed wait for all from consuming an auto-reset event.
      for (auto& o : objs) ready = ready && o->Ready(tid);
      if (ready) {
        bool abandoned = false;
        // The |= still calls Take on every object; a short-circuit || would skip those after the
        // first abandoned one.
        for (auto& o : objs) abandoned |= o->Take(tid);
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      // The lowest ready index wins and is added to the result: if handles 1 and 2 are both ready,
      // the wait returns WAIT_OBJECT_0 + 1 and leaves handle 2 untouched.
      for (DWORD i = 0; i < count; ++i) {
        if (objs[i]->Ready(tid)) {
          for (DWORD k = 0; k < i; ++k) objs[k]->Unprobe();
          return (objs[i]->Take(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
      }
    }
    // File locks gained by probing must go back before the sleep, or other processes would be kept
    // out by a thread that owns nothing.
    for (auto& o : objs) o->Unprobe();
    auto now = Clock::now();
    // Tested after the probe, so a timeout of 0 still makes one attempt.
    if (ms != INFINITE && now >= deadline) return WAIT_TIMEOUT;
    // A named mutex held by another process signals nothing here: poll it.
    auto until = ms == INFINITE ? now + std::chrono::hours(1) : deadline;
    if (polls) until = std::min(until, now + std::chrono::milliseconds(2));
    // Releases g() while sleeping. Early or unrelated wakeups do no harm, since the loop probes
    // everything again.
    cv().wait_until(lock, until);
  }
}

// The pthread mutex lives inside the caller's own structure, and the asserts stop the build if it
// would not fit. An initialised section therefore must not be copied or moved.
pthread_mutex_t* LockOf(LPCRITICAL_SECTION cs) {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION));
  static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));
  return reinterpret_cast<pthread_mutex_t*>(cs);
}

}  // namespace

extern "C" {

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }
HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }
DWORD WINAPI GetCurrentThreadId() { return Tid(); }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID param,
                           DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<Thread>();
  t->start = start;
  t->param = param;
  t->suspend = (flags & CREATE_SUSPENDED) ? 1 : 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads; their end is seen through Thread::done.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // 0 keeps the default size and small requests are raised to 256 KiB: 65536 becomes 262144.
  if (stack) pthread_attr_setstacksize(&attr, std::max<size_t>(stack, 256 * 1024));
  // Carries a second reference through the void* argument. ThreadMain deletes it, or this function
  // does when no thread was started.
  auto* holder = new std::shared_ptr<Thread>(t);
  pthread_t pt;
  int err = pthread_create(&pt, &attr, ThreadMain, holder);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete holder;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(g());
    // Waits until the new thread has stored its id, so that threadId and GetThreadId have a valid
    // value from the start.
    cv().wait(lock, [&] { return t->tid != 0; });
  }
  if (threadId) *threadId = t->tid;
  return plat::RegisterHandle(t);
}

DWORD WINAPI ResumeThread(HANDLE h) {
  auto t = plat::LookupHandleAs<Thread>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard<std::mutex> lock(g());
  int was = t->suspend;
  // The count stops at 0, and only the step from 1 to 0 wakes the thread. The return value is the
  // count before the call: 1 for a thread created suspended, 0 for a running one.
  if (t->suspend > 0 && --t->suspend == 0) cv().notify_all();
  return static_cast<DWORD>(was);
}

BOOL WINAPI GetExitCodeThread(HANDLE h, LPDWORD code) {
  auto t = plat::LookupHandleAs<Thread>(h);
  if (!t || !code) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g());
  *code = t->done ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

HANDLE WINAPI OpenThread(DWORD, BOOL, DWORD threadId) {
  if (threadId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A thread the process did not create has no object of its own: the
  // handle names it by its id only (never signalled).
  auto t = std::make_shared<Thread>();
  t->tid = threadId;
  return plat::RegisterHandle(t);
}

DWORD WINAPI GetThreadId(HANDLE h) {
  if (h == kCurrentThread) return Tid();
  auto t = plat::LookupHandleAs<Thread>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Read without g() because tid is set before the handle is handed out and does not change
  // afterwards.
  return t->tid;
}

int WINAPI GetThreadPriority(HANDLE h) {
  if (h == kCurrentThread) return t_priority;
  auto t = plat::LookupHandleAs<Thread>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard<std::mutex> lock(g());
  return t->priority;
}

// Priorities are kept and reported; the scheduler is not asked.
BOOL WINAPI SetThreadPriority(HANDLE h, int priority) {
  // Accepts the range from LOWEST to HIGHEST plus the two outliers IDLE and TIME_CRITICAL, and
  // rejects the values in the gaps between them.
  if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL ||
      (priority > THREAD_PRIORITY_HIGHEST && priority != THREAD_PRIORITY_TIME_CRITICAL) ||
      (priority < THREAD_PRIORITY_LOWEST && priority != THREAD_PRIORITY_IDLE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h == kCurrentThread) {
    t_priority = priority;
    return TRUE;
  }
  auto t = plat::LookupHandleAs<Thread>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g());
  t->priority = priority;
  return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  memset(cs, 0, sizeof(*cs));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, because a Windows critical section may be entered again by its owner; each enter
  // then needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(LockOf(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}
BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(LockOf(cs)); }
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(LockOf(cs)) == 0; }
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(LockOf(cs)); }
// Nobody may hold or wait for the section at this point, and it must be initialised again before
// further use.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_destroy(LockOf(cs));
  memset(cs, 0, sizeof(*cs));
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  std::shared_ptr<Mutex> m;
  bool existed = false;
  DWORD tid = Tid();
  std::unique_lock<std::mutex> lock(g());
  // An empty name is treated like no name and gives a private mutex without a lock file.
  if (name && *name) {
    std::u16string n(plat::WView(name));
    auto& map = namedMutexes();
    auto it = map.find(n);
    // Yields null when the entry is dead; the name is then set up afresh.
    if (it != map.end()) m = it->second.lock();
    if (m) {
      existed = true;
    } else {
      std::string dir = LockDir();
      if (dir.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      std::string path = dir + "/" + LockFileName(n);
      // O_CLOEXEC keeps the descriptor out of programs started by exec, where it would hold the
      // file lock open. O_NOFOLLOW refuses a symbolic link at this path.
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      m = std::make_shared<Mutex>();
      m->lockFd = fd;
      map[n] = m;
    }
  } else {
    m = std::make_shared<Mutex>();
  }
  // An existing mutex is not taken by its creator (as on Windows); a named one
  // held by another process is not taken either.
  if (initialOwner && !existed) {
    // On failure the mutex is still returned, just not owned, so the caller has to wait for it.
    if (m->Ready(tid)) m->Take(tid);
  }
  lock.unlock();
  HANDLE h = plat::RegisterHandle(m);
  // Set after RegisterHandle so that nothing in between replaces it. The call succeeds either way;
  // the last error is how a caller learns that the mutex was already there.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name) {
  if (!name) return CreateMutexW(sa, initialOwner, nullptr);
  return CreateMutexW(sa, initialOwner, plat::AnsiToWide(name).c_str());
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Mutex> m;
  {
    std::lock_guard<std::mutex> lock(g());
    // Searches only this process's names; a mutex created solely in another process is not found.
    auto it = namedMutexes().find(std::u16string(plat::WView(name)));
    if (it != namedMutexes().end()) m = it->second.lock();
  }
  if (!m) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return plat::RegisterHandle(m);
}

BOOL WINAPI ReleaseMutex(HANDLE h) {
  auto m = plat::LookupHandleAs<Mutex>(h);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g());
  if (m->owner != Tid()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // A mutex taken twice goes from 2 to 1 here and stays owned. At 0, cv() wakes the waiters of
  // this process, while other processes notice by polling the file lock.
  if (--m->count == 0) {
    m->Drop();
    cv().notify_all();
  }
  return TRUE;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  std::shared_ptr<Event> e;
  bool existed = false;
  {
    std::lock_guard<std::mutex> lock(g());
    if (name && *name) {
      std::u16string n(plat::WView(name));
      auto it = namedEvents().find(n);
      if (it != namedEvents().end()) e = it->second.lock();
      existed = static_cast<bool>(e);
      if (!e) {
        e = std::make_shared<Event>();
        namedEvents()[n] = e;
      }
    } else {
      e = std::make_shared<Event>();
    }
    // An existing event keeps its own type and state; both arguments are ignored for it.
    if (!existed) {
      e->manual = manualReset;
      e->state = initialState;
    }
  }
  HANDLE h = plat::RegisterHandle(e);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Event> e;
  {
    std::lock_guard<std::mutex> lock(g());
    auto it = namedEvents().find(std::u16string(plat::WView(name)));
    if (it != namedEvents().end()) e = it->second.lock();
  }
  if (!e) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return plat::RegisterHandle(e);
}

BOOL WINAPI SetEvent(HANDLE h) {
  auto e = plat::LookupHandleAs<Event>(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g());
  e->state = true;
  // Waiters on all kinds of objects share cv(), so all must wake. With an auto-reset event the
  // first to get g() takes it and the others go back to sleep.
  cv().notify_all();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE h) {
  auto e = plat::LookupHandleAs<Event>(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g());
  // No notify, since clearing an event cannot make a wait succeed.
  e->state = false;
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD ms) { return Wait(1, &h, false, ms); }
// The alertable flag is ignored, so this wait behaves exactly like the plain one.
DWORD WINAPI WaitForSingleObjectEx(HANDLE h, DWORD ms, BOOL) { return Wait(1, &h, false, ms); }
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return Wait(count, handles, waitAll, ms);
}

void WINAPI Sleep(DWORD ms) {
  // A sleep of 0 only offers the processor to other threads.
  if (ms == 0) sched_yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD WINAPI SleepEx(DWORD ms, BOOL) {
  Sleep(ms);
  return 0;
}

}  // extern "C"
