/*
 * Provides the COM objects that stand for the parts of an XPS package, and the streams that read
 * and write their bytes. NewPart builds an object for a kind and fills its PartCore, the state the
 * methods work on; CoreOf finds that core again from an interface pointer. Bytes sit behind
 * Content, which is not changed once made: GetStream wraps the current Content in a read stream,
 * while a write stream gathers new bytes and replaces the part's Content only when it is closed.
 * Until then the part goes on giving its earlier bytes, from the package or from a previous write.
 */
#include "parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"

namespace xpspipe {

// {5A0C7E21-3C55-4E0B-9D8B-2B6F0E51C0A7}
const IID IID_IHostPart = {0x5a0c7e21, 0x3c55, 0x4e0b, {0x9d, 0x8b, 0x2b, 0x6f, 0x0e, 0x51, 0xc0, 0xa7}};

namespace {

// Moved by the constructor and destructor of Counted, so it covers parts, streams, stream
// factories and iterators. Content objects are held by shared_ptr and are not counted.
std::atomic<long> g_live{0};
// NewPart takes the next number for each part, so the first part gets 1 and ids do not repeat
// within the process. Atomic, so parts can be made on several threads.
std::atomic<uint64_t> g_nextId{1};

// Folds ASCII letters only, whatever the locale. Bytes of 0x80 and above, as in UTF-8 sequences,
// pass unchanged, so two names that differ in the case of a non-ASCII letter stay different.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The caller owns the result and frees it with SysFreeString. The length is passed on, so the text
// is not cut at an embedded null. The result is null when the allocation fails.
BSTR ToBstr(const std::string& s) {
  std::u16string w = plat::Utf8ToUtf16(s);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Reference counting and the live-object count shared by the host objects.
class Counted {
 public:
  Counted() { ++g_live; }
  // Must be virtual: Down deletes through a Counted pointer, and the derived stream or part has to
  // be destroyed with it.
  virtual ~Counted() { --g_live; }
  ULONG Up() { return ++refs_; }
  // The new count is kept in a local because the object, and refs_ with it, may be gone by the
  // time the value is returned.
  ULONG Down() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  // Starts at 1 for the creator. The New... functions pass that first reference to ComPtr::Adopt,
  // so an AddRef at that point would leave the object alive for good.
  std::atomic<ULONG> refs_{1};
};

// Goes into each concrete class, because a part inherits IUnknown twice, through its public
// interface and through IHostPart. One override in the final class serves both, so they share a
// single count.
#define HOST_REFCOUNT                                          \
  ULONG STDMETHODCALLTYPE AddRef() override { return Up(); } \
  ULONG STDMETHODCALLTYPE Release() override { return Down(); }

// ---------------------------------------------------------------------------
// Contents.

class MemoryBytes final : public Content {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  HRESULT Open(std::unique_ptr<ByteReader>* reader) const override {
    // Holds a plain pointer into the MemoryBytes object, so the content has to outlive its
    // readers. ReadStream sees to this by keeping a shared_ptr to the content beside the reader.
    struct Reader final : ByteReader {
      const std::string* bytes;
      size_t at = 0;
      HRESULT Read(void* buffer, size_t size, size_t* got) override {
        *got = std::min(size, bytes->size() - at);
        // At the end the remainder is 0, so got is 0 and the call still succeeds; that is how a
        // reader reports the end. With 10 bytes and a buffer of 4, the reads give 4, 4, 2 and then
        // 0.
        if (*got) std::memcpy(buffer, bytes->data() + at, *got);
        at += *got;
        return S_OK;
      }
    };
    auto r = std::make_unique<Reader>();
    r->bytes = &bytes_;
    *reader = std::move(r);
    return S_OK;
  }

 private:
  std::string bytes_;
};

// An unnamed file: it goes with its last reader.
class FileBytes final : public Content {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // This object owns the descriptor, and its readers merely copy the number. As the file has no
  // name left, closing it also frees its disk space.
  ~FileBytes() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  HRESULT Open(std::unique_ptr<ByteReader>* reader) const override {
    struct Reader final : ByteReader {
      int fd;
      uint64_t size, at = 0;
      HRESULT Read(void* buffer, size_t want, size_t* got) override {
        *got = 0;
        // Limits the request to what is left, so at never passes size. At the end want becomes 0,
        // the loop is skipped and the caller sees got 0.
        want = static_cast<size_t>(std::min<uint64_t>(want, size - at));
        while (*got < want) {
          // pread takes its offset from the reader and leaves the descriptor's own position alone,
          // so several readers can share one descriptor without disturbing each other.
          ssize_t n = pread(fd, static_cast<char*>(buffer) + *got, want - *got, static_cast<off_t>(at));
          if (n < 0 && errno == EINTR) continue;
          // An end of file here also counts as a failure: want was cut to the recorded size, so a
          // file that stops sooner has lost bytes.
          if (n <= 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
          *got += static_cast<size_t>(n);
          at += static_cast<uint64_t>(n);
        }
        return S_OK;
      }
    };
    auto r = std::make_unique<Reader>();
    r->fd = fd_;
    r->size = size_;
    *reader = std::move(r);
    return S_OK;
  }

 private:
  int fd_;
  uint64_t size_;
};

// A part whose writing failed: reading it gives the failure, so that the job
// cannot pass it on as if it were whole.
class FailedBytes final : public Content {
 public:
  explicit FailedBytes(HRESULT hr) : hr_(hr) {}
  // The size of 0 does not mean an empty part. ReadStream opens the content before it looks at how
  // much was asked for, so the failure comes out on the first ReadBytes, even one for 0 bytes.
  uint64_t Size() const override { return 0; }
  HRESULT Open(std::unique_ptr<ByteReader>*) const override { return hr_; }

 private:
  HRESULT hr_;
};

// A part still in its package. It holds a share of the PackageSource, so the package stays open
// for streams made earlier, even after the part itself has dropped its source in SetContent.
class PackageBytes final : public Content {
 public:
  PackageBytes(std::shared_ptr<const PackageSource> source, std::string part, uint64_t size)
      : source_(std::move(source)), part_(std::move(part)), size_(size) {}
  uint64_t Size() const override { return size_; }
  HRESULT Open(std::unique_ptr<ByteReader>* reader) const override {
    struct Reader final : ByteReader {
      std::unique_ptr<plat::xps::PartStream> stream;
      HRESULT Read(void* buffer, size_t size, size_t* got) override { return stream->Read(buffer, size, got); }
    };
    auto r = std::make_unique<Reader>();
    // Each Open starts a new part stream at the first byte, which lets ReadStream go back by
    // opening again. The caller's pointer is set only after this succeeds.
    HRESULT hr = source_->Reader().OpenPart(part_, &r->stream);
    if (FAILED(hr)) return hr;
    *reader = std::move(r);
    return S_OK;
  }

 private:
  std::shared_ptr<const PackageSource> source_;
  std::string part_;
  uint64_t size_;
};

// Loops because write may take fewer bytes than it was given; p and size then move on by what was
// taken. A failure can leave part of the data in the file.
HRESULT WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A used-up quota is treated like a full disk: both are noted for the temporary folder and
    // reported as ERROR_DISK_FULL, apart from other write faults.
    if (n <= 0 && (errno == ENOSPC || errno == EDQUOT)) {
      plat::NoteFullDisk(plat::PrivateTempDir());  // the only writer: a part's spill file
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    }
    if (n <= 0) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return S_OK;
}

}  // namespace

std::shared_ptr<const Content> MemoryContent(std::string bytes) {
  return std::make_shared<const MemoryBytes>(std::move(bytes));
}

ContentBuilder::~ContentBuilder() {
  if (fd_ >= 0) close(fd_);
}

// Keeps the bytes in memory while the total stays within kSpillBytes; fd_ below 0 means that this
// is still so. A total of exactly kSpillBytes stays in memory, and one byte more moves everything
// to a file, where later appends go too. After a failure the builder's bytes may be incomplete,
// which is why WriteStream refuses further writes.
HRESULT ContentBuilder::Append(const void* data, size_t size) {
  if (fd_ < 0 && memory_.size() + size <= kSpillBytes) {
    memory_.append(static_cast<const char*>(data), size);
    size_ += size;
    return S_OK;
  }
  if (fd_ < 0) {
    // Past what a part keeps in memory: an unnamed file in the process's
    // private folder (its name is gone as soon as it is made).
    std::string dir = plat::PrivateTempDir();
    if (dir.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::string tmpl = dir + "/xpspart-XXXXXX";
    // mkostemp writes the chosen name over the X characters, so it needs a writable buffer that
    // ends in a null.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    // Removed while still open, so the file disappears with its last descriptor, even if the
    // process ends abruptly.
    unlink(name.data());
    // Stored before the first write, so that the destructor closes the descriptor if copying the
    // memory fails.
    fd_ = fd;
    // The bytes gathered so far must go first to keep their order in the file. size_ already
    // includes them, so only the new data is added to it below.
    HRESULT hr = WriteAll(fd_, memory_.data(), memory_.size());
    // Swapping with an empty string gives the buffer back; clear would normally keep its capacity
    // allocated.
    std::string().swap(memory_);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = WriteAll(fd_, data, size);
  if (SUCCEEDED(hr)) size_ += size;
  return hr;
}

std::shared_ptr<const Content> ContentBuilder::Finish() {
  std::shared_ptr<const Content> c;
  // Ownership of the descriptor passes to FileBytes here. Setting fd_ to -1 afterwards stops the
  // builder's destructor from closing it under the readers, and the other resets leave the builder
  // empty.
  if (fd_ >= 0) c = std::make_shared<const FileBytes>(fd_, size_);
  else c = MemoryContent(std::move(memory_));
  fd_ = -1;
  memory_.clear();
  size_ = 0;
  return c;
}

std::shared_ptr<const Content> PackageSource::PartContent(const std::string& part) {
  // shared_from_this requires that the PackageSource is itself owned by a shared_ptr. The size is
  // looked up now, but the part is not opened until a reader is asked for.
  return std::make_shared<const PackageBytes>(shared_from_this(), part, reader_.PartSize(part));
}

namespace {

// ---------------------------------------------------------------------------
// Streams.

class ReadStream final : public IPrintReadStream, Counted {
 public:
  explicit ReadStream(std::shared_ptr<const Content> bytes) : bytes_(std::move(bytes)) {}
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintReadStream) {
      *object = static_cast<IPrintReadStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Only moves pos_; the reader catches up in the next ReadBytes, so a seek costs no reading. A
  // position before the start is refused and leaves pos_ as it was. One past the end is accepted,
  // and reading there gives 0 bytes and end of file.
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_->Size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG to = base + move;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<uint64_t>(to);
    if (newPosition) *newPosition = pos_;
    return S_OK;
  }
  // The bytes are read as they are asked for; a seek forward skips, a seek
  // back reads again from the start.
  HRESULT STDMETHODCALLTYPE ReadBytes(void* buffer, ULONG cb, ULONG* cbRead, BOOL* endOfFile) override {
    if (cbRead) *cbRead = 0;
    if (!buffer && cb) return E_POINTER;
    const uint64_t size = bytes_->Size();
    HRESULT hr = S_OK;
    // Readers go forward only, so a position behind the reader needs a new one. This also covers a
    // call that failed after reading some bytes: at_ has moved on but pos_ has not, so the next
    // call starts over and delivers those bytes again.
    if (!reader_ || at_ > pos_) {
      reader_.reset();
      at_ = 0;
      ended_ = false;
      if (FAILED(hr = bytes_->Open(&reader_))) return hr;
    }
    char scratch[4096];
    // Skips forward by reading into scratch. With the reader at 0 and pos_ at 10000, the steps are
    // 4096, 4096 and 1808. If the content ends first, ended_ stops the loop with at_ short of
    // pos_, and the loop below does not run.
    while (at_ < pos_ && !ended_) {
      size_t got = 0;
      if (FAILED(hr = reader_->Read(scratch, std::min<uint64_t>(sizeof scratch, pos_ - at_), &got))) return hr;
      if (got == 0) ended_ = true;
      at_ += got;
    }
    size_t n = 0;
    while (!ended_ && at_ == pos_ + n) {
      // Past the last byte, one more read lets the reader check the whole.
      bool full = n == cb;
      // With the buffer full and bytes still to come, the call is done. With a size of 10 and a
      // request for 10, at_ is 10 here, so one more byte is tried: got 0 confirms the end, and got
      // 1 shows that the content is longer than its stated size.
      if (full && at_ < size) break;
      size_t got = 0;
      if (full) hr = reader_->Read(scratch, 1, &got);
      else hr = reader_->Read(static_cast<char*>(buffer) + n, cb - n, &got);
      if (FAILED(hr)) return hr;
      if (got == 0) {
        ended_ = true;
      } else if (full) {
        return XPS_E_DAMAGED_PACKAGE;  // longer than its size
      }
      n += got;
      at_ += got;
    }
    pos_ += n;
    if (cbRead) *cbRead = static_cast<ULONG>(n);
    // Set together with the last byte, not on the following call: reading 10 of 10 bytes already
    // gives TRUE.
    if (endOfFile) *endOfFile = pos_ >= size;
    return S_OK;
  }

 private:
  std::shared_ptr<const Content> bytes_;
  std::unique_ptr<ByteReader> reader_;
  uint64_t pos_ = 0;  // where the next read starts
  uint64_t at_ = 0;   // where the reader is
  bool ended_ = false;
};

class ReadStreamFactory final : public IPrintReadStreamFactory, Counted {
 public:
  explicit ReadStreamFactory(std::shared_ptr<const Content> bytes) : bytes_(std::move(bytes)) {}
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintReadStreamFactory) {
      *object = static_cast<IPrintReadStreamFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** stream) override {
    if (!stream) return E_POINTER;
    *stream = NewReadStream(bytes_).Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const Content> bytes_;
};

class WriteStream final : public IPrintWriteStream, Counted {
 public:
  explicit WriteStream(ComPtr<IUnknown> part) : part_(std::move(part)) {
    // The limit is read once, here, so a later change of maxBytes does not reach a stream that is
    // already open. For an object that is not one of the host's parts the limit stays at
    // UINT64_MAX.
    if (PartCore* core = CoreOf(part_.Get())) limit_ = core->maxBytes;
  }
  // Covers a release without Close. After an explicit Close part_ is empty, and this second call
  // does nothing.
  ~WriteStream() override { Close(); }
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintWriteStream) {
      *object = static_cast<IPrintWriteStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE WriteBytes(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && cb) return E_POINTER;
    if (!part_) return E_UNEXPECTED;  // closed
    if (FAILED(failure_)) return failure_;
    // Compares with the room left instead of adding, so a large cb cannot wrap the sum. The
    // subtraction cannot go below 0 because accepted writes stay within limit_. With a limit of
    // 100 and 90 bytes written, 10 more are taken and 11 are refused. The refusal is kept in
    // failure_, so later and smaller writes fail as well.
    if (cb > limit_ - bytes_.Size()) return failure_ = XPS_E_OUTPUT_TOO_LARGE;
    HRESULT hr = bytes_.Append(buffer, cb);
    if (FAILED(hr)) return failure_ = hr;
    if (written) *written = cb;
    return S_OK;
  }
  // The bytes written become the part's content; a stream released without
  // Close is closed by the release. A part whose writing failed keeps the
  // failure: reading it fails.
  void STDMETHODCALLTYPE Close() override {
    if (!part_) return;
    std::shared_ptr<const Content> c =
        SUCCEEDED(failure_) ? bytes_.Finish() : std::make_shared<const FailedBytes>(failure_);
    if (PartCore* core = CoreOf(part_.Get())) core->SetContent(std::move(c));
    // Marks the stream as closed and drops its reference to the part, which the stream had kept
    // alive for the SetContent call above.
    part_.Reset();
  }

 private:
  ComPtr<IUnknown> part_;
  ContentBuilder bytes_;
  uint64_t limit_ = UINT64_MAX;
  HRESULT failure_ = S_OK;
};

// ---------------------------------------------------------------------------
// Parts.

// What every part object shares: the core, IHostPart, and the IPartBase
// methods (for the kinds that have them).
class PartObject : public IHostPart, protected Counted {
 public:
  PartCore* Core() override { return &core_; }

 protected:
  HRESULT BaseGetUri(BSTR* uri) {
    if (!uri) return E_POINTER;
    *uri = ToBstr(core_.uri);
    return *uri ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT BaseGetStream(IPrintReadStream** stream) {
    if (!stream) return E_POINTER;
    *stream = NewReadStream(core_.GetContent()).Detach();
    return S_OK;
  }
  HRESULT BaseGetTicket(IPartPrintTicket** ticket) {
    if (!ticket) return E_POINTER;
    // The reference is added under the same lock, so that a BaseSetTicket on another thread cannot
    // release the ticket between reading the pointer and counting it.
    std::lock_guard<std::mutex> lock(core_.mu);
    *ticket = nullptr;
    if (!core_.ticket) return E_ELEMENT_NOT_FOUND;
    *ticket = core_.ticket.Get();
    (*ticket)->AddRef();
    return S_OK;
  }
  HRESULT BaseSetTicket(IPartPrintTicket* ticket) {
    // Null is accepted and removes the ticket. Other tickets must be the host's own objects, which
    // CoreOf tests, because the rest of the host reads a ticket through its core.
    if (ticket && !CoreOf(ticket)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(core_.mu);
    core_.ticket = ComPtr<IPartPrintTicket>(ticket);
    return S_OK;
  }
  // Tries the two interfaces that a part has besides IUnknown. self must already be cast to the
  // interface named by own: the object has several bases at different addresses, and a void
  // pointer can no longer be adjusted.
  bool Answer(REFIID riid, const IID& own, void* self, void** object) {
    if (riid == own) {
      *object = self;
      AddRef();
      return true;
    }
    if (riid == IID_IHostPart) {
      *object = static_cast<IHostPart*>(this);
      AddRef();
      return true;
    }
    return false;
  }
  PartCore core_;
};

class XpsDocumentPart final : public IXpsDocument, public PartObject {
 public:
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // IUnknown is inherited twice, so the cast picks one base. COM requires the same IUnknown
    // pointer from each query, since callers compare them to tell objects apart.
    if (riid == IID_IUnknown) {
      *object = static_cast<IXpsDocument*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, IID_IXpsDocument, static_cast<IXpsDocument*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** thumbnail) override {
    if (!thumbnail) return E_POINTER;
    *thumbnail = nullptr;
    return E_ELEMENT_NOT_FOUND;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail*) override { return E_NOTIMPL; }
};

// The sequence and the document share one layout.
template <class I>
class DocumentLikePart final : public I, public PartObject {
 public:
  explicit DocumentLikePart(const IID& iid) : iid_(iid) {}
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, iid_, static_cast<I*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return BaseGetUri(uri); }
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ticket) override { return BaseGetTicket(ticket); }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* ticket) override { return BaseSetTicket(ticket); }

 private:
  // A reference and not a copy, so it must be bound to an IID that lives as long as the part;
  // NewPart passes the global constants.
  const IID& iid_;
};

// The IPartBase methods, for the classes below.
#define HOST_PARTBASE                                                                                        \
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return BaseGetUri(uri); }                           \
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** stream) override { return BaseGetStream(stream); } \
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompression* c) override {                                \
    if (!c) return E_POINTER;                                                                                \
    *c = core_.compression;                                                                                  \
    return S_OK;                                                                                             \
  }                                                                                                          \
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompression c) override {                                 \
    core_.compression = c;                                                                                   \
    return S_OK;                                                                                             \
  }

