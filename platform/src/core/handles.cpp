#include "core/handles.h"

#include <mutex>
#include <unordered_map>

namespace plat {
namespace {

struct Table {
  std::mutex mu;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 1;
};

Table& table() {
  static Table* t = new Table;  // lives until exit: handles may be closed from atexit
  return *t;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> obj) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  // Handles are multiples of 4 as on Windows, starting well above small
  // integers so a count or index passed as a handle is not mistaken for one.
  uintptr_t id = 0x1000 + 4 * t.next++;
  t.objects.emplace(id, std::move(obj));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE h) {
  std::shared_ptr<KernelObject> keep;  // destroyed outside the lock
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end()) return false;
  keep = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace plat
