/*
 * These tests pin down the contract of the Win32-style threads, events, mutexes, critical sections
 * and interlocked calls. Most checks wait with a timeout of zero, which turns a wait into a probe
 * of the object's state that cannot block. Where a second thread is needed, it gets a context
 * struct from the test's stack, so the test waits for the thread before that struct goes away. The
 * last two tests form a pair: one runs this binary again as a second process and the two contend
 * for a mutex by name, with a pipe fixing the order of their steps.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "plat/kernel.h"

namespace {

// The odd exit code 42 lets the test tell this return value from STILL_ACTIVE and from zero.
DWORD WINAPI AddOne(LPVOID p) {
  InterlockedIncrement(static_cast<LONG*>(p));
  return 42;
}

TEST(Sync, SuspendedThreadRunsAfterResume) {
  LONG counter = 0;
  DWORD tid = 0;
  // Created suspended, so the checks below see a thread that exists but has not run: the wait
  // times out, the counter is still 0 and the exit code is STILL_ACTIVE.
  HANDLE t = CreateThread(nullptr, 0, AddOne, &counter, CREATE_SUSPENDED, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(counter, 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  // ResumeThread returns the suspend count from before the call, so 1 means that this call lets
  // the thread run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(counter, 1);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(Sync, EventsAndMultipleWaits) {
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE both[2] = {manual, autoEv};
  // With FALSE for wait-all, the result carries the index of the signalled handle. The manual
  // event starts unset and the auto-reset one starts set, so index 1 is reported.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  // The auto-reset event was consumed by that wait.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(manual);
  // Only one of the two is set, so waiting for both must fail, and it must leave the manual event
  // as it was.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(autoEv);
  // A satisfied wait for all consumes the auto-reset event but leaves the manual one set, as the
  // next two probes confirm.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // stays set
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // A named event is shared within the process.
  HANDLE n1 = CreateEventW(nullptr, TRUE, FALSE, u"kernel-test-event");
  HANDLE n2 = CreateEventW(nullptr, TRUE, FALSE, u"kernel-test-event");
  // Read directly after the second create, before another call can replace the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetEvent(n1);
  EXPECT_EQ(WaitForSingleObject(n2, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // A thread sets an event another waits for.
  struct Ctx {
    HANDLE ev;
  } ctx{autoEv};
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return SetEvent(static_cast<Ctx*>(p)->ev) ? 0 : 1; }, &ctx, 0, nullptr);
  // This wait uses up the signal, and the next one makes sure the thread has finished with ctx
  // before the test returns.
  EXPECT_EQ(WaitForSingleObject(autoEv, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  WaitForSingleObject(t, INFINITE);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HANDLE h : {manual, autoEv, n1, n2, t}) CloseHandle(h);
}

TEST(Sync, MutexOwnershipAndAbandonment) {
  // Created as already owned, so the wait below raises the ownership count to 2. That is why two
  // releases succeed further down and the third fails with ERROR_NOT_OWNER.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  // Recursive for its owner.
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  struct Ctx {
    HANDLE m;
    DWORD result;
  } ctx{m, 0};
  // The wait result travels back through ctx, since the exit code is taken by the outcome of
  // ReleaseMutex.
  auto tryTake = [](LPVOID p) -> DWORD {
    auto* c = static_cast<Ctx*>(p);
    c->result = WaitForSingleObject(c->m, 0);
    return ReleaseMutex(c->m) ? 1 : 0;
  };
  HANDLE t = CreateThread(nullptr, 0, tryTake, &ctx, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(ctx.result, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // A thread that ends owning the mutex abandons it.
  auto takeAndLeave = [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<Ctx*>(p)->m, 0); };
  t = CreateThread(nullptr, 0, takeAndLeave, &ctx, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  // WAIT_ABANDONED still hands over ownership, so the release that follows must succeed.
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Sync, CriticalSectionIsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Undoes only the inner entry. The section stays held once, which is what makes the other
  // thread's attempt fail.
  LeaveCriticalSection(&cs);
  struct Ctx {
    CRITICAL_SECTION* cs;
    // Starts as TRUE so that the test also fails if the thread never stores a result.
    BOOL got;
  } ctx{&cs, TRUE};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        c->got = TryEnterCriticalSection(c->cs);
        if (c->got) LeaveCriticalSection(c->cs);
        return 0;
      },
      &ctx, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_FALSE(ctx.got);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  LONG v = 5;
  // Exchange calls return the old value and decrement returns the new one: v goes 5, 9, 1, 0 while
  // the calls return 5, 9 and 0.
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
  EXPECT_EQ(InterlockedExchange(&v, 1), 9);
  EXPECT_EQ(InterlockedDecrement(&v), 0);
}

// The second process of NamedMutexSerialisesProcesses (run by it, skipped
// otherwise): finds the mutex held, tells the parent, then waits for it.
TEST(Sync, NamedMutexChild) {
  const char* name = getenv("KTEST_MUTEX_NAME");
  const char* fdText = getenv("KTEST_MUTEX_PIPE");
  if (!name || !fdText) GTEST_SKIP() << "runs as the second process of NamedMutexSerialisesProcesses";
  std::u16string n = plat::Utf8ToUtf16(name);
  // Opens the mutex the parent already created under this name, without asking for ownership.
  HANDLE m = CreateMutexW(nullptr, FALSE, n.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  int fd = atoi(fdText);
  // Sent only after the probe above, because the parent releases the mutex once this byte arrives.
  // Sending it earlier would let the probe succeed.
  ASSERT_EQ(write(fd, "t", 1), 1);
  close(fd);
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Sync, NamedMutexSerialisesProcesses) {
  // The process id keeps test runs that overlap from sharing one mutex.
  std::string name = "Global\\kernel-test-" + std::to_string(getpid());
  std::u16string n = plat::Utf8ToUtf16(name);
  HANDLE m = CreateMutexW(nullptr, FALSE, n.c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The write end stays open across exec, since pipe() does not set close-on-exec, and its
    // number is passed on in the environment.
    close(p[0]);
    setenv("KTEST_MUTEX_NAME", name.c_str(), 1);
    setenv("KTEST_MUTEX_PIPE", std::to_string(p[1]).c_str(), 1);
    execl("/proc/self/exe", "platform_kernel_test", "--gtest_filter=Sync.NamedMutexChild", nullptr);
    // Reached only if exec fails. _exit avoids running the parent's exit handlers in the forked
    // copy, and 127 fails the status check below.
    _exit(127);
  }
  // Without this close, the read below would hang instead of seeing end of file if the child died
  // before writing.
  close(p[1]);
  // The child found the mutex held by this process ...
  char c = 0;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  close(p[0]);
  // ... and gets it once this process lets go.
  EXPECT_TRUE(ReleaseMutex(m));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // The child's own failed expectations show up here as a nonzero exit status.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Free again for this process.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  ReleaseMutex(m);
  CloseHandle(m);
}

}  // namespace