class PartIterator final : public IXpsPartIterator, Counted {
 public:
  // Works on its own copy of the list. Parts added to or deleted from the page afterwards do not
  // change the walk, and the copied pointers keep the parts alive.
  explicit PartIterator(std::vector<std::pair<std::string, ComPtr<IUnknown>>> parts) : parts_(std::move(parts)) {}
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IXpsPartIterator) {
      *object = static_cast<IXpsPartIterator*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  void STDMETHODCALLTYPE Reset() override { at_ = 0; }
  HRESULT STDMETHODCALLTYPE Current(BSTR* uri, IUnknown** part) override {
    if (!uri || !part) return E_POINTER;
    *uri = nullptr;
    *part = nullptr;
    if (at_ >= parts_.size()) return E_ELEMENT_NOT_FOUND;
    *uri = ToBstr(parts_[at_].first);
    *part = parts_[at_].second.Get();
    (*part)->AddRef();
    return S_OK;
  }
  BOOL STDMETHODCALLTYPE IsDone() override { return at_ >= parts_.size(); }
  void STDMETHODCALLTYPE Next() override {
    // Stops at the end, where IsDone is true and Current gives E_ELEMENT_NOT_FOUND; Reset starts
    // the walk again.
    if (at_ < parts_.size()) ++at_;
  }

 private:
  std::vector<std::pair<std::string, ComPtr<IUnknown>>> parts_;
  size_t at_ = 0;
};

