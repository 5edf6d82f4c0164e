// Layout settings from one merged print ticket, the rules that reconcile
// them, the job-wide extras read once per job, and the values a sheet writes
// back into its ticket.
#include <algorithm>

#include "layout_filter.h"

using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;

namespace xpsfilters {

namespace {

// A manual zoom outside this range is treated as absent (Auto): a zero or
// negative percentage would collapse the page, a huge one overflow it.
constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 1000;

// compare clips the length to what s holds, so a string shorter than the prefix compares unequal
// instead of throwing.
bool StartsWith(const std::u16string& s, std::u16string_view p) { return s.compare(0, p.size(), p) == 0; }

// A paper whose sizes cannot be laid out (no printable area, margins larger
// than the sheet) counts as missing: the part passes through unchanged.
bool UsablePaper(const PaperSizeInfo& p) {
  return p.WidthDot > 0 && p.HeightDot > 0 && p.PrintableWidthDot > 0 && p.PrintableHeightDot > 0 &&
         p.MarginDot >= 0 && p.PrintableWidthDot <= p.WidthDot && p.PrintableHeightDot <= p.HeightDot &&
         p.Width > 0 && p.Height > 0;
}

}  // namespace

// A4 upright. Width and Height are in hundredths of a millimetre (21000 is 210 mm), the dot sizes
// are the same sheet at 600 dpi, and the printable size is the sheet less MarginDot on both sides:
// 4960 - 2 * 100 = 4760.
PaperSizeInfo DefaultPaper() {
  PaperSizeInfo p;
  p.optionName = u"ISOA4";
  p.deviceNameSlot = xpsfw::kSlotKeywords;
  p.Width = 21000;
  p.Height = 29700;
  p.WidthDot = 4960;
  p.HeightDot = 7015;
  p.PrintableWidthDot = 4760;
  p.PrintableHeightDot = 6815;
  p.MarginDot = 100;
  return p;
}

// Exactly "Printer" hands the work to the device. Any other text, including the empty string
// stored when the property is missing, leaves it to the filter.
bool FilterDoesFeature(const std::u16string& text) { return text != u"Printer"; }

// These two papers are accepted without a device name, and MediaSizeForTicket then writes their
// option name under its own slot.
bool IsTabPaper(const std::u16string& n) { return n == u"FBA4TAB" || n == u"FBLETTERTAB"; }

// The prefix alone is 9 characters long, so at least one more must follow: "UserPaper1" passes,
// "UserPaper" does not.
bool IsUserPaperName(const std::u16string& n) { return StartsWith(n, u"UserPaper") && n.size() > 9; }

// Only the option name and the physical size count. Papers that differ just in dots, margin or
// device name are treated as the same.
bool PaperDiffers(const PaperSizeInfo& a, const PaperSizeInfo& b) {
  return a.optionName != b.optionName || a.Width != b.Width || a.Height != b.Height;
}

// Expands a list such as "1-3,5" into 1, 2, 3, 5. Numbers must strictly rise, so "3,2" and
// "1-5,3-8" are rejected, and so is "5-5". On E_INVALIDARG the list is left empty, never half
// filled.
HRESULT ParsePageRanges(const std::u16string& text, std::vector<int>* pages) {
  pages->clear();
  // With a leading or doubled comma refused here, an empty token in the loop below can only come
  // from a trailing comma.
  if (text.empty() || text[0] == u',' || text.find(u",,") != std::u16string::npos) return E_INVALIDARG;
  for (char16_t c : text)
    if (!(c == u'-' || c == u',' || (c >= u'0' && c <= u'9'))) return E_INVALIDARG;
  // Page numbers are bounded so that a range cannot make the list huge.
  constexpr long kMaxPage = 100000;
  // Expects digits only, which the character check and the split at the dash ensure. The
  // six-character limit is tested before the arithmetic so that v cannot overflow; zero is
  // refused.
  auto number = [](std::u16string_view s, long* n) {
    if (s.empty() || s.size() > 6) return false;
    long v = 0;
    for (char16_t c : s) v = v * 10 + (c - u'0');
    *n = v;
    return v > 0 && v <= kMaxPage;
  };
  long highest = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u',', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view token(text.data() + start, end - start);
    if (token.empty()) break;  // a trailing comma
    size_t dash = token.find(u'-');
    long a = 0, b = 0;
    if (dash == std::u16string_view::npos) {
      if (!number(token, &a) || a <= highest) {
        pages->clear();
        return E_INVALIDARG;
      }
      pages->push_back(static_cast<int>(a));
      highest = a;
    } else {
      // A second dash ("1-2-3") fails here, and an open range ("-5" or "5-") fails because number
      // rejects the empty half.
      if (token.find(u'-', dash + 1) != std::u16string_view::npos || !number(token.substr(0, dash), &a) ||
          !number(token.substr(dash + 1), &b) || a >= b || a <= highest) {
        pages->clear();
        return E_INVALIDARG;
      }
      for (long p = a; p <= b; ++p) pages->push_back(static_cast<int>(p));
      highest = b;
    }
    // Without a trailing comma this moves start past text.size() and ends the loop. With one,
    // start equals the size, and one more pass sees the empty token.
    start = end + 1;
  }
  return pages->empty() ? E_INVALIDARG : S_OK;
}

