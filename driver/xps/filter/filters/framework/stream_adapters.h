// The stream adapters through which the framework hands pipeline streams to
// the XML parsers: an IStream over an IPrintReadStream (the user's ticket)
// and an ISequentialStream over a part's IPrintReadStream.
#pragma once

#include "com_object.h"
#include "com_ptr.h"
#include "plat/xpsfilter.h"

namespace xpsfw {

class PrintReadStreamAdapter final : public ComObjectBase<IStream> {
 public:
  // Takes a reference on `stream`.
  explicit PrintReadStreamAdapter(IPrintReadStream* stream);

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
  // IStream also answers ISequentialStream, which it extends.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

 private:
  zemra::ComPtr<IPrintReadStream> stream;
  ULONGLONG cachedSize = 0;
  FILETIME modified{}, created{}, accessed{};
};

class SequentialStreamAdapter final : public ComObjectBase<ISequentialStream> {
 public:
  explicit SequentialStreamAdapter(IPrintReadStream* stream);
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  zemra::ComPtr<IPrintReadStream> stream;
};

}  // namespace xpsfw