class PagePart final : public IFixedPage, public PartObject {
 public:
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPartBase) {
      *object = static_cast<IFixedPage*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, IID_IFixedPage, static_cast<IFixedPage*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HOST_PARTBASE
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ticket) override { return BaseGetTicket(ticket); }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* ticket) override { return BaseSetTicket(ticket); }
  HRESULT STDMETHODCALLTYPE GetPagePart(const WCHAR* uri, IUnknown** part) override {
    if (!uri || !part) return E_POINTER;
    *part = nullptr;
    std::string want;
    // A relative name is resolved against the page's own name, so the list is searched by full
    // part names. The comparison ignores ASCII case.
    if (!plat::xps::ResolvePartName(core_.uri, plat::Utf16ToUtf8(plat::WView(uri)), &want))
      return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(core_.mu);
    for (auto& [name, p] : core_.resources)
      if (Lower(name) == Lower(want)) {
        *part = p.Get();
        p->AddRef();
        return S_OK;
      }
    return E_ELEMENT_NOT_FOUND;
  }
  HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** stream) override {
    if (!stream) return E_POINTER;
    *stream = NewWriteStream(ComPtr<IUnknown>(static_cast<IFixedPage*>(this))).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* part) override {
    PartCore* c = CoreOf(part);
    // CoreOf gives null both for a null pointer and for an object that is not the host's, so the
    // two are told apart here.
    if (!c) return part ? E_INVALIDARG : E_POINTER;
    // Pages, documents, sequences and tickets are not resources of a page; a ticket goes through
    // SetPrintTicket instead.
    if (c->kind == PartKind::Page || c->kind == PartKind::Document || c->kind == PartKind::Sequence ||
        c->kind == PartKind::XpsDocument || c->kind == PartKind::Ticket)
      return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(core_.mu);
    for (auto& entry : core_.resources)
      if (Lower(entry.first) == Lower(c->uri)) {
        // A part whose name differs only in case replaces the one in the list, but the entry keeps
        // its first spelling and its place. Names in the list therefore stay unique without regard
        // to case.
        entry.second = ComPtr<IUnknown>(part);
        return S_OK;
      }
    core_.resources.emplace_back(c->uri, ComPtr<IUnknown>(part));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteResource(const WCHAR* uri) override {
    if (!uri) return E_POINTER;
    std::string want;
    if (!plat::xps::ResolvePartName(core_.uri, plat::Utf16ToUtf8(plat::WView(uri)), &want))
      return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(core_.mu);
    auto it = std::find_if(core_.resources.begin(), core_.resources.end(),
                           [&](auto& e) { return Lower(e.first) == Lower(want); });
    if (it == core_.resources.end()) return E_ELEMENT_NOT_FOUND;
    // Takes the part off the page only. The object lives on while an iterator or another caller
    // still holds it.
    core_.resources.erase(it);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** iterator) override {
    if (!iterator) return E_POINTER;
    std::lock_guard<std::mutex> lock(core_.mu);
    *iterator = new PartIterator(core_.resources);
    return S_OK;
  }
};

