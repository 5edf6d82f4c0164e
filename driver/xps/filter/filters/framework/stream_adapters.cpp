/*
 * Forwards COM stream calls to a pipeline IPrintReadStream, so reads and seeks move that stream's
 * own position and the adapters buffer nothing. The IStream adapter adds times taken from the
 * system clock and a size that Stat measures by seeking. The sequential adapter just reads, and it
 * accepts a null count pointer, which the IStream adapter refuses.
 */
#include "stream_adapters.h"

#include <cstring>

#include "plat/kernel.h"

namespace xpsfw {

PrintReadStreamAdapter::PrintReadStreamAdapter(IPrintReadStream* s)
    : ComObjectBase<IStream>(IID_IStream), stream(s) {
  GetSystemTimeAsFileTime(&modified);
  created = accessed = modified;
}

HRESULT PrintReadStreamAdapter::QueryInterface(REFIID riid, void** object) {
  if (object && riid == IID_ISequentialStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  return ComObjectBase<IStream>::QueryInterface(riid, object);
}

HRESULT PrintReadStreamAdapter::Read(void* buffer, ULONG cb, ULONG* read) {
  if (!buffer || !read) return E_POINTER;
  GetSystemTimeAsFileTime(&accessed);
  *read = 0;
  if (cb == 0) return S_OK;
  BOOL eof = FALSE;
  return stream->ReadBytes(buffer, cb, read, &eof);
}

HRESULT PrintReadStreamAdapter::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  ULONGLONG pos = 0;
  HRESULT hr = stream->Seek(move.QuadPart, origin, &pos);
  if (SUCCEEDED(hr) && newPosition) newPosition->QuadPart = pos;
  return hr;
}

HRESULT PrintReadStreamAdapter::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return E_POINTER;
  std::memset(stat, 0, sizeof *stat);
  // The size is found by seeking to the end and back, so the caller's reading place survives: at
  // position 100 of a 5000-byte stream, here is 100, end is 5000 and the last seek returns to 100.
  // A size of 0 doubles as not measured yet, so an empty stream is measured on each call.
  if (cachedSize == 0) {
    ULONGLONG here = 0, end = 0, back = 0;
    HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &here);
    if (SUCCEEDED(hr)) hr = stream->Seek(0, STREAM_SEEK_END, &end);
    if (SUCCEEDED(hr)) hr = stream->Seek(static_cast<LONGLONG>(here), STREAM_SEEK_SET, &back);
    if (FAILED(hr)) return hr;
    cachedSize = end;
  }
  stat->cbSize.QuadPart = cachedSize;
  HRESULT result = S_OK;
  // The name is allocated for the caller, who frees it with CoTaskMemFree.
  if (!(flags & STATFLAG_NONAME)) {
    static const WCHAR kName[] = u"PrintReadStream";
    auto* name = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kName));
    if (name) std::memcpy(name, kName, sizeof kName);
    else result = E_OUTOFMEMORY;
    stat->pwcsName = name;
  }
  stat->type = STGTY_STREAM;
  stat->mtime = modified;
  stat->ctime = created;
  stat->atime = accessed;
  stat->grfMode = 0x20;
  stat->grfLocksSupported = 1;
  return result;
}

SequentialStreamAdapter::SequentialStreamAdapter(IPrintReadStream* s)
    : ComObjectBase<ISequentialStream>(IID_ISequentialStream), stream(s) {}

HRESULT SequentialStreamAdapter::Read(void* buffer, ULONG cb, ULONG* read) {
  ULONG got = 0;
  BOOL eof = FALSE;
  HRESULT hr = stream->ReadBytes(buffer, cb, &got, &eof);
  if (read) *read = got;
  return hr;
}

}  // namespace xpsfw
