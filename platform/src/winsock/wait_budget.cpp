// The wait budgets of threads (plat/netwait.h) and CancelSynchronousIo.
//
// Each thread that holds a budget has one shared record: the deadlines of its
// nested budgets, whether they are spent or cancelled, and an eventfd that
// a cancel makes readable. Records are found by thread id, so another
// thread can cancel; the record lives while its thread holds a budget.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "plat/kernel.h"
#include "plat/netwait.h"

namespace plat::net {
namespace {

using Clock = std::chrono::steady_clock;

struct ThreadWaits {
  std::mutex mu;
  std::vector<Clock::time_point> deadlines;  // one per budget; max(): no bound
  bool spent = false;
  bool cancelled = false;
  int fd = -1;
};

std::mutex& RegistryMu() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<DWORD, std::shared_ptr<ThreadWaits>>& Registry() {
  static auto* r = new std::unordered_map<DWORD, std::shared_ptr<ThreadWaits>>;
  return *r;
}

thread_local std::shared_ptr<ThreadWaits> t_waits;

}  // namespace

WaitBudget::WaitBudget(DWORD ms) {
  if (!t_waits) {
    auto w = std::make_shared<ThreadWaits>();
    w->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard<std::mutex> g(RegistryMu());
    Registry()[GetCurrentThreadId()] = w;
    t_waits = std::move(w);
  }
  std::lock_guard<std::mutex> g(t_waits->mu);
  t_waits->deadlines.push_back(ms == INFINITE ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(ms));
}

WaitBudget::~WaitBudget() {
  if (!t_waits) return;
  bool last;
  {
    std::lock_guard<std::mutex> g(t_waits->mu);
    if (!t_waits->deadlines.empty()) t_waits->deadlines.pop_back();
    last = t_waits->deadlines.empty();
  }
  if (!last) return;
  {
    std::lock_guard<std::mutex> g(RegistryMu());
    Registry().erase(GetCurrentThreadId());
  }
  std::lock_guard<std::mutex> g(t_waits->mu);
  if (t_waits->fd >= 0) close(t_waits->fd);
  t_waits->fd = -1;
  t_waits.reset();
}

DWORD RemainingWaitMs() {
  if (!t_waits) return INFINITE;
  std::lock_guard<std::mutex> g(t_waits->mu);
  if (t_waits->spent || t_waits->cancelled) return 0;
  const auto end = *std::min_element(t_waits->deadlines.begin(), t_waits->deadlines.end());
  if (end == Clock::time_point::max()) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  if (left <= 0) {
    t_waits->spent = true;
    return 0;
  }
  return static_cast<DWORD>(std::min<int64_t>(left, INFINITE - 1));
}

void SpendWaitBudget() {
  if (!t_waits) return;
  std::lock_guard<std::mutex> g(t_waits->mu);
  t_waits->spent = true;
}

bool WaitCancelled() {
  if (!t_waits) return false;
  std::lock_guard<std::mutex> g(t_waits->mu);
  return t_waits->cancelled;
}

int WaitCancelFd() {
  if (!t_waits) return -1;
  std::lock_guard<std::mutex> g(t_waits->mu);
  return t_waits->fd;
}

}  // namespace plat::net

extern "C" BOOL WINAPI CancelSynchronousIo(HANDLE thread) {
  using namespace plat::net;
  const DWORD tid = GetThreadId(thread);
  if (tid == 0) return FALSE;  // GetThreadId set the error
  std::shared_ptr<ThreadWaits> w;
  {
    std::lock_guard<std::mutex> g(RegistryMu());
    auto it = Registry().find(tid);
    if (it != Registry().end()) w = it->second;
  }
  if (!w) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(w->mu);
  if (w->deadlines.empty()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  w->cancelled = w->spent = true;
  if (w->fd >= 0) {
    const uint64_t one = 1;
    (void)!write(w->fd, &one, sizeof one);
  }
  return TRUE;
}
