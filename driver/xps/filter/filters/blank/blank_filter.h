// ZEMRAX_N: the save-blank-paper filter. When the job asks the driver to
// drop blank paper, every page that shows nothing (no colour that is neither
// white nor transparent, no text other than white space, no image, no
// reference to a resource that shows something) is left out. Document-level
// parts wait until the first page that is sent, so a document whose pages are
// all blank is left out as a whole; a job that sends no page at all is
// cancelled.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "filter_base.h"
#include "filter_entry.h"
#include "print_schema.h"

namespace xpsfilters {

// {A3927B92-86E6-442C-B7E8-7EAABC4D6CDD}
inline constexpr CLSID kBlankPaperFilterClsid = {
    0xA3927B92, 0x86E6, 0x442C, {0xB7, 0xE8, 0x7E, 0xAA, 0xBC, 0x4D, 0x6C, 0xDD}};

// Resource key -> 1 when the resource shows nothing; the first entry of a
// key stays.
using ResourceKeyTable = std::map<std::u16string, int>;

// The key tables of the remote dictionaries of one document, by absolute
// part name.
class RemoteDictionaryCache {
 public:
  bool Contains(const std::u16string& name) const { return tables_.count(name) != 0; }
  const ResourceKeyTable* Find(const std::u16string& name) const;
  HRESULT Add(const std::u16string& name, std::unique_ptr<ResourceKeyTable> table);
  void Clear() { tables_.clear(); }

 private:
  std::map<std::u16string, std::unique_ptr<ResourceKeyTable>> tables_;
};

struct ResourceScope {
  int remote = 0;                              // 1: the table belongs to the cache
  std::unique_ptr<ResourceKeyTable> ownKeys;   // a local scope's table
  const ResourceKeyTable* keys = nullptr;      // the table in force (own or the cache's)
  std::u16string source;
};

// The resource scopes of one page scan, at most one per nesting depth.
class BlankCheckContext {
 public:
  // 1 when the key shows nothing; a key of no scope may show something (0).
  int LookupKey(const std::u16string& key) const;
  // A depth that holds a scope already keeps it; the new one is dropped.
  void PushScope(std::unique_ptr<ResourceScope> scope, int depth);
  void PopScopesAbove(int depth);

 private:
  std::map<int, std::unique_ptr<ResourceScope>> scopes_;
};

class BlankPaperFilter final : public xpsfw::XpsFilterBase {
 public:
  ~BlankPaperFilter() override;
  HRESULT ProcessFixedDocument(IFixedDocument* document) override;
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessXpsDocument(IXpsDocument* document) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;
  HRESULT OnEndOfParts() override;

  HRESULT IsBlankPage(IFixedPage* page, int* blank);
  HRESULT ScanPageDictionaries(IFixedPage* page, RemoteDictionaryCache* cache);
  HRESULT ScanDictionary(IFixedPage* page, IPartResourceDictionary* dictionary, const std::u16string& name,
                         RemoteDictionaryCache* cache);

 private:
  HRESULT SendHeldParts();

  xpsfw::GdiplusSession gdiplus_;
  int deleting_ = 0;
  int pagesSeen_ = 0;  // pages of the job looked at, for the report
  bool pageSent_ = false;
  std::unique_ptr<RemoteDictionaryCache> cache_;
  zemra::ComPtr<IFixedDocument> heldDocument_;
  zemra::ComPtr<IFixedDocumentSequence> heldSequence_;
  zemra::ComPtr<IXpsDocument> heldXpsDocument_;
};

HRESULT PTFeature_GetJobQZdmDeleteBlankPaper(xpsfw::PrintTicketDocument* ticket, int* on);

// The element tests of the scan (1 in *flag when the attribute shows nothing).
HRESULT IsZeroOpacity(std::u16string_view element, std::u16string_view attribute, std::u16string_view value,
                      int* flag);
HRESULT IsInvisibleColor(std::u16string_view element, std::u16string_view attribute, std::u16string_view value,
                         int* flag);
HRESULT IsBlankText(std::u16string_view element, std::u16string_view attribute, std::u16string_view value,
                    int* flag);

}  // namespace xpsfilters
