// ZEMRAX_A: the layout filter. It reads the package's private layout
// features from the merged print tickets (output paper and scaling, N-up,
// posters, booklets, covers, per-page simplex and duplex, chapters, binding
// shift, image shift and rotation) and rewrites the job's pages: every page
// becomes new FixedPage markup that wraps the application's markup in Canvas
// elements with a RenderTransform and a Clip (content is never rendered),
// and the tickets of the new pages carry the changed paper, orientation,
// trays and duplex values.
//
// Units: page coordinates are 1/96 inch; printer dots convert as
// dots / dpi x 96 (dpi 600 or 1200), shift lengths from the ticket as
// value x 96 / 1000.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filter_base.h"
#include "filter_entry.h"
#include "part_writer.h"
#include "pt_features.h"

namespace xpsfilters {

// {F8505397-CF21-4C85-BC29-FA0C804C07BA}
inline constexpr CLSID kLayoutFilterClsid = {
    0xF8505397, 0xCF21, 0x4C85, {0xBC, 0x29, 0xFA, 0x0C, 0x80, 0x4C, 0x07, 0xBA}};

using xpsfw::BindingPosition;
using xpsfw::BindShiftSettings;
using xpsfw::CoverInfo;
using xpsfw::DuplexTypeSettings;
using xpsfw::ImageShiftSettings;
using xpsfw::MediaSizeSpec;
using xpsfw::Nin1Settings;
using xpsfw::PaperSizeInfo;
using xpsfw::ScalingSettings;
using xpsfw::TrayInfo;

// ---------------------------------------------------------------------------
// Settings.

// N-up types and orders as the ticket readers index them.
enum NupType { kNup2 = 0, kNup4, kNup6, kNup9, kNup16, kPoster22, kPoster33, kPoster44, kNupBooklet };
enum NupOrder {
  kLeftToRight = 0, kRightToLeft, kTopToBottom, kBottomToTop,
  kUpperLeftRows, kUpperLeftColumns, kUpperRightRows, kUpperRightColumns
};
enum DuplexType { kSimplex = 0, kDuplex = 1, kBooklet = 2, kBookletNoReduction = 3 };
enum CoverMode { kCoverBlank = 0, kCoverPrintSimplex = 1, kCoverPrintDuplex = 2 };
enum Orientation { kLandscape = 0, kPortrait = 1 };

PaperSizeInfo DefaultPaper();

struct LayoutSettings {
  PaperSizeInfo paper = DefaultPaper();        // the size the application laid out
  PaperSizeInfo outputPaper = DefaultPaper();  // the sheet printed on
  int usePaperSize = 0;
  int paperSizeTwice = 0;
  int orientation = kPortrait;
  ScalingSettings scaling;
  Nin1Settings nup;
  TrayInfo inputTray;
  int outputTray = 0, rotate180 = 0, mediaType = 0;
  DuplexTypeSettings duplex;
  BindingPosition bindingForFilter;
  BindingPosition deviceBinding;
  BindShiftSettings bindShift;
  ImageShiftSettings imageShift;
  CoverInfo frontCover, backCover;
  int adhesiveBind = 0;
  std::u16string bookletPrintText, imageShiftPrintText;
};

// What a sheet writes into its ticket.
struct PageTicketSettings {
  PaperSizeInfo paper = DefaultPaper();
  int orientation = kPortrait;
  BindingPosition binding;
  int portrait = 1;
  MediaSizeSpec mediaSize{210000, 279000, u"_Undefined_", xpsfw::kSlotKeywords};
  TrayInfo inputBin;
  int jobDuplex = 0, documentDuplex = 0;  // 0 OneSided, 1 TwoSidedShortEdge, 2 TwoSidedLongEdge
  int mediaType = 0, outputTray = 0;
};

// Ticket edits a node applies to its page's ticket.
enum TicketEdits : int {
  kEditMediaSize = 0x2,
  kEditOrientation = 0x4,
  kEditMediaType = 0x8,
  kEditInputBin = 0x10,
  kEditOutputBin = 0x20,
  kEditInsertedPage = 0x40,
  kEditOneSided = 0x80,
  kEditOutputPaperSize = 0x400,
  kEditClearDuplex = 0x8000,
  kEditJobDuplex = 0x20000,
  kEditDocumentDuplex = 0x40000,
};

// The job's combination pairing: with the pairing flag, the side changes
// every second page.
struct CombinationPairing {
  int counter = 0;
  int pairing = 0;
};

// False only for the exact text "Printer": the device does the feature.
bool FilterDoesFeature(const std::u16string& text);
// "1,3,5-7" gives 1, 3, 5, 6, 7; numbers must rise; E_INVALIDARG (and an
// empty list) for anything else.
HRESULT ParsePageRanges(const std::u16string& text, std::vector<int>* pages);
bool IsTabPaper(const std::u16string& optionName);
void MakePageTicketSettings(const LayoutSettings& s, PageTicketSettings* out);
MediaSizeSpec MediaSizeForTicket(const PaperSizeInfo& p);
bool LayoutSettingsDiffer(const LayoutSettings& a, const LayoutSettings& b);
bool NupArrangementDiffers(const LayoutSettings& a, const LayoutSettings& b);
bool PaperDiffers(const PaperSizeInfo& a, const PaperSizeInfo& b);
bool IsUserPaperName(const std::u16string& name);
inline bool RealNup(const LayoutSettings& s) { return s.nup.enabled && s.nup.type >= kNup2 && s.nup.type <= kNup16; }
inline bool Poster(const LayoutSettings& s) {
  return s.nup.enabled && s.nup.type >= kPoster22 && s.nup.type <= kPoster44;
}
inline bool TurnsPages(const LayoutSettings& s) {
  return s.nup.enabled && (s.nup.type == kNup2 || s.nup.type == kNup6);
}

// ---------------------------------------------------------------------------
// Geometry.

struct LayoutPoint {
  double x = 0, y = 0;
};
struct LayoutBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// Row vectors: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct LayoutMatrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  int error = 0;  // 0 valid, 2 failed
  // order 1: this acts first, then m; order 0: m first.
  void Multiply(const LayoutMatrix& m, int order);
  bool Invert(LayoutMatrix* inverse) const;
  void Transform(LayoutPoint* points, int count) const;
  void Rotate(double degrees, int order);
  bool IsIdentity() const;
};

