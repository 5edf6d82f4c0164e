#include "pipeline.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "core/text.h"
#include "parts.h"
#include "plat/kernel.h"

namespace xpspipe {
namespace {

constexpr char kXpsNamespace[] = "http://schemas.microsoft.com/xps/2005/06";
constexpr char kEmptyTicket[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1\"/>\n";

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A bounded queue of parts between two stages. Items are owned references.
class PartQueue {
 public:
  explicit PartQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}
  ~PartQueue() {
    for (IUnknown* p : items_) p->Release();
  }
  // Takes a new reference on `part`. Waits while the queue is full.
  HRESULT Push(IUnknown* part) {
    std::unique_lock<std::mutex> lock(mu_);
    notFull_.wait(lock, [&] { return items_.size() < capacity_ || FAILED(abort_); });
    if (FAILED(abort_)) return abort_;
    if (closed_) return E_UNEXPECTED;  // sent after CloseSender
    part->AddRef();
    items_.push_back(part);
    notEmpty_.notify_one();
    return S_OK;
  }
  // The next part, or null once the sender closed and the queue is empty.
  HRESULT Pop(IUnknown** part) {
    std::unique_lock<std::mutex> lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty() || closed_ || FAILED(abort_); });
    *part = nullptr;
    if (FAILED(abort_)) return abort_;
    if (items_.empty()) return S_OK;
    *part = items_.front();
    items_.pop_front();
    notFull_.notify_one();
    return S_OK;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
  }
  bool Closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  void Abort(HRESULT hr) {
    std::lock_guard<std::mutex> lock(mu_);
    if (SUCCEEDED(abort_)) abort_ = hr;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<IUnknown*> items_;
  size_t capacity_;
  bool closed_ = false;
  HRESULT abort_ = S_OK;
};

template <class I>
class HostObject : public I {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Iid()) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  virtual ~HostObject() = default;

 protected:
  virtual const IID& Iid() const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace

// ---------------------------------------------------------------------------
// The state of one running job.

struct Pipeline::Job {
  const JobOptions& options;
  std::shared_ptr<PackageSource> source = std::make_shared<PackageSource>();
  uint64_t outputBound = UINT64_MAX;  // what the job may write
  std::vector<std::unique_ptr<PartQueue>> queues;  // queue i feeds stage i
  std::vector<ComPtr<IPrintPipelineFilter>> filters;
  std::vector<HMODULE> modules;

  std::mutex mu;
  HRESULT failure = S_OK;
  bool shutdownSent = false;
  std::vector<int> finished;
  std::vector<HRESULT> requests;

  explicit Job(const JobOptions& o) : options(o) {}

  // Ends the job with `hr` (the first failure holds): every queue lets its
  // waiters go and every filter is told to shut down.
  void Fail(HRESULT hr) {
    std::vector<ComPtr<IPrintPipelineFilter>> toStop;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (SUCCEEDED(failure)) failure = FAILED(hr) ? hr : E_FAIL;
      if (!shutdownSent) {
        shutdownSent = true;
        toStop = filters;
      }
    }
    for (auto& q : queues) q->Abort(Failure());
    for (auto& f : toStop)
      if (f) f->ShutdownOperation();
  }
  HRESULT Failure() {
    std::lock_guard<std::mutex> lock(mu);
    return failure;
  }
};

namespace {

using Job = Pipeline::Job;

class Provider final : public HostObject<IXpsDocumentProvider> {
 public:
  explicit Provider(PartQueue* in) : in_(in) {}
  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** part) override {
    if (!part) return E_POINTER;
    return in_->Pop(part);
  }

 protected:
  const IID& Iid() const override { return IID_IXpsDocumentProvider; }

 private:
  PartQueue* in_;
};

