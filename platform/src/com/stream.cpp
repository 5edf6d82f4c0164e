// IStream over a global memory block (CreateStreamOnHGlobal).
#include <cstring>
#include <memory>
#include <mutex>

#include "com/object.h"
#include "plat/com.h"

namespace plat::com {
namespace {

// The block and its logical size, shared by a stream and its clones.
struct HGlobalData {
  std::mutex lock;
  // GlobalReAlloc may hand back a different handle, so a copy taken before a growth can go stale.
  // Code here reads it from this struct under the lock each time it touches the bytes.
  HGLOBAL mem = nullptr;
  // Bytes that count as stream content. The block may be larger, because Reserve rounds up and
  // SetSize shrinks only this number, so bytes past it can hold old data.
  ULONGLONG size = 0;
  bool deleteOnRelease = false;
  // Runs when the last stream or clone sharing the data lets go of it. Without the flag the block
  // stays with the caller.
  ~HGlobalData() {
    if (deleteOnRelease && mem) GlobalFree(mem);
  }
  // Grows the block to hold at least `bytes`; the new bytes are zero.
  bool Reserve(ULONGLONG bytes) {
    SIZE_T have = GlobalSize(mem);
    if (bytes <= have) return true;
    // Capacity starts at 256 and doubles, so many small writes cause few reallocations. A block of
    // 300 bytes asked for 1000 goes 300, 600, 1200.
    SIZE_T want = have < 256 ? 256 : have;
    while (want < bytes) want *= 2;
    HGLOBAL n = GlobalReAlloc(mem, want, GMEM_MOVEABLE | GMEM_ZEROINIT);
    // On failure the old block and handle are kept, so the stream's contents survive a refused
    // growth.
    if (!n) return false;
    mem = n;
    return true;
  }
};

// One position over shared data. Clones see each other's writes and size changes but seek
// independently. The data's lock also guards pos_, so a transfer and its move of the position
// happen as one step.
class HGlobalStream : public IStream, public RefCount {
 public:
  explicit HGlobalStream(std::shared_ptr<HGlobalData> data) : data_(std::move(data)) {}
  PLAT_COM_REFCOUNT

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      // The caller gets a reference of its own, to be paired with one Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) override {
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> g(data_->lock);
    ULONG n = 0;
    // Seek may leave the position at or past the end. Such a read gives zero bytes and still S_OK,
    // so callers must look at the count to notice the end.
    if (pos_ < data_->size) {
      ULONGLONG left = data_->size - pos_;
      n = left < cb ? static_cast<ULONG>(left) : cb;
      std::memcpy(buffer, static_cast<BYTE*>(data_->mem) + pos_, n);
      pos_ += n;
    }
    if (read) *read = n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> g(data_->lock);
    if (cb == 0) return S_OK;
    ULONGLONG end = pos_ + cb;
    // The sum wraps when the position is near the top of the range, which shows as an end below
    // the start. Nothing has changed yet at this point, neither position nor size.
    if (end < pos_ || !data_->Reserve(end)) return STG_E_MEDIUMFULL;
    // A write past the end leaves zeros in the gap.
    if (pos_ > data_->size) std::memset(static_cast<BYTE*>(data_->mem) + data_->size, 0, pos_ - data_->size);
    std::memcpy(static_cast<BYTE*>(data_->mem) + pos_, buffer, cb);
    pos_ = end;
    if (end > data_->size) data_->size = end;
    if (written) *written = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard<std::mutex> g(data_->lock);
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(data_->size); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    // The position is set only after this check, so a refused seek leaves it where it was. A
    // target past the end is allowed; the size grows only if a write follows.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<ULONGLONG>(target);
    if (newPosition) newPosition->QuadPart = pos_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
    std::lock_guard<std::mutex> g(data_->lock);
    if (newSize.QuadPart > data_->size) {
      if (!data_->Reserve(newSize.QuadPart)) return STG_E_MEDIUMFULL;
      // Reserve zeroes only newly allocated bytes. After shrinking from 100 to 10 and growing to
      // 50, the block is already big enough and bytes 10 to 49 still hold old content, so they are
      // cleared here.
      std::memset(static_cast<BYTE*>(data_->mem) + data_->size, 0, newSize.QuadPart - data_->size);
    }
    data_->size = newSize.QuadPart;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    ULONGLONG total = 0, totalWritten = 0;
    BYTE buf[16384];
    HRESULT hr = S_OK;
    // Copies from the current position in pieces of at most 16384 bytes: 40000 bytes go as 16384,
    // 16384 and 7232. The position advances as Read does.
    while (total < cb.QuadPart) {
      ULONGLONG want = cb.QuadPart - total;
      ULONG n = 0;
      Read(buf, want < sizeof buf ? static_cast<ULONG>(want) : sizeof buf, &n);
      if (n == 0) break;
      total += n;
      ULONG w = 0;
      // No lock is held here, since Read has released it. The target may be a clone whose Write
      // takes the same mutex, which is not recursive.
      hr = target->Write(buf, n, &w);
      totalWritten += w;
      if (FAILED(hr)) break;
    }
    if (read) read->QuadPart = total;
    if (written) written->QuadPart = totalWritten;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    // The name pointer stays null whatever flag was passed, so the caller has no string to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    std::lock_guard<std::mutex> g(data_->lock);
    stat->cbSize.QuadPart = data_->size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    auto* c = new (std::nothrow) HGlobalStream(data_);
    if (!c) return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> g(data_->lock);
    // The clone starts at this stream's position and moves on its own from then on. Its count of
    // one, set by RefCount, belongs to the caller.
    c->pos_ = pos_;
    *clone = c;
    return S_OK;
  }

  HGLOBAL Memory() const { return data_->mem; }

 private:
  std::shared_ptr<HGlobalData> data_;
  ULONGLONG pos_ = 0;
};

}  // namespace
}  // namespace plat::com

extern "C" {

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  auto data = std::make_shared<plat::com::HGlobalData>();
  if (mem) {
    data->mem = mem;
    // The stream's length is the size of the whole block, not the part the caller filled.
    data->size = GlobalSize(mem);
  } else {
    // An empty stream starts with a block of no bytes; the first write makes Reserve enlarge it.
    data->mem = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!data->mem) return E_OUTOFMEMORY;
  }
  data->deleteOnRelease = deleteOnRelease != FALSE;
  auto* s = new (std::nothrow) plat::com::HGlobalStream(data);
  if (!s) return E_OUTOFMEMORY;
  *stream = s;
  return S_OK;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* mem) {
  if (!stream || !mem) return E_INVALIDARG;
  // Only streams made here have a block to give; another IStream implementation fails the cast and
  // is refused.
  auto* s = dynamic_cast<plat::com::HGlobalStream*>(stream);
  if (!s) return E_INVALIDARG;
  *mem = s->Memory();
  return S_OK;
}

}  // extern "C"
