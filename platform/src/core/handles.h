// The kernel handle table: every object closed with CloseHandle (files,
// events, mutexes, threads, tokens, find handles ...) is a KernelObject
// registered here. A handle is an index into the table, never a pointer to the
// object, so a stale or forged handle is detected instead of dereferenced.
#pragma once

#include <memory>

#include "plat/types.h"

namespace plat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waitable objects override these (events, mutexes, threads).
  virtual bool IsWaitable() const { return false; }
};

// Registers an object and returns its new handle (never null, never
// INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> obj);

// Looks a handle up; null when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

// Removes the handle; the object lives on while others hold it. False when the
// handle was not open.
bool UnregisterHandle(HANDLE h);

}  // namespace plat
