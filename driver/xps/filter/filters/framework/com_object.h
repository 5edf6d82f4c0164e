// ComObjectBase: the reference count and interface query every filter
// object and the framework's small COM helpers share. The object answers
// IUnknown and one interface besides, and deletes itself through its
// virtual destructor when the last reference goes.
#pragma once

#include <atomic>

#include "plat/com.h"

namespace xpsfw {

template <class I>
class ComObjectBase : public I {
 public:
  explicit ComObjectBase(const IID& implemented) : implementedIid(implemented) {}
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == implementedIid) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refCount); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = --refCount;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  virtual ~ComObjectBase() = default;

 protected:
  std::atomic<LONG> refCount{1};
  const IID implementedIid;
};

}  // namespace xpsfw
