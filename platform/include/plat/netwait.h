// The wait budget of a thread's network talk: one bound on how long a
// thread may wait on the network for one piece of work (a device
// conversation), however many requests it makes, and the means to end those
// waits from another thread (CancelSynchronousIo, plat/kernel.h).
//
//   plat::net::WaitBudget budget(10000);  // this thread's talk ends within 10 s
//   ... requests: each waits at most RemainingWaitMs() ...
//
// WSAPoll honours the budget by itself: it never waits longer than what is
// left, answers at once once the budget is spent, and ends with WSAEINTR
// when the thread's waits are cancelled. Libraries that wait by other means
// (an HTTP client) ask RemainingWaitMs() before each wait, include
// WaitCancelFd() in it, and call SpendWaitBudget() when a wait ran out, so
// that the rest of the work gives up at once rather than waiting again.
//
// Budgets nest: an inner one never outlasts the outer, and spending or
// cancelling one spends every budget the thread holds. Outside any budget
// nothing is bounded and nothing can be cancelled.
#pragma once

#include "plat/types.h"

namespace plat::net {

class PLATAPI WaitBudget {
 public:
  // ms: the bound of this budget; INFINITE adds none of its own.
  explicit WaitBudget(DWORD ms);
  ~WaitBudget();
  WaitBudget(const WaitBudget&) = delete;
  WaitBudget& operator=(const WaitBudget&) = delete;
};

// Milliseconds the calling thread may still wait: INFINITE outside any
// budget (or inside budgets without bounds), 0 once spent or cancelled.
PLATAPI DWORD RemainingWaitMs();
// A wait of the calling thread ran out: its budgets are spent.
PLATAPI void SpendWaitBudget();
// True once the calling thread's waits were cancelled (its budgets are then
// spent as well).
PLATAPI bool WaitCancelled();
// A descriptor that becomes readable when the calling thread's waits are
// cancelled; -1 outside any budget. Owned by the budget: never closed or
// read by the caller.
PLATAPI int WaitCancelFd();

}  // namespace plat::net
