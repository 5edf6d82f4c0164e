// ZEMRAX_M: the print-with-black filter. When the job asks the driver to
// print in black, every colour that is not white in the chosen elements (the
// text, or the text and the graphics) of every page and of every resource
// dictionary a page uses becomes black with its alpha kept. Images are never
// changed. The job ticket's property QZdmPrintWithBlack = "Printer" (the
// device prints in black) leaves every page as it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filter_base.h"
#include "print_schema.h"
#include "resource_cache.h"

namespace xpsfilters {

// {731F830F-1CD7-496C-9A6D-E6FCF6678A51}
inline constexpr CLSID kBlackFilterClsid = {
    0x731F830F, 0x1CD7, 0x496C, {0x9A, 0x6D, 0xE6, 0xFC, 0xF6, 0x67, 0x8A, 0x51}};

// target: 0 "Text", 1 "TextAndGraphics", 2 "All".
struct BlackFilterSettings {
  int enabled = 0;
  int target = 1;
};

// Rewrites one page and the dictionaries it uses; one per filter object, so
// that a dictionary shared by several pages is rewritten once.
class BlackPageConverter {
 public:
  BlackPageConverter(const WCHAR* filterName, xpsfw::ResourceCache* cache, IXpsDocumentConsumer* consumer,
                     const BlackFilterSettings& settings);
  HRESULT ConvertResourceDictionaries(IFixedPage* page);
  HRESULT ConvertPageMarkup(IFixedPage* page);
  HRESULT DeleteReplacedResources(IFixedPage* page);

  xpsfw::RewrittenResourceMap& Rewritten() { return rewritten_; }
  int Target() const { return settings_.target; }

 private:
  HRESULT ConvertResourceDictionary(IFixedPage* page, IPartResourceDictionary* dictionary, const std::u16string& uri,
                                    const std::u16string& name);

  xpsfw::RewrittenResourceMap rewritten_;
  std::u16string filterName_;
  xpsfw::ResourceCache* cache_;
  zemra::ComPtr<IXpsDocumentConsumer> consumer_;
  std::vector<std::u16string> replaced_;
  BlackFilterSettings settings_;
};

class BlackFilter final : public xpsfw::XpsFilterBase {
 public:
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;
  const BlackFilterSettings& Settings() const { return settings_; }

 private:
  BlackFilterSettings settings_;
  std::unique_ptr<BlackPageConverter> converter_;
};

HRESULT PTFeature_GetJobQZdmPrintWithBlackForFilter(xpsfw::PrintTicketDocument* ticket, BlackFilterSettings* settings);
HRESULT PTProperty_GetQZdmPrintWithBlack(xpsfw::PrintTicketDocument* ticket, xpsfw::CXDString* value);

}  // namespace xpsfilters
