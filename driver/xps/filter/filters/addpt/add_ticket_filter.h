// ZEMRAX_F: the add-print-ticket filter. A document without a ticket part
// gets the job's (the sequence's); a page without one gets its document's
// or, failing that, the job's. The same part object is shared, not copied;
// nothing else changes and no ticket is read.
#pragma once

#include "filter_base.h"
#include "filter_entry.h"

namespace xpsfilters {

// {EEA35C83-49A3-4E70-A492-C0D6DB60CBD2}
inline constexpr CLSID kAddPrintTicketFilterClsid = {
    0xEEA35C83, 0x49A3, 0x4E70, {0xA4, 0x92, 0xC0, 0xD6, 0xDB, 0x60, 0xCB, 0xD2}};

class AddPrintTicketFilter final : public xpsfw::XpsFilterBase {
 public:
  ~AddPrintTicketFilter() override;
  HRESULT ProcessFixedDocument(IFixedDocument* document) override;
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;

 private:
  zemra::ComPtr<IPartPrintTicket> jobTicketPart_;
  zemra::ComPtr<IPartPrintTicket> documentTicketPart_;
  xpsfw::GdiplusSession gdiplus_;
};

}  // namespace xpsfilters
