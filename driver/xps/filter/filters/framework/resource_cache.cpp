/*
 * Creates a dictionary part for a new key, then attaches the stored part to each page that is
 * committed under that key. The calls go in order: AddResourceDictionary, the caller's writing to
 * PendingStream() if it is not null, then CommitPending. The pending name set by the first call is
 * what the last one looks up, so both calls are needed for a cached key too.
 */
#include "resource_cache.h"

namespace xpsfw {

bool ResourceCache::Contains(const WCHAR* key) const { return key && entries_.count(key) != 0; }

HRESULT ResourceCache::AddResourceDictionary(IXpsDocumentConsumer* consumer, const WCHAR* key,
                                             const WCHAR* partUri) {
  if (!consumer) return E_POINTER;
  if (!key || !key[0] || !partUri || !partUri[0]) return E_INVALIDARG;
  if (!Contains(key)) {
    zemra::ComPtr<IPartResourceDictionary> part;
    zemra::ComPtr<IPrintWriteStream> stream;
    HRESULT hr = consumer->GetNewEmptyPart(partUri, IID_IPartResourceDictionary, part.OutVoid(), stream.Out());
    if (FAILED(hr)) return hr;
    pendingStream_ = stream;
    if (FAILED(hr = part.As(IID_IPartBase, &pendingPart_))) return hr;
  }
  pendingName_ = key;
  pendingUri_ = partUri;
  return S_OK;
}

HRESULT ResourceCache::CommitPending(IFixedPage* page) {
  if (!page) return E_POINTER;
  // Without a pending stream the key was cached before, so the lookup below finds its earlier
  // part.
  if (pendingStream_) {
    pendingStream_->Close();
    entries_[pendingName_] = Entry{pendingUri_, pendingPart_};
    pendingPart_.Reset();
    pendingStream_.Reset();
  }
  auto it = entries_.find(pendingName_);
  pendingName_.clear();
  pendingUri_.clear();
  if (it == entries_.end()) return E_FAIL;
  return page->SetPagePart(it->second.part.Get());
}

HRESULT RewrittenResourceMap::LookupUri(const WCHAR* key, BSTR* uri) {
  if (!uri) return E_POINTER;
  *uri = nullptr;
  if (!key || !key[0]) return E_INVALIDARG;
  std::u16string& v = map_[key];
  if (v.empty()) return E_FAIL;
  *uri = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
  return *uri ? S_OK : E_OUTOFMEMORY;
}

}  // namespace xpsfw
