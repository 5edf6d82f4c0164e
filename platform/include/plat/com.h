// The component object model of the platform layer: IUnknown and the
// interfaces the package implements or calls (class factories, streams,
// IDispatch as the base of the XML interfaces), GUIDs and their text form,
// BSTR, VARIANT, the task allocator, in-memory streams, and the loading of a
// COM library by path through its exported DllGetClassObject.
//
// Interfaces are C++ abstract classes with only pure virtual methods and no
// virtual destructor, so that the Itanium ABI lays their vtables out in
// declaration order, which is the documented slot order. Apartments are
// no-ops: every object here may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "plat/kernel.h"
#include "plat/types.h"

// ---------------------------------------------------------------------------
// Basic types.
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// A BSTR points at the text; the 32-bit byte length sits in the four bytes
// before it and a null character follows the text.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;
typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
typedef LONG SCODE;
typedef LONG DISPID;
typedef DWORD LCID;
typedef GUID* LPCLSID;
typedef uint16_t VARTYPE;
typedef double DATE;

#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)
#define STG_E_INVALIDPARAMETER ((HRESULT)0x80030057L)
#define STG_E_CANTSAVE ((HRESULT)0x80030103L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0xFFF,
};

// ---------------------------------------------------------------------------
// Interface identifiers (defined by the platform library).
extern "C" {
PLATAPI extern const IID IID_IUnknown;
PLATAPI extern const IID IID_IClassFactory;
PLATAPI extern const IID IID_IDispatch;
PLATAPI extern const IID IID_ISequentialStream;
PLATAPI extern const IID IID_IStream;
PLATAPI extern const GUID GUID_NULL;
}
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// ---------------------------------------------------------------------------
// Interfaces.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct ITypeInfo;  // never implemented: IDispatch type information is not offered
struct VARIANT;
typedef VARIANT VARIANTARG;

typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

// The base of the XML interfaces. The platform's objects answer the four
// methods with E_NOTIMPL: the package calls the typed methods only.
struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                                  DISPID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
};

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#define STGTY_STORAGE 1
#define STGTY_STREAM 2
#define STGTY_LOCKBYTES 3
#define STGTY_PROPERTY 4
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STATFLAG_NOOPEN 2
#define STGC_DEFAULT 0
#define STGM_READ 0x0
#define STGM_WRITE 0x1
#define STGM_READWRITE 0x2
#define LOCK_WRITE 1
#define LOCK_EXCLUSIVE 2
#define LOCK_ONLYONCE 4

typedef struct tagSTATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

struct ISequentialStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG cb, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                           ULARGE_INTEGER* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** clone) = 0;
};
typedef IStream* LPSTREAM;

// ---------------------------------------------------------------------------
// VARIANT: the 64-bit layout (type word, three reserved words, 8-byte value).
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    PVOID byref;
    VARIANT* pvarVal;
    BSTR* pbstrVal;
    LONG* plVal;
  };
};
static_assert(sizeof(VARIANT) == 16);
typedef VARIANT* LPVARIANT;

#define V_VT(v) ((v)->vt)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_BYREF(v) ((v)->byref)

// ---------------------------------------------------------------------------
// Functions.
extern "C" {

// Apartments are no-ops; the answers follow the first and later calls on a
// thread (S_OK, then S_FALSE), and CoUninitialize balances each call.
PLATAPI HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
PLATAPI HRESULT WINAPI CoInitialize(LPVOID reserved);
PLATAPI void WINAPI CoUninitialize();

PLATAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
PLATAPI LPVOID WINAPI CoTaskMemRealloc(LPVOID p, SIZE_T cb);
PLATAPI void WINAPI CoTaskMemFree(LPVOID p);

// GUID text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". StringFromGUID2
// answers the characters written with the terminator (39), 0 when the
// buffer is too small. CLSIDFromString/IIDFromString answer
// CO_E_CLASSSTRING for anything else than that form (braces required).
PLATAPI int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
PLATAPI HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);  // CoTaskMemFree the text
PLATAPI HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
PLATAPI HRESULT WINAPI IIDFromString(LPCOLESTR text, IID* iid);

// Creates an object of a class the platform itself serves (the XML
// document and SAX reader). Package classes are created from their library
// with plat::com::CreateInstanceFromLibrary.
PLATAPI HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                                        void** object);

// BSTR.
PLATAPI BSTR WINAPI SysAllocString(const OLECHAR* text);
PLATAPI BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT cch);
PLATAPI BSTR WINAPI SysAllocStringByteLen(LPCSTR bytes, UINT cb);
PLATAPI INT WINAPI SysReAllocString(BSTR* bstr, const OLECHAR* text);
PLATAPI INT WINAPI SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT cch);
PLATAPI void WINAPI SysFreeString(BSTR bstr);
PLATAPI UINT WINAPI SysStringLen(BSTR bstr);
PLATAPI UINT WINAPI SysStringByteLen(BSTR bstr);

// VARIANT. VariantClear frees a BSTR and releases an interface; VariantCopy
// copies a BSTR and adds a reference to an interface. By-reference values
// are copied as pointers. Unknown types answer DISP_E_BADVARTYPE.
PLATAPI void WINAPI VariantInit(VARIANT* v);
PLATAPI HRESULT WINAPI VariantClear(VARIANT* v);
PLATAPI HRESULT WINAPI VariantCopy(VARIANT* dest, const VARIANT* src);

// In-memory stream over a global memory block (a new one when `mem` is
// null). The stream starts with the block's size; writes grow the block with
// GlobalReAlloc; the block is freed with the last release when
// deleteOnRelease is TRUE. Clones share the block with their own position.
PLATAPI HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, LPSTREAM* stream);
PLATAPI HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* mem);

}  // extern "C"

// The exported entry points of a COM library.
typedef HRESULT(STDMETHODCALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* LPFNCANUNLOADNOW)();

namespace plat::com {

// Text form of a GUID (without the terminator), and its parse.
PLATAPI std::u16string GuidToText(REFGUID guid);
PLATAPI bool TextToGuid(std::u16string_view text, GUID* guid);

// Loads the COM library at `path` (a full path, or a package name found as
// LoadLibraryW finds it), calls its DllGetClassObject(clsid, riid) and hands
// back the answer and the module. The caller releases the object and then
// frees the module. On failure the module is freed and *module is null.
PLATAPI HRESULT GetClassObjectFromLibrary(LPCWSTR path, REFCLSID clsid, REFIID riid, void** object,
                                          HMODULE* module);

// As above, asking the library for its IClassFactory and creating one
// object of the class with the interface riid.
PLATAPI HRESULT CreateInstanceFromLibrary(LPCWSTR path, REFCLSID clsid, REFIID riid, void** object,
                                          HMODULE* module);

// The platform's own classes for CoCreateInstance: a service registers a
// creator for its class identifier once.
typedef HRESULT (*ClassCreator)(REFIID riid, void** object);
PLATAPI void RegisterPlatformClass(REFCLSID clsid, ClassCreator creator);

// Number of platform COM objects alive (for leak checks in tests).
PLATAPI LONG LiveObjectCount();

}  // namespace plat::com