// Ticket sizes are in microns, hence the factor of 10: an A4 width of 21000 becomes 210000.
MediaSizeSpec MediaSizeForTicket(const PaperSizeInfo& p) {
  MediaSizeSpec m;
  m.width = p.Width * 10;
  m.height = p.Height * 10;
  // A device name comes with its own slot and wins over the option name, whose slot has to be
  // worked out.
  if (!p.deviceName.empty()) {
    m.optionName = p.deviceName;
    m.optionSlot = p.deviceNameSlot;
  } else {
    m.optionName = p.optionName;
    m.optionSlot = IsTabPaper(p.optionName) ? xpsfw::kSlotVarnock : xpsfw::kSlotKeywords;
  }
  // Tests the name just chosen, whichever source it came from, so this must stay after the choice.
  // The generic custom name replaces the user's own, and width and height then describe the sheet.
  if (StartsWith(m.optionName, u"UserPaper")) {
    m.optionName = u"CustomMediaSize";
    m.optionSlot = xpsfw::kSlotKeywords;
  }
  return m;
}

// Works from current settings after ReadLayoutSettings, so outputPaper may already be the
// half-size paper chosen there.
void MakePageTicketSettings(const LayoutSettings& s, PageTicketSettings* out) {
  out->paper = s.outputPaper;
  out->orientation = s.orientation;
  out->portrait = s.orientation == kPortrait ? 1 : 0;
  out->binding = s.bindingForFilter;
  out->mediaSize = MediaSizeForTicket(s.outputPaper);
  out->inputBin = s.inputTray;
  out->outputTray = s.outputTray;
  out->mediaType = s.mediaType;
}

bool LayoutSettingsDiffer(const LayoutSettings& a, const LayoutSettings& b) {
  return a.inputTray.tray != b.inputTray.tray || a.outputTray != b.outputTray || a.mediaType != b.mediaType ||
         a.duplex.type != b.duplex.type || PaperDiffers(a.outputPaper, b.outputPaper);
}

bool NupArrangementDiffers(const LayoutSettings& a, const LayoutSettings& b) {
  bool same = false;
  if (!a.nup.enabled && !b.nup.enabled) {
    same = true;
  } else if (a.nup.enabled && b.nup.enabled && a.nup.type == b.nup.type) {
    // With two pages per sheet, top-to-bottom counts as left-to-right and bottom-to-top as
    // right-to-left, so such a pair is not a change. For other types the order must match exactly.
    auto norm = [&](int o) {
      if (a.nup.type == kNup2 && o == kTopToBottom) return static_cast<int>(kLeftToRight);
      if (a.nup.type == kNup2 && o == kBottomToTop) return static_cast<int>(kRightToLeft);
      return o;
    };
    same = norm(a.nup.order) == norm(b.nup.order);
  }
  if (!same || LayoutSettingsDiffer(a, b)) return true;
  return !(a.bindingForFilter.side == b.bindingForFilter.side || a.deviceBinding.side == b.deviceBinding.side);
}

