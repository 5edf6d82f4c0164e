// The class factory of a plug-in that answers one class: CreateInstance
// makes the object through CREATE (which hands out the interface asked for,
// or fails) and LockServer counts in LOCKS, the count the library's
// DllCanUnloadNow reads.
#pragma once

#include <new>

#include "plat/com.h"
#include "plat/kernel.h"

namespace zemra {

template <HRESULT (*Create)(REFIID riid, void** object), LONG* Locks>
class SingleClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Create(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) InterlockedIncrement(Locks);
    else InterlockedDecrement(Locks);
    return S_OK;
  }

 private:
  ~SingleClassFactory() = default;
  LONG refs_ = 1;
};

}  // namespace zemra