double DotsToUnits(int dots, int resolutionIndex);
double LengthToUnits(int length);  // ticket lengths: value x 96 / 1000
LayoutBox ImageableAreaPx(const PaperSizeInfo& p, int resolutionIndex);
// Turns both papers of a Landscape settings record.
void SwapForOrientation(LayoutSettings* s);

struct FitResult {
  double f = 1;
  LayoutPoint centring, origin;
};
FitResult FitRect(const LayoutBox& source, const LayoutBox& target);

// A page's own extent, as its FixedPage element gives it: its size and the
// box its content lies in (the whole page when it names none).
struct PageExtent {
  double width = 0, height = 0;
  LayoutBox content;
};
// Reads the extent from the page's markup; false when the page names no
// usable size.
bool ReadPageExtent(IFixedPage* page, PageExtent* extent);
// Brings a page into the paper's area (0, 0, paperWidth, paperHeight): the
// identity when its content lies inside the paper; otherwise the page turned
// a quarter when it fits larger so, made smaller to fit whole and centred.
// *scale is the size it is printed at (1 when not made smaller), *turned
// whether it was turned.
LayoutMatrix FitPageToPaper(const PageExtent& page, double paperWidth, double paperHeight, double* scale,
                            bool* turned);

// Columns and rows of a grid for an N-up type and a sheet orientation value.
void NupGrid(int type, int orientation, int* columns, int* rows);
// The order a sheet takes when it gets its first page.
int NormaliseNupOrder(int type, int orientation, int order);
// One 1-based page number per cell, cells row by row.
std::vector<int> NupCellOrder(int order, int columns, int rows);

// ---------------------------------------------------------------------------
// Page nodes.

class LayoutPage {
 public:
  LayoutPage() = default;
  virtual ~LayoutPage() = default;
  LayoutPage(const LayoutPage&) = delete;
  LayoutPage& operator=(const LayoutPage&) = delete;

