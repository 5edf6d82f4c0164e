// XPS packages: reading the parts, relationships, content types and the
// document structure (fixed document sequence, documents, pages with their
// sizes, resources and print tickets at every scope) of an .xps file, and
// writing a new one. Part names are root-absolute ("/Documents/1/Pages/1.fpage");
// a package holding a name that climbs out of the root ("..") or is not a
// clean part name is refused as a whole.
//
// Parts stream: a part is read as it inflates and written as it deflates, so
// a large page costs a few buffers, not its size; CheckXml checks a part's
// markup as it streams by, within the memory bound stated below.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/types.h"

// A damaged or truncated zip, or a package part that is not well-formed XML.
#define XPS_E_DAMAGED_PACKAGE ((HRESULT)0x8007000DL)  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
// A part name that is unsafe or not a valid part name.
#define XPS_E_BAD_PART_NAME ((HRESULT)0x800700A1L)  // HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)
// A part the package should have is missing.
#define XPS_E_MISSING_PART ((HRESULT)0x80070002L)  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// A package writer asked to write more than the limit it was given.
#define XPS_E_OUTPUT_TOO_LARGE ((HRESULT)0x800700DFL)  // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
// A part that inflates past what the reader takes whole (a zip bomb, or a
// structure part past kMaxStructurePart).
#define XPS_E_PART_TOO_LARGE ((HRESULT)0x8007006FL)  // HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW)
// Markup past the limits of CheckXml (a markup item too long, elements
// nested too deep).
#define XPS_E_MARKUP_TOO_LARGE ((HRESULT)0x80070008L)  // HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)

