/*
 * Checks the COM runtime through its public functions: identifier text, BSTR and VARIANT
 * ownership, memory streams, nested initialisation, and classes created from a library loaded by
 * path. Each test builds its own objects and releases them itself, so the tests share no state
 * beyond the constants. The ownership tests watch reference counts and handles, because a leak or
 * an early release would not show in the returned values. The library test needs the separate test
 * library whose path comes from a macro.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/testlib/adder.h"
#include "core/text.h"
#include "plat/com.h"

namespace {

using ctest::IAdder;
using ctest::kIidAdder;
const CLSID kTestClsid = ctest::kClsid;

TEST(Guid, TextRoundTripAndRefusals) {
  // 38 characters and the null; one element less is refused further down.
  WCHAR buf[39];
  EXPECT_EQ(StringFromGUID2(IID_IStream, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{0000000C-0000-0000-C000-000000000046}");
  EXPECT_EQ(StringFromGUID2(IID_IStream, buf, 38), 0);
  GUID g{};
  EXPECT_EQ(CLSIDFromString(u"{0c733a30-2a1c-11ce-ade5-00aa0044773d}", &g), S_OK);
  EXPECT_EQ(g, IID_ISequentialStream);
  // Each text breaks one rule: no braces, one digit short, one character too many, a wrong
  // separator, a digit that is not hex, and nothing at all.
  for (const char16_t* bad : {u"0c733a30-2a1c-11ce-ade5-00aa0044773d", u"{0c733a30-2a1c-11ce-ade5-00aa0044773}",
                              u"{0c733a30-2a1c-11ce-ade5-00aa0044773dx}", u"{0c733a30+2a1c-11ce-ade5-00aa0044773d}",
                              u"{0c733a3g-2a1c-11ce-ade5-00aa0044773d}", u""}) {
    EXPECT_EQ(CLSIDFromString(bad, &g), CO_E_CLASSSTRING) << plat::Utf16ToUtf8(bad);
  }
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kTestClsid, &text), S_OK);
  EXPECT_EQ(CLSIDFromString(text, &g), S_OK);
  EXPECT_EQ(g, kTestClsid);
  CoTaskMemFree(text);
}

TEST(Bstr, LengthPrefixAndReallocation) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(b, nullptr);
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<BYTE*>(b) - 4, 4);
  // The prefix counts bytes, not characters: 3 x 2 = 6, without the final null.
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], 0);
  // Embedded nulls count; reallocation from the string's own text works.
  EXPECT_TRUE(SysReAllocStringLen(&b, b + 1, 2));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"bc");
  // The length is passed because SysAllocString would stop at the embedded null and keep one
  // character.
  BSTR z = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(z), 3u);
  // A null source with a length gives that many zero characters, not a null BSTR.
  BSTR empty = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(empty), 4u);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  SysFreeString(b);
  SysFreeString(z);
  SysFreeString(empty);
}

// A counted object to watch VariantCopy/VariantClear reference handling.
struct Counted : IUnknown {
  // Starts with the test's own reference. Release never deletes, so the object can live on the
  // stack and its count can be read after the last release.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Variant, CopyAndClearOwnTheirValues) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // Two separate strings: had the pointer been shared, clearing both variants would free it twice.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"text");
  Counted c;
  VARIANT u;
  VariantInit(&u);
  u.vt = VT_UNKNOWN;
  u.punkVal = &c;
  // This reference belongs to u, which VariantClear gives back. The count goes 1, 2 here, 3 after
  // the copy into b, and back to 1 once b and u are cleared.
  c.AddRef();
  ASSERT_EQ(VariantCopy(&b, &u), S_OK);  // frees b's BSTR first
  EXPECT_EQ(c.refs, 3u);
  EXPECT_EQ(VariantClear(&b), S_OK);
  EXPECT_EQ(VariantClear(&u), S_OK);
  EXPECT_EQ(c.refs, 1u);
  EXPECT_EQ(u.vt, VT_EMPTY);
  VARIANT i;
  VariantInit(&i);
  i.vt = VT_UI4;
  i.ulVal = 0xFFFFFFFFu;
  ASSERT_EQ(VariantCopy(&b, &i), S_OK);
  EXPECT_EQ(b.ulVal, 0xFFFFFFFFu);
  VARIANT bad;
  VariantInit(&bad);
  // A type without the VT_BYREF bit that the runtime does not know, so both copying and clearing
  // must refuse it.
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantCopy(&b, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  VariantClear(&a);
}

// Wraps the large-integer unions of IStream::Seek. np starts at zero, so *out has a defined value
// even if a failed seek writes nothing.
HRESULT SeekTo(IStream* s, LONGLONG pos, DWORD origin, ULONGLONG* out = nullptr) {
  LARGE_INTEGER li;
  li.QuadPart = pos;
  ULARGE_INTEGER np{};
  HRESULT hr = s->Seek(li, origin, &np);
  if (out) *out = np.QuadPart;
  return hr;
}

TEST(HGlobalStream, ReadWriteSeekStatClone) {
  IStream* s = nullptr;
  // With no block given the stream allocates its own, and TRUE makes it free that block on the
  // last release.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  ULONGLONG pos;
  // 11 - 5 = 6, the start of "world".
  EXPECT_EQ(SeekTo(s, -5, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(s->Read(buf, sizeof buf, &n), S_OK);  // at the end: S_OK, nothing read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SeekTo(s, -1, STREAM_SEEK_SET), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(SeekTo(s, 0, 7), STG_E_INVALIDFUNCTION);
  // A write past the end leaves zeros.
  ASSERT_EQ(SeekTo(s, 13, STREAM_SEEK_SET), S_OK);
  // The text ends at 11 and the write lands at 13, so bytes 11 and 12 become zeros and the size
  // becomes 14.
  ASSERT_EQ(s->Write("!", 1, &n), S_OK);
  STATSTG st;
  // STATFLAG_NONAME leaves the name out, so there is no string to free.
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(st.cbSize.QuadPart, 14u);
  IStream* c = nullptr;
  // The clone shares the bytes but has a position of its own, so reading through c does not move
  // s.
  ASSERT_EQ(s->Clone(&c), S_OK);
  ASSERT_EQ(SeekTo(c, 0, STREAM_SEEK_SET), S_OK);
  ASSERT_EQ(c->Read(buf, sizeof buf, &n), S_OK);
  // The explicit length 14 is needed because the literal holds nulls and would otherwise end at
  // the first one.
  EXPECT_EQ(std::string(buf, n), std::string("hello world\0\0!", 14));
  HGLOBAL h = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(c, &h), S_OK);
  EXPECT_NE(h, nullptr);
  // Large writes grow the block.
  std::string big(300000, 'x');
  ASSERT_EQ(c->Write(big.data(), static_cast<ULONG>(big.size()), &n), S_OK);
  ULARGE_INTEGER sz;
  sz.QuadPart = 3;
  ASSERT_EQ(c->SetSize(sz), S_OK);
  // The size was set through c and is read through s, which shows that both work on the same
  // block.
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 3u);
  IStream* other = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &other), S_OK);
  // The position of s was still 14, past the new end, so without this rewind CopyTo would find
  // nothing to copy.
  ASSERT_EQ(SeekTo(s, 0, STREAM_SEEK_SET), S_OK);
  ULARGE_INTEGER want, rd, wr;
  want.QuadPart = 100;
  ASSERT_EQ(s->CopyTo(other, want, &rd, &wr), S_OK);
  // 100 bytes were asked for but only 3 exist; the copy stops at the end and still succeeds.
  EXPECT_EQ(rd.QuadPart, 3u);
  EXPECT_EQ(wr.QuadPart, 3u);
  c->Release();
  s->Release();
  other->Release();
}

TEST(HGlobalStream, StartsWithGivenBlockAndKeepsIt) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  IStream* s = nullptr;
  // FALSE keeps the block with the caller, so releasing the stream must not free it.
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
  char buf[8];
  ULONG n = 0;
  ASSERT_EQ(s->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "abcd");
  HGLOBAL now = nullptr;
  // The handle is fetched before the release, since the stream cannot be asked afterwards.
  GetHGlobalFromStream(s, &now);
  s->Release();
  // GlobalFree returns null on success.
  EXPECT_EQ(GlobalFree(now), nullptr);  // still ours to free
}

TEST(Apartment, NestedInitialisation) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  // S_OK again shows that the two calls above brought the thread's count back to zero.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(ComLibrary, CreatesThroughDllGetClassObjectAndFactory) {
  std::u16string path = plat::Utf8ToUtf16(ZEMRA_COM_TESTLIB);
  IAdder* adder = nullptr;
  HMODULE module = nullptr;
  ASSERT_EQ(plat::com::CreateInstanceFromLibrary(path.c_str(), kTestClsid, kIidAdder,
                                                 reinterpret_cast<void**>(&adder), &module),
            S_OK);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(adder->Add(2, 3), 5);
  auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  // The library must stay loaded while adder is alive, and may go once it is released. Both calls
  // run code inside the module, so FreeLibrary comes last.
  EXPECT_EQ(canUnload(), S_FALSE);
  adder->Release();
  EXPECT_EQ(canUnload(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));

  // Unknown class, unknown interface, missing library: errors and no module.
  void* p = nullptr;
  // An interface id stands in as a class id the library does not offer, so the failure comes from
  // DllGetClassObject.
  EXPECT_EQ(plat::com::CreateInstanceFromLibrary(path.c_str(), IID_IStream, kIidAdder, &p, &module),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(module, nullptr);
  // Here the class exists and the factory is obtained, but creating the object fails; the module
  // must be unloaded on this path too.
  EXPECT_EQ(plat::com::CreateInstanceFromLibrary(path.c_str(), kTestClsid, IID_IStream, &p, &module),
            E_NOINTERFACE);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(FAILED(plat::com::CreateInstanceFromLibrary(u"/nonexistent/NOPE.DLL", kTestClsid, kIidAdder, &p,
                                                          &module)));
  // Loading a class by path does not register it, so CoCreateInstance still does not know it.
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, kIidAdder, &p), REGDB_E_CLASSNOTREG);
}

}  // namespace