// ---------------------------------------------------------------------------

HRESULT LayoutFilter::ReadPaperAndBinding(IXMLDOMDocument2* dom) {
  // Values go straight into current_, so an early failure return can leave it partly updated.
  LayoutSettings& s = current_;
  PrintTicketDocument t(dom);
  HRESULT hr = xpsfw::PTFeature_GetPageQZdmPaperSize(&t, &s.paper);
  if (FAILED(hr)) return hr;
  PaperSizeInfo out = DefaultPaper();
  // The name is cleared so that an output paper the ticket does not supply can be told from a real
  // ISOA4, while the sizes keep usable defaults.
  out.optionName.clear();
  hr = xpsfw::PTFeature_GetPageQZdmOutputPaperSize(&t, &out);
  // The two special names are tested before hr, because they refer back to the input paper and
  // need no sizes of their own. UsePaperSize forgives any error from the read, PaperSizeTwice only
  // a missing element.
  if (out.optionName == u"UsePaperSize") {
    s.outputPaper = s.paper;
    s.usePaperSize = 1;
    s.paperSizeTwice = 0;
    hr = S_OK;
  } else if (out.optionName == u"PaperSizeTwice") {
    s.outputPaper = s.paper;
    s.paperSizeTwice = 1;
    s.usePaperSize = 0;
    if (hr == E_ELEMENT_NOT_FOUND) hr = S_OK;
  } else {
    s.usePaperSize = 0;
    s.paperSizeTwice = 0;
    if (SUCCEEDED(hr)) s.outputPaper = out;
  }
  if (FAILED(hr)) return hr;
  if (FAILED(hr = xpsfw::PTFeature_GetPageQZdmPaperOrientation(&t, &s.orientation))) return hr;
  // Without a device name only the tab papers can be written back to a ticket, so anything else
  // ends the read here.
  if (s.outputPaper.optionName.empty() || (s.outputPaper.deviceName.empty() && !IsTabPaper(s.outputPaper.optionName)))
    return E_ELEMENT_NOT_FOUND;
  if (!UsablePaper(s.paper) || !UsablePaper(s.outputPaper)) return E_ELEMENT_NOT_FOUND;

  // From here on a setting that cannot be read falls back to off or 0 and does not fail the page.
  if (FAILED(xpsfw::PTFeature_GetPageQZdmNin1(&t, &s.nup))) s.nup.enabled = 0;
  if (FAILED(xpsfw::PTFeature_GetPageQZdmOutputTray(&t, &s.outputTray))) s.outputTray = 0;
  if (FAILED(xpsfw::PTFeature_GetPageQZdmRotate180(&t, &s.rotate180))) s.rotate180 = 0;
  if (FAILED(xpsfw::PTFeature_GetPageQZdmMediaType(&t, &s.mediaType))) s.mediaType = 0;
  if (FAILED(xpsfw::PTFeature_GetPageQZdmDuplexType(&t, &s.duplex))) s.duplex.type = 0;
  {
    xpsfw::PTBindingFeature b(dom, u"PageQZdmBindingForFilter");
    if (FAILED(b.GetPosition(&s.bindingForFilter))) s.bindingForFilter.side = 0;
  }
  {
    xpsfw::PTBindingFeature b(dom, u"PageQZdmBinding");
    if (FAILED(b.GetPosition(&s.deviceBinding))) s.deviceBinding.side = 0;
  }
  HRESULT result = S_OK;
  hr = xpsfw::PTFeature_GetPageQZdmInputTray(&t, &s.inputTray);
  // E_INVALIDARG with a device name means the tray can still be addressed by that name, so the
  // read goes on with tray 0 and S_FALSE. Without a name there is nothing to address it by, and
  // the read fails.
  if (hr == E_INVALIDARG) {
    if (!s.inputTray.deviceName.empty()) {
      s.inputTray.tray = 0;
      result = S_FALSE;
    } else {
      return E_ELEMENT_NOT_FOUND;
    }
  } else if (FAILED(hr)) {
    s.inputTray.tray = 0;
    result = S_FALSE;
  }
  // Reconciles what has been read so far. ReadLayoutSettings runs this again once covers and the
  // final duplex type are known, so the rules must give the same result when repeated.
  NormalizeLayoutSettings();
  return result;
}

