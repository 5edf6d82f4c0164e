#include "cleanup_filter.h"

#include <type_traits>
#include <vector>

#include "filter_entry.h"
#include "part_writer.h"
#include "plat/spooler.h"

using xpsfw::BstrHolder;
using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using zemra::ComPtr;

namespace xpsfilters {

HRESULT PTFeature_GetJobQZdmJobNameMode(PrintTicketDocument* ticket, int* mode) {
  if (!ticket || !mode) return E_POINTER;
  *mode = 0;
  CXDString option;
  HRESULT hr = ticket->GetOptionName(u"JobQZdmJobNameMode", &option);
  if (FAILED(hr)) return hr;
  if (std::u16string_view(option.c_str()) == u"Custom") *mode = 1;
  return S_OK;
}

HRESULT CleanUpFilter::ReadDeleteSwitch(PrintTicketDocument* ticket) {
  CXDString value;
  HRESULT hr = ticket->FindPropertyValue(u"QZdmDeletePageQZdm", &value);
  if (hr == E_ELEMENT_NOT_FOUND) {
    cleanupSwitch_ = 1;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  std::u16string v(value.c_str());
  CharUpperW(v.data());
  cleanupSwitch_ = v == u"DISABLE" ? 0 : 1;
  return S_OK;
}

HRESULT CleanUpFilter::RemovePrivateItems(PrintTicketDocument* ticket) {
  CXDString prefix;
  HRESULT hr = ticket->GetPrefix(xpsfw::kSlotDevmode, &prefix);
  if (FAILED(hr)) return hr;
  bool removed = false;
  for (const WCHAR* element : {u"Feature", u"ParameterInit", u"Property"}) {
    hr = ticket->RemoveByNamePrefix(element, prefix.c_str());
    if (FAILED(hr)) return hr;
    if (hr == S_OK) removed = true;
  }
  return removed ? S_OK : S_FALSE;
}

HRESULT CleanUpFilter::SetJobName(PrintTicketDocument* ticket, const WCHAR* name) {
  try {
    xpsfw::PTXPathQuery q(ticket->FrameworkPrefix());
    HRESULT hr = q.AddProperty(ticket->KeywordPrefix(), u"JobName");
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMNode> node;
    hr = ticket->SelectSingleNode(q.Text(), node.Out());
    if (FAILED(hr)) return hr;
    if (!node) return S_FALSE;  // a ticket without a job name gets none
    if (FAILED(hr = ticket->RemoveNodeFromParent(node.Get()))) return hr;
    if (hr != S_OK) return S_FALSE;
    // The name goes in as text: the document escapes it once when written.
    ComPtr<IXMLDOMElement> property;
    if (FAILED(hr = ticket->NewKeywordProperty(u"JobName", u"string", name, property.Out()))) return hr;
    return ticket->AppendChildAt(u"PrintTicket", property.Get());
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT CleanUpFilter::GetSpoolerDocumentName(CXDString* name) {
  if (!propertyBag) return E_PENDING;
  xpsfw::VariantHolder printer, job;
  HRESULT hr = propertyBag->GetProperty(XPS_FP_PRINTER_HANDLE, printer.Out());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = propertyBag->GetProperty(XPS_FP_JOB_ID, job.Out()))) return hr;
  HANDLE h = reinterpret_cast<HANDLE>(printer.Get().ullVal);
  DWORD id = job.Get().ulVal;
  DWORD needed = 0;
  GetJobW(h, id, 2, nullptr, 0, &needed);
  if (!needed) return E_FAIL;
  std::vector<BYTE> buf(needed, 0);
  if (!GetJobW(h, id, 2, buf.data(), needed, &needed)) return E_FAIL;
  auto* info = reinterpret_cast<JOB_INFO_2W*>(buf.data());
  try {
    name->Free();
    name->Assign(info->pDocument ? info->pDocument : u"");
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

template <class Part>
HRESULT CleanUpFilter::CleanPartTicket(Part* part, bool sequence) {
  ComPtr<IPartPrintTicket> ticketPart;
  HRESULT hr = part->GetPrintTicket(ticketPart.Out());
  if (hr == E_ELEMENT_NOT_FOUND || (SUCCEEDED(hr) && !ticketPart)) return S_OK;
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument2> dom;
  if (FAILED(hr = xpsfw::LoadXmlDocumentFromPart(ticketPart.Get(), dom.Out()))) return hr;
  CXDString name;
  if (FAILED(hr = xpsfw::MakeTempPartName(u"CleanUp", xpsfw::kTempPT, &name))) return hr;
  try {
    PrintTicketDocument ticket(dom.Get());
    int mode = 0;
    if (sequence) PTFeature_GetJobQZdmJobNameMode(&ticket, &mode);
    hr = RemovePrivateItems(&ticket);
    if (FAILED(hr)) return hr;
    if (sequence && hr == S_OK && mode != 1) {
      // Without a spooler job the ticket keeps the name it has.
      CXDString docName;
      if (SUCCEEDED(GetSpoolerDocumentName(&docName)) && !docName.Empty() &&
          FAILED(hr = SetJobName(&ticket, docName.c_str())))
        return hr;
    }
  } catch (const CXDException& e) {
    return e.hr;
  }
  if constexpr (std::is_same_v<Part, IFixedPage>) return AttachPagePrintTicket(dom.Get(), name.c_str(), part);
  else if constexpr (std::is_same_v<Part, IFixedDocument>) return AttachDocumentPrintTicket(dom.Get(), name.c_str(), part);
  else return AttachSequencePrintTicket(dom.Get(), name.c_str(), part);
}

HRESULT CleanUpFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  if (hr == E_ELEMENT_NOT_FOUND) return consumer->SendFixedDocumentSequence(sequence);
  if (FAILED(hr)) return hr;
  IXMLDOMDocument2* merged = nullptr;
  if (FAILED(ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged)) || !merged) return E_FAIL;
  try {
    PrintTicketDocument job(merged);
    if (FAILED(hr = ReadDeleteSwitch(&job))) return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
  if (cleanupSwitch_ == 1 && FAILED(hr = CleanPartTicket(sequence, true))) return hr;
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT CleanUpFilter::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  HRESULT hr;
  if (cleanupSwitch_ == 1 && FAILED(hr = CleanPartTicket(document, false))) return hr;
  return consumer->SendFixedDocument(document);
}

HRESULT CleanUpFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  HRESULT hr;
  if (cleanupSwitch_ == 1 && FAILED(hr = CleanPartTicket(page, false))) return hr;
  return consumer->SendFixedPage(page);
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::CleanUpFilter, xpsfilters::kCleanUpFilterClsid)