// Print tickets, dictionaries, profiles, fonts, images and thumbnails: the
// IPartBase methods plus the few of their own.
template <class I>
class ResourcePart final : public I, public PartObject {
 public:
  // NewPart uses this template for tickets, dictionaries and profiles; fonts, images and
  // thumbnails have classes of their own for their content types.
  explicit ResourcePart(const IID& iid) : iid_(iid) {}
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPartBase) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, iid_, static_cast<I*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HOST_PARTBASE

 protected:
  const IID& iid_;
};

class FontPart final : public IPartFont, public PartObject {
 public:
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPartBase) {
      *object = static_cast<IPartFont*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, IID_IPartFont, static_cast<IPartFont*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HOST_PARTBASE
  HRESULT STDMETHODCALLTYPE GetFontProperties(BSTR* contentType, EXpsFontOptions* options) override {
    if (!contentType || !options) return E_POINTER;
    *contentType = ToBstr(core_.contentType);
    *options = core_.fontOptions;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFontContent(BSTR contentType) override {
    if (!contentType) return E_POINTER;
    core_.contentType = plat::Utf16ToUtf8(plat::WView(contentType));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFontOptions(EXpsFontOptions options) override {
    core_.fontOptions = options;
    // The option and the content type state the same fact, so the type is rewritten with it and
    // replaces one set through SetFontContent. NewPart goes the other way and derives the option
    // from the type.
    core_.contentType = options == Font_Obfusticate ? "application/vnd.ms-package.obfuscated-opentype"
                                                    : "application/vnd.ms-opentype";
    return S_OK;
  }
};

class ImagePart final : public IPartImage, public PartObject {
 public:
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPartBase) {
      *object = static_cast<IPartImage*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, IID_IPartImage, static_cast<IPartImage*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HOST_PARTBASE
  HRESULT STDMETHODCALLTYPE GetImageProperties(BSTR* contentType) override {
    if (!contentType) return E_POINTER;
    *contentType = ToBstr(core_.contentType);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetImageContent(BSTR contentType) override {
    if (!contentType) return E_POINTER;
    core_.contentType = plat::Utf16ToUtf8(plat::WView(contentType));
    return S_OK;
  }
};

class ThumbnailPart final : public IPartThumbnail, public PartObject {
 public:
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPartBase) {
      *object = static_cast<IPartThumbnail*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, IID_IPartThumbnail, static_cast<IPartThumbnail*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HOST_PARTBASE
  HRESULT STDMETHODCALLTYPE GetThumbnailProperties(BSTR* contentType) override {
    if (!contentType) return E_POINTER;
    *contentType = ToBstr(core_.contentType);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailContent(BSTR contentType) override {
    if (!contentType) return E_POINTER;
    core_.contentType = plat::Utf16ToUtf8(plat::WView(contentType));
    return S_OK;
  }
};

// Parts the host passes on without knowing them: IUnknown and IPartBase only.
class OtherPart final : public IPartBase, public PartObject {
 public:
  HOST_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      *object = static_cast<IPartBase*>(this);
      AddRef();
      return S_OK;
    }
    if (Answer(riid, IID_IPartBase, static_cast<IPartBase*>(this), object)) return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HOST_PARTBASE
};

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  // The length test comes first, as s.size() - n would wrap for a shorter string. Case matters
  // here, so ResourceKind passes a name already put through Lower.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Written bytes come before the package, and a part with neither gives the shared empty content.
// The package is asked under the part's own uri, so that must be the name the part has there.
std::shared_ptr<const Content> PartCore::GetContent() {
  std::lock_guard<std::mutex> lock(mu);
  if (written) return written;
  if (source) return source->PartContent(uri);
  static const std::shared_ptr<const Content> kEmpty = MemoryContent("");
  return kEmpty;
}

void PartCore::SetContent(std::shared_ptr<const Content> bytes) {
  std::lock_guard<std::mutex> lock(mu);
  written = std::move(bytes);
  // The package copy is no longer needed once there are written bytes. Letting go of it here
  // allows the package to close when its last user is done.
  source.reset();
}

// Only the host's parts answer IID_IHostPart, so null also means that the object is foreign, and
// callers use it as that test. The pointer returned carries no reference: it is valid only while
// the caller holds the part.
PartCore* CoreOf(IUnknown* unknown) {
  if (!unknown) return nullptr;
  IHostPart* host = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IHostPart, reinterpret_cast<void**>(&host))) || !host) return nullptr;
  PartCore* core = host->Core();
  host->Release();  // the caller holds the part itself
  return core;
}

