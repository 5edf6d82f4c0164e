// Filters on the framework for its own tests (not part of the package):
//   {...01} the framework's defaults: every part passes unchanged
//   {...02} a page handler that cancels the job
//   {...03} a page handler that fails
//   {...04} pages made anew through the part factory, and one shared
//           resource dictionary through the resource cache
#include "filter_base.h"
#include "filter_entry.h"
#include "part_writer.h"

namespace {

using zemra::ComPtr;

class WalkFilter final : public xpsfw::XpsFilterBase {
 public:
  static int nextMode;
  WalkFilter() : mode_(nextMode) {}

  HRESULT ProcessFixedPage(IFixedPage* page) override {
    ++pages_;
    if (mode_ == 2) return E_PRINT_CANCELLED;
    if (mode_ == 3) return E_FAIL;
    if (mode_ != 4) return XpsFilterBase::ProcessFixedPage(page);
    xpsfw::XpsPartFactory factory(consumer.Get());
    ComPtr<IFixedPage> made;
    std::u16string n = u"/Made/" + std::u16string(1, static_cast<char16_t>(u'0' + pages_ % 10)) + u".fpage";
    HRESULT hr = pages_ % 2 ? factory.NewOrientedPageFromTemplate(0, page, n.c_str(), made.Out())
                            : factory.ClonePage(page, n.c_str(), made.Out());
    if (FAILED(hr)) return hr;
    // One dictionary for every page, written once.
    if (FAILED(hr = resourceCache.AddResourceDictionary(consumer.Get(), u"shared", u"/Made/shared.dict"))) return hr;
    if (IPrintWriteStream* w = resourceCache.PendingStream()) {
      hr = xpsfw::WriteStringToStream(
          u"<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>", w);
      if (FAILED(hr)) return hr;
    }
    if (FAILED(hr = resourceCache.CommitPending(made.Get()))) return hr;
    if (FAILED(hr = factory.AttachEmptyTicketToPage(made.Get(), (n + u".pt.xml").c_str()))) return hr;
    return consumer->SendFixedPage(made.Get());
  }

  HRESULT OnEndOfParts() override {
    if (mode_ != 4) return S_OK;
    // One more page at the end, made from nothing.
    xpsfw::XpsPartFactory factory(consumer.Get());
    ComPtr<IFixedPage> extra;
    HRESULT hr = factory.NewFixedPageWithTicket(816, 1056, u"/Made/extra.fpage", extra.Out(), u"/Made/extra.pt.xml");
    if (FAILED(hr)) return hr;
    return consumer->SendFixedPage(extra.Get());
  }

 private:
  int mode_;
  int pages_ = 0;
};

int WalkFilter::nextMode = 1;

}  // namespace

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  // {7E57F171-0000-4000-8000-0000000000NN}
  static const GUID base = {0x7E57F171, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, 0}};
  GUID probe = clsid;
  unsigned mode = probe.Data4[7];
  probe.Data4[7] = 0;
  if (!(probe == base) || mode < 1 || mode > 4) return CLASS_E_CLASSNOTAVAILABLE;
  WalkFilter::nextMode = static_cast<int>(mode);
  return xpsfw::CreateFilterInstance<WalkFilter>(riid, object);
}
