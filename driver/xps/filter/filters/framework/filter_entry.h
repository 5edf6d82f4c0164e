// The entry points of a filter library: DllMain, DllCanUnloadNow and
// DllGetClassObject, which hands out the filter object itself (there is no
// class factory object) for the library's one class identifier; and the
// GDI+ session that some filters keep.
//
// A filter library defines its entry points with
//   ZEMRA_XPS_FILTER_ENTRY(CleanUpFilter, kCleanUpFilterClsid)
#pragma once

#include <new>

#include "framework_strings.h"
#include "plat/kernel.h"
#include "plat/xpsfilter.h"

namespace xpsfw {

// Creates one filter object and queries it for the asked interface.
template <class Filter>
HRESULT CreateFilterInstance(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Filter* filter = nullptr;
  try {
    filter = new (std::nothrow) Filter();
  } catch (const CXDException& e) {
    return e.hr;
  }
  if (!filter) return E_OUTOFMEMORY;
  HRESULT hr = filter->QueryInterface(riid, object);
  filter->Release();
  return hr;
}

// GDI+ kept by a filter for its lifetime: the system library, loaded by its
// full path in the system directory, is held until the session ends. The
// platform answers GdiplusStartup when it offers GDI+; without it the
// session stays at status 18 (not initialised), which does not stop the
// filter.
class GdiplusSession {
 public:
  GdiplusSession();
  virtual ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  ULONG_PTR token = 0;
  int status = 18;

 private:
  HMODULE library_ = nullptr;
};

extern HMODULE moduleHandle;

}  // namespace xpsfw

#define ZEMRA_XPS_FILTER_ENTRY(FilterClass, clsidConstant)                                             \
  ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {                         \
    if (reason == DLL_PROCESS_ATTACH) xpsfw::moduleHandle = reinterpret_cast<HMODULE>(instance);      \
    return TRUE;                                                                                        \
  }                                                                                                     \
  ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_OK; }                            \
  ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) { \
    if (!(clsid == clsidConstant)) return CLASS_E_CLASSNOTAVAILABLE;                                   \
    return xpsfw::CreateFilterInstance<FilterClass>(riid, object);                                     \
  }