ComPtr<IUnknown> NewPart(PartKind kind, const std::string& uri, const std::string& contentType,
                         std::shared_ptr<PackageSource> source) {
  IUnknown* obj = nullptr;
  PartObject* po = nullptr;
  // Keeps two views of the new object: PartObject for reaching the core, and the public interface,
  // which picks one of the two IUnknown bases for the caller.
  auto make = [&](auto* p, auto* face) {
    po = p;
    obj = face;
  };
  switch (kind) {
    case PartKind::XpsDocument: {
      auto* p = new XpsDocumentPart;
      make(p, static_cast<IXpsDocument*>(p));
      break;
    }
    case PartKind::Sequence: {
      auto* p = new DocumentLikePart<IFixedDocumentSequence>(IID_IFixedDocumentSequence);
      make(p, static_cast<IFixedDocumentSequence*>(p));
      break;
    }
    case PartKind::Document: {
      auto* p = new DocumentLikePart<IFixedDocument>(IID_IFixedDocument);
      make(p, static_cast<IFixedDocument*>(p));
      break;
    }
    case PartKind::Page: {
      auto* p = new PagePart;
      make(p, static_cast<IFixedPage*>(p));
      break;
    }
    case PartKind::Ticket: {
      auto* p = new ResourcePart<IPartPrintTicket>(IID_IPartPrintTicket);
      make(p, static_cast<IPartPrintTicket*>(p));
      break;
    }
    case PartKind::Dictionary: {
      auto* p = new ResourcePart<IPartResourceDictionary>(IID_IPartResourceDictionary);
      make(p, static_cast<IPartResourceDictionary*>(p));
      break;
    }
    case PartKind::Profile: {
      auto* p = new ResourcePart<IPartColorProfile>(IID_IPartColorProfile);
      make(p, static_cast<IPartColorProfile*>(p));
      break;
    }
    case PartKind::Font: {
      auto* p = new FontPart;
      make(p, static_cast<IPartFont*>(p));
      break;
    }
    case PartKind::Image: {
      auto* p = new ImagePart;
      make(p, static_cast<IPartImage*>(p));
      break;
    }
    case PartKind::Thumbnail: {
      auto* p = new ThumbnailPart;
      make(p, static_cast<IPartThumbnail*>(p));
      break;
    }
    case PartKind::Other: {
      auto* p = new OtherPart;
      make(p, static_cast<IPartBase*>(p));
      break;
    }
  }
  // po is set only by the cases above, so a new PartKind needs its own case there before it can be
  // passed in.
  PartCore* core = po->Core();
  core->kind = kind;
  core->id = g_nextId++;
  core->uri = uri;
  core->contentType = contentType.empty() ? DefaultContentType(kind) : contentType;
  core->source = std::move(source);
  // Looks at the type after the default was filled in. The default font type does not contain this
  // word, so a font made without a type keeps the initial option.
  if (kind == PartKind::Font && core->contentType.find("obfuscated") != std::string::npos)
    core->fontOptions = Font_Obfusticate;
  return ComPtr<IUnknown>::Adopt(obj);
}