class Consumer final : public HostObject<IXpsDocumentConsumer> {
 public:
  Consumer(Job* job, PartQueue* out) : job_(job), out_(out) {}
  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* unknown) override { return Send(unknown, nullptr); }
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* d) override { return Send(d, &IID_IXpsDocument); }
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* s) override {
    return Send(s, &IID_IFixedDocumentSequence);
  }
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* d) override { return Send(d, &IID_IFixedDocument); }
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* p) override { return Send(p, &IID_IFixedPage); }
  HRESULT STDMETHODCALLTYPE CloseSender() override {
    out_->Close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const WCHAR* uri, REFIID riid, void** part,
                                            IPrintWriteStream** stream) override {
    if (!uri || !part || !stream) return E_POINTER;
    *part = nullptr;
    *stream = nullptr;
    PartKind kind;
    if (!KindForInterface(riid, &kind)) return E_NOINTERFACE;
    // Names may come relative to the package root ("QZ..._PT_....xml").
    std::string name;
    std::string given = plat::Utf16ToUtf8(plat::WView(uri));
    if (!plat::xps::ResolvePartName("/", given, &name)) return XPS_E_BAD_PART_NAME;
    std::string lower = Lower(name);
    if (lower == "/[content_types].xml" || lower.find("/_rels/") != std::string::npos ||
        (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".rels") == 0))
      return XPS_E_BAD_PART_NAME;
    for (unsigned char c : name)
      if (c >= 0x80) return XPS_E_BAD_PART_NAME;
    ComPtr<IUnknown> p = NewPart(kind, name, "", nullptr);
    CoreOf(p.Get())->maxBytes = job_->outputBound;
    ComPtr<IPrintWriteStream> w = NewWriteStream(p);
    HRESULT hr = p->QueryInterface(riid, part);
    if (FAILED(hr)) return hr;
    *stream = w.Detach();
    return S_OK;
  }

 protected:
  const IID& Iid() const override { return IID_IXpsDocumentConsumer; }

 private:
  HRESULT Send(IUnknown* part, const IID* iid) {
    if (!part) return E_POINTER;
    PartCore* core = CoreOf(part);
    if (!core) return E_INVALIDARG;  // only the host's own parts travel
    if (iid && InterfaceOfKind(core->kind) != *iid) return E_INVALIDARG;
    return out_->Push(part);
  }
  Job* job_;
  PartQueue* out_;
};

