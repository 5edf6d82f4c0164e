// A small COM library for the loader tests: one class with a class factory
// and an interface of its own.
#include <atomic>

#include "com/testlib/adder.h"

namespace {

using ctest::IAdder;
using ctest::kClsid;
using ctest::kIidAdder;

// Adders alive: raised by the constructor, lowered by the final Release, and read by
// DllCanUnloadNow.
std::atomic<LONG> g_objects{0};

class Adder final : public IAdder {
 public:
  Adder() { ++g_objects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == kIidAdder) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object is gone once it reaches zero, yet the result
    // must still be returned.
    ULONG n = --refs_;
    if (!n) {
      --g_objects;
      delete this;
    }
    return n;
  }
  int STDMETHODCALLTYPE Add(int a, int b) override { return a + b; }

 private:
  std::atomic<ULONG> refs_{1};
};

class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object that is not deleted through its count, so these fixed values
  // stand in for counting and QueryInterface has no need to call AddRef.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    Adder* a = new Adder();
    // The new Adder starts at one reference. A successful query makes it two and the Release below
    // leaves the caller's one; a refused interface leaves one, and that Release deletes the
    // object.
    HRESULT hr = a->QueryInterface(riid, object);
    a->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The out pointer is already null here, so a caller asking for another class gets no stale
  // pointer.
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return g_objects.load() == 0 ? S_OK : S_FALSE; }
