// ZEMRAX_C: the clean-up filter. Every ticket of the job loses the private
// features, parameters and properties of the package's Devmode namespace
// before the job reaches the device, and the job name of the sequence's
// ticket becomes the spooler's document name unless the job asks for a
// custom name. The job ticket's property QZdmDeletePageQZdm = "DISABLE"
// switches the clean-up off.
#pragma once

#include "filter_base.h"
#include "print_schema.h"

namespace xpsfilters {

// {163BFD71-F603-44BD-9772-A72EBE120E3F}
inline constexpr CLSID kCleanUpFilterClsid = {
    0x163BFD71, 0xF603, 0x44BD, {0x97, 0x72, 0xA7, 0x2E, 0xBE, 0x12, 0x0E, 0x3F}};

class CleanUpFilter final : public xpsfw::XpsFilterBase {
 public:
  HRESULT ProcessFixedDocument(IFixedDocument* document) override;
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;

  // 0 when the job ticket says "DISABLE" (any case) in QZdmDeletePageQZdm.
  HRESULT ReadDeleteSwitch(xpsfw::PrintTicketDocument* ticket);
  // S_OK when anything was removed, S_FALSE when nothing.
  static HRESULT RemovePrivateItems(xpsfw::PrintTicketDocument* ticket);
  // Replaces the keyword property JobName (only when the ticket has one).
  static HRESULT SetJobName(xpsfw::PrintTicketDocument* ticket, const WCHAR* name);
  HRESULT GetSpoolerDocumentName(xpsfw::CXDString* name);
  int Switch() const { return cleanupSwitch_; }

 private:
  template <class Part>
  HRESULT CleanPartTicket(Part* part, bool sequence);

  int cleanupSwitch_ = 1;
};

// JobQZdmJobNameMode: 0 Auto, 1 Custom.
HRESULT PTFeature_GetJobQZdmJobNameMode(xpsfw::PrintTicketDocument* ticket, int* mode);

}  // namespace xpsfilters