class Communicator final : public HostObject<IInterFilterCommunicator> {
 public:
  Communicator(Job* job, size_t stage) : job_(job), stage_(stage) {}
  HRESULT STDMETHODCALLTYPE RequestReader(void** reader) override {
    if (!reader) return E_POINTER;
    *reader = static_cast<IXpsDocumentProvider*>(new Provider(job_->queues[stage_].get()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RequestWriter(void** writer) override {
    if (!writer) return E_POINTER;
    *writer = static_cast<IXpsDocumentConsumer*>(new Consumer(job_, job_->queues[stage_ + 1].get()));
    return S_OK;
  }

 protected:
  const IID& Iid() const override { return IID_IInterFilterCommunicator; }

 private:
  Job* job_;
  size_t stage_;
};

class ManagerControl final : public HostObject<IPrintPipelineManagerControl> {
 public:
  ManagerControl(Job* job, size_t stage) : job_(job), stage_(stage) {}
  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT reason, IImgErrorInfo*) override {
    {
      std::lock_guard<std::mutex> lock(job_->mu);
      job_->requests.push_back(reason);
    }
    job_->Fail(FAILED(reason) ? reason : E_FAIL);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FilterFinished() override {
    std::lock_guard<std::mutex> lock(job_->mu);
    ++job_->finished[stage_];
    return S_OK;
  }

 protected:
  const IID& Iid() const override { return IID_IPrintPipelineManagerControl; }

 private:
  Job* job_;
  size_t stage_;
};

class PropertyBag final : public HostObject<IPrintPipelinePropertyBag> {
 public:
  ~PropertyBag() override {
    for (auto& [k, v] : values_) VariantClear(&v);
  }
  HRESULT STDMETHODCALLTYPE AddProperty(const WCHAR* name, const VARIANT* value) override {
    if (!name || !value) return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(mu_);
    auto [it, added] = values_.try_emplace(std::u16string(plat::WView(name)), copy);
    if (!added) {
      VariantClear(&it->second);
      it->second = copy;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(const WCHAR* name, VARIANT* value) override {
    if (!name || !value) return E_POINTER;
    VariantInit(value);
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(std::u16string(plat::WView(name)));
    if (it == values_.end()) return E_ELEMENT_NOT_FOUND;
    return VariantCopy(value, &it->second);
  }
  BOOL STDMETHODCALLTYPE DeleteProperty(const WCHAR* name) override {
    if (!name) return FALSE;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(std::u16string(plat::WView(name)));
    if (it == values_.end()) return FALSE;
    VariantClear(&it->second);
    values_.erase(it);
    return TRUE;
  }

 protected:
  const IID& Iid() const override { return IID_IPrintPipelinePropertyBag; }

 private:
  std::mutex mu_;
  std::map<std::u16string, VARIANT> values_;
};

// The job's report: the notes of every filter, in arrival order.
class JobNotes final : public HostObject<IPrintJobReport> {
 public:
  HRESULT STDMETHODCALLTYPE AddNote(const WCHAR* filter, const WCHAR* text) override {
    if (!text) return E_POINTER;
    std::string line = filter && filter[0] ? plat::Utf16ToUtf8(plat::WView(filter)) + ": " : std::string();
    line += plat::Utf16ToUtf8(plat::WView(text));
    std::lock_guard<std::mutex> lock(mu_);
    // A filter that notes every page of a long job does not grow the
    // report past reason.
    if (notes_.size() < kMaxNotes) notes_.push_back(std::move(line));
    else ++dropped_;
    return S_OK;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out = std::move(notes_);
    if (dropped_) out.push_back(std::to_string(dropped_) + " more notes left out");
    notes_.clear();
    dropped_ = 0;
    return out;
  }

 protected:
  const IID& Iid() const override { return IID_IPrintJobReport; }

 private:
  static constexpr size_t kMaxNotes = 1000;
  std::mutex mu_;
  std::vector<std::string> notes_;
  size_t dropped_ = 0;
};

// ---------------------------------------------------------------------------
// The first stage: the parts of the input package in stream order.

bool IsRelationshipsPart(const std::string& lowerName) {
  return lowerName.find("/_rels/") != std::string::npos && lowerName.size() > 5 &&
         lowerName.compare(lowerName.size() - 5, 5, ".rels") == 0;
}

HRESULT FeedParts(Job* job, PartQueue* out) {
  const plat::xps::PackageReader& r = job->source->Reader();
  const plat::xps::PackageInfo& info = r.Info();
  // A part from the input package, known there by its name.
  auto fromInput = [&](PartKind kind, const std::string& uri, const std::string& contentType) {
    ComPtr<IUnknown> p = NewPart(kind, uri, contentType, job->source);
    CoreOf(p.Get())->origin = uri;
    CoreOf(p.Get())->maxBytes = job->outputBound;
    return p;
  };
  std::map<std::string, ComPtr<IUnknown>> shared;  // tickets and resources by lower-case name
  auto resource = [&](const std::string& uri, PartKind kind) {
    auto it = shared.find(Lower(uri));
    if (it != shared.end()) return it->second;
    std::string type = r.ContentType(uri);
    ComPtr<IUnknown> p = fromInput(kind == PartKind::Other ? ResourceKind(type, uri) : kind, uri, type);
    shared[Lower(uri)] = p;
    return p;
  };
  // A ticket a part names must be in the package.
  auto ticketOf = [&](const std::string& uri, PartCore* core) -> HRESULT {
    if (uri.empty()) return S_OK;
    if (!r.HasPart(uri)) return XPS_E_MISSING_PART;
    return resource(uri, PartKind::Ticket).As(IID_IPartPrintTicket, &core->ticket);
  };

  HRESULT hr = out->Push(NewPart(PartKind::XpsDocument, "/", "", nullptr).Get());
  if (FAILED(hr)) return hr;
  // Every part the structure below hands on as a document, page, ticket or
  // resource.
  std::set<std::string> structured = {Lower(info.sequence), Lower(info.sequenceTicket)};
  for (const auto& d : info.documents) {
    structured.insert({Lower(d.part), Lower(d.ticket)});
    for (const auto& pg : d.pages) {
      structured.insert({Lower(pg.part), Lower(pg.ticket)});
      for (const std::string& res : pg.resources) structured.insert(Lower(res));
    }
  }
  // Parts the package root names besides the document (properties,
  // thumbnail) go on as unknown parts.
  std::vector<plat::xps::Relationship> rootRels;
  if (FAILED(hr = job->source->Relationships("/", &rootRels))) return hr;
  for (const auto& rel : rootRels) {
    if (rel.external || rel.type == plat::xps::kRelFixedRepresentation || !r.HasPart(rel.target)) continue;
    if (!structured.insert(Lower(rel.target)).second) continue;
    ComPtr<IUnknown> p = fromInput(PartKind::Other, rel.target, r.ContentType(rel.target));
    CoreOf(p.Get())->packageRelation = rel.type;
    if (FAILED(hr = out->Push(p.Get()))) return hr;
  }
  // So do the parts nothing above names: a page may use an image or a font
  // without listing it, and a document's structure is named only by the
  // document's own relationships.
  for (const std::string& name : r.PartNames()) {
    std::string lower = Lower(name);
    if (structured.count(lower) || lower == "/[content_types].xml" || IsRelationshipsPart(lower)) continue;
    std::string type = r.ContentType(name);
    if (FAILED(hr = out->Push(fromInput(ResourceKind(type, name), name, type).Get()))) return hr;
  }
  ComPtr<IUnknown> seq = fromInput(PartKind::Sequence, info.sequence, "");
  if (FAILED(hr = ticketOf(info.sequenceTicket, CoreOf(seq.Get())))) return hr;
  if (info.sequenceTicket.empty() && !job->options.jobTicket.empty()) {
    // A name no part of the input package has.
    std::string uri = "/Metadata/Job_PT.xml";
    for (int n = 1; r.HasPart(uri); ++n) uri = "/Metadata/Job_PT" + std::to_string(n) + ".xml";
    ComPtr<IUnknown> ticket = NewPart(PartKind::Ticket, uri, DefaultContentType(PartKind::Ticket), nullptr);
    CoreOf(ticket.Get())->SetContent(MemoryContent(job->options.jobTicket));
    if (FAILED(hr = ticket.As(IID_IPartPrintTicket, &CoreOf(seq.Get())->ticket))) return hr;
  }
  if (FAILED(hr = out->Push(seq.Get()))) return hr;
  for (const auto& d : info.documents) {
    ComPtr<IUnknown> doc = fromInput(PartKind::Document, d.part, "");
    if (FAILED(hr = ticketOf(d.ticket, CoreOf(doc.Get())))) return hr;
    if (FAILED(hr = out->Push(doc.Get()))) return hr;
    for (const auto& pg : d.pages) {
      if (!r.HasPart(pg.part)) return XPS_E_MISSING_PART;
      ComPtr<IUnknown> page = fromInput(PartKind::Page, pg.part, "");
      PartCore* core = CoreOf(page.Get());
      core->linkTargets = pg.linkTargets;
      if (FAILED(hr = ticketOf(pg.ticket, core))) return hr;
      for (const std::string& res : pg.resources) {
        if (!r.HasPart(res)) return XPS_E_MISSING_PART;
        core->resources.emplace_back(res, resource(res, PartKind::Other));
      }
      if (FAILED(hr = out->Push(page.Get()))) return hr;
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// The last stage: the parts that come out of the chain, written as a package.

class PackageSink {
 public:
  explicit PackageSink(Job* job) : job_(job) {}

  HRESULT Open(const std::string& path) {
    HRESULT hr = writer_.Create(path);
    if (SUCCEEDED(hr)) writer_.SetSizeLimit(job_->outputBound);
    return hr;
  }
  void Abort() { writer_.Abort(); }

  HRESULT Take(IUnknown* part) {
    PartCore* core = CoreOf(part);
    if (!core) return E_INVALIDARG;
    switch (core->kind) {
      case PartKind::XpsDocument: return S_OK;
      case PartKind::Sequence:
        if (!sequence_.empty()) return XPS_E_BAD_PART_NAME;  // one sequence per job
        sequence_ = core->uri;
        sequenceOrigin_ = Origin(core);
        sequenceTicket_ = TicketOf(core);
        return S_OK;
      case PartKind::Document: {
        if (sequence_.empty()) return E_UNEXPECTED;
        HRESULT hr = FinishDocument();
        if (FAILED(hr)) return hr;
        doc_ = Doc{core->uri, Origin(core), TicketOf(core), ""};
        inDocument_ = true;
        return S_OK;
      }
      case PartKind::Page: return TakePage(core);
      default: return TakeOther(core);
    }
  }

  // Writes the documents and the sequence once every part has come.
  HRESULT Finish() {
    if (sequence_.empty()) return XPS_E_MISSING_PART;
    HRESULT hr = FinishDocument();
    if (FAILED(hr)) return hr;
    std::string xml = "<FixedDocumentSequence xmlns=\"" + std::string(kXpsNamespace) + "\">" + docRefs_ +
                      "</FixedDocumentSequence>";
    if (FAILED(hr = Write(sequence_, "seq", plat::xps::kTypeFixedDocumentSequence, xml))) return hr;
    if (FAILED(hr = writer_.AddRelationship("/", sequence_, plat::xps::kRelFixedRepresentation))) return hr;
    if (FAILED(hr = Relate(sequence_, sequenceTicket_, plat::xps::kRelPrintTicket))) return hr;
    if (FAILED(hr = KeepRelations(sequenceOrigin_, sequence_, PartKind::Sequence))) return hr;
    // The package's own relationships to places outside it.
    std::vector<plat::xps::Relationship> rootRels;
    if (FAILED(hr = job_->source->Relationships("/", &rootRels))) return hr;
    for (const auto& rel : rootRels)
      if (rel.external && FAILED(hr = writer_.AddExternalRelationship("/", rel.target, rel.type))) return hr;
    return writer_.Close();
  }

  int Pages() const { return pages_; }

 private:
  struct Doc {
    std::string uri;
    std::string origin;
    ComPtr<IUnknown> ticket;
    std::string pageRefs;
  };

  static ComPtr<IUnknown> TicketOf(PartCore* core) {
    std::lock_guard<std::mutex> lock(core->mu);
    return core->ticket ? ComPtr<IUnknown>(core->ticket.Get()) : ComPtr<IUnknown>();
  }
  static std::string Origin(PartCore* core) {
    std::lock_guard<std::mutex> lock(core->mu);
    return core->origin;
  }

  // What is written under a name. A part of the input package that the chain
  // did not rewrite is known by its input name, so that a part reached from
  // several places (a page, a dictionary, the unknown parts) is written once.
  static std::string Identity(PartCore* core) {
    std::lock_guard<std::mutex> lock(core->mu);
    if (!core->origin.empty() && !core->written) return "in:" + Lower(core->origin);
    return "id:" + std::to_string(core->id);
  }
  // S_OK when the name is free, S_FALSE when the same part has it already,
  // an error when another part has it.
  HRESULT Claim(const std::string& uri, const std::string& identity) {
    auto [it, added] = names_.emplace(Lower(uri), identity);
    if (added) return S_OK;
    return it->second == identity ? S_FALSE : XPS_E_BAD_PART_NAME;
  }

  // Writes a part that is written once (a page, a document, the sequence).
  HRESULT Write(const std::string& uri, const std::string& identity, const std::string& type,
                const std::string& data) {
    if (Claim(uri, identity) != S_OK) return XPS_E_BAD_PART_NAME;  // two parts, one name
    return writer_.AddPart(uri, type, data);
  }

  // Writes a shared part (ticket or resource) the first time it is named.
  HRESULT WriteShared(PartCore* core) {
    HRESULT hr = Claim(core->uri, Identity(core));
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    bool xml = core->kind == PartKind::Ticket || core->kind == PartKind::Dictionary;
    if (FAILED(hr = Copy(core->uri, core->contentType, core->GetContent(), xml, nullptr))) return hr;
    return KeepRelations(Origin(core), core->uri, core->kind);
  }

  // Writes a part as its bytes come, checking its markup on the way when it
  // is XML (the document element goes to `root`).
  HRESULT Copy(const std::string& uri, const std::string& type, const std::shared_ptr<const Content>& content,
               bool xml, plat::xps::XmlRoot* root) {
    std::unique_ptr<ByteReader> reader;
    HRESULT hr = content->Open(&reader);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = writer_.BeginPart(uri, type, content->Size()))) return hr;
    auto read = [&](void* b, size_t n, size_t* got) { return reader->Read(b, n, got); };
    auto take = [&](const void* d, size_t n) { return writer_.WritePart(d, n); };
    if (xml) {
      hr = plat::xps::CheckXml(read, take, root);
    } else {
      buffer_.resize(64 * 1024);
      for (size_t got = 1; SUCCEEDED(hr) && got;)
        if (SUCCEEDED(hr = read(buffer_.data(), buffer_.size(), &got)) && got) hr = take(buffer_.data(), got);
    }
    if (FAILED(hr)) return hr;
    return writer_.EndPart();
  }

  HRESULT Relate(const std::string& from, const ComPtr<IUnknown>& part, const char* type) {
    if (!part) return S_OK;
    PartCore* core = CoreOf(part.Get());
    if (!core) return E_INVALIDARG;
    HRESULT hr = WriteShared(core);
    if (FAILED(hr)) return hr;
    return writer_.AddRelationship(from, core->uri, type);
  }

  // Whether the chain hands a relationship of a part of this kind to the
  // filters (and the host writes it from what they left): tickets of the
  // sequence, documents and pages, and the resources of pages.
  static bool Modelled(PartKind kind, const plat::xps::Relationship& rel) {
    if (rel.external) return false;
    if (kind == PartKind::Sequence || kind == PartKind::Document) return rel.type == plat::xps::kRelPrintTicket;
    if (kind == PartKind::Page)
      return rel.type == plat::xps::kRelPrintTicket || rel.type == plat::xps::kRelRequiredResource;
    return false;
  }

  // Passes on the relationships of the input part `origin` that the chain
  // does not see, from the part written as `uri`: their targets are copied
  // from the input package as they are, with their own relationships (a
  // walk over the parts, each written once, so a cycle ends).
  HRESULT KeepRelations(const std::string& origin, const std::string& uri, PartKind kind) {
    if (origin.empty()) return S_OK;
    const plat::xps::PackageReader& r = job_->source->Reader();
    std::deque<std::tuple<std::string, std::string, PartKind>> todo = {{origin, uri, kind}};
    while (!todo.empty()) {
      auto [from, as, fromKind] = todo.front();
      todo.pop_front();
      std::vector<plat::xps::Relationship> rels;
      HRESULT hr = job_->source->Relationships(from, &rels);
      if (FAILED(hr)) return hr;
      for (const auto& rel : rels) {
        if (Modelled(fromKind, rel)) continue;
        if (rel.external) {
          if (FAILED(hr = writer_.AddExternalRelationship(as, rel.target, rel.type))) return hr;
          continue;
        }
        if (!r.HasPart(rel.target)) continue;  // a relationship to nothing is not passed on
        hr = Claim(rel.target, "in:" + Lower(rel.target));
        if (FAILED(hr)) return hr;
        if (hr == S_OK) {
          std::string type = r.ContentType(rel.target);
          if (FAILED(hr = Copy(rel.target, type.empty() ? "application/octet-stream" : type,
                               job_->source->PartContent(rel.target), false, nullptr)))
            return hr;
          todo.emplace_back(rel.target, rel.target, PartKind::Other);
        }
        if (FAILED(hr = writer_.AddRelationship(as, rel.target, rel.type))) return hr;
      }
    }
    return S_OK;
  }

  HRESULT TakePage(PartCore* core) {
    if (!inDocument_) return E_UNEXPECTED;
    if (Claim(core->uri, "id:" + std::to_string(core->id)) != S_OK) return XPS_E_BAD_PART_NAME;
    // The page must be well-formed FixedPage markup; its size goes into the
    // document's page list.
    plat::xps::XmlRoot root;
    HRESULT hr = Copy(core->uri, plat::xps::kTypeFixedPage, core->GetContent(), true, &root);
    if (FAILED(hr)) return hr;
    std::string width = root.Attribute("Width"), height = root.Attribute("Height");
    if (root.name != "FixedPage" || width.empty() || height.empty()) return XPS_E_DAMAGED_PACKAGE;
    if (FAILED(hr = Relate(core->uri, TicketOf(core), plat::xps::kRelPrintTicket))) return hr;
    std::vector<std::pair<std::string, ComPtr<IUnknown>>> resources;
    std::vector<std::string> linkTargets;
    {
      std::lock_guard<std::mutex> lock(core->mu);
      resources = core->resources;
      linkTargets = core->linkTargets;
    }
    for (auto& entry : resources)
      if (FAILED(hr = Relate(core->uri, entry.second, plat::xps::kRelRequiredResource))) return hr;
    if (FAILED(hr = KeepRelations(Origin(core), core->uri, PartKind::Page))) return hr;
    doc_.pageRefs += "<PageContent Source=\"" + XmlEscape(core->uri) + "\" Width=\"" + XmlEscape(width) +
                     "\" Height=\"" + XmlEscape(height) + "\"";
    if (linkTargets.empty()) {
      doc_.pageRefs += "/>";
    } else {
      doc_.pageRefs += "><PageContent.LinkTargets>";
      for (const std::string& name : linkTargets) doc_.pageRefs += "<LinkTarget Name=\"" + XmlEscape(name) + "\"/>";
      doc_.pageRefs += "</PageContent.LinkTargets></PageContent>";
    }
    ++pages_;
    return S_OK;
  }

  HRESULT TakeOther(PartCore* core) {
    HRESULT hr = WriteShared(core);
    if (FAILED(hr)) return hr;
    if (!core->packageRelation.empty()) return writer_.AddRelationship("/", core->uri, core->packageRelation);
    return S_OK;
  }

  HRESULT FinishDocument() {
    if (!inDocument_) return S_OK;
    inDocument_ = false;
    std::string xml =
        "<FixedDocument xmlns=\"" + std::string(kXpsNamespace) + "\">" + doc_.pageRefs + "</FixedDocument>";
    HRESULT hr = Write(doc_.uri, "doc", plat::xps::kTypeFixedDocument, xml);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = Relate(doc_.uri, doc_.ticket, plat::xps::kRelPrintTicket))) return hr;
    if (FAILED(hr = KeepRelations(doc_.origin, doc_.uri, PartKind::Document))) return hr;
    docRefs_ += "<DocumentReference Source=\"" + XmlEscape(doc_.uri) + "\"/>";
    doc_ = Doc{};
    return S_OK;
  }

  Job* job_;
  plat::xps::PackageWriter writer_;
  std::map<std::string, std::string> names_;  // lower-case name -> identity of what is written there
  std::vector<char> buffer_;
  std::string sequence_, sequenceOrigin_;
  ComPtr<IUnknown> sequenceTicket_;
  bool inDocument_ = false;
  Doc doc_;
  std::string docRefs_;
  int pages_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------

Pipeline::Pipeline(JobOptions options) : options_(std::move(options)) {}
Pipeline::~Pipeline() = default;

void Pipeline::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_ = true;
  if (running_) running_->Fail(E_PRINT_CANCELLED);
}

HRESULT Pipeline::Run(JobReport* report) {
  JobReport local;
  JobReport& rep = report ? *report : local;
  rep = JobReport{};
  if (options_.filters.empty()) return rep.result = E_INVALIDARG;

  Job job(options_);
  HRESULT hr = job.source->Open(options_.input);
  if (FAILED(hr)) return rep.result = hr;
  job.outputBound = options_.maxOutputBytes;
  if (!job.outputBound) {
    uint64_t input = job.source->Reader().TotalSize();
    job.outputBound = input > (UINT64_MAX - kOutputAllowance) / kOutputPerInputByte
                          ? UINT64_MAX
                          : kOutputAllowance + kOutputPerInputByte * input;
  }

  size_t n = options_.filters.size();
  for (size_t i = 0; i <= n; ++i) job.queues.push_back(std::make_unique<PartQueue>(options_.queueCapacity));
  job.finished.assign(n, 0);

  auto cleanup = [&]() {
    job.filters.clear();
    for (HMODULE m : job.modules)
      if (m) FreeLibrary(m);
    job.modules.clear();
  };

  // Load every filter before the job starts: a missing library or class ends
  // the job before anything is read.
  for (const FilterSpec& spec : options_.filters) {
    ComPtr<IPrintPipelineFilter> f;
    HMODULE module = nullptr;
    hr = plat::com::GetClassObjectFromLibrary(spec.library.c_str(), spec.clsid, IID_IPrintPipelineFilter,
                                              f.OutVoid(), &module);
    if (FAILED(hr) || !f) {
      f.Reset();
      if (module) FreeLibrary(module);
      cleanup();
      return rep.result = FAILED(hr) ? hr : E_NOINTERFACE;
    }
    job.filters.push_back(f);
    job.modules.push_back(module);
  }

  // The property bag of the job.
  auto bag = ComPtr<IPrintPipelinePropertyBag>::Adopt(new PropertyBag);
  auto notes = ComPtr<JobNotes>::Adopt(new JobNotes);
  {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(options_.printerName.data(), static_cast<UINT>(options_.printerName.size()));
    bag->AddProperty(XPS_FP_PRINTER_NAME, &v);
    VariantClear(&v);
    auto ticket = NewReadStreamFactory(
        std::make_shared<const std::string>(options_.userTicket.empty() ? kEmptyTicket : options_.userTicket));
    v.vt = VT_UNKNOWN;
    v.punkVal = ticket.Get();
    bag->AddProperty(XPS_FP_USER_PRINT_TICKET, &v);
    VariantInit(&v);
    v.vt = VT_UINT_PTR;
    v.ullVal = reinterpret_cast<uintptr_t>(options_.printerHandle);
    bag->AddProperty(XPS_FP_PRINTER_HANDLE, &v);
    v.ullVal = reinterpret_cast<uintptr_t>(options_.userToken);
    bag->AddProperty(XPS_FP_USER_TOKEN, &v);
    v.vt = VT_UI4;
    v.ullVal = 0;
    v.ulVal = options_.jobId;
    bag->AddProperty(XPS_FP_JOB_ID, &v);
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = notes.Get();
    bag->AddProperty(XPS_FP_JOB_REPORT, &v);
  }

  for (size_t i = 0; i < n && SUCCEEDED(hr); ++i) {
    auto comm = ComPtr<IInterFilterCommunicator>::Adopt(new Communicator(&job, i));
    auto control = ComPtr<IPrintPipelineManagerControl>::Adopt(new ManagerControl(&job, i));
    hr = job.filters[i]->InitializeFilter(comm.Get(), bag.Get(), control.Get());
  }
  if (FAILED(hr)) {
    for (auto& f : job.filters) f->ShutdownOperation();
    bag.Reset();
    cleanup();
    return rep.result = hr;
  }

  PackageSink sink(&job);
  if (FAILED(hr = sink.Open(options_.output))) {
    for (auto& f : job.filters) f->ShutdownOperation();
    bag.Reset();
    cleanup();
    return rep.result = hr;
  }

  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = &job;
    if (cancelled_) job.Fail(E_PRINT_CANCELLED);
  }
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    HRESULT r = FeedParts(&job, job.queues[0].get());
    if (FAILED(r)) job.Fail(r);
    job.queues[0]->Close();
  });
  for (size_t i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      HRESULT r = job.filters[i]->StartOperation();
      CoUninitialize();
      if (FAILED(r)) job.Fail(r);
      // A filter that ends without closing its sender must not leave the next
      // stage waiting.
      job.queues[i + 1]->Close();
    });
  }
  // The sink runs on this thread.
  HRESULT sinkHr = S_OK;
  for (;;) {
    IUnknown* part = nullptr;
    HRESULT r = job.queues[n]->Pop(&part);
    if (FAILED(r)) break;
    if (!part) break;
    if (SUCCEEDED(sinkHr)) {
      sinkHr = sink.Take(part);
      if (FAILED(sinkHr)) job.Fail(sinkHr);
    }
    part->Release();
  }
  for (auto& t : threads) t.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = nullptr;
  }

  hr = job.Failure();
  if (SUCCEEDED(hr)) {
    hr = sink.Finish();
  }
  if (FAILED(hr)) sink.Abort();
  rep.pagesWritten = SUCCEEDED(hr) ? sink.Pages() : 0;
  {
    std::lock_guard<std::mutex> lock(job.mu);
    rep.filterFinished = job.finished;
    rep.shutdownRequests = job.requests;
  }
  rep.notes = notes->Take();
  bag.Reset();
  // Parts still waiting in queues are let go before the libraries are.
  job.queues.clear();
  cleanup();
  return rep.result = hr;
}

