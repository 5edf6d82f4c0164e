// The pipeline filter base and the part walk: PipelineFilterBase answers
// the pipeline's filter interface and keeps the property bag, the manager
// control and the ticket manager; XpsFilterBase walks the XPS document part
// by part with one virtual handler per part kind (the defaults pass every
// part on unchanged), attaches print tickets to parts and deletes the job
// after a failure.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com_object.h"
#include "com_ptr.h"
#include "framework_strings.h"
#include "plat/msxml.h"
#include "plat/xpsfilter.h"
#include "resource_cache.h"
#include "ticket_manager.h"

namespace xpsfw {

class PipelineFilterBase : public ComObjectBase<IPrintPipelineFilter> {
 public:
  PipelineFilterBase() : ComObjectBase<IPrintPipelineFilter>(IID_IPrintPipelineFilter) {}
  ~PipelineFilterBase() override;

  HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* communicator,
                                             IPrintPipelinePropertyBag* propertyBag,
                                             IPrintPipelineManagerControl* control) override;
  HRESULT STDMETHODCALLTYPE ShutdownOperation() override;

  // Sends FilterFinished at most once.
  void NotifyFilterFinished();
  // Hands the user's default ticket from the property bag to the ticket
  // manager.
  HRESULT ReadUserPrintTicket();
  bool Finished() const { return finished.load(); }
  PrintTicketManager& Tickets() { return ticketManager; }
  // Tells the user, through the host's job report, what the filter `name`
  // did or left undone; nothing where the host keeps no report.
  void Note(const WCHAR* name, const std::u16string& text);

 protected:
  // Releases the pipeline interfaces; sends FilterFinished when not sent yet.
  void ReleasePipeline();

  zemra::ComPtr<IInterFilterCommunicator> communicator;
  zemra::ComPtr<IPrintPipelineManagerControl> managerControl;
  zemra::ComPtr<IPrintPipelinePropertyBag> propertyBag;
  PrintTicketManager ticketManager;
  std::atomic<bool> finished{false};
};

class XpsFilterBase : public PipelineFilterBase {
 public:
  ~XpsFilterBase() override;

  HRESULT STDMETHODCALLTYPE StartOperation() override;

  virtual HRESULT ProcessFixedDocument(IFixedDocument* document);
  virtual HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence);
  virtual HRESULT ProcessXpsDocument(IXpsDocument* document);
  virtual HRESULT ProcessFixedPage(IFixedPage* page);
  virtual HRESULT OnEndOfParts();
  virtual HRESULT OpenReaderWriter();
  virtual HRESULT AttachPagePrintTicket(IXMLDOMDocument2* ticket, const WCHAR* partUri, IFixedPage* page);
  virtual HRESULT AttachDocumentPrintTicket(IXMLDOMDocument2* ticket, const WCHAR* partUri,
                                            IFixedDocument* document);
  virtual HRESULT AttachSequencePrintTicket(IXMLDOMDocument2* ticket, const WCHAR* partUri,
                                            IFixedDocumentSequence* sequence);
  // 1 when the job was deleted, 0 when not; a failed bag read is returned.
  virtual HRESULT DeleteJob();
  virtual HRESULT SendFixedPageAndClear(IFixedPage* page, std::vector<CXDString>* held);

  IXpsDocumentConsumer* Consumer() const { return consumer.Get(); }
  IPrintPipelinePropertyBag* PropertyBag() const { return propertyBag.Get(); }

 protected:
  // Writes a ticket document into a new print-ticket part named `partUri`.
  HRESULT WriteTicketPart(IXMLDOMDocument2* ticket, const WCHAR* partUri, zemra::ComPtr<IPartPrintTicket>* part);

  zemra::ComPtr<IXpsDocumentProvider> provider;
  zemra::ComPtr<IXpsDocumentConsumer> consumer;
  ResourceCache resourceCache;
};

// True on Windows 6.0 and later without a service pack (where a failed job is
// deleted rather than shut down).
bool IsNt6WithoutServicePack();

}  // namespace xpsfw
