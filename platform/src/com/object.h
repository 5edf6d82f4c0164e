// Reference counting shared by the platform's COM objects.
#pragma once

#include <atomic>

#include "plat/com.h"

namespace plat::com {

// Counts the platform objects alive (LiveObjectCount).
void ObjectCreated();
void ObjectDestroyed();

// Holds the count of one object; the object deletes itself at zero. Derived
// classes declare the interfaces and answer QueryInterface themselves.
class RefCount {
 public:
  RefCount() { ObjectCreated(); }
  virtual ~RefCount() { ObjectDestroyed(); }
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;
  ULONG Up() { return ++refs_; }
  ULONG Down() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

#define PLAT_COM_REFCOUNT                                          \
  ULONG STDMETHODCALLTYPE AddRef() override { return Up(); }       \
  ULONG STDMETHODCALLTYPE Release() override { return Down(); }

// Copies a UTF-16 view into a new BSTR (null on failure).
BSTR MakeBstr(std::u16string_view s);

}  // namespace plat::com