// The first match wins, so the order matters: a part named x.ttf is a Font even if its type is
// image/png. Name endings count only for fonts and profiles. A thumbnail comes back as Image,
// since its type does not tell the two apart.
PartKind ResourceKind(const std::string& contentType, const std::string& uri) {
  std::string t = Lower(contentType);
  std::string u = Lower(uri);
  if (t.find("resourcedictionary") != std::string::npos) return PartKind::Dictionary;
  if (t.find("printticket") != std::string::npos) return PartKind::Ticket;
  if (t.find("opentype") != std::string::npos || t.find("font") != std::string::npos || EndsWith(u, ".odttf") ||
      EndsWith(u, ".ttf"))
    return PartKind::Font;
  // rfind with position 0 tests the start of the string only, so this is a prefix test.
  if (t.rfind("image/", 0) == 0) return PartKind::Image;
  if (t.find("iccprofile") != std::string::npos || EndsWith(u, ".icc") || EndsWith(u, ".icm"))
    return PartKind::Profile;
  return PartKind::Other;
}

// Returns false and leaves kind untouched for an interface not in the table, among them
// IXpsDocument and the general IPartBase.
bool KindForInterface(REFIID riid, PartKind* kind) {
  struct Row {
    const IID* iid;
    PartKind kind;
  } rows[] = {
      {&IID_IFixedPage, PartKind::Page},
      {&IID_IFixedDocument, PartKind::Document},
      {&IID_IFixedDocumentSequence, PartKind::Sequence},
      {&IID_IPartPrintTicket, PartKind::Ticket},
      {&IID_IPartResourceDictionary, PartKind::Dictionary},
      {&IID_IPartFont, PartKind::Font},
      {&IID_IPartImage, PartKind::Image},
      {&IID_IPartColorProfile, PartKind::Profile},
      {&IID_IPartThumbnail, PartKind::Thumbnail},
  };
  for (const Row& r : rows)
    if (*r.iid == riid) {
      *kind = r.kind;
      return true;
    }
  return false;
}