bool PackageFilter(const std::string& name, const std::u16string& driverDir, FilterSpec* spec) {
  struct Row {
    const char* name;
    const char16_t* library;
    CLSID clsid;
  } rows[] = {
      {"layout", u"ZEMRAX_A.DLL", {0xF8505397, 0xCF21, 0x4C85, {0xBC, 0x29, 0xFA, 0x0C, 0x80, 0x4C, 0x07, 0xBA}}},
      {"formc", u"ZEMRAX_D.DLL", {0xD857E93C, 0x3B3C, 0x4C3B, {0xBE, 0xF1, 0x79, 0xDC, 0x59, 0x9A, 0xC4, 0xF7}}},
      {"formp", u"ZEMRAX_E.DLL", {0x7605D4BF, 0x30D6, 0x4F43, {0x98, 0x44, 0x0D, 0xD3, 0xE9, 0x51, 0x6F, 0xBB}}},
      {"black", u"ZEMRAX_M.DLL", {0x731F830F, 0x1CD7, 0x496C, {0x9A, 0x6D, 0xE6, 0xFC, 0xF6, 0x67, 0x8A, 0x51}}},
      {"blank", u"ZEMRAX_N.DLL", {0xA3927B92, 0x86E6, 0x442C, {0xB7, 0xE8, 0x7E, 0xAA, 0xBC, 0x4D, 0x6C, 0xDD}}},
      {"pattern", u"ZEMRAX_P.DLL", {0xD6F06C52, 0x2B2C, 0x4CD2, {0xA6, 0x3A, 0x1B, 0xF6, 0xEC, 0x7F, 0x18, 0xF8}}},
      {"cleanup", u"ZEMRAX_C.DLL", {0x163BFD71, 0xF603, 0x44BD, {0x97, 0x72, 0xA7, 0x2E, 0xBE, 0x12, 0x0E, 0x3F}}},
      {"addpt", u"ZEMRAX_F.DLL", {0xEEA35C83, 0x49A3, 0x4E70, {0xA4, 0x92, 0xC0, 0xD6, 0xDB, 0x60, 0xCB, 0xD2}}},
  };
  for (const Row& r : rows)
    if (name == r.name) {
      spec->name = name;
      spec->library = driverDir;
      if (!spec->library.empty() && spec->library.back() != u'/') spec->library += u'/';
      spec->library += r.library;
      spec->clsid = r.clsid;
      return true;
    }
  return false;
}

