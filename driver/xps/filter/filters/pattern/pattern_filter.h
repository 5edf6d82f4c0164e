// ZEMRAX_P: the pattern quality filter. With the job option
// JobQZdmPrintQualityPattern = Fine, every tiled image brush whose image is a
// 1-bit indexed or a 32-bit ARGB bitmap gets a tile eight times smaller, in
// the page markup and in the page's resource dictionaries, so the device
// prints the same pattern with a finer grain. With Coarse, or without the
// option, pages pass unchanged.
#pragma once

#include <string>
#include <vector>

#include "filter_base.h"
#include "filter_entry.h"
#include "resource_cache.h"

namespace xpsfilters {

// {D6F06C52-2B2C-4CD2-A63A-1BF6EC7F18F8}
inline constexpr CLSID kPatternFilterClsid = {
    0xD6F06C52, 0x2B2C, 0x4CD2, {0xA6, 0x3A, 0x1B, 0xF6, 0xEC, 0x7F, 0x18, 0xF8}};

// The pixel formats of the images whose tiles are shrunk, in the numbers the
// imaging library gives them.
inline constexpr int kPixelFormat1bppIndexed = 0x30101;
inline constexpr int kPixelFormat32bppARGB = 0x26200A;

class PatternFilter final : public xpsfw::XpsFilterBase {
 public:
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;
  int PatternIndex() const { return patternIndex_; }

  // Re-emits `in` into `out` with the tiles shrunk and the dictionary
  // sources renamed; the write stream is closed.
  HRESULT RewriteMarkup(IFixedPage* page, IPrintReadStream* in, IPrintWriteStream* out);
  // S_FALSE when the viewport stays as it is.
  static HRESULT RescaleTileViewport(IPartImage* image, std::u16string* viewport);

 private:
  HRESULT RewritePage(IFixedPage* page);
  HRESULT DeleteReplacedResources(IFixedPage* page);

  xpsfw::GdiplusSession gdiplus_;
  int patternIndex_ = 0;  // 0 Coarse, 1 Fine
  xpsfw::RewrittenResourceMap rewritten_;
  xpsfw::RewrittenResourceMap pending_;
  std::vector<std::u16string> replaced_;
};

// "x,y,w,h" with w and h divided by 8 (or so that the smaller becomes
// 0.001), six decimals; S_FALSE and the text unchanged for a zero, negative
// or unreadable size, or a text that is not four fields.
HRESULT ShrinkViewportText(std::u16string* viewport);

// The pixel format of a PNG or TIFF image read from its header and, for a
// TIFF, its first directory; 0 when unknown.
int ImagePixelFormat(const std::string& bytes);

}  // namespace xpsfilters
