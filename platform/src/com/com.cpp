// COM runtime: identifiers, apartments, the task allocator, BSTR, VARIANT,
// platform classes and COM libraries loaded by path.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "com/object.h"
#include "core/text.h"
#include "plat/com.h"

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
const IID IID_IStream = {0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace plat::com {
namespace {

// The count is atomic because objects may be created and destroyed on different threads.
// ObjectCreated and ObjectDestroyed must be called in pairs, or LiveObjectCount never returns to
// zero.
std::atomic<LONG> g_live{0};
// Counts the initialisations of the calling thread alone, so one thread's CoUninitialize cannot
// undo another's CoInitializeEx.
thread_local int t_initCount = 0;

// The mutex and the map are function-local statics, built on first use, so a class can be
// registered from another file's static initialiser whatever the order of initialisation.
std::mutex& ClassMutex() {
  static std::mutex m;
  return m;
}
// Keyed by the text GuidToText gives, which has one spelling for each identifier. Hold ClassMutex
// while using the map.
std::map<std::u16string, ClassCreator>& Classes() {
  static std::map<std::u16string, ClassCreator> m;
  return m;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos].
bool ReadHex(std::u16string_view text, size_t pos, int digits, uint64_t* out) {
  // The caller makes sure that pos + digits lies within the text; TextToGuid does so by checking
  // the length first. On a bad digit *out is left as it was.
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[pos + i]);
    if (h < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1c" gives 1, then 0x10 | 0xC = 0x1C.
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  *out = v;
  return true;
}

}  // namespace

void ObjectCreated() { ++g_live; }
void ObjectDestroyed() { --g_live; }
LONG LiveObjectCount() { return g_live.load(); }

// An empty view gives an empty BSTR, not a null one, so null here means the allocation failed or
// the text was too long. The caller frees the result with SysFreeString.
BSTR MakeBstr(std::u16string_view s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

std::u16string GuidToText(REFGUID g) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"{";
  // Writes the highest hex digit first and pads with zeros: 0x0C with 8 digits becomes "0000000C".
  // The fixed width keeps the text at 38 characters.
  auto put = [&](uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (i * 4)) & 0xF];
  };
  put(g.Data1, 8);
  out += u'-';
  put(g.Data2, 4);
  out += u'-';
  put(g.Data3, 4);
  out += u'-';
  // The first two bytes of Data4 form the fourth group and the other six the last one, which gives
  // the 8-4-4-4-12 pattern.
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out += u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out += u'}';
  return out;
}

bool TextToGuid(std::u16string_view t, GUID* g) {
  // 32 hex digits, four dashes and two braces make 38 characters. This check comes first because
  // it keeps the fixed positions read below inside the text.
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
      t[24] != u'-')
    return false;
  uint64_t v;
  // The value is built here and stored in *g only once every digit has been read, so a refused
  // text leaves the caller's GUID unchanged.
  GUID r{};
  if (!ReadHex(t, 1, 8, &v)) return false;
  r.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(t, 10, 4, &v)) return false;
  r.Data2 = static_cast<WORD>(v);
  if (!ReadHex(t, 15, 4, &v)) return false;
  r.Data3 = static_cast<WORD>(v);
  // Where each byte of Data4 starts; the step from 22 to 25 passes over the dash at 24.
  static const size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(t, kPos[i], 2, &v)) return false;
    r.Data4[i] = static_cast<BYTE>(v);
  }
  *g = r;
  return true;
}

void RegisterPlatformClass(REFCLSID clsid, ClassCreator creator) {
  std::lock_guard<std::mutex> lock(ClassMutex());
  // Registering the same class again replaces its creator.
  Classes()[GuidToText(clsid)] = creator;
}

// On success the caller owns both the object and the loaded module, and must release the object
// before freeing the module that holds its code. On failure both outputs are null.
HRESULT GetClassObjectFromLibrary(LPCWSTR path, REFCLSID clsid, REFIID riid, void** object, HMODULE* module) {
  if (!object || !module) return E_POINTER;
  *object = nullptr;
  *module = nullptr;
  HMODULE m = LoadLibraryW(path);
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m, "DllGetClassObject"));
  if (!entry) {
    FreeLibrary(m);
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  HRESULT hr = entry(clsid, riid, object);
  // A library that reports success but gives no object is treated as a failure, so callers may use
  // the object after any success code.
  if (FAILED(hr) || !*object) {
    *object = nullptr;
    FreeLibrary(m);
    return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  *module = m;
  return hr;
}

HRESULT CreateInstanceFromLibrary(LPCWSTR path, REFCLSID clsid, REFIID riid, void** object, HMODULE* module) {
  if (!object || !module) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  // A failure here has already unloaded the library and cleared *module, so there is nothing to
  // undo.
  HRESULT hr = GetClassObjectFromLibrary(path, clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory), module);
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, riid, object);
  // The factory's code lives in the library, so it has to be released before the FreeLibrary
  // below.
  factory->Release();
  if (FAILED(hr)) {
    *object = nullptr;
    FreeLibrary(*module);
    *module = nullptr;
  }
  return hr;
}

}  // namespace plat::com

using plat::com::GuidToText;
using plat::com::TextToGuid;

extern "C" {

// Only the first call on a thread returns S_OK; nested calls return S_FALSE and still need their
// own CoUninitialize. The apartment model asked for is ignored, so a different one is not refused.
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return plat::com::t_initCount++ == 0 ? S_OK : S_FALSE; }
HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
void WINAPI CoUninitialize() {
  // A surplus call is ignored, so the count cannot go negative and make a later first
  // initialisation report S_FALSE.
  if (plat::com::t_initCount > 0) --plat::com::t_initCount;
}

