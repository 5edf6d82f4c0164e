// The layout filter's part flow (streamed, or buffered for booklets and back
// covers), its page processing (sides, covers, sheets) and booklet
// imposition.
#include "layout_filter.h"

#include <algorithm>

using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using zemra::ComPtr;

namespace xpsfilters {

namespace {
// Used both as the sender of notes and as the base of the names of temporary ticket and document
// parts.
constexpr WCHAR kFilterName[] = u"Layout";
}  // namespace

LayoutFilter::LayoutFilter() = default;

// Lets go of the nodes first, which hold references to their source pages, then of the pages and
// the documents, whatever order the members are declared in.
LayoutFilter::~LayoutFilter() {
  ownedNode_.reset();
  bookletSheet_.reset();
  bufferedPages_.clear();
  bufferedDocuments_.clear();
}

// Reads the scope's own ticket, not the merged one, and gives one bit to each feature: 1 for the
// paper size, 2 for the output paper size, 4 for the orientation. A ticket with paper size and
// orientation gives 5. No ticket gives 0, and an exception keeps the bits found before it.
int LayoutFilter::FeatureBits(int scope) {
  IXMLDOMDocument2* dom = ticketManager.OwnTicket(scope);
  if (!dom) return 0;
  int bits = 0, bit = 1;
  try {
    PrintTicketDocument t(dom);
    for (const WCHAR* feature : {u"PageQZdmPaperSize", u"PageQZdmOutputPaperSize", u"PageQZdmPaperOrientation"}) {
      CXDString option;
      if (SUCCEEDED(t.GetOptionName(feature, &option))) bits |= bit;
      // Shifted whether or not the feature was found, so that each feature keeps its own place.
      bit <<= 1;
    }
  } catch (const CXDException&) {
  }
  return bits;
}

// Takes the result of SetDocumentTicket. On failure the bits go back to 0, or a document without a
// ticket would be judged by the features of the one before it.
void LayoutFilter::NoteDocumentTicket(HRESULT setResult) {
  documentHasTicket_ = SUCCEEDED(setResult);
  documentFeatureBits_ = documentHasTicket_ ? FeatureBits(xpsfw::kScopeDocument) : 0;
}

// Job and document bits were stored when their tickets were set; the page's are read on each call,
// so SetPageTicket must come first. A job ticket with both paper sizes (3) and a page ticket with
// the orientation (4) together give 7, which is enough for the page but not for the job.
bool LayoutFilter::HasLayoutFeatures(int scope) {
  // Each of the three features must be in an own ticket of the scope or of
  // a wider one: a feature found for one name does not count for another.
  int bits = jobHasTicket_ ? jobFeatureBits_ : 0;
  if (scope <= xpsfw::kScopeDocument && documentHasTicket_) bits |= documentFeatureBits_;
  if (scope == xpsfw::kScopePage && pageHasTicket_) bits |= FeatureBits(xpsfw::kScopePage);
  return bits == 7;
}

// ---------------------------------------------------------------------------
// Part flow.

HRESULT LayoutFilter::StartOperation() {
  // CoUninitialize may only answer a successful initialisation, so a failure leaves here, after
  // the one notification that each path has to give.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    NotifyFilterFinished();
    return hr;
  }
  // If this fails, everything that uses the provider or the consumer is skipped and the method
  // goes straight to its common end.
  hr = OpenReaderWriter();
  if (SUCCEEDED(hr)) {
    hr = ReadUserPrintTicket();
    if (FAILED(hr)) {
      if (managerControl) managerControl->RequestShutdown(hr, nullptr);
    } else {
      hr = RunJob();
      if (FAILED(hr)) {
        // Once the filter has been told to finish, a failing call is just the result of the stop:
        // it counts as success and asks for no further shutdown.
        if (finished.load()) {
          hr = S_OK;
        } else if (hr == E_PRINT_CANCELLED) {
          // Reads and drops the remaining parts until the provider fails or has none left, and
          // only then asks for the cancellation. Each part is released at the end of its turn.
          for (;;) {
            ComPtr<IUnknown> rest;
            if (FAILED(provider->GetXpsPart(rest.Out())) || !rest) break;
          }
          if (managerControl) managerControl->RequestShutdown(E_PRINT_CANCELLED, nullptr);
          hr = S_OK;
        } else {
          // The result of DeleteJob is not looked at, so hr remains the failure that ended the
          // job.
          if (xpsfw::IsNt6WithoutServicePack()) DeleteJob();
          if (managerControl) managerControl->RequestShutdown(hr, nullptr);
        }
      }
      // Reached after every run of RunJob, good or bad, so that the next stage sees the end of the
      // parts.
      consumer->CloseSender();
    }
  }
  CoUninitialize();
  NotifyFilterFinished();
  return hr;
}

