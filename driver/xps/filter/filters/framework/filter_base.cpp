#include "filter_base.h"

#include "part_writer.h"
#include "plat/kernel.h"
#include "plat/security.h"
#include "plat/spooler.h"

using zemra::ComPtr;

namespace xpsfw {

PipelineFilterBase::~PipelineFilterBase() { ReleasePipeline(); }

void PipelineFilterBase::ReleasePipeline() {
  NotifyFilterFinished();
  propertyBag.Reset();
  managerControl.Reset();
  communicator.Reset();
}

HRESULT PipelineFilterBase::InitializeFilter(IInterFilterCommunicator* comm, IPrintPipelinePropertyBag* bag,
                                             IPrintPipelineManagerControl* control) {
  if (!comm || !bag || !control) {
    if (managerControl) managerControl->RequestShutdown(E_POINTER, nullptr);
    return E_POINTER;
  }
  communicator = ComPtr<IInterFilterCommunicator>(comm);
  propertyBag = ComPtr<IPrintPipelinePropertyBag>(bag);
  managerControl = ComPtr<IPrintPipelineManagerControl>(control);
  return S_OK;
}

HRESULT PipelineFilterBase::ShutdownOperation() {
  NotifyFilterFinished();
  return S_OK;
}

void PipelineFilterBase::NotifyFilterFinished() {
  if (!managerControl) return;
  bool expected = false;
  if (finished.compare_exchange_strong(expected, true)) managerControl->FilterFinished();
}

HRESULT PipelineFilterBase::ReadUserPrintTicket() {
  if (!propertyBag) return E_PENDING;
  VariantHolder ticket, name;
  HRESULT hr = propertyBag->GetProperty(XPS_FP_USER_PRINT_TICKET, ticket.Out());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = propertyBag->GetProperty(XPS_FP_PRINTER_NAME, name.Out()))) return hr;
  if (ticket.Get().vt != VT_UNKNOWN || !ticket.Get().punkVal) return E_INVALIDARG;
  ComPtr<IPrintReadStreamFactory> factory;
  if (FAILED(hr = ticket.Get().punkVal->QueryInterface(IID_IPrintReadStreamFactory, factory.OutVoid()))) return hr;
  ComPtr<IPrintReadStream> stream;
  if (FAILED(hr = factory->GetStream(stream.Out()))) return hr;
  const WCHAR* printer = name.Get().vt == VT_BSTR ? name.Get().bstrVal : nullptr;
  return ticketManager.SetUserTicket(stream.Get(), printer);
}

void PipelineFilterBase::Note(const WCHAR* name, const std::u16string& text) {
  if (!propertyBag) return;
  VariantHolder v;
  if (FAILED(propertyBag->GetProperty(XPS_FP_JOB_REPORT, v.Out())) || v.Get().vt != VT_UNKNOWN || !v.Get().punkVal)
    return;
  ComPtr<IPrintJobReport> report;
  if (SUCCEEDED(v.Get().punkVal->QueryInterface(IID_IPrintJobReport, report.OutVoid())))
    report->AddNote(name, text.c_str());
}

// ---------------------------------------------------------------------------

XpsFilterBase::~XpsFilterBase() {
  consumer.Reset();
  provider.Reset();
}

bool IsNt6WithoutServicePack() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return false;
  return info.dwMajorVersion > 5 && info.szCSDVersion[0] == 0;
}

HRESULT XpsFilterBase::StartOperation() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool entered = SUCCEEDED(hr);
  if (entered) {
    hr = OpenReaderWriter();
    if (SUCCEEDED(hr)) {
      hr = ReadUserPrintTicket();
      if (FAILED(hr)) {
        // The walk never starts: the pipeline is told, so that no stage
        // waits for parts that will not come.
        if (managerControl) managerControl->RequestShutdown(hr, nullptr);
      } else {
        ComPtr<IUnknown> part;
        for (;;) {
          hr = provider->GetXpsPart(part.Out());
          if (FAILED(hr) || !part || finished.load()) break;
          ComPtr<IXpsDocument> xd;
          ComPtr<IFixedDocumentSequence> seq;
          ComPtr<IFixedDocument> doc;
          ComPtr<IFixedPage> page;
          if (SUCCEEDED(part.As(IID_IXpsDocument, &xd))) hr = ProcessXpsDocument(xd.Get());
          else if (SUCCEEDED(part.As(IID_IFixedDocumentSequence, &seq))) hr = ProcessFixedDocumentSequence(seq.Get());
          else if (SUCCEEDED(part.As(IID_IFixedDocument, &doc))) hr = ProcessFixedDocument(doc.Get());
          else if (SUCCEEDED(part.As(IID_IFixedPage, &page))) hr = ProcessFixedPage(page.Get());
          else hr = consumer->SendXpsUnknown(part.Get());
          if (FAILED(hr)) break;
        }
        if (SUCCEEDED(hr)) hr = OnEndOfParts();
        if (FAILED(hr)) {
          if (finished.load()) {
            hr = S_OK;  // stopped by the pipeline
          } else if (hr == E_PRINT_CANCELLED) {
            for (;;) {
              ComPtr<IUnknown> rest;
              if (FAILED(provider->GetXpsPart(rest.Out())) || !rest) break;
            }
            if (managerControl) managerControl->RequestShutdown(E_PRINT_CANCELLED, nullptr);
          } else {
            // The job is deleted where the platform expects that; either way
            // the failure is what the walk reports, and the pipeline is told.
            if (IsNt6WithoutServicePack()) DeleteJob();
            if (managerControl) managerControl->RequestShutdown(hr, nullptr);
          }
        }
        consumer->CloseSender();
        part.Reset();
      }
    }
    CoUninitialize();
  }
  NotifyFilterFinished();
  return hr;
}