HRESULT LayoutFilter::ReadLayoutSettings(IXMLDOMDocument2* dom) {
  try {
    // An S_FALSE from here lasts to the end: later steps only ever lower hr to S_FALSE, so it
    // tells the caller that the settings are usable but not all came from the ticket.
    HRESULT hr = ReadPaperAndBinding(dom);
    if (FAILED(hr)) return hr;
    LayoutSettings& s = current_;
    {
      PrintTicketDocument t(dom);
      if (FAILED(xpsfw::PTFeature_GetPageQZdmScaling(&t, &s.scaling))) s.scaling.manual = 0;
      if (s.scaling.manual && (s.scaling.value < kMinZoom || s.scaling.value > kMaxZoom)) s.scaling.manual = 0;
    }
    {
      PrintTicketDocument t(dom);
      if (FAILED(xpsfw::PTFeature_GetPageQZdmBindShift(&t, &s.bindShift))) {
        s.bindShift.enabled = 0;
        hr = S_FALSE;
      }
    }
    // Job-wide values are read only while this flag is clear; later calls keep what the first ones
    // stored in current_ and the page sets. This function tests the flag but does not set it.
    if (!sequenceHandled_) {
      PrintTicketDocument t(dom);
      CXDString text;
      // Front cover.
      std::u16string fprint = SUCCEEDED(t.FindPropertyValue(u"QZdmFeatureFCoverPrint", &text)) ? text.c_str() : u"";
      s.frontCover = CoverInfo{};
      if (FilterDoesFeature(fprint)) {
        // last keeps the latest error of the three reads. E_INVALIDARG is tolerated if a device
        // name for the tray was found; every other error switches the cover off.
        HRESULT last = xpsfw::PTFeature_GetCoverEnabled(&t, u"JobQZdmFrontCover", &s.frontCover.enabled);
        if (SUCCEEDED(last) && s.frontCover.enabled) {
          HRESULT m = xpsfw::PTFeature_GetCoverMode(&t, u"JobQZdmFrontCover", u"JobQZdmFrontCoverMode",
                                                    &s.frontCover.mode);
          if (FAILED(m)) last = m;
          HRESULT tr = xpsfw::PTFeature_GetCoverTray(&t, u"JobQZdmFrontCover", u"JobQZdmFrontCoverTray",
                                                     &s.frontCover.tray);
          if (FAILED(tr)) last = tr;
          if (SUCCEEDED(tr) || tr == E_INVALIDARG) {
            int slot = s.frontCover.deviceNameSlot;
            if (SUCCEEDED(xpsfw::PTFeature_GetTrayDevicePrintTicketName(&t, u"JobQZdmFrontCoverTray", &slot,
                                                                        &s.frontCover.deviceName)))
              s.frontCover.deviceNameSlot = slot;
          }
          // Needed besides the checks below because a tray error overwrites the mode error in
          // last. If the mode read fails outright and the tray gives E_INVALIDARG with a name,
          // only this line disables the cover.
          if (FAILED(m) && m != E_INVALIDARG) s.frontCover.enabled = 0;
        }
        if (last == E_INVALIDARG && s.frontCover.deviceName.empty()) s.frontCover.enabled = 0;
        if (FAILED(last) && last != E_INVALIDARG) s.frontCover.enabled = 0;
      }
      // Back cover.
      std::u16string bprint = SUCCEEDED(t.FindPropertyValue(u"QZdmFeatureBCoverPrint", &text)) ? text.c_str() : u"";
      s.backCover = CoverInfo{};
      if (FilterDoesFeature(bprint)) {
        xpsfw::CoverSettings covers;
        HRESULT b = xpsfw::PTFeature_GetJobQZdmBackCover(&t, &covers);
        s.backCover = covers.back;
        if (b == E_INVALIDARG && s.backCover.deviceName.empty()) s.backCover.enabled = 0;
        if (FAILED(b) && b != E_INVALIDARG) s.backCover.enabled = 0;
      }
      s.imageShiftPrintText = SUCCEEDED(t.FindPropertyValue(u"QZdmImageShiftPrint", &text)) ? text.c_str() : u"";
      // Both forms of booklet are tested because duplex with a booklet N-up is turned into
      // kBooklet only further down.
      if (s.duplex.type == kBooklet || (s.nup.enabled && s.nup.type == kNupBooklet)) {
        s.bookletPrintText = SUCCEEDED(t.FindPropertyValue(u"QZdmFeatureBookletPrint", &text)) ? text.c_str() : u"";
        if (s.bookletPrintText == u"Printer") deviceDoesLayout_ = 1;
      }
      // Combination pairing.
      int combination = 0, type = 0;
      {
        xpsfw::PTOnOffFeature c(dom, u"JobQZdmCombination");
        if (FAILED(c.Get(&combination)) || FAILED(xpsfw::PTFeature_GetJobQZdmCombinationType(&t, &type))) {
          combination = 0;
          type = 0;
        }
      }
      // Only combination on with type 0 yields a 1 here. A failed read of either value has zeroed
      // both, which gives 0.
      pairing_ = CombinationPairing{0, combination == 1 && type == 0 ? 1 : 0};
      {
        xpsfw::PTOnOffFeature a(dom, u"PageQZdmAdhesiveBind");
        if (FAILED(a.Get(&s.adhesiveBind))) s.adhesiveBind = 0;
      }
      // Chapters.
      {
        xpsfw::PTOnOffFeature chapter(dom, u"JobQZdmChapter");
        int on = 0;
        CXDString chapterText;
        // Chapter pages join the same set as the per-page list below. Text that does not parse
        // adds no pages and raises no error.
        if (SUCCEEDED(chapter.Get(&on)) && on == 1 &&
            SUCCEEDED(t.GetScoredPropertyValue(u"JobQZdmChapterText", u"Ref", &chapterText))) {
          std::vector<int> pages;
          if (SUCCEEDED(ParsePageRanges(chapterText.c_str(), &pages)))
            frontStartPages_.insert(pages.begin(), pages.end());
        }
      }
      // Per-page list.
      {
        int on = 0;
        if (SUCCEEDED(xpsfw::PTFeature_GetJobQZdmPerPageSetting(&t, &on)) && on == 1) {
          xpsfw::PerPageSettings list;
          if (FAILED(xpsfw::PTFeature_GetJobQZdmPerPageSettingList(&t, &list))) {
            hr = S_FALSE;
          } else {
            // Runs before duplex.type is rewritten below, so mode 3 entries are judged by the type
            // the ticket gave. Skipped entries do not change hr.
            HRESULT p = ApplyPerPageSettings(list);
            if (FAILED(p)) return p;
          }
        }
      }
    }
    // Duplex plus booklet N-up is one booklet, so it is folded into the duplex setting and N-up is
    // switched off, or the pages would be arranged twice. A binding outside 0 to 3 leaves the
    // duplex value as it was.
    if (s.duplex.type == kDuplex && s.nup.enabled && s.nup.type == kNupBooklet) {
      s.duplex.type = kBooklet;
      if (s.nup.bookletBinding >= 0 && s.nup.bookletBinding <= 3) s.duplex.bookletBinding = s.nup.bookletBinding;
      s.duplex.bookletBorder = s.nup.bookletBorder;
      s.nup.enabled = 0;
    }
    noReductionDuplex_ = 0;
    // In these cases a double-size sheet lets the filter do the layout, even if the booklet text
    // had chosen the device; otherwise the device does it. When none applies, deviceDoesLayout_
    // keeps its value.
    if (s.duplex.type == kBookletNoReduction || s.adhesiveBind == 1 || pairing_.pairing) {
      if (s.paperSizeTwice) {
        deviceDoesLayout_ = 0;
        noReductionDuplex_ = s.duplex.type == kBookletNoReduction ? 1 : 0;
      } else {
        deviceDoesLayout_ = 1;
      }
    }
    // Repeated on each call, since ReadPaperAndBinding has just set outputPaper afresh. The half
    // paper must pass the same name and size rules as the normal one.
    if (deviceDoesLayout_) {
      PrintTicketDocument t(dom);
      PaperSizeInfo half = DefaultPaper();
      half.optionName.clear();
      HRESULT h = xpsfw::PTFeature_GetPageQZdmOutputHalfPaperSize(&t, &half);
      if (FAILED(h) || half.optionName.empty() || (half.deviceName.empty() && !IsTabPaper(half.optionName)) ||
          !UsablePaper(half))
        return E_ELEMENT_NOT_FOUND;
      s.outputPaper = half;
    }
    // The booklet types become plain duplex so that the filter does not impose the pages itself.
    // This has to precede NormalizeLayoutSettings, which picks its rules by duplex type.
    if (deviceDoesLayout_ || noReductionDuplex_) {
      if (s.duplex.type != kSimplex) s.duplex.type = kDuplex;
      if (s.nup.type == kNupBooklet) s.nup.enabled = 0;
    }
    if (FilterDoesFeature(s.imageShiftPrintText)) {
      PrintTicketDocument t(dom);
      if (FAILED(xpsfw::PTFeature_GetPageQZdmImageShift(&t, &s.imageShift))) {
        s.imageShift.enabled = 0;
        hr = S_FALSE;
      }
    } else {
      s.imageShift.enabled = 0;
      hr = S_FALSE;
    }
    NormalizeLayoutSettings();
    return hr;
  } catch (const CXDException& e) {
    // Turns an exception from the ticket classes into the same kind of result as a failed read.
    // Other exception types still pass through.
    return e.hr;
  }
}