// Works in two phases. Parts pass one by one until the sequence has been handled, and its ticket
// then chooses the second phase: booklets and back covers need the total number of pages and so
// buffer them all, while other jobs are processed as the parts arrive.
HRESULT LayoutFilter::RunJob() {
  HRESULT hr = S_OK;
  ComPtr<IUnknown> part;
  // Asks the part for each interface in turn and fills only the pointer that matches: 0 for the
  // XPS document, 1 for the sequence, 2 for a document, 3 for a page, 4 for a part of another
  // kind, with no pointer filled.
  auto kindOf = [&](ComPtr<IXpsDocument>* xd, ComPtr<IFixedDocumentSequence>* seq, ComPtr<IFixedDocument>* doc,
                    ComPtr<IFixedPage>* page) {
    if (SUCCEEDED(part.As(IID_IXpsDocument, xd))) return 0;
    if (SUCCEEDED(part.As(IID_IFixedDocumentSequence, seq))) return 1;
    if (SUCCEEDED(part.As(IID_IFixedDocument, doc))) return 2;
    if (SUCCEEDED(part.As(IID_IFixedPage, page))) return 3;
    return 4;
  };
  // ProcessFixedDocumentSequence sets the flag that ends this loop. If the parts run out or the
  // filter is stopped first, the flag stays clear, both forms of the second phase are skipped and
  // the job ends with success.
  while (!sequenceHandled_) {
    hr = provider->GetXpsPart(part.Out());
    if (FAILED(hr) || !part || finished.load()) break;
    ComPtr<IXpsDocument> xd;
    ComPtr<IFixedDocumentSequence> seq;
    ComPtr<IFixedDocument> doc;
    ComPtr<IFixedPage> page;
    switch (kindOf(&xd, &seq, &doc, &page)) {
      case 0: hr = consumer->SendXpsDocument(xd.Get()); break;
      case 1: hr = ProcessFixedDocumentSequence(seq.Get()); break;
      case 2:
      case 3: hr = E_FAIL; break;  // a document or page before the sequence
      default: hr = consumer->SendXpsUnknown(part.Get()); break;
    }
    if (FAILED(hr)) return hr;
  }
  if (FAILED(hr)) return hr;
  if (sequenceHandled_ && (bookletMode_ || backCoverMode_)) {
    for (;;) {
      hr = provider->GetXpsPart(part.Out());
      if (FAILED(hr) || !part || finished.load()) break;
      ComPtr<IXpsDocument> xd;
      ComPtr<IFixedDocumentSequence> seq;
      ComPtr<IFixedDocument> doc;
      ComPtr<IFixedPage> page;
      int kind = kindOf(&xd, &seq, &doc, &page);
      if (kind == 2) {
        // documentStarts_ runs parallel to bufferedDocuments_ and holds the index of each
        // document's first page: documents of three and two pages give 0 and 3. A document without
        // pages has the same start as the next one.
        bufferedDocuments_.push_back(doc);
        documentStarts_.push_back(bufferedPages_.size());
      } else if (kind == 3) {
        bufferedPages_.push_back(page);
      } else if (FAILED(hr = consumer->SendXpsUnknown(part.Get()))) {
        return hr;
      }
    }
    if (FAILED(hr)) return hr;
    bufferedPageCount_ = bufferedPages_.size();
    if (bookletMode_) {
      // Three steps: group the pages into entries, spread these over slots in reading order with
      // blanks where needed, then place the slots on sheets in fold order.
      std::vector<BookletEntry> entries, sequence;
      if (FAILED(hr = BuildBookletEntries(&entries))) return hr;
      if (FAILED(hr = BuildBookletSequence(&sequence, entries))) return hr;
      if (bufferedDocuments_.empty()) return E_FAIL;
      // All sheets of a booklet go under this one document; the other buffered documents are not
      // sent. BuildBookletEntries has put a new part in its place by now if there was a page.
      if (FAILED(hr = consumer->SendFixedDocument(bufferedDocuments_[0].Get()))) return hr;
      if (FAILED(hr = ComposeBooklet(sequence))) return hr;
    } else {
      size_t n = bufferedPages_.size();
      const LayoutSettings& j = job_;
      // A duplex cover takes two pages, a simplex one takes one, and a blank cover takes none,
      // since it is an extra sheet. The count is then held to the number of pages in the job.
      frontCoverPageCount_ = j.frontCover.enabled ? (j.frontCover.mode == kCoverPrintDuplex   ? 2
                                                     : j.frontCover.mode == kCoverPrintSimplex ? 1
                                                                                               : 0)
                                                  : 0;
      frontCoverPageCount_ = std::min(frontCoverPageCount_, n);
      // A back cover needs a page that the front cover has not taken. Two pages with a duplex
      // front cover give 2 > 2, which is false, and clearing backCoverMode_ then makes
      // HandleBackCover do nothing.
      if (n > frontCoverPageCount_) {
        if (j.backCover.enabled && (j.backCover.mode == kCoverPrintDuplex ||
                                    (j.backCover.mode == kCoverPrintSimplex && j.duplex.type == kDuplex))) {
          if (!bufferedDocuments_.empty()) {
            // Looks ahead to the last page, because HandleBackCover must fit the page before it,
            // the front of the same sheet, to the last page's paper, trays and binding.
            NoteDocumentTicket(ticketManager.SetDocumentTicket(bufferedDocuments_.back().Get()));
          }
          pageHasTicket_ = SUCCEEDED(ticketManager.SetPageTicket(bufferedPages_.back().Get()));
          IXMLDOMDocument2* merged = nullptr;
          // ReadLayoutSettings writes into current_. Without putting the old value back, the first
          // page would be compared with the last one as if that had come before it.
          LayoutSettings keep = current_;
          if (SUCCEEDED(ticketManager.GetMergedTicket(xpsfw::kScopePage, &merged)) && merged &&
              SUCCEEDED(ReadLayoutSettings(merged)))
            MakePageTicketSettings(current_, &backCoverTicket_);
          current_ = keep;
        }
      } else {
        backCoverMode_ = 0;
        if (job_.backCover.mode != kCoverBlank) job_.backCover.enabled = 0;
      }
      size_t d = 0;
      for (size_t i = 0; i < n; ++i) {
        // A loop, not a single test, because documents without pages share a start. With starts 0,
        // 3 and 3, the second and the third document both go out before page 3.
        while (d < bufferedDocuments_.size() && documentStarts_[d] <= i)
          if (FAILED(hr = ProcessFixedDocument(bufferedDocuments_[d++].Get()))) return hr;
        if (FAILED(hr = ProcessFixedPage(bufferedPages_[i].Get()))) return hr;
      }
      // Documents that came after the last page, and so have no pages, still have to go out.
      while (d < bufferedDocuments_.size())
        if (FAILED(hr = ProcessFixedDocument(bufferedDocuments_[d++].Get()))) return hr;
    }
  } else if (sequenceHandled_) {
    for (;;) {
      hr = provider->GetXpsPart(part.Out());
      if (FAILED(hr) || !part || finished.load()) break;
      ComPtr<IXpsDocument> xd;
      ComPtr<IFixedDocumentSequence> seq;
      ComPtr<IFixedDocument> doc;
      ComPtr<IFixedPage> page;
      switch (kindOf(&xd, &seq, &doc, &page)) {
        case 2: hr = ProcessFixedDocument(doc.Get()); break;
        case 3: hr = ProcessFixedPage(page.Get()); break;
        default: hr = consumer->SendXpsUnknown(part.Get()); break;
      }
      if (FAILED(hr)) return hr;
    }
    if (FAILED(hr)) return hr;
  }
  return OnEndOfParts();
}

// ProcessPage emits a sheet once it is full, so what can remain is a partly filled one: five pages
// at four to a sheet leave a sheet with one page.
HRESULT LayoutFilter::OnEndOfParts() {
  if (pendingSheet_) return EmitCurrentSheet();
  return S_OK;
}

// Reads the job's settings, sets the modes by which RunJob picks its second phase, and sends the
// sequence on. If a feature is missing or the settings cannot be read, the sequence goes out with
// its ticket as it was. Edits must be attached before the sequence is sent.
HRESULT LayoutFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  jobHasTicket_ = SUCCEEDED(hr);
  jobFeatureBits_ = jobHasTicket_ ? FeatureBits(xpsfw::kScopeJob) : 0;
  IXMLDOMDocument2* merged = nullptr;
  if (SUCCEEDED(hr) && HasLayoutFeatures(xpsfw::kScopeJob) &&
      SUCCEEDED(ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged)) && merged) {
    bool skip = false;
    try {
      PrintTicketDocument t(merged);
      HRESULT r = xpsfw::PTFeature_GetJobQZdmPrintQualityResolutionForFilter(&t, &resolutionIndex_);
      // A ticket without this feature is normal; any other failure leaves the job's layout unread.
      // Of the values read only 1 is kept, the rest become 0.
      if (FAILED(r) && r != E_ELEMENT_NOT_FOUND) skip = true;
      if (resolutionIndex_ != 1) resolutionIndex_ = 0;
    } catch (const CXDException&) {
      skip = true;
    }
    if (!skip && SUCCEEDED(ReadLayoutSettings(merged))) {
      Note(kFilterName, u"the pages are laid out as the job's ticket asks");
      bookletMode_ = current_.duplex.type == kBooklet ? 1 : 0;
      backCoverMode_ = current_.backCover.enabled;
      // All three copies start alike: job_ stays the reference for covers and booklets, document_
      // is what page edits are measured against, and current_ serves as the previous settings of
      // the first page.
      job_ = current_;
      document_ = current_;
      PageTicketSettings ts;
      MakePageTicketSettings(job_, &ts);
      int edits = deviceDoesLayout_ ? kEditMediaSize | kEditOutputPaperSize : 0;
      if (!bookletMode_ && RealNup(job_) && job_.duplex.type != kSimplex) {
        // The edge chooses the duplex value crosswise, edge 1 giving 2 and edge 2 giving 1. With
        // other edges the ticket keeps its own duplex setting.
        if (job_.bindingForFilter.edge == 1 || job_.bindingForFilter.edge == 2) {
          ts.jobDuplex = job_.bindingForFilter.edge == 1 ? 2 : 1;
          edits |= kEditJobDuplex;
          if (deviceDoesLayout_) edits |= kEditMediaSize | kEditOutputPaperSize;
        }
      }
      if (bookletMode_) {
        // If the pages are not turned, the ticket gets the opposite orientation: portrait 1
        // becomes 0, and 0 becomes 1.
        if (!TurnsPages(job_)) {
          ts.portrait = ts.portrait ? 0 : 1;
          edits |= kEditOrientation;
        }
        try {
          PrintTicketDocument t(merged);
          int v = 0;
          // A duplex feature is changed only where the ticket has it with another value than 1; a
          // missing one is not added. An exception keeps the edits gathered up to then.
          if (SUCCEEDED(xpsfw::PTFeature_GetJobDuplexAllDocumentsContiguously(&t, &v)) && v != 1) {
            ts.jobDuplex = 1;
            edits |= kEditJobDuplex;
          }
          if (SUCCEEDED(xpsfw::PTFeature_GetDocumentDuplex(&t, &v)) && v != 1) {
            ts.documentDuplex = 1;
            edits |= kEditDocumentDuplex;
          }
        } catch (const CXDException&) {
        }
      }
      if (PaperDiffers(job_.paper, job_.outputPaper) || IsUserPaperName(job_.paper.optionName))
        edits |= kEditMediaSize;
      if (job_.usePaperSize) edits |= kEditOutputPaperSize;
      hr = WriteSequenceTicket(sequence, edits, ts);
      if (FAILED(hr)) {
        // Set on this failure too, so that a sequence counts as handled whatever became of its
        // ticket.
        sequenceHandled_ = 1;
        return hr;
      }
    }
  }
  sequenceHandled_ = 1;
  return consumer->SendFixedDocumentSequence(sequence);
}