  virtual void AppendTransform(const LayoutMatrix& m);
  virtual HRESULT Translate(double dx, double dy);
  virtual HRESULT ScaleAbout(double s, LayoutPoint p);
  virtual HRESULT ScaleAboutBoxOrigin(double s);
  // A box in own coordinates, or (parent) in the parent's.
  HRESULT SetClip(const LayoutBox& box, bool parent = false);
  LayoutBox GetClipBounds() const;
  virtual HRESULT Rotate180();
  virtual HRESULT RotateQuarter(int k);  // 0: 90 degrees, 1: 270 degrees
  virtual HRESULT RotateAboutCentre(double degrees);
  virtual HRESULT ClipToBox(const LayoutBox& box);
  HRESULT ClipToOwnBox() { return ClipToBox(box); }

  std::u16string WidthText() const;
  std::u16string HeightText() const;
  std::u16string BoxText() const;
  virtual std::u16string OpenCanvasText(bool clip);
  virtual std::u16string CloseCanvasText() const { return u"</Canvas>\n"; }
  virtual std::u16string ExtraMarkupText() const { return extraMarkup; }

  virtual HRESULT Emit(IXpsDocumentConsumer* consumer) = 0;
  virtual bool IsFull() const { return sourcePage.Get() != nullptr; }
  // Writes the node's page as one Canvas into a sheet.
  virtual HRESULT WriteContent(xpsfw::SaxMarkupWriter* out, IPrintWriteStream* stream, IFixedPage* newPage,
                               bool clip);
  void AddEdits(int e) { edits |= e; }
  virtual PageTicketSettings GetTicketSettings() const { return ticketSettings; }
  // Applies the node's edits to the ticket of `source` and gives `target`
  // the result (nothing without a ticket on the source and without edits).
  HRESULT AttachPageTicket(IFixedPage* source, IFixedPage* target, IXpsDocumentConsumer* consumer);

  LayoutMatrix transform;
  double width = 0, height = 0;
  LayoutBox box;
  LayoutPoint clip[4];
  zemra::ComPtr<IFixedPage> sourcePage;
  std::u16string extraMarkup;
  int edits = 0;
  PageTicketSettings ticketSettings;
};

// One page rewritten in place.
class SinglePage final : public LayoutPage {
 public:
  HRESULT Emit(IXpsDocumentConsumer* consumer) override;
};

// A sheet without content (blank covers and booklet halves).
class InsertedSheet final : public LayoutPage {
 public:
  void AppendTransform(const LayoutMatrix&) override {}
  HRESULT Translate(double, double) override { return S_OK; }
  HRESULT ScaleAboutBoxOrigin(double) override { return S_OK; }
  HRESULT Rotate180() override { return S_OK; }
  HRESULT RotateAboutCentre(double) override { return S_OK; }
  HRESULT ClipToBox(const LayoutBox&) override { return S_OK; }
  std::u16string ExtraMarkupText() const override { return u""; }
  std::u16string CloseCanvasText() const override { return u""; }
  bool IsFull() const override { return false; }
  HRESULT WriteContent(xpsfw::SaxMarkupWriter*, IPrintWriteStream*, IFixedPage*, bool) override { return S_OK; }
  HRESULT Emit(IXpsDocumentConsumer* consumer) override;
};

class NupSheet final : public LayoutPage {
 public:
  // fromFirstPage: the sheet takes its orientation from its first page;
  // otherwise it continues with `inherited`.
  NupSheet(bool fromFirstPage, int inherited, int resolutionIndex)
      : fromFirstPage_(fromFirstPage), inherited_(inherited), resolutionIndex_(resolutionIndex) {}
  HRESULT AddPage(std::unique_ptr<LayoutPage> page, const LayoutSettings& settings);
  HRESULT RotateQuarter(int k) override;
  bool IsFull() const override { return count_ > 0 && count_ >= columns_ * rows_; }
  HRESULT WriteContent(xpsfw::SaxMarkupWriter* out, IPrintWriteStream* stream, IFixedPage* newPage,
                       bool clip) override;
  HRESULT Emit(IXpsDocumentConsumer* consumer) override;
  PageTicketSettings GetTicketSettings() const override;
  int Count() const { return count_; }
  int SheetOrientation() const { return orientation_; }
  // The orientation the sheet's ticket gives its paper.
  int PaperOrientation() const { return settings_.orientation; }
  const LayoutSettings& Settings() const { return settings_; }
  bool FromFirstPage() const { return fromFirstPage_; }
  LayoutPage* FirstChild() const { return children_.empty() ? nullptr : children_[0].get(); }

