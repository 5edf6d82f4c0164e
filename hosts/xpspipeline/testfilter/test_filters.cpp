// Filters for the pipeline host's tests, written straight on the pipeline
// interfaces. One library, one class per behaviour:
//   {...01} passes every part on unchanged
//   {...02} fails with E_FAIL when the second page arrives
//   {...03} cancels the job (RequestShutdown with the cancel code)
//   {...04} returns E_INVALIDARG at once, without closing its sender
//   {...05} replaces every page by a copy under a new name, with a new ticket
//   {...06} replaces the first page's content by markup that is not XML
//   {...07} asks for a part named outside the package
//   {...08} waits until the pipeline shuts it down
//   {...09} rewrites every page in place, with a comment of 5 MiB after it
//   {...0A} gives every page a copy of the job's ticket as a ticket of its own
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "com_ptr.h"
#include "plat/xpsfilter.h"

using zemra::ComPtr;

namespace {

enum Mode { kPass = 1, kFailPage2, kCancel, kNoClose, kRewrite, kBadPage, kEvilName, kWait, kGrow, kCopyTicket };

class TestFilter final : public IPrintPipelineFilter {
 public:
  explicit TestFilter(Mode mode) : mode_(mode) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintPipelineFilter) {
      *object = static_cast<IPrintPipelineFilter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* comm, IPrintPipelinePropertyBag* bag,
                                             IPrintPipelineManagerControl* control) override {
    if (!comm || !bag || !control) return E_POINTER;
    comm_ = ComPtr<IInterFilterCommunicator>(comm);
    control_ = ComPtr<IPrintPipelineManagerControl>(control);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShutdownOperation() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopped_) {
      stopped_ = true;
      control_->FilterFinished();
    }
    cv_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartOperation() override {
    HRESULT hr = Walk();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!stopped_) {
        stopped_ = true;
        control_->FilterFinished();
      }
    }
    return hr;
  }

 private:
  HRESULT Walk() {
    if (mode_ == kNoClose) return E_INVALIDARG;
    ComPtr<IXpsDocumentProvider> in;
    ComPtr<IXpsDocumentConsumer> out;
    HRESULT hr = comm_->RequestReader(in.OutVoid());
    if (SUCCEEDED(hr)) hr = comm_->RequestWriter(out.OutVoid());
    if (FAILED(hr)) return hr;
    if (mode_ == kCancel) {
      control_->RequestShutdown(E_PRINT_CANCELLED, nullptr);
      return E_PRINT_CANCELLED;
    }
    if (mode_ == kWait) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stopped_; });
      return S_OK;
    }
    if (mode_ == kEvilName) {
      ComPtr<IPartPrintTicket> t;
      ComPtr<IPrintWriteStream> w;
      hr = out->GetNewEmptyPart(u"../../evil.xml", IID_IPartPrintTicket, t.OutVoid(), w.Out());
      if (FAILED(hr)) {
        control_->RequestShutdown(hr, nullptr);
        return hr;
      }
    }
    int pages = 0;
    for (;;) {
      ComPtr<IUnknown> part;
      hr = in->GetXpsPart(part.Out());
      if (FAILED(hr) || !part) break;
      ComPtr<IXpsDocument> xd;
      ComPtr<IFixedDocumentSequence> seq;
      ComPtr<IFixedDocument> doc;
      ComPtr<IFixedPage> page;
      if (SUCCEEDED(part.As(IID_IXpsDocument, &xd))) hr = out->SendXpsDocument(xd.Get());
      else if (SUCCEEDED(part.As(IID_IFixedDocumentSequence, &seq))) {
        jobTicket_.Reset();
        seq->GetPrintTicket(jobTicket_.Out());
        hr = out->SendFixedDocumentSequence(seq.Get());
      }
      else if (SUCCEEDED(part.As(IID_IFixedDocument, &doc))) hr = out->SendFixedDocument(doc.Get());
      else if (SUCCEEDED(part.As(IID_IFixedPage, &page))) hr = Page(out.Get(), page.Get(), ++pages);
      else hr = out->SendXpsUnknown(part.Get());
      if (FAILED(hr)) break;
    }
    if (FAILED(hr)) {
      control_->RequestShutdown(hr, nullptr);
      return hr;
    }
    out->CloseSender();
    return S_OK;
  }

  static HRESULT WriteText(IPrintWriteStream* w, const std::string& text) {
    ULONG n = 0;
    HRESULT hr = w->WriteBytes(text.data(), static_cast<ULONG>(text.size()), &n);
    w->Close();
    return FAILED(hr) ? hr : (n == text.size() ? S_OK : E_FAIL);
  }

  static HRESULT ReadAll(IPartBase* part, std::string* bytes) {
    ComPtr<IPrintReadStream> r;
    HRESULT hr = part->GetStream(r.Out());
    if (FAILED(hr)) return hr;
    char buf[4096];
    for (;;) {
      ULONG got = 0;
      BOOL eof = FALSE;
      if (FAILED(hr = r->ReadBytes(buf, sizeof buf, &got, &eof))) return hr;
      bytes->append(buf, got);
      if (eof || !got) return S_OK;
    }
  }

  HRESULT Page(IXpsDocumentConsumer* out, IFixedPage* page, int number) {
    if (mode_ == kFailPage2 && number == 2) return E_FAIL;
    if (mode_ == kCopyTicket && jobTicket_) {
      std::string bytes;
      HRESULT hr = ReadAll(jobTicket_.Get(), &bytes);
      std::u16string name = u"/Tickets/" + std::u16string(1, static_cast<char16_t>(u'a' + number % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'a' + number / 26 % 26)) + u".xml";
      ComPtr<IPartPrintTicket> ticket;
      ComPtr<IPrintWriteStream> w;
      if (SUCCEEDED(hr)) hr = out->GetNewEmptyPart(name.c_str(), IID_IPartPrintTicket, ticket.OutVoid(), w.Out());
      if (SUCCEEDED(hr)) hr = WriteText(w.Get(), bytes);
      if (SUCCEEDED(hr)) hr = page->SetPrintTicket(ticket.Get());
      if (FAILED(hr)) return hr;
    }
    if (mode_ == kGrow) {
      std::string bytes;
      HRESULT hr = ReadAll(page, &bytes);
      ComPtr<IPrintWriteStream> w;
      if (SUCCEEDED(hr)) hr = page->GetWriteStream(w.Out());
      if (SUCCEEDED(hr)) hr = WriteText(w.Get(), bytes + "<!--" + std::string(5u << 20, 'x') + "-->");
      if (FAILED(hr)) return hr;
    }
    if (mode_ == kBadPage && number == 1) {
      ComPtr<IPrintWriteStream> w;
      HRESULT hr = page->GetWriteStream(w.Out());
      if (SUCCEEDED(hr)) hr = WriteText(w.Get(), "<FixedPage Width=\"10\" Height=\"10\"><Path></FixedPage>");
      if (FAILED(hr)) return hr;
    }
    if (mode_ != kRewrite) return out->SendFixedPage(page);
    // A copy of the page under a new name, with the same resources and a
    // ticket of its own.
    std::u16string name = u"/Rewritten/" + std::u16string(1, static_cast<char16_t>(u'0' + number % 10)) +
                          u"_" + std::u16string(1, static_cast<char16_t>(u'a' + number / 10 % 26)) + u".fpage";
    ComPtr<IFixedPage> copy;
    ComPtr<IPrintWriteStream> w;
    HRESULT hr = out->GetNewEmptyPart(name.c_str(), IID_IFixedPage, copy.OutVoid(), w.Out());
    if (FAILED(hr)) return hr;
    std::string bytes;
    if (FAILED(hr = ReadAll(page, &bytes))) return hr;
    if (FAILED(hr = WriteText(w.Get(), bytes))) return hr;
    ComPtr<IXpsPartIterator> it;
    if (FAILED(hr = page->GetXpsPartIterator(it.Out()))) return hr;
    for (it->Reset(); !it->IsDone(); it->Next()) {
      BSTR uri = nullptr;
      ComPtr<IUnknown> res;
      if (FAILED(hr = it->Current(&uri, res.Out()))) return hr;
      SysFreeString(uri);
      if (FAILED(hr = copy->SetPagePart(res.Get()))) return hr;
    }
    ComPtr<IPartPrintTicket> ticket;
    ComPtr<IPrintWriteStream> tw;
    name += u".pt.xml";
    if (FAILED(hr = out->GetNewEmptyPart(name.c_str() + 1, IID_IPartPrintTicket, ticket.OutVoid(), tw.Out())))
      return hr;
    hr = WriteText(tw.Get(),
                   "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/"
                   "printschemaframework\" version=\"1\"/>");
    if (FAILED(hr) || FAILED(hr = copy->SetPrintTicket(ticket.Get()))) return hr;
    return out->SendFixedPage(copy.Get());
  }

  std::atomic<ULONG> refs_{1};
  Mode mode_;
  ComPtr<IInterFilterCommunicator> comm_;
  ComPtr<IPrintPipelineManagerControl> control_;
  ComPtr<IPartPrintTicket> jobTicket_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

}  // namespace

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  // {7E57F170-0000-4000-8000-0000000000NN}
  static const GUID base = {0x7E57F170, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, 0}};
  GUID probe = clsid;
  unsigned mode = probe.Data4[7];
  probe.Data4[7] = 0;
  if (!(probe == base) || mode < kPass || mode > kCopyTicket) return (HRESULT)0x80040111L;
  if (!object) return E_POINTER;
  auto* f = new TestFilter(static_cast<Mode>(mode));
  HRESULT hr = f->QueryInterface(riid, object);
  f->Release();
  return hr;
}
