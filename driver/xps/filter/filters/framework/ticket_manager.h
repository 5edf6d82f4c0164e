// The print tickets of a job by scope: the user's default ticket, the own
// tickets of the current sequence, document and page, and the merged
// tickets in force at each scope (each merged over the next wider one), with
// the framework's own ticket merge.
#pragma once

#include <cstdint>

#include "com_ptr.h"
#include "framework_strings.h"
#include "plat/msxml.h"
#include "plat/xpsfilter.h"

#define S_PT_NO_CONFLICT ((HRESULT)0x00040001L)
#define E_PRINTTICKET_FORMAT ((HRESULT)0x80040003L)
#define E_DELTA_PRINTTICKET_FORMAT ((HRESULT)0x80040005L)
// The XML reader's answer to markup with a DTD or an entity declaration.
#define XML_E_DTD_PROHIBITED ((HRESULT)0xC00CE569L)

namespace xpsfw {

enum PrintTicketScope { kScopePage = 0, kScopeDocument = 1, kScopeJob = 2 };

// Merges `delta` over `base`, aligning their namespace prefixes, and keeps
// only what belongs to `scope`; the result is written to `result` as UTF-8.
// S_PT_NO_CONFLICT on success; E_PRINTTICKET_FORMAT or
// E_DELTA_PRINTTICKET_FORMAT (with the parser's reason in `errorText`) for a
// ticket that does not parse.
HRESULT MergeAndValidatePrintTicket(IStream* base, IStream* delta, int scope, IStream* result, BSTR* errorText);

class PrintTicketManager {
 public:
  PrintTicketManager() = default;
  virtual ~PrintTicketManager() = default;
  PrintTicketManager(const PrintTicketManager&) = delete;
  PrintTicketManager& operator=(const PrintTicketManager&) = delete;

  HRESULT SetUserTicket(IPrintReadStream* stream, const WCHAR* printerName);
  HRESULT SetJobTicket(IFixedDocumentSequence* sequence);
  HRESULT SetDocumentTicket(IFixedDocument* document);
  HRESULT SetPageTicket(IFixedPage* page);
  // The merged ticket of the scope, still owned by the manager.
  HRESULT GetMergedTicket(int scope, IXMLDOMDocument2** document);
  HRESULT FindFeature(const WCHAR* feature, int scope, bool* found);
  HRESULT EnsureMerged(int scope);
  void DropMerged(int scope);

  // The own ticket of a scope as read from its part (null when none).
  IXMLDOMDocument2* OwnTicket(int scope) const;

  static HRESULT LoadTicketStream(IStream* stream, IXMLDOMDocument2** document);
  static HRESULT CopyDocument(IXMLDOMDocument2* source, IXMLDOMDocument2** copy);
  static HRESULT MergeTicket(int scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* base,
                             IXMLDOMDocument2** merged);
  HRESULT MergePartTicket(int scope, IPartPrintTicket* ticket);
  HRESULT MergeOverWiderScope(int scope, IXMLDOMDocument2* document);

 private:
  template <class Part>
  HRESULT SetScopeTicket(int scope, Part* part);

  zemra::ComPtr<IXMLDOMDocument2> userTicket_, mergedJob_, mergedDocument_, mergedPage_;
  zemra::ComPtr<IXMLDOMDocument2> jobTicket_, documentTicket_, pageTicket_;
  uint8_t featureScope_ = 0;
};

}  // namespace xpsfw