 private:
  HRESULT Layout();
  std::u16string BorderPath() const;

  std::vector<std::unique_ptr<LayoutPage>> children_;
  std::vector<Nin1Settings> childNup_;
  LayoutSettings settings_;
  Nin1Settings nup_;
  int orientation_ = kPortrait;
  bool fromFirstPage_;
  int inherited_;
  int resolutionIndex_;
  int columns_ = 1, rows_ = 1;
  int count_ = 0;
};

// k x k tiles of one page, each its own FixedPage.
class PosterSheet final : public LayoutPage {
 public:
  PosterSheet(std::unique_ptr<LayoutPage> page, int k, int marginLine, int resolutionIndex);
  HRESULT Emit(IXpsDocumentConsumer* consumer) override;

 private:
  std::unique_ptr<LayoutPage> page_;
  int k_;
  int marginLine_;
  int resolutionIndex_;
};

// One side of a booklet sheet: two halves of the output paper, each holding
// a page, an N-up sheet or nothing.
class BookletSheet final : public LayoutPage {
 public:
  // Fails with E_INVALIDARG when the sheet cannot be set up.
  HRESULT Init(const LayoutSettings& job, int parity, BindingPosition bookletBinding, int resolutionIndex);
  HRESULT AddPage(std::unique_ptr<LayoutPage> page, double shift);
  HRESULT AddBlank();
  bool IsFull() const override { return added_ >= 2; }
  bool AllBlank() const { return allBlank_; }
  HRESULT WriteContent(xpsfw::SaxMarkupWriter* out, IPrintWriteStream* stream, IFixedPage* newPage,
                       bool clip) override;
  HRESULT Emit(IXpsDocumentConsumer* consumer) override;
  // Width and height each half's page has.
  double HalfPageWidth() const { return pageW_; }
  double HalfPageHeight() const { return pageH_; }

 private:
  HRESULT Place();
  std::u16string BorderLines() const;
  void Half(int p, const LayoutBox& b, double shift, bool withShift, double* w, double* h) const;

  LayoutSettings settings_;
  int parity_ = 0;
  int added_ = 0;
  bool holds_[2] = {false, false};
  bool allBlank_ = true;
  double shift_[2] = {0, 0};
  int mode_ = 1;  // 1 Auto, 0 Parallel
  int columns_ = 2, rows_ = 1;
  std::vector<int> order_;
  double pageW_ = 0, pageH_ = 0;
  double scale_[2] = {1, 1};
  std::unique_ptr<LayoutPage> children_[2];
  int resolutionIndex_ = 0;
};

// ---------------------------------------------------------------------------
// The filter.

class LayoutFilter final : public xpsfw::XpsFilterBase {
 public:
  LayoutFilter();
  ~LayoutFilter() override;

  HRESULT STDMETHODCALLTYPE StartOperation() override;
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessFixedDocument(IFixedDocument* document) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;
  HRESULT OnEndOfParts() override;

  // Settings from one merged ticket into `current`.
  HRESULT ReadLayoutSettings(IXMLDOMDocument2* ticket);
  HRESULT ReadPaperAndBinding(IXMLDOMDocument2* ticket);
  void NormalizeLayoutSettings();
  HRESULT ApplyPerPageSettings(const xpsfw::PerPageSettings& list);
  bool HasLayoutFeatures(int scope);

  const LayoutSettings& Current() const { return current_; }
  int DeviceDoesLayout() const { return deviceDoesLayout_; }
  const std::set<int>& FrontStartPages() const { return frontStartPages_; }
  const std::set<int>& SimplexPages() const { return simplexPages_; }
  const std::set<int>& DuplexPages() const { return duplexPages_; }
  void SetSequenceHandled(int v) { sequenceHandled_ = v; }

