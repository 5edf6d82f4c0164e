// XPS packages: reading the parts, relationships, content types and the
// document structure (fixed document sequence, documents, pages with their
// sizes, resources and print tickets at every scope) of an .xps file, and
// writing a new one. Part names are root-absolute ("/Documents/1/Pages/1.fpage");
// a package holding a name that climbs out of the root ("..") or is not a
// clean part name is refused as a whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"

// A damaged or truncated zip, or a package part that is not well-formed XML.
#define XPS_E_DAMAGED_PACKAGE ((HRESULT)0x8007000DL)  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
// A part name that is unsafe or not a valid part name.
#define XPS_E_BAD_PART_NAME ((HRESULT)0x800700A1L)  // HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)
// A part the package should have is missing.
#define XPS_E_MISSING_PART ((HRESULT)0x80070002L)  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)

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

// Resolves `target` against the part `source` (a relationship or reference
// target). Refuses names that climb above the root, that hold empty, "." or
// ".." segments after resolution, backslashes, control characters or
// segments ending in a dot. Returns false when refused.
PLATAPI bool ResolvePartName(const std::string& source, const std::string& target, std::string* out);
// The relationships part of a part ("/a/b.fpage" -> "/a/_rels/b.fpage.rels").
PLATAPI std::string RelationshipsPartName(const std::string& part);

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
  HRESULT ReadPart(const std::string& part, std::string* data) const;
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
  // Adds a part (deflated). Names must be clean part names; relationship
  // parts and the content types are written by Close.
  HRESULT AddPart(const std::string& part, const std::string& contentType, const std::string& data);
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
