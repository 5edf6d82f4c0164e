#include "add_ticket_filter.h"

namespace xpsfilters {

AddPrintTicketFilter::~AddPrintTicketFilter() {
  documentTicketPart_.Reset();
  jobTicketPart_.Reset();
}

HRESULT AddPrintTicketFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  jobTicketPart_.Reset();
  HRESULT hr = sequence->GetPrintTicket(jobTicketPart_.Out());
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT AddPrintTicketFilter::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  documentTicketPart_.Reset();
  HRESULT hr = document->GetPrintTicket(documentTicketPart_.Out());
  if (hr == E_ELEMENT_NOT_FOUND || (SUCCEEDED(hr) && !documentTicketPart_)) {
    documentTicketPart_.Reset();
    if (jobTicketPart_) document->SetPrintTicket(jobTicketPart_.Get());  // its result is not looked at
  } else if (FAILED(hr)) {
    return hr;
  }
  return consumer->SendFixedDocument(document);
}

HRESULT AddPrintTicketFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  zemra::ComPtr<IPartPrintTicket> own;
  HRESULT hr = page->GetPrintTicket(own.Out());
  if (hr == E_ELEMENT_NOT_FOUND || (SUCCEEDED(hr) && !own)) {
    IPartPrintTicket* give = documentTicketPart_ ? documentTicketPart_.Get() : jobTicketPart_.Get();
    if (give) page->SetPrintTicket(give);
  } else if (FAILED(hr)) {
    return hr;
  }
  return consumer->SendFixedPage(page);
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::AddPrintTicketFilter, xpsfilters::kAddPrintTicketFilterClsid)