// A document without a ticket is no error: E_ELEMENT_NOT_FOUND goes on, other failures end the
// job. document_ is renewed from the merged ticket even then, but the ticket is edited only if the
// document has one of its own.
HRESULT LayoutFilter::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  HRESULT hr = ticketManager.SetDocumentTicket(document);
  NoteDocumentTicket(hr);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  IXMLDOMDocument2* merged = nullptr;
  if (HasLayoutFeatures(xpsfw::kScopeDocument) &&
      SUCCEEDED(ticketManager.GetMergedTicket(xpsfw::kScopeDocument, &merged)) && merged &&
      SUCCEEDED(ReadLayoutSettings(merged))) {
    document_ = current_;
    if (documentHasTicket_) {
      int edits = deviceDoesLayout_ ? kEditMediaSize | kEditOutputPaperSize : 0;
      if (PaperDiffers(document_.paper, document_.outputPaper) || IsUserPaperName(document_.paper.optionName))
        edits |= deviceDoesLayout_ ? kEditMediaSize | kEditOutputPaperSize : kEditMediaSize;
      if (document_.usePaperSize) edits |= kEditOutputPaperSize;
      PageTicketSettings ts;
      MakePageTicketSettings(document_, &ts);
      if (FAILED(hr = WriteDocumentTicket(document, edits, ts))) return hr;
    }
  }
  return consumer->SendFixedDocument(document);
}