// A request for zero bytes still takes one, so null means out of memory and nothing else.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
LPVOID WINAPI CoTaskMemRealloc(LPVOID p, SIZE_T cb) { return std::realloc(p, cb ? cb : 1); }
void WINAPI CoTaskMemFree(LPVOID p) { std::free(p); }

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  std::u16string t = GuidToText(guid);
  // The 38 characters and the null need room for 39. A smaller buffer is left untouched and 0 is
  // returned; otherwise the result counts the null.
  if (!buffer || cchMax < static_cast<int>(t.size()) + 1) return 0;
  std::memcpy(buffer, t.data(), t.size() * sizeof(WCHAR));
  buffer[t.size()] = 0;
  return static_cast<int>(t.size()) + 1;
}

HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  // The text is allocated with CoTaskMemAlloc, and the caller frees it with CoTaskMemFree.
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(WCHAR)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, 39);
  return S_OK;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // A null text means GUID_NULL and succeeds, while an empty string is refused as malformed.
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  return TextToGuid(plat::WView(text), clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT WINAPI IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = GUID_NULL;
    return S_OK;
  }
  // Works like CLSIDFromString except for the error code, which is E_INVALIDARG for malformed
  // text.
  return TextToGuid(plat::WView(text), iid) ? S_OK : E_INVALIDARG;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  plat::com::ClassCreator creator = nullptr;
  {
    // The lock covers the lookup only. The creator runs after it is dropped, since one that
    // creates or registers another class would otherwise lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(plat::com::ClassMutex());
    auto it = plat::com::Classes().find(GuidToText(clsid));
    if (it != plat::com::Classes().end()) creator = it->second;
  }
  if (!creator) return REGDB_E_CLASSNOTREG;
  return creator(riid, object);
}

// BSTR: a 4-byte byte count, the text, a null character.
BSTR WINAPI SysAllocStringByteLen(LPCSTR bytes, UINT cb) {
  if (cb > 0x7FFFFFF0u) return nullptr;
  // For "abc" cb is 6, so the block takes 4 + 6 + 2 = 12 bytes and the caller gets the address 4
  // bytes in. With null `bytes` the text is left for the caller to fill.
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(UINT) + cb + sizeof(WCHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &cb, sizeof(UINT));
  if (bytes) std::memcpy(block + sizeof(UINT), bytes, cb);
  std::memset(block + sizeof(UINT) + cb, 0, sizeof(WCHAR));
  return reinterpret_cast<BSTR>(block + sizeof(UINT));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT cch) {
  // Checked before the multiplication: the largest count allowed doubles to 0x7FFFFFE0, which fits
  // in a UINT and passes the limit of SysAllocStringByteLen.
  if (cch > 0x3FFFFFF0u) return nullptr;
  BSTR b = SysAllocStringByteLen(nullptr, cch * sizeof(WCHAR));
  if (!b) return nullptr;
  if (text) std::memcpy(b, text, cch * sizeof(WCHAR));
  else std::memset(b, 0, cch * sizeof(WCHAR));
  return b;
}

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(plat::WLen(text)));
}

void WINAPI SysFreeString(BSTR bstr) {
  // The allocation starts at the byte count, four bytes before the text, so that address has to be
  // freed.
  if (bstr) CoTaskMemFree(reinterpret_cast<BYTE*>(bstr) - sizeof(UINT));
}

UINT WINAPI SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  UINT cb;
  std::memcpy(&cb, reinterpret_cast<BYTE*>(bstr) - sizeof(UINT), sizeof(UINT));
  return cb;
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT WINAPI SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(WCHAR); }

// The new text may lie inside the old string: it is copied before the old
// string is freed.
INT WINAPI SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT cch) {
  if (!bstr) return FALSE;
  BSTR n = SysAllocStringLen(text, cch);
  if (!n) return FALSE;
  SysFreeString(*bstr);
  *bstr = n;
  return TRUE;
}

INT WINAPI SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return FALSE;
  BSTR n = SysAllocString(text);
  // Null is a failure only when there was text to copy. A null text frees the old string, leaves
  // *bstr null and returns TRUE.
  if (!n && text) return FALSE;
  SysFreeString(*bstr);
  *bstr = n;
  return TRUE;
}

void WINAPI VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

// These types own nothing, so VariantCopy may copy their bits and VariantClear may drop them.
// Types not listed, arrays among them, are refused.
static bool KnownScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT: case VT_INT_PTR: case VT_UINT_PTR:
      return true;
    default:
      return false;
  }
}

HRESULT WINAPI VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference value points at storage the variant does not own, so it is reset and nothing is
  // freed.
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        // Returns before the reset, so a variant of an unknown type keeps its contents.
        if (!KnownScalar(v->vt)) return DISP_E_BADVARTYPE;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!(src->vt & VT_BYREF) && src->vt != VT_BSTR && src->vt != VT_UNKNOWN && src->vt != VT_DISPATCH &&
      !KnownScalar(src->vt))
    return DISP_E_BADVARTYPE;
  // The copy is completed before dest is cleared. A failed allocation leaves dest as it was, and
  // an object held by both variants gets its new reference before dest drops the old one.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
    src->punkVal->AddRef();
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest holds a type that cannot be cleared, so the new string or reference is given back.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

}  // extern "C"
