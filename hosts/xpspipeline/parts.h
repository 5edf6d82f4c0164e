// The part objects the pipeline host hands to filters: the XPS document, the
// fixed document sequence, documents, pages and the resource parts (print
// tickets, resource dictionaries, fonts, images, colour profiles), with the
// pipeline's read and write streams over their content.
//
// A part read from the input package reads its bytes only when a stream is
// asked for, and then as they inflate, so a page costs a few buffers while it
// is in flight whatever its size. A part that a filter writes keeps the bytes
// written once its write stream is closed: in memory up to kSpillBytes, in an
// unnamed temporary file of the process's private folder beyond.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "plat/xpsfilter.h"
#include "plat/xpspkg.h"

namespace xpspipe {

using zemra::ComPtr;

// What a written part keeps in memory; more goes to a temporary file.
inline constexpr size_t kSpillBytes = 4u << 20;

// Reads the bytes of a part from its start.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to `size` bytes; *got is 0 at the end.
  virtual HRESULT Read(void* buffer, size_t size, size_t* got) = 0;
};

// The bytes of a part, which any number of readers read at once.
class Content {
 public:
  virtual ~Content() = default;
  virtual uint64_t Size() const = 0;
  virtual HRESULT Open(std::unique_ptr<ByteReader>* reader) const = 0;
};

// Bytes held in memory.
std::shared_ptr<const Content> MemoryContent(std::string bytes);

// Collects what a filter writes into a part.
class ContentBuilder {
 public:
  ~ContentBuilder();
  HRESULT Append(const void* data, size_t size);
  uint64_t Size() const { return size_; }
  // The bytes appended; the builder is empty again.
  std::shared_ptr<const Content> Finish();

 private:
  std::string memory_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The input package, shared by every stage; its reader may be used from
// every thread.
class PackageSource : public std::enable_shared_from_this<PackageSource> {
 public:
  HRESULT Open(const std::string& path) { return reader_.Open(path); }
  const plat::xps::PackageReader& Reader() const { return reader_; }
  // The content of a part of the package, read from it when opened.
  std::shared_ptr<const Content> PartContent(const std::string& part);
  HRESULT Relationships(const std::string& part, std::vector<plat::xps::Relationship>* rels) const {
    return reader_.Relationships(part, rels);
  }

 private:
  plat::xps::PackageReader reader_;
};

enum class PartKind { XpsDocument, Sequence, Document, Page, Ticket, Dictionary, Font, Image, Profile, Thumbnail, Other };

struct PartCore;

// Every host part answers this private interface, so that the host finds its
// own state behind whichever interface a filter hands back.
struct IHostPart : IUnknown {
  virtual PartCore* Core() = 0;
};
extern const IID IID_IHostPart;

struct PartCore {
  PartKind kind = PartKind::Other;
  uint64_t id = 0;  // unique in the process: tells two parts of one name apart
  std::string uri;
  std::string contentType;
  std::string packageRelation;  // relationship type from the package root (other parts)
  // The part's name in the input package when it came from there (empty for
  // a part a filter made): the relationships the chain does not see (a
  // document's structure, a page's story fragments, a dictionary's resources)
  // are passed on from there.
  std::string origin;
  std::vector<std::string> linkTargets;  // page: the link targets its document lists for it

  std::mutex mu;
  std::shared_ptr<PackageSource> source;  // content still in the input package
  std::shared_ptr<const Content> written;
  ComPtr<IPartPrintTicket> ticket;  // sequence, document, page
  std::vector<std::pair<std::string, ComPtr<IUnknown>>> resources;  // page
  uint64_t maxBytes = UINT64_MAX;  // the most a filter may write into the part
  EXpsCompression compression = Compression_Normal;
  EXpsFontOptions fontOptions = Font_Normal;

  // The bytes of the part: what was written to it, else its entry in the
  // input package; a new part nothing was written to is empty.
  std::shared_ptr<const Content> GetContent();
  void SetContent(std::shared_ptr<const Content> bytes);
};

// Reaches the host state behind an interface a filter handed back; null
// when the object is not one of the host's parts.
PartCore* CoreOf(IUnknown* unknown);

// New parts. `uri` must already be a clean, root-absolute part name.
ComPtr<IUnknown> NewPart(PartKind kind, const std::string& uri, const std::string& contentType,
                         std::shared_ptr<PackageSource> source);
// The kind of a resource part from its content type and name.
PartKind ResourceKind(const std::string& contentType, const std::string& uri);
// The kind of part GetNewEmptyPart makes for an interface identifier;
// false for an identifier it does not make parts for.
bool KindForInterface(REFIID riid, PartKind* kind);
// The interface identifier a part of the kind is handed out as.
const IID& InterfaceOfKind(PartKind kind);
// Content type of a new part of the kind.
std::string DefaultContentType(PartKind kind);

// A write stream whose bytes become the content of `part` when it is closed.
ComPtr<IPrintWriteStream> NewWriteStream(ComPtr<IUnknown> part);
// A read stream over a part's bytes.
ComPtr<IPrintReadStream> NewReadStream(std::shared_ptr<const Content> bytes);
// A stream factory handing out read streams over fixed bytes (the user's
// default ticket in the property bag).
ComPtr<IPrintReadStreamFactory> NewReadStreamFactory(std::shared_ptr<const std::string> bytes);

// Number of host objects alive (parts, streams, iterators).
long LiveHostObjects();

}  // namespace xpspipe