void LayoutFilter::NormalizeLayoutSettings() {
  LayoutSettings& s = current_;
  if (s.duplex.type == kBooklet && FilterDoesFeature(s.bookletPrintText)) {
    bool upright = !TurnsPages(s);
    // True when the page ends up portrait: portrait left as it is, or landscape that gets turned.
    // Then bindings 0 and 1 are valid, otherwise 2 and 3, and a value from the wrong pair falls
    // back to the first of the right one.
    bool sideBinding = (upright && s.orientation == kPortrait) || (!upright && s.orientation == kLandscape);
    if (sideBinding) {
      if (s.duplex.bookletBinding != 0 && s.duplex.bookletBinding != 1) s.duplex.bookletBinding = 0;
    } else if (s.duplex.bookletBinding != 2 && s.duplex.bookletBinding != 3) {
      s.duplex.bookletBinding = 2;
    }
    // side is one higher because 0 means no binding. An unturned portrait booklet with binding 3
    // is corrected to 0 above and gets side 1.
    s.bindingForFilter.side = s.duplex.bookletBinding + 1;
  }
  // Comes after the booklet step, which may just have given a side to a page that had none.
  if (s.bindingForFilter.side == 0) s.bindShift.enabled = 0;
  switch (s.duplex.type) {
    case kSimplex:
      // A cover printed on both sides cannot be made in a simplex job, so it is dropped rather
      // than reduced to one side.
      if (s.frontCover.mode == kCoverPrintDuplex) s.frontCover.enabled = 0;
      if (s.backCover.mode == kCoverPrintDuplex) s.backCover.enabled = 0;
      if (s.nup.type == kNupBooklet) s.nup.enabled = 0;
      break;
    case kDuplex:
      if (Poster(s)) s.nup.enabled = 0;
      break;
    case kBookletNoReduction:
    case kBooklet:
      if (s.duplex.type == kBookletNoReduction && s.nup.type == kNupBooklet) s.nup.enabled = 0;
      // In a booklet the front and back cover are halves of one sheet, so both must be on and
      // share a tray. The missing one is added as blank; if both are on, the front cover's tray
      // wins.
      if (s.backCover.enabled && !s.frontCover.enabled) {
        s.frontCover.enabled = 1;
        s.frontCover.mode = kCoverBlank;
        s.frontCover.tray = s.backCover.tray;
        s.frontCover.deviceName = s.backCover.deviceName;
        s.frontCover.deviceNameSlot = s.backCover.deviceNameSlot;
      } else if (s.frontCover.enabled && !s.backCover.enabled) {
        s.backCover.enabled = 1;
        s.backCover.mode = kCoverBlank;
        s.backCover.tray = s.frontCover.tray;
        s.backCover.deviceName = s.frontCover.deviceName;
        s.backCover.deviceNameSlot = s.frontCover.deviceNameSlot;
      } else if (s.frontCover.enabled && s.backCover.enabled) {
        s.backCover.tray = s.frontCover.tray;
        s.backCover.deviceName = s.frontCover.deviceName;
        s.backCover.deviceNameSlot = s.frontCover.deviceNameSlot;
      }
      break;
    default:
      break;
  }
}

