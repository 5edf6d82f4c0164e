// The resource dictionary cache: the rewritten dictionary parts written in
// this job, keyed by a text that names their source, so that each is written
// once and every page that uses it refers to the same part.
#pragma once

#include <map>
#include <string>

#include "com_ptr.h"
#include "plat/xpsfilter.h"

namespace xpsfw {

class ResourceCache {
 public:
  ResourceCache() = default;
  ~ResourceCache() = default;
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;

  bool Contains(const WCHAR* key) const;
  // Opens a new dictionary part for a key not cached yet (its stream is then
  // PendingStream()); for a cached key nothing is written.
  HRESULT AddResourceDictionary(IXpsDocumentConsumer* consumer, const WCHAR* key, const WCHAR* partUri);
  IPrintWriteStream* PendingStream() const { return pendingStream_.Get(); }
  // Closes the pending part, caches it, and attaches the key's part to the
  // page.
  HRESULT CommitPending(IFixedPage* page);

 private:
  struct Entry {
    std::u16string uri;
    zemra::ComPtr<IPartBase> part;
  };
  std::map<std::u16string, Entry> entries_;
  zemra::ComPtr<IPartBase> pendingPart_;
  zemra::ComPtr<IPrintWriteStream> pendingStream_;
  std::u16string pendingName_, pendingUri_;
};

// For a dictionary key, the URI of the part that holds its rewritten form.
class RewrittenResourceMap {
 public:
  HRESULT LookupUri(const WCHAR* key, BSTR* uri);
  void Set(const WCHAR* key, const WCHAR* uri) { map_[key ? key : u""] = uri ? uri : u""; }
  bool Has(const WCHAR* key) const { return map_.count(key ? key : u"") != 0; }

 private:
  std::map<std::u16string, std::u16string> map_;
};

}  // namespace xpsfw