std::string DescribeResult(HRESULT hr) {
  // What the host and the filters mean by their own codes; the other Win32
  // codes read as the system's text for them.
  struct Row {
    HRESULT hr;
    std::string text;
  } rows[] = {
      {E_PRINT_CANCELLED, "the job was cancelled"},
      {E_ELEMENT_NOT_FOUND, "not found"},
      {XPS_E_DAMAGED_PACKAGE, "damaged package or part"},
      {XPS_E_BAD_PART_NAME, "unsafe or invalid part name"},
      {XPS_E_MISSING_PART, "missing part or file"},
      {XPS_E_OUTPUT_TOO_LARGE, "the job would write more than its bound (by default " +
                                   std::to_string(kOutputAllowance >> 20) + " MiB plus " +
                                   std::to_string(kOutputPerInputByte) + " times its input)"},
      {XPS_E_PART_TOO_LARGE, "a part that inflates past the host's bound (" +
                                 std::to_string(plat::xps::kMaxStructurePart >> 20) + " MiB for the package's structure, " +
                                 std::to_string(plat::xps::kMaxWholePart >> 20) + " MiB for any other part read whole)"},
      {XPS_E_MARKUP_TOO_LARGE, "markup past the host's bounds (a tag, comment or section over " +
                                   std::to_string(plat::xps::kMaxMarkupItem >> 20) + " MiB, or elements nested over " +
                                   std::to_string(plat::xps::kMaxNesting) + " deep)"},
      {HRESULT_FROM_WIN32(ERROR_DISK_FULL), plat::FullDiskText()},
      {E_INVALIDARG, "invalid argument"},
      {E_FAIL, "failure"},
      {E_POINTER, "invalid pointer"},
      {E_OUTOFMEMORY, "out of memory"},
      {E_NOTIMPL, "not implemented"},
      {E_NOINTERFACE, "interface not supported"},
      {E_UNEXPECTED, "unexpected call"},
      {E_PENDING, "not set up yet"},
      {(HRESULT)0x80040003L, "print ticket does not parse"},
      {(HRESULT)0xC00CE569L, "markup with a DTD or an entity declaration, which is refused"},
      {(HRESULT)0xC00CE556L, "markup that is not well-formed XML"},
      {(HRESULT)0x80040005L, "delta print ticket does not parse"},
      {(HRESULT)0x80040111L, "class not available"},
  };
  char code[32];
  std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(hr));
  for (const Row& r : rows)
    if (r.hr == hr) return r.text + code;
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr)) {
    WCHAR text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(HRESULT_CODE(hr)), 0, text, 512, nullptr);
    std::u16string t(text, n);
    while (!t.empty() && (t.back() == u'\n' || t.back() == u'\r' || t.back() == u' ')) t.pop_back();
    if (!t.empty()) return plat::Utf16ToUtf8(t) + code;
  }
  return "unknown error" + std::string(code);
}

}  // namespace xpspipe