// Adds to the page sets without clearing them. For simplex and duplex a later entry overrides an
// earlier one for the same page, while front-start pages only accumulate.
HRESULT LayoutFilter::ApplyPerPageSettings(const xpsfw::PerPageSettings& list) {
  HRESULT result = S_OK;
  for (const xpsfw::PerPageSettingEntry& e : list.entries) {
    std::vector<int> pages;
    HRESULT hr = ParsePageRanges(e.pageNumberText, &pages);
    // A malformed entry is skipped and reported through S_FALSE; the other entries still apply.
    if (hr == E_INVALIDARG) {
      result = S_FALSE;
      continue;
    }
    if (FAILED(hr)) return hr;
    if (pages.empty()) continue;
    std::set<int> set(pages.begin(), pages.end());
    if (e.mode == 0) {
      // Mode 0 makes the page after each listed one start on a front side: page 4 inserts 5.
      for (int p : pages) frontStartPages_.insert(p + 1);
    } else if (e.mode == 2 || (e.mode == 3 && current_.duplex.type == kDuplex)) {
      // Only the edges of each run start on a front: "3-5" inserts 3 and 6, so pages 4 and 5
      // follow on within the run.
      for (int p : pages) {
        if (p == 1) frontStartPages_.insert(1);
        else if (!set.count(p - 1)) frontStartPages_.insert(p);
        if (!set.count(p + 1)) frontStartPages_.insert(p + 1);
      }
    }
    // Each insert is paired with an erase so that a page is never in both sets. Modes 0 and 3
    // leave these sets alone.
    if (e.mode == 1) {
      for (int p : pages) {
        simplexPages_.insert(p);
        duplexPages_.erase(p);
      }
    } else if (e.mode == 2) {
      for (int p : pages) {
        duplexPages_.insert(p);
        simplexPages_.erase(p);
      }
    }
  }
  return result;
}

}  // namespace xpsfilters