namespace plat::xps {

inline constexpr char kRelFixedRepresentation[] =
    "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline constexpr char kRelPrintTicket[] = "http://schemas.microsoft.com/xps/2005/06/printticket";
inline constexpr char kRelRequiredResource[] = "http://schemas.microsoft.com/xps/2005/06/required-resource";
inline constexpr char kTypeRelationships[] = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr char kTypeFixedDocumentSequence[] = "application/vnd.ms-package.xps-fixeddocumentsequence+xml";
inline constexpr char kTypeFixedDocument[] = "application/vnd.ms-package.xps-fixeddocument+xml";
inline constexpr char kTypeFixedPage[] = "application/vnd.ms-package.xps-fixedpage+xml";
inline constexpr char kTypePrintTicket[] = "application/vnd.ms-printing.printticket+xml";

struct Relationship {
  std::string id;
  std::string type;
  std::string target;     // resolved, root-absolute; for an external one, the target as written
  bool external = false;  // TargetMode="External": the target is outside the package
};

struct PageInfo {
  std::string part;
  double width = 0;
  double height = 0;
  std::string ticket;                  // empty when the page has none
  std::vector<std::string> resources;  // required resources, in order
  // The names of the link targets the document's reference to the page
  // lists (PageContent.LinkTargets).
  std::vector<std::string> linkTargets;
};

struct DocumentInfo {
  std::string part;
  std::string ticket;
  std::vector<PageInfo> pages;
};

struct PackageInfo {
  std::string sequence;  // the fixed document sequence part
  std::string sequenceTicket;
  std::vector<DocumentInfo> documents;
};

// The limits of CheckXml, which bound what checking one part holds in memory:
// the parser keeps one markup item whole while it reads it (a tag with its
// attributes, a comment, a CDATA section or a processing instruction), in up
// to about three times its length of buffers, and some tens of bytes for
// every element that is open. Text between tags streams by. So a check holds
// at most about 3 x 64 MiB + 100000 x 64 bytes, whatever the part's size.
inline constexpr uint64_t kMaxMarkupItem = 64ull << 20;
inline constexpr int kMaxNesting = 100000;
// The most a part read whole may inflate to: the package's structure
// (content types, relationships, sequence, documents), any other part.
inline constexpr uint64_t kMaxStructurePart = 64ull << 20;
inline constexpr uint64_t kMaxWholePart = 512ull << 20;

// Gives up to `size` bytes of a part into `buffer`; *got is 0 at its end.
using ReadBytesFn = std::function<HRESULT(void* buffer, size_t size, size_t* got)>;
// Takes bytes of a part as they go by.
using TakeBytesFn = std::function<HRESULT(const void* data, size_t size)>;

// The document element of an XML part: its local name, its namespace, and
// its attributes (local name, value) in order.
struct XmlRoot {
  std::string name;
  std::string ns;
  std::vector<std::pair<std::string, std::string>> attributes;
  // The value of an attribute by local name; empty when it has none.
  std::string Attribute(const std::string& local) const;
};

// Reads one XML part through `read` until it gives 0 bytes, and checks that
// it is one well-formed document with no document type declaration, in any
// of the encodings XML allows, within the limits above; nothing is fetched.
// Every byte read goes to `take` (when given) as it is read, so that a part
// is checked while it is copied. `root` (may be null) receives the document
// element; with `rootOnly` the check ends there. Returns S_OK,
// XPS_E_DAMAGED_PACKAGE when the markup is not well-formed,
// XPS_E_MARKUP_TOO_LARGE past a limit, or the failure of `read` or `take`.
PLATAPI HRESULT CheckXml(const ReadBytesFn& read, const TakeBytesFn& take, XmlRoot* root, bool rootOnly = false);

// Resolves `target` against the part `source` (a relationship or reference
// target). Refuses names that climb above the root, that hold empty, "." or
// ".." segments after resolution, backslashes, control characters or
// segments ending in a dot. Returns false when refused.
PLATAPI bool ResolvePartName(const std::string& source, const std::string& target, std::string* out);
// The relationships part of a part ("/a/b.fpage" -> "/a/_rels/b.fpage.rels").
PLATAPI std::string RelationshipsPartName(const std::string& part);

// The bytes of one part of a package, as they inflate. The size and the
// checksum the zip directory gives are checked at the end of the part.
class PLATAPI PartStream {
 public:
  struct Impl;
  explicit PartStream(std::unique_ptr<Impl> impl);
  ~PartStream();
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  // Up to `size` bytes; *got is 0 at the end of the part. A part whose bytes
  // do not inflate, or do not match the directory, is XPS_E_DAMAGED_PACKAGE.
  HRESULT Read(void* buffer, size_t size, size_t* got);
  // The size the zip directory gives.
  uint64_t Size() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Reads a package. Once open, its const members may be used from several
// threads at once, and streams stay valid after the reader is gone.
class PLATAPI PackageReader {
 public:
  PackageReader();
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Opens the package and reads its structure.
  HRESULT Open(const std::string& path);
  const PackageInfo& Info() const;
  std::vector<std::string> PartNames() const;
  bool HasPart(const std::string& part) const;
  // The content type from [Content_Types].xml (Override, else Default).
  std::string ContentType(const std::string& part) const;
  // Reads a whole part (at most 512 MiB; a part that declares more is refused
  // as damaged): for small parts. Large ones are read with OpenPart.
  HRESULT ReadPart(const std::string& part, std::string* data) const;
  HRESULT OpenPart(const std::string& part, std::unique_ptr<PartStream>* stream) const;
  // The size of a part as the zip directory gives it (0 for none), and of
  // every part of the package together.
  uint64_t PartSize(const std::string& part) const;
  uint64_t TotalSize() const;
  // The relationships of a part ("/" for the package's own), external ones
  // included.
  HRESULT Relationships(const std::string& source, std::vector<Relationship>* rels) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes a package to a temporary file beside `path`, renamed to `path` by
// Close; a writer dropped without Close leaves nothing behind. The temporary
// file is hidden and names the writing process (".NAME.partial-PID-XXXXXX");
// Create removes those that writers which were killed left in the folder.
// Entries are dated with the platform clock's local time at Create.
class PLATAPI PackageWriter {
 public:
  PackageWriter();
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  HRESULT Create(const std::string& path);
  // The most the package may hold, in bytes of its parts (relationships and
  // content types included) before compression; writing more fails with
  // XPS_E_OUTPUT_TOO_LARGE, and Close then writes nothing. Create starts a
  // package without a limit.
  void SetSizeLimit(uint64_t bytes);
  // Adds a part (deflated). Names must be clean part names; relationship
  // parts and the content types are written by Close.
  HRESULT AddPart(const std::string& part, const std::string& contentType, const std::string& data);
  // Adds a part as it comes: BeginPart, WritePart as often as needed,
  // EndPart. `expectedSize` decides whether the entry needs 64-bit sizes.
  HRESULT BeginPart(const std::string& part, const std::string& contentType, uint64_t expectedSize);
  HRESULT WritePart(const void* data, size_t size);
  HRESULT EndPart();
  // Adds a relationship from `source` ("/" for the package) to `target`.
  HRESULT AddRelationship(const std::string& source, const std::string& target, const std::string& type);
  // Adds a relationship to a target outside the package (a URI, kept as it is).
  HRESULT AddExternalRelationship(const std::string& source, const std::string& target, const std::string& type);
  HRESULT Close();
  void Abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::xps
