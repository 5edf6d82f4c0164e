// The part objects the pipeline host hands to filters: the XPS document, the
// fixed document sequence, documents, pages and the resource parts (print
// tickets, resource dictionaries, fonts, images, colour profiles), with the
// pipeline's read and write streams over their content.
//
// A part read from the input package reads its bytes only when a stream is
// asked for, so a page costs memory only while it is in flight. A part that a
// filter writes keeps the bytes written once its write stream is closed.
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

// The input package, shared by every stage: reads are serialised.
class PackageSource {
 public:
  HRESULT Open(const std::string& path) { return reader_.Open(path); }
  const plat::xps::PackageReader& Reader() const { return reader_; }
  HRESULT Read(const std::string& part, std::string* data) {
    std::lock_guard<std::mutex> lock(mu_);
    return reader_.ReadPart(part, data);
  }
  HRESULT Relationships(const std::string& part, std::vector<plat::xps::Relationship>* rels) {
    std::lock_guard<std::mutex> lock(mu_);
    return reader_.Relationships(part, rels);
  }

 private:
  std::mutex mu_;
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
  std::shared_ptr<const std::string> written;
  ComPtr<IPartPrintTicket> ticket;  // sequence, document, page
  std::vector<std::pair<std::string, ComPtr<IUnknown>>> resources;  // page
  EXpsCompression compression = Compression_Normal;
  EXpsFontOptions fontOptions = Font_Normal;

  // The bytes of the part (read from the input package when not written).
  HRESULT Content(std::shared_ptr<const std::string>* out);
  void SetContent(std::string bytes);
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
// A read stream over fixed bytes.
ComPtr<IPrintReadStream> NewReadStream(std::shared_ptr<const std::string> bytes);
// A stream factory handing out read streams over fixed bytes (the user's
// default ticket in the property bag).
ComPtr<IPrintReadStreamFactory> NewReadStreamFactory(std::shared_ptr<const std::string> bytes);

// Number of host objects alive (parts, streams, iterators).
long LiveHostObjects();

}  // namespace xpspipe