namespace {

// Loads the part's ticket into a document of its own and edits that; the part itself changes only
// when the caller attaches the result. S_FALSE means that the part has no ticket: callers compare
// with S_OK, attach nothing and return it as a success.
template <class Part>
HRESULT EditPartTicket(Part* part, int edits, const PageTicketSettings& s, bool sequence,
                       ComPtr<IXMLDOMDocument2>* out) {
  ComPtr<IPartPrintTicket> ticket;
  HRESULT hr = part->GetPrintTicket(ticket.Out());
  if (FAILED(hr) || !ticket) return S_FALSE;
  if (FAILED(hr = xpsfw::LoadXmlDocumentFromPart(ticket.Get(), out->Out()))) return hr;
  try {
    PrintTicketDocument t(out->Get());
    hr = S_OK;
    if (edits & kEditOrientation) {
      hr = xpsfw::PTFeature_SetPageOrientation(&t, s.portrait ? 1 : 0);
      if (SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageQZdmPaperOrientation(&t, s.portrait ? 1 : 0);
    }
    // Orientation and media size must succeed or the ticket is not attached. The results of the
    // edits below are not looked at, and the two duplex edits apply only to a sequence.
    if ((edits & kEditMediaSize) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageMediaSize(&t, s.mediaSize);
    if (FAILED(hr)) return hr;
    if (edits & kEditOutputPaperSize) xpsfw::PTFeature_SetPageQZdmOutputPaperSize(&t, s.paper);
    if (sequence && (edits & kEditJobDuplex)) xpsfw::PTFeature_SetJobDuplexAllDocumentsContiguously(&t, s.jobDuplex);
    if (sequence && (edits & kEditDocumentDuplex)) xpsfw::PTFeature_SetDocumentDuplex(&t, s.documentDuplex);
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

}  // namespace

// There is no early return for empty edits, unlike in WriteDocumentTicket, so a sequence that has
// a ticket gets a rewritten copy even then.
HRESULT LayoutFilter::WriteSequenceTicket(IFixedDocumentSequence* sequence, int edits, const PageTicketSettings& s) {
  ComPtr<IXMLDOMDocument2> dom;
  HRESULT hr = EditPartTicket(sequence, edits, s, true, &dom);
  if (hr != S_OK) return hr;
  CXDString name;
  if (FAILED(hr = xpsfw::MakeTempPartName(kFilterName, xpsfw::kTempPT, &name))) return hr;
  return AttachSequencePrintTicket(dom.Get(), name.c_str(), sequence);
}

HRESULT LayoutFilter::WriteDocumentTicket(IFixedDocument* document, int edits, const PageTicketSettings& s) {
  if (!edits) return S_OK;
  ComPtr<IXMLDOMDocument2> dom;
  HRESULT hr = EditPartTicket(document, edits, s, false, &dom);
  if (hr != S_OK) return hr;
  CXDString name;
  if (FAILED(hr = xpsfw::MakeTempPartName(kFilterName, xpsfw::kTempPT, &name))) return hr;
  return AttachDocumentPrintTicket(dom.Get(), name.c_str(), document);
}

// ---------------------------------------------------------------------------
// Geometry of the filter's nodes.

std::unique_ptr<LayoutPage> LayoutFilter::MakeSinglePage() {
  // Swaps the sides on a copy. current_ has to keep its unswapped sizes, because ApplyScaling and
  // ApplyBindShift swap them again for themselves.
  LayoutSettings s = current_;
  SwapForOrientation(&s);
  auto node = std::make_unique<SinglePage>();
  const PaperSizeInfo& o = s.outputPaper;
  node->width = DotsToUnits(o.WidthDot, resolutionIndex_);
  node->height = DotsToUnits(o.HeightDot, resolutionIndex_);
  node->box = ImageableAreaPx(o, resolutionIndex_);
  node->SetClip(node->box);
  return node;
}

// Fits the page to the paper it was made for, not to the output paper, which is the task of
// ApplyScaling. If the page's extent cannot be read, the default matrix is returned and nothing is
// noted.
LayoutMatrix LayoutFilter::FitPage(IFixedPage* page) {
  PageExtent extent;
  if (!ReadPageExtent(page, &extent)) return LayoutMatrix();
  LayoutSettings s = current_;
  SwapForOrientation(&s);
  double scale = 1;
  bool turned = false;
  LayoutMatrix m = FitPageToPaper(extent, DotsToUnits(s.paper.WidthDot, resolutionIndex_),
                                  DotsToUnits(s.paper.HeightDot, resolutionIndex_), &scale, &turned);
  if (scale < 1 || turned) {
    char text[160];
    std::snprintf(text, sizeof text, "page %lu (%.0f x %.0f) does not fit the paper as it is: printed%s at %.0f %%",
                  static_cast<unsigned long>(pagesProcessed_ + 1), extent.width, extent.height, turned ? " turned a quarter" : "", scale * 100);
    std::string t(text);
    // Widening byte by byte is right here because the text holds ASCII characters only.
    Note(kFilterName, std::u16string(t.begin(), t.end()));
  }
  return m;
}

HRESULT LayoutFilter::ApplyScaling(LayoutPage* node, const LayoutMatrix& pageFit) {
  // The page's own fit acts first: the paper's coordinates are then those
  // of the fitted page.
  node->transform = pageFit;
  LayoutSettings s = current_;
  SwapForOrientation(&s);
  LayoutBox A = ImageableAreaPx(s.paper, resolutionIndex_), B = ImageableAreaPx(s.outputPaper, resolutionIndex_);
  FitResult fit = FitRect(A, B);
  // A manual value is a percentage, so 75 gives 0.75; otherwise the factor is the one at which the
  // paper's imageable area fits that of the output paper.
  double scale = s.scaling.manual ? s.scaling.value / 100.0 : fit.f;
  node->Translate(fit.origin.x, fit.origin.y);
  HRESULT hr = node->ScaleAboutBoxOrigin(scale);
  if (FAILED(hr)) return hr;
  node->Translate(fit.centring.x, fit.centring.y);
  LayoutBox c = A;
  // A manual scale above the fitting one would push content past the output area. With a fit of
  // 0.5 and a scale of 1 the clip is halved each way, so after scaling it covers just what the
  // fitted page would.
  if (scale > fit.f) {
    c.w *= fit.f / scale;
    c.h *= fit.f / scale;
  }
  if (FAILED(hr = node->SetClip(c))) return hr;
  if (!pageFit.IsIdentity()) {
    // The clip is set in the paper's coordinates; the page's own lie before
    // its fit.
    LayoutMatrix back;
    if (!pageFit.Invert(&back)) return E_FAIL;
    back.Transform(node->clip, 4);
  }
  return node->ClipToOwnBox();
}

// Makes room at the binding side in one of two ways: mode 1 moves the content and keeps its size,
// the other mode also shrinks it so that it stays inside the imageable area. Reads backSide_, so
// the side must have been decided before.
HRESULT LayoutFilter::ApplyBindShift(LayoutPage* node) {
  const LayoutSettings& s = current_;
  if (!s.bindShift.enabled) return S_OK;
  int side = s.bindingForFilter.side;
  // On the back the binding lies opposite, so sides 1 and 2 change places, as do 3 and 4. This
  // holds only while the binding is the same as that of the sheet opened before.
  if (backSide_ && side == lastBinding_.side) {
    static const int kSwap[] = {0, 2, 1, 4, 3};
    if (side >= 0 && side <= 4) side = kSwap[side];
  }
  double length = LengthToUnits(backSide_ ? s.bindShift.backLength : s.bindShift.frontLength);
  // The poster is wrapped round the node later, with the same factor as in WrapInPoster. A length
  // of 12 becomes 6 for the first poster type and 4 for the next.
  if (Poster(s)) length /= (s.nup.type - kPoster22 + 2);
  if (s.bindShift.mode == 1) {
    switch (side) {
      case 1: return node->Translate(length, 0);
      case 2: return node->Translate(-length, 0);
      case 3: return node->Translate(0, length);
      case 4: return node->Translate(0, -length);
      default: return S_OK;
    }
  }
  LayoutSettings t = current_;
  SwapForOrientation(&t);
  LayoutBox A = ImageableAreaPx(t.paper, resolutionIndex_), B = ImageableAreaPx(t.outputPaper, resolutionIndex_);
  FitResult fit = FitRect(A, B);
  // The area that the fitted page covers on the output paper. It is empty if the paper has no
  // imageable area, and the divisions below need it not to be.
  LayoutBox T{B.x + fit.centring.x, B.y + fit.centring.y, A.w * fit.f, A.h * fit.f};
  if (T.w <= 0 || T.h <= 0) return S_OK;
  double sx = side == 1 || side == 2 ? length : 0, sy = side == 3 || side == 4 ? length : 0;
  double ox = side == 1 ? length : 0, oy = side == 3 ? length : 0;
  // The largest scale, never above 1, at which T fits into B without the binding strip. With B and
  // T both 100 by 100 at the origin and a length of 10 at side 1, u is 0.9, and the move is 10
  // across and 5 down, which centres the content in what remains.
  double u = std::min(1.0, std::min((B.h - sy) / T.h, (B.w - sx) / T.w));
  HRESULT hr = node->ScaleAbout(u, {T.x, T.y});
  if (FAILED(hr)) return hr;
  return node->Translate(ox + B.x + ((B.w - sx) - T.w * u) / 2 - T.x, oy + B.y + ((B.h - sy) - T.h * u) / 2 - T.y);
}

// A back value other than 0 selects the back lengths. Single sheets pass backSide_, booklet sheets
// pass the parity of their side.
HRESULT LayoutFilter::ApplyImageShift(LayoutPage* node, int back) {
  const ImageShiftSettings& i = current_.imageShift;
  if (!i.enabled) return S_OK;
  return node->Translate(LengthToUnits(back ? i.backHorizontal : i.frontHorizontal),
                         LengthToUnits(back ? i.backVertical : i.frontVertical));
}

// The poster takes over the node and then takes its place in the caller's pointer. A raw pointer
// fetched before the call still names the inner page, so it must be fetched again.
HRESULT LayoutFilter::WrapInPoster(std::unique_ptr<LayoutPage>* node) {
  if (!Poster(current_)) return S_OK;
  int k = current_.nup.type - kPoster22 + 2;
  auto poster = std::make_unique<PosterSheet>(std::move(*node), k, current_.nup.posterMarginLine, resolutionIndex_);
  *node = std::move(poster);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Pages.

HRESULT LayoutFilter::EmitCurrentSheet() {
  // With no current node this does nothing, so it may be called when the sheet has gone out
  // already. The two raw pointers are cleared together with ownedNode_, as they point to what it
  // owned. Inserted sheets do not pass through here and do not raise outputPageNumber_.
  if (!currentNode_) return S_OK;
  HRESULT hr = currentNode_->Emit(consumer.Get());
  if (FAILED(hr)) return hr;
  ++outputPageNumber_;
  ownedNode_.reset();
  currentNode_ = nullptr;
  pendingSheet_ = nullptr;
  return S_OK;
}

// Sends an empty sheet straight to the consumer, so a sheet still collecting pages must be emitted
// first to keep the order. To the caller's edits it adds those for which s departs from the
// document's settings; media type and the inserted-page mark are added in every case.
HRESULT LayoutFilter::EmitInsertedSheet(const LayoutSettings& s, int e) {
  LayoutSettings t = s;
  SwapForOrientation(&t);
  InsertedSheet sheet;
  sheet.width = DotsToUnits(t.outputPaper.WidthDot, resolutionIndex_);
  sheet.height = DotsToUnits(t.outputPaper.HeightDot, resolutionIndex_);
  sheet.box = ImageableAreaPx(t.outputPaper, resolutionIndex_);
  if (s.orientation != document_.orientation) e |= kEditOrientation;
  if (PaperDiffers(s.outputPaper, document_.outputPaper)) e |= kEditMediaSize | kEditOutputPaperSize;
  else if (IsUserPaperName(s.outputPaper.optionName)) e |= kEditMediaSize;
  if (s.inputTray.tray != document_.inputTray.tray) e |= kEditInputBin;
  e |= kEditMediaType;
  if (s.outputTray != document_.outputTray) e |= kEditOutputBin;
  e |= kEditInsertedPage;
  sheet.edits = e;
  MakePageTicketSettings(s, &sheet.ticketSettings);
  return sheet.Emit(consumer.Get());
}

// Decides the side for the sheet about to be opened. Duplex pages alternate after a front; with
// pairing each side lasts two turns, so the sides run 0, 0, 1, 1, 0. Booklets fall to the default,
// as ComposeBooklet sets their side itself.
void LayoutFilter::DecidePageSide(const LayoutSettings& previous) {
  switch (current_.duplex.type) {
    case kSimplex:
      backSide_ = 0;
      pairing_.counter = 0;
      break;
    case kDuplex:
      if (pagesProcessed_ > 0 && previous.duplex.type == kDuplex) {
        if (pairing_.pairing) {
          if (pairing_.counter == 0) {
            pairing_.counter = 1;
          } else {
            pairing_.counter = 0;
            backSide_ = 1 - backSide_;
          }
        } else {
          backSide_ = 1 - backSide_;
        }
      } else {
        backSide_ = 0;
        pairing_.counter = 0;
      }
      break;
    default:
      break;
  }
  // Comes last so that it overrides the alternation: these output pages begin on a front.
  if (frontStartPages_.count(static_cast<int>(outputPageNumber_))) {
    backSide_ = 0;
    pairing_.counter = 0;
  }
}

// Acts on the first two pages of a job. A blank cover is an inserted sheet ahead of page one,
// which itself stays unchanged; a printed cover turns page one, and for a duplex cover page two as
// well, into single pages from the cover's tray.
HRESULT LayoutFilter::HandleFrontCover(int* edits, bool* orientationChanged) {
  const CoverInfo& cover = job_.frontCover;
  if (!cover.enabled || pagesProcessed_ > 1) return S_OK;
  bool duplexJob = job_.duplex.type == kDuplex;
  TrayInfo tray{cover.tray, cover.deviceNameSlot, cover.deviceName};
  if (pagesProcessed_ == 0) {
    if (cover.mode == kCoverBlank) {
      LayoutSettings s = job_;
      s.orientation = current_.orientation;
      s.outputPaper = current_.outputPaper;
      s.inputTray = tray;
      return EmitInsertedSheet(s, *edits | kEditInputBin | (duplexJob ? kEditOneSided : 0));
    }
    current_.nup.enabled = 0;
    current_.inputTray = tray;
    *edits |= kEditInputBin;
    // Where job and cover agree on one or two sides, the duplex setting is cleared. A simplex
    // cover in a duplex job is marked one-sided instead, so the next page does not land on its
    // back.
    if ((!duplexJob && cover.mode == kCoverPrintSimplex) || (duplexJob && cover.mode == kCoverPrintDuplex))
      *edits |= kEditClearDuplex;
    else if (duplexJob && cover.mode == kCoverPrintSimplex)
      *edits |= kEditOneSided;
    MakePageTicketSettings(current_, &frontCoverTicket_);
    return S_OK;
  }
  if (cover.mode == kCoverPrintDuplex) {
    current_.nup.enabled = 0;
    current_.inputTray = tray;
    *edits |= kEditInputBin;
    // This page is the back of the cover sheet, and one sheet has one paper, media type, binding
    // and output tray. The values kept from the first page therefore win, with an edit for paper,
    // media type and tray where the page asked otherwise.
    current_.bindingForFilter = frontCoverTicket_.binding;
    if (current_.orientation != frontCoverTicket_.orientation) *orientationChanged = true;
    if (current_.mediaType != frontCoverTicket_.mediaType) {
      current_.mediaType = frontCoverTicket_.mediaType;
      *edits |= kEditMediaType;
    }
    if (current_.outputTray != frontCoverTicket_.outputTray) {
      current_.outputTray = frontCoverTicket_.outputTray;
      *edits |= kEditOutputBin;
    }
    if (PaperDiffers(current_.outputPaper, frontCoverTicket_.paper)) {
      current_.outputPaper = frontCoverTicket_.paper;
      *edits |= kEditMediaSize;
    }
    *edits |= kEditClearDuplex;
    backSide_ = 1;
  } else if (cover.mode == kCoverPrintSimplex && duplexJob) {
    // The back of a simplex cover stays empty, so the page after it starts a new sheet on its
    // front.
    backSide_ = 0;
    pairing_.counter = 0;
  }
  return S_OK;
}

HRESULT LayoutFilter::HandleBackCover(bool* orientationChanged, int* edits, bool* blankAfter) {
  const CoverInfo& cover = job_.backCover;
  if (!cover.enabled || !backCoverMode_) return S_OK;
  // n counts the pages before this one. In a job of ten pages the last page sees n = 9 and total
  // == n + 1; the page before it sees n = 8.
  size_t n = pagesProcessed_, total = bufferedPageCount_;
  bool duplexJob = job_.duplex.type == kDuplex;
  TrayInfo tray{cover.tray, cover.deviceNameSlot, cover.deviceName};
  HRESULT hr = S_OK;
  if (cover.mode == kCoverBlank) {
    if (total == n + 1) *blankAfter = true;
  } else if (cover.mode == kCoverPrintSimplex) {
    if (total == n + 2) {
      // The last page before the cover lies on a front, and the cover must not go on its back. A
      // collecting sheet got its edits when it was opened, so the mark has to be added to it
      // directly.
      if (duplexJob && backSide_ == 0) {
        *edits |= kEditOneSided;
        if (pendingSheet_) pendingSheet_->AddEdits(kEditOneSided);
      }
    } else if (total == n + 1) {
      current_.nup.enabled = 0;
      *edits |= kEditInputBin;
      if (duplexJob) {
        // In a duplex job the cover is printed on the back of its sheet. An empty inserted side
        // from the cover's tray goes out first, and before that the collecting sheet, or the
        // inserted one would overtake it.
        if (pendingSheet_ && FAILED(hr = EmitCurrentSheet())) return hr;
        backSide_ = 1 - backSide_;
        LayoutSettings s = current_;
        s.inputTray = tray;
        if (FAILED(hr = EmitInsertedSheet(s, *edits))) return hr;
        *edits |= kEditClearDuplex;
        backSide_ = 1;
      } else {
        *edits |= kEditClearDuplex;
      }
      current_.inputTray = tray;
    }
  } else if (cover.mode == kCoverPrintDuplex) {
    // Of ten pages, the one with n = 7 is the last before the cover, n = 8 is the cover's front
    // and n = 9 its back.
    if (total == n + 3) {
      if (duplexJob && backSide_ == 0) {
        *edits |= kEditOneSided;
        if (pendingSheet_) pendingSheet_->AddEdits(kEditOneSided);
      }
    } else if (total == n + 2 || total == n + 1) {
      current_.nup.enabled = 0;
      current_.inputTray = tray;
      *edits |= kEditInputBin | kEditClearDuplex;
      if (total == n + 2) {
        // backCoverTicket_ was read from the last page, so the front takes over what the back will
        // ask for and both sides agree on one sheet.
        current_.bindingForFilter = backCoverTicket_.binding;
        if (current_.mediaType != backCoverTicket_.mediaType) {
          current_.mediaType = backCoverTicket_.mediaType;
          *edits |= kEditMediaType;
        }
        if (current_.outputTray != backCoverTicket_.outputTray) {
          current_.outputTray = backCoverTicket_.outputTray;
          *edits |= kEditOutputBin;
        }
        if (PaperDiffers(current_.outputPaper, backCoverTicket_.paper)) {
          current_.outputPaper = backCoverTicket_.paper;
          *edits |= kEditMediaSize;
        }
        backSide_ = 0;
        pairing_.counter = 0;
        if (current_.orientation != backCoverTicket_.orientation) *orientationChanged = true;
      } else {
        backSide_ = 1;
      }
    }
  }
  return S_OK;
}

// S_OK with *layout false means that the page is to pass unchanged. ReadLayoutSettings works on
// current_, so the caller has to restore the previous settings in that case.
HRESULT LayoutFilter::ReadPageSettings(IFixedPage* page, bool* layout) {
  *layout = false;
  HRESULT hr = ticketManager.SetPageTicket(page);
  pageHasTicket_ = SUCCEEDED(hr);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  if (!HasLayoutFeatures(xpsfw::kScopePage)) return S_OK;
  IXMLDOMDocument2* merged = nullptr;
  if (FAILED(hr = ticketManager.GetMergedTicket(xpsfw::kScopePage, &merged))) return hr;
  hr = ReadLayoutSettings(merged);
  if (hr == E_ELEMENT_NOT_FOUND) return S_OK;
  if (FAILED(hr)) return hr;
  *layout = true;
  return S_OK;
}

// The count rises after ProcessPage, on failure too, so inside it pagesProcessed_ is the number of
// pages before the current one. The cover tests rely on this.
HRESULT LayoutFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  bool restarted = false;
  HRESULT hr = ProcessPage(page, &restarted);
  if (!restarted) ++pagesProcessed_;
  return hr;
}

HRESULT LayoutFilter::ProcessPage(IFixedPage* page, bool* restarted) {
  // ReadPageSettings replaces current_, but the old settings are still needed: to see whether
  // side, sheet or N-up arrangement must start anew, and to put them back for a page that passes
  // unchanged.
  LayoutSettings previous = current_;
  bool layout = false;
  HRESULT hr = ReadPageSettings(page, &layout);
  if (FAILED(hr)) return hr;
  if (!layout) {
    current_ = previous;
    if (inBooklet_) return E_FAIL;  // a booklet half must be laid out
    // A page without layout features goes out as it is; a sheet still
    // collecting pages goes out first, so the order of pages holds.
    if (pendingSheet_ && FAILED(hr = EmitCurrentSheet())) return hr;
    return consumer->SendFixedPage(page);
  }
  int edits = deviceDoesLayout_ ? kEditMediaSize | kEditOutputPaperSize : 0;
  // Reading the page's ticket has switched N-up on again if the ticket asks for it; covers stand
  // alone, just as BuildBookletEntries grouped them.
  if (inBooklet_ && bookletCoverPage_) current_.nup.enabled = 0;
  if (simplexPages_.count(static_cast<int>(outputPageNumber_))) current_.duplex.type = kSimplex;
  else if (duplexPages_.count(static_cast<int>(outputPageNumber_))) current_.duplex.type = kDuplex;

  // A side belongs to a sheet, not to a page, so a page joining a sheet that is still collecting
  // must not turn it over.
  if (!(RealNup(current_) && pendingSheet_)) DecidePageSide(previous);
  bool orientationChanged = false, blankAfter = false;
  if (!inBooklet_) {
    // A change of settings starts on a front. This has to come before the cover handling, which
    // may put the page on a back.
    if (LayoutSettingsDiffer(current_, previous)) {
      backSide_ = 0;
      pairing_.counter = 0;
    }
    if (FAILED(hr = HandleFrontCover(&edits, &orientationChanged))) return hr;
    if (FAILED(hr = HandleBackCover(&orientationChanged, &edits, &blankAfter))) return hr;
  } else {
    current_.outputPaper = job_.outputPaper;
    orientationChanged = job_.orientation != current_.orientation;
  }
  if (!inBooklet_ && pendingSheet_) {
    // The page cannot join the collecting sheet, so that sheet goes out under the previous
    // settings and the page is processed again from the start. pendingSheet_ is empty by then, so
    // the second run does not come back here.
    if (!(RealNup(current_) && !NupArrangementDiffers(current_, previous))) {
      current_ = previous;
      if (FAILED(hr = EmitCurrentSheet())) return hr;
      bool inner = false;
      hr = ProcessPage(page, &inner);
      *restarted = false;
      return hr;
    }
  }
  if (pagesProcessed_ == 0) nextSheetOrientation_ = current_.orientation;
  if (RealNup(current_) && !pendingSheet_) {
    // Only a sheet that starts an arrangement sets nextSheetOrientation_ below; the following
    // sheets of the same arrangement are built with that value.
    bool fromFirst = pagesProcessed_ == 0 || NupArrangementDiffers(current_, previous);
    auto sheet = std::make_unique<NupSheet>(fromFirst, nextSheetOrientation_, resolutionIndex_);
    pendingSheet_ = sheet.get();
    if (!inBooklet_) {
      ownedNode_ = std::move(sheet);
    } else {
      ownedNode_ = std::move(sheet);
    }
  }
  ComPtr<IPartPrintTicket> ownTicket;
  HRESULT th = page->GetPrintTicket(ownTicket.Out());
  bool hasOwnTicket = SUCCEEDED(th) && ownTicket;
  std::unique_ptr<LayoutPage> node = MakeSinglePage();
  node->sourcePage = ComPtr<IFixedPage>(page);
  if (FAILED(hr = ApplyScaling(node.get(), FitPage(page)))) return hr;
  // A cover page that lies the other way than its partner is turned a quarter, and the orientation
  // is then exchanged, 0 for 1 or 1 for 0, so that current_ describes the turned page.
  if (orientationChanged && !inBooklet_) {
    if (FAILED(hr = node->RotateQuarter(current_.orientation == kLandscape ? 1 : 0))) return hr;
    current_.orientation = 1 - current_.orientation;
  }
  bool opens;
  LayoutPage* sheetNode;
  if (RealNup(current_)) {
    // The sheet now owns the page and node is empty; from here on work through sheetNode.
    if (FAILED(hr = pendingSheet_->AddPage(std::move(node), current_))) return hr;
    sheetNode = pendingSheet_;
    currentNode_ = pendingSheet_;
    if (pendingSheet_->Count() == 1 && pendingSheet_->FromFirstPage())
      nextSheetOrientation_ = pendingSheet_->PaperOrientation();
    opens = pendingSheet_->Count() == 1;
  } else {
    MakePageTicketSettings(current_, &node->ticketSettings);
    opens = true;
    sheetNode = node.get();
  }
  // Ticket edits, shifts and rotation belong to the whole sheet, so they are applied once, with
  // its first page. Repeating them for later pages would move the sheet again each time.
  if (opens && !inBooklet_) {
    int nodeOrientation = sheetNode->GetTicketSettings().orientation;
    if (!orientationChanged) {
      // An edit is needed where the node departs from the ticket in force, which is the page's own
      // if it has one and otherwise the document's.
      int compare = hasOwnTicket ? current_.orientation : document_.orientation;
      if (nodeOrientation != compare) {
        edits |= kEditOrientation;
        current_.orientation = nodeOrientation;
      }
    } else if (current_.orientation != document_.orientation || hasOwnTicket) {
      edits |= kEditOrientation;
    }
    if (hasOwnTicket) {
      if (PaperDiffers(current_.paper, current_.outputPaper) || IsUserPaperName(current_.paper.optionName))
        edits |= kEditMediaSize;
      if (current_.usePaperSize) edits |= kEditOutputPaperSize;
    }
    sheetNode->AddEdits(edits);
    // The order matters: the binding shift acts on the page inside a poster, the image shift and
    // the half turn act on the finished sheet.
    if (FAILED(hr = ApplyBindShift(sheetNode))) return hr;
    if (!RealNup(current_)) {
      if (FAILED(hr = WrapInPoster(&node))) return hr;
      sheetNode = node.get();
    }
    if (FAILED(hr = ApplyImageShift(sheetNode, backSide_))) return hr;
    // Stored after ApplyBindShift, which compares this page's binding side with that of the sheet
    // before.
    lastBinding_ = current_.bindingForFilter;
    if (current_.rotate180 && FAILED(hr = sheetNode->Rotate180())) return hr;
  } else if (!RealNup(current_)) {
    // Booklet pages and sheets: the composer places them.
  }
  if (inBooklet_) {
    // When the pages of a booklet differ in rotation, each half is turned for itself, an N-up half
    // once with its first page. Otherwise ComposeBooklet turns the finished sheet.
    if (rotationDiffers_ && current_.rotate180 &&
        (!RealNup(current_) || (pendingSheet_ && pendingSheet_->Count() == 1))) {
      LayoutPage* target = RealNup(current_) ? static_cast<LayoutPage*>(pendingSheet_) : node.get();
      if (FAILED(hr = target->Rotate180())) return hr;
    }
    // Nothing is emitted inside a booklet: the half stays in ownedNode_, where ComposeBooklet
    // picks it up.
    if (!RealNup(current_)) {
      ownedNode_ = std::move(node);
      currentNode_ = ownedNode_.get();
    }
    return S_OK;
  }
  // A single page goes out at once, while an N-up sheet waits until it is full, its arrangement
  // changes or the parts end.
  if (!RealNup(current_)) {
    ownedNode_ = std::move(node);
    currentNode_ = ownedNode_.get();
    lastSheetOrientation_ = current_.orientation;
    if (FAILED(hr = EmitCurrentSheet())) return hr;
  } else if (pendingSheet_->IsFull()) {
    lastSheetOrientation_ = pendingSheet_->PaperOrientation();
    if (FAILED(hr = EmitCurrentSheet())) return hr;
  }
  if (blankAfter) {
    // The last N-up sheet may still be partly filled and has to go out ahead of the blank cover.
    // If the sheet has already been sent, this call does nothing.
    if (FAILED(hr = EmitCurrentSheet())) return hr;
    LayoutSettings s = job_;
    s.orientation = lastSheetOrientation_;
    s.outputPaper = current_.outputPaper;
    s.inputTray = TrayInfo{job_.backCover.tray, job_.backCover.deviceNameSlot, job_.backCover.deviceName};
    if (FAILED(hr = EmitInsertedSheet(s, kEditInputBin | (job_.duplex.type == kDuplex ? kEditOneSided : 0))))
      return hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Booklets.

HRESULT LayoutFilter::BuildBookletEntries(std::vector<BookletEntry>* entries) {
  if (bufferedDocuments_.empty()) return E_FAIL;  // a booklet needs a document to carry its sheets
  size_t n = bufferedPages_.size();
  size_t d = 0;
  LayoutSettings previous = current_;
  // Only groups the pages by index and reads their settings; nothing is placed yet. An entry of
  // kind 1 is a single page, kind 2 holds the pages of one N-up half, and the untouched default,
  // kind 0, later serves as a blank.
  for (size_t i = 0; i < n; ++i) {
    while (d < bufferedDocuments_.size() && documentStarts_[d] <= i) {
      HRESULT hr = ticketManager.SetDocumentTicket(bufferedDocuments_[d].Get());
      NoteDocumentTicket(hr);
      if (d == 0) {
        IXMLDOMDocument2* merged = nullptr;
        if (SUCCEEDED(ticketManager.GetMergedTicket(xpsfw::kScopeDocument, &merged)) && merged &&
            HasLayoutFeatures(xpsfw::kScopeDocument) && SUCCEEDED(ReadLayoutSettings(merged)))
          document_ = current_;
        // A new, empty document part replaces the first one and will carry the booklet's sheets.
        CXDString name;
        if (FAILED(hr = xpsfw::MakeTempPartName(kFilterName, xpsfw::kTempFD, &name))) return hr;
        ComPtr<IFixedDocument> fd;
        ComPtr<IPrintWriteStream> ws;
        if (FAILED(hr = consumer->GetNewEmptyPart(name.c_str(), IID_IFixedDocument, fd.OutVoid(), ws.Out())))
          return hr;
        if (ws) ws->Close();
        bufferedDocuments_[0] = fd;
      }
      ++d;
    }
    bool layout = false;
    previous = current_;
    HRESULT hr = ReadPageSettings(bufferedPages_[i].Get(), &layout);
    if (FAILED(hr)) return hr;
    if (!layout) return E_FAIL;  // every page of a booklet must carry its layout
    const LayoutSettings& j = job_;
    // With duplex covers at both ends of a ten-page job, these are the pages with index 0, 1, 8
    // and 9. Covers are never grouped.
    bool cover = (i == 0 && j.frontCover.enabled &&
                  (j.frontCover.mode == kCoverPrintSimplex || j.frontCover.mode == kCoverPrintDuplex)) ||
                 (i == 1 && j.frontCover.enabled && j.frontCover.mode == kCoverPrintDuplex) ||
                 (i + 1 == n && j.backCover.enabled &&
                  (j.backCover.mode == kCoverPrintSimplex || j.backCover.mode == kCoverPrintDuplex)) ||
                 (i + 2 == n && j.backCover.enabled && j.backCover.mode == kCoverPrintDuplex);
    if (cover) current_.nup.enabled = 0;
    // One page that departs from the job is enough to make ProcessPage turn each half itself.
    if (current_.rotate180 != j.rotate180) rotationDiffers_ = 1;
    if (RealNup(current_)) {
      // Pages that fit on a half for each N-up type; the clamp keeps an odd type inside the table.
      // Five pages at four to a half give one entry with four pages and one with a single page.
      static const size_t kPlaces[] = {2, 4, 6, 9, 16};
      if (!entries->empty() && entries->back().kind == 2 &&
          entries->back().pages.size() < kPlaces[std::clamp(previous.nup.type, 0, 4)] &&
          !NupArrangementDiffers(current_, previous)) {
        entries->back().pages.push_back(i);
      } else {
        BookletEntry e;
        e.kind = 2;
        e.pages.push_back(i);
        entries->push_back(e);
      }
    } else {
      BookletEntry e;
      e.kind = 1;
      e.page = i;
      e.cover = cover ? 1 : 0;
      entries->push_back(e);
    }
  }
  return S_OK;
}

// Lays the entries out in reading order, where each folded sheet holds four slots, and adds blanks
// so that covers fall on the outside.
HRESULT LayoutFilter::BuildBookletSequence(std::vector<BookletEntry>* sequence,
                                           const std::vector<BookletEntry>& entries) {
  const CoverInfo& f = job_.frontCover;
  const CoverInfo& b = job_.backCover;
  size_t a = entries.size(), c = a;
  // A simplex front cover needs a blank behind it, in slot 1; a blank cover takes slots 0 and 1.
  if (f.enabled && f.mode == kCoverPrintSimplex) c += 1;
  if (f.enabled && f.mode == kCoverBlank) c += 2;
  // Adds a sheet where rounding up would leave too few empty slots at the end. A blank back cover
  // needs two: with 7 slots in use, rounding to 8 leaves one, so 11 is rounded to 12 instead. A
  // simplex back cover needs one, so only a full last sheet calls for more.
  if (b.enabled && ((b.mode == kCoverPrintSimplex && c % 4 == 0) || (b.mode == kCoverBlank && (c % 4 == 0 || c % 4 == 3))))
    c += 4;
  // Rounds up to a multiple of four: 6 becomes 8, and 8 stays 8.
  size_t n = (c + 3) / 4 * 4;
  if (n == 0) return S_OK;
  size_t next = 0;
  BookletEntry blank;
  for (size_t j = 0; j < n; ++j) {
    // The last entry, or the last two for a duplex cover, is held back until the final slots. Five
    // entries with a simplex back cover give 8 slots: entries 0 to 3, three blanks, then entry 4.
    size_t left = a - next;
    bool isBlank = false;
    if (f.enabled && f.mode == kCoverBlank && j < 2) isBlank = true;
    else if (f.enabled && f.mode == kCoverPrintSimplex && j == 1) isBlank = true;
    else if (j >= 2 && left == 1 && b.enabled && b.mode == kCoverPrintSimplex && j < n - 1) isBlank = true;
    else if (j >= 2 && left == 2 && b.enabled && b.mode == kCoverPrintDuplex && j < n - 2) isBlank = true;
    if (isBlank || left == 0) sequence->push_back(blank);
    else sequence->push_back(entries[next++]);
  }
  return S_OK;
}

HRESULT LayoutFilter::ComposeBooklet(const std::vector<BookletEntry>& sequence) {
  size_t n = sequence.size();
  if (n == 0) return S_OK;
  // Fold order: 0, n-1, 1, n-2, ...
  std::vector<size_t> keyed;
  // Eight slots give the pairs 0 7, 1 6, 2 5 and 3 4. Each pair is one side, and two pairs in a
  // row are the front and back of one sheet.
  for (size_t i = 0; i < n / 2; ++i) {
    keyed.push_back(i);
    keyed.push_back(n - 1 - i);
  }
  bookletBinding_ = job_.bindingForFilter;
  backSide_ = 0;
  pairing_.counter = 0;
  bookletCoverPage_ = 0;
  int parity = 0;
  size_t sideIndex = 0;
  // Makes ProcessPage leave its result in ownedNode_ and skip cover handling and sheet edits.
  // Pages now arrive in fold order, so pagesProcessed_ no longer tells a page's place in the job.
  inBooklet_ = true;
  const bool covers = job_.frontCover.enabled || job_.backCover.enabled;
  HRESULT hr = S_OK;
  for (size_t slot : keyed) {
    if (!bookletSheet_) {
      bookletSheet_ = std::make_unique<BookletSheet>();
      // The halves are ordered by the job's binding on both sides of a sheet:
      // the back of the first sheet shows slot 1 next to the fold on the
      // binding side.
      if (FAILED(hr = bookletSheet_->Init(job_, parity, job_.bindingForFilter, resolutionIndex_))) return hr;
    }
    const BookletEntry& e = sequence[slot];
    if (e.kind == 0) {
      if (FAILED(hr = bookletSheet_->AddBlank())) return hr;
    } else {
      std::vector<size_t> pages = e.kind == 1 ? std::vector<size_t>{e.page} : e.pages;
      for (size_t p : pages) {
        if (p >= bufferedPages_.size()) return E_FAIL;
        // Taken from the entry because the page's place can no longer show whether it is a cover.
        bookletCoverPage_ = e.cover;
        if (FAILED(hr = ProcessFixedPage(bufferedPages_[p].Get()))) return hr;
      }
      bookletCoverPage_ = 0;
      // The half moves to the booklet sheet. Both raw pointers must be cleared with it, or the
      // next page would join an N-up sheet that now belongs to someone else.
      std::unique_ptr<LayoutPage> node = std::move(ownedNode_);
      currentNode_ = nullptr;
      pendingSheet_ = nullptr;
      if (!node) return E_FAIL;
      // A half whose page lies the other way than the halves turns a quarter.
      double hw = bookletSheet_->HalfPageWidth(), hh = bookletSheet_->HalfPageHeight();
      if ((node->width > node->height) != (hw > hh)) {
        if (FAILED(hr = node->RotateQuarter(node->width > node->height ? 1 : 0))) return hr;
      }
      double shift = 0;
      if (current_.bindShift.enabled)
        shift = LengthToUnits(backSide_ ? current_.bindShift.backLength : current_.bindShift.frontLength);
      if (FAILED(hr = bookletSheet_->AddPage(std::move(node), shift))) return hr;
    }
    // Together with the values set after each full side, this makes even slots fronts and odd ones
    // backs: slots 0, 7, 1 and 6 give 0, 1, 1 and 0.
    backSide_ = 1 - backSide_;
    if (bookletSheet_->IsFull()) {
      if (FAILED(hr = ApplyImageShift(bookletSheet_.get(), parity))) return hr;
      if (!rotationDiffers_ && current_.rotate180 && FAILED(hr = bookletSheet_->Rotate180())) return hr;
      // The first two sides are the outermost sheet, which carries both covers, so they take the
      // cover's tray. The inserted-page mark is added only if the side is blank on both halves.
      if (sideIndex < 2 && covers) {
        MakePageTicketSettings(job_, &bookletSheet_->ticketSettings);
        bookletSheet_->ticketSettings.inputBin =
            TrayInfo{job_.frontCover.tray, job_.frontCover.deviceNameSlot, job_.frontCover.deviceName};
        bookletSheet_->AddEdits(kEditInputBin | (bookletSheet_->AllBlank() ? kEditInsertedPage : 0));
      }
      if (FAILED(bookletSheet_->Emit(consumer.Get()))) return E_FAIL;
      bookletSheet_.reset();
      ++sideIndex;
      // A front has gone out, so the back of the same sheet follows and starts with an odd slot;
      // after a back, the next sheet starts with a front again.
      if (parity == 0) {
        backSide_ = 1;
        parity = 1;
        static const int kSwap[] = {0, 2, 1, 4, 3};
        bookletBinding_ = job_.bindingForFilter;
        if (bookletBinding_.side >= 0 && bookletBinding_.side <= 4) bookletBinding_.side = kSwap[bookletBinding_.side];
      } else {
        backSide_ = 0;
        pairing_.counter = 0;
        parity = 0;
        bookletBinding_ = job_.bindingForFilter;
      }
    }
  }
  inBooklet_ = false;
  return S_OK;
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::LayoutFilter, xpsfilters::kLayoutFilterClsid)