HRESULT XpsFilterBase::ProcessXpsDocument(IXpsDocument* document) {
  if (!document) return E_POINTER;
  return consumer->SendXpsDocument(document);
}

HRESULT XpsFilterBase::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT XpsFilterBase::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  HRESULT hr = ticketManager.SetDocumentTicket(document);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  return consumer->SendFixedDocument(document);
}

HRESULT XpsFilterBase::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  return consumer->SendFixedPage(page);
}

HRESULT XpsFilterBase::OnEndOfParts() { return S_OK; }

HRESULT XpsFilterBase::OpenReaderWriter() {
  provider.Reset();
  consumer.Reset();
  if (!communicator) return E_PENDING;
  ComPtr<IUnknown> reader, writer;
  HRESULT hr = communicator->RequestReader(reader.OutVoid());
  if (SUCCEEDED(hr)) hr = communicator->RequestWriter(writer.OutVoid());
  if (FAILED(hr)) return hr;
  bool ok = SUCCEEDED(reader.As(IID_IXpsDocumentProvider, &provider)) &&
            SUCCEEDED(writer.As(IID_IXpsDocumentConsumer, &consumer));
  if (!ok) {
    provider.Reset();
    consumer.Reset();
    if (IsNt6WithoutServicePack()) DeleteJob();
    if (managerControl) managerControl->RequestShutdown(E_FAIL, nullptr);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT XpsFilterBase::WriteTicketPart(IXMLDOMDocument2* ticket, const WCHAR* partUri,
                                       ComPtr<IPartPrintTicket>* part) {
  if (!ticket) return E_POINTER;
  if (!partUri || !partUri[0]) return E_INVALIDARG;
  ComPtr<IPrintWriteStream> stream;
  HRESULT hr = consumer->GetNewEmptyPart(partUri, IID_IPartPrintTicket, part->OutVoid(), stream.Out());
  if (FAILED(hr)) return hr;
  hr = WriteXmlDocumentToStream(ticket, stream.Get());
  stream->Close();
  return hr;
}

HRESULT XpsFilterBase::AttachPagePrintTicket(IXMLDOMDocument2* ticket, const WCHAR* partUri, IFixedPage* page) {
  if (!ticket || !page) return E_POINTER;
  ComPtr<IPartPrintTicket> part;
  HRESULT hr = WriteTicketPart(ticket, partUri, &part);
  if (FAILED(hr)) return hr;
  return page->SetPrintTicket(part.Get());
}

HRESULT XpsFilterBase::AttachDocumentPrintTicket(IXMLDOMDocument2* ticket, const WCHAR* partUri,
                                                 IFixedDocument* document) {
  if (!ticket || !document) return E_POINTER;
  ComPtr<IPartPrintTicket> part;
  HRESULT hr = WriteTicketPart(ticket, partUri, &part);
  if (FAILED(hr)) return hr;
  return document->SetPrintTicket(part.Get());
}

HRESULT XpsFilterBase::AttachSequencePrintTicket(IXMLDOMDocument2* ticket, const WCHAR* partUri,
                                                 IFixedDocumentSequence* sequence) {
  if (!ticket || !sequence) return E_POINTER;
  ComPtr<IPartPrintTicket> part;
  HRESULT hr = WriteTicketPart(ticket, partUri, &part);
  if (FAILED(hr)) return hr;
  return sequence->SetPrintTicket(part.Get());
}

HRESULT XpsFilterBase::DeleteJob() {
  if (!propertyBag) return E_PENDING;
  VariantHolder token, printer, job;
  HRESULT tokenHr = propertyBag->GetProperty(XPS_FP_USER_TOKEN, token.Out());
  HRESULT hr = propertyBag->GetProperty(XPS_FP_PRINTER_HANDLE, printer.Out());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = propertyBag->GetProperty(XPS_FP_JOB_ID, job.Out()))) return hr;
  HANDLE hToken = SUCCEEDED(tokenHr) ? reinterpret_cast<HANDLE>(token.Get().ullVal) : INVALID_HANDLE_VALUE;
  BOOL impersonated = ImpersonateLoggedOnUser(hToken);
  BOOL deleted = SetJobW(reinterpret_cast<HANDLE>(printer.Get().ullVal), job.Get().ulVal, 0, nullptr,
                         JOB_CONTROL_DELETE);
  if (impersonated) RevertToSelf();
  return deleted ? 1 : 0;
}

HRESULT XpsFilterBase::SendFixedPageAndClear(IFixedPage* page, std::vector<CXDString>* held) {
  if (held) held->clear();
  if (!page) return E_POINTER;
  return consumer->SendFixedPage(page);
}

}  // namespace xpsfw