// The reverse of KindForInterface, with XpsDocument added. Other has no interface of its own and
// gets IPartBase, the one OtherPart answers to.
const IID& InterfaceOfKind(PartKind kind) {
  switch (kind) {
    case PartKind::XpsDocument: return IID_IXpsDocument;
    case PartKind::Sequence: return IID_IFixedDocumentSequence;
    case PartKind::Document: return IID_IFixedDocument;
    case PartKind::Page: return IID_IFixedPage;
    case PartKind::Ticket: return IID_IPartPrintTicket;
    case PartKind::Dictionary: return IID_IPartResourceDictionary;
    case PartKind::Font: return IID_IPartFont;
    case PartKind::Image: return IID_IPartImage;
    case PartKind::Profile: return IID_IPartColorProfile;
    case PartKind::Thumbnail: return IID_IPartThumbnail;
    case PartKind::Other: break;
  }
  return IID_IPartBase;
}

// NewPart uses this when the caller gives no type. XpsDocument and Other have no type of their own
// here and fall through to the general binary one.
std::string DefaultContentType(PartKind kind) {
  switch (kind) {
    case PartKind::Sequence: return plat::xps::kTypeFixedDocumentSequence;
    case PartKind::Document: return plat::xps::kTypeFixedDocument;
    case PartKind::Page: return plat::xps::kTypeFixedPage;
    case PartKind::Ticket: return plat::xps::kTypePrintTicket;
    case PartKind::Dictionary: return "application/vnd.ms-package.xps-resourcedictionary+xml";
    case PartKind::Font: return "application/vnd.ms-opentype";
    case PartKind::Image: return "image/png";
    case PartKind::Profile: return "application/vnd.ms-color.iccprofile";
    case PartKind::Thumbnail: return "image/png";
    default: break;
  }
  return "application/octet-stream";
}

ComPtr<IPrintWriteStream> NewWriteStream(ComPtr<IUnknown> part) {
  return ComPtr<IPrintWriteStream>::Adopt(new WriteStream(std::move(part)));
}

ComPtr<IPrintReadStream> NewReadStream(std::shared_ptr<const Content> bytes) {
  return ComPtr<IPrintReadStream>::Adopt(new ReadStream(std::move(bytes)));
}

ComPtr<IPrintReadStreamFactory> NewReadStreamFactory(std::shared_ptr<const std::string> bytes) {
  // Copies the string into a content of its own, so bytes must not be null, and the caller's
  // string is not needed afterwards.
  return ComPtr<IPrintReadStreamFactory>::Adopt(new ReadStreamFactory(MemoryContent(*bytes)));
}

// Falls to 0 once the last counted object is released. A value that stays above 0 after the work
// is done points to a reference still held.
long LiveHostObjects() { return g_live.load(); }

}  // namespace xpspipe