 private:
  struct BookletEntry {
    int kind = 0;  // 0 blank half, 1 single page, 2 N-up group
    std::vector<size_t> pages;
    size_t page = 0;
    int cover = 0;
  };

  HRESULT RunJob();
  HRESULT ProcessPage(IFixedPage* page, bool* restarted);
  void DecidePageSide(const LayoutSettings& previous);
  HRESULT HandleFrontCover(int* edits, bool* orientationChanged);
  HRESULT HandleBackCover(bool* orientationChanged, int* edits, bool* blankAfter);
  HRESULT EmitCurrentSheet();
  HRESULT EmitInsertedSheet(const LayoutSettings& s, int edits);
  std::unique_ptr<LayoutPage> MakeSinglePage();
  // `pageFit`: what brought the page into the paper's area (it acts first).
  HRESULT ApplyScaling(LayoutPage* node, const LayoutMatrix& pageFit = LayoutMatrix());
  // The page's own transform into the paper of the current settings; a note
  // tells the user when the page was made smaller or turned to fit.
  LayoutMatrix FitPage(IFixedPage* page);
  HRESULT ApplyBindShift(LayoutPage* node);
  HRESULT ApplyImageShift(LayoutPage* node, int back);
  HRESULT WrapInPoster(std::unique_ptr<LayoutPage>* node);
  HRESULT WriteSequenceTicket(IFixedDocumentSequence* sequence, int edits, const PageTicketSettings& s);
  HRESULT WriteDocumentTicket(IFixedDocument* document, int edits, const PageTicketSettings& s);
  HRESULT BuildBookletEntries(std::vector<BookletEntry>* entries);
  HRESULT BuildBookletSequence(std::vector<BookletEntry>* sequence, const std::vector<BookletEntry>& entries);
  HRESULT ComposeBooklet(const std::vector<BookletEntry>& sequence);
  HRESULT ReadPageSettings(IFixedPage* page, bool* layout);

  xpsfw::GdiplusSession gdiplus_;
  LayoutSettings current_, job_, document_;
  int resolutionIndex_ = 0;
  LayoutPage* currentNode_ = nullptr;  // the pending sheet or a single node
  std::unique_ptr<LayoutPage> ownedNode_;
  NupSheet* pendingSheet_ = nullptr;
  std::unique_ptr<BookletSheet> bookletSheet_;
  int sequenceHandled_ = 0;
  int bookletMode_ = 0;
  int deviceDoesLayout_ = 0;
  int backCoverMode_ = 0;
  int noReductionDuplex_ = 0;
  int backSide_ = 1;
  size_t frontCoverPageCount_ = 0;
  int rotationDiffers_ = 0;
  int bookletCoverPage_ = 0;
  BindingPosition bookletBinding_;
  PageTicketSettings frontCoverTicket_, backCoverTicket_;
  int lastSheetOrientation_ = 1;
  int nextSheetOrientation_ = 1;
  std::vector<zemra::ComPtr<IFixedPage>> bufferedPages_;
  std::vector<zemra::ComPtr<IFixedDocument>> bufferedDocuments_;
  std::vector<size_t> documentStarts_;
  size_t pagesProcessed_ = 0;
  size_t bufferedPageCount_ = 0;
  std::set<int> frontStartPages_, simplexPages_, duplexPages_;
  size_t outputPageNumber_ = 1;
  CombinationPairing pairing_;
  BindingPosition lastBinding_;
  bool pageHasTicket_ = false, documentHasTicket_ = false, jobHasTicket_ = false;
  // Which of the three layout features the own tickets of the job and of the
  // document hold (one bit each), read once per ticket: every look into a
  // ticket document leaves nodes in it until it is freed, so a ticket that
  // lives for the whole job is not searched again for every page.
  int jobFeatureBits_ = 0, documentFeatureBits_ = 0;
  int FeatureBits(int scope);
  void NoteDocumentTicket(HRESULT setResult);
  bool inBooklet_ = false;
};

}  // namespace xpsfilters
