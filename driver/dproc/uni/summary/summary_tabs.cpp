// The tabs of the settings summary and the choice of a tab's lister: the
// kits have different pages, so this file is compiled once per kit.
#include "model/disp_strings.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_rows.h"

namespace {

struct TabDef {
  const char* section;
  const char* key;
  int data;
};
// The page tables that hold the tab captions, in tab order. The fax kit has
// no Finishing or Cover Page page; its fax page comes first.
#if defined(KIT_S)
constexpr TabDef kTabs[] = {
    {"Property_FAX", "Prop_Fax", kTabFax},
    {"Property_1", "Prop_Basic", kTabBasic},
    {"Property_2", "Prop_Layout", kTabLayout},
    {"Property_4", "Prop_WatermarksForms", kTabWatermarkForms},
    {"Property_6", "Prop_Quality", kTabQuality},
};
#else
constexpr TabDef kTabs[] = {
    {"Property_1", "Prop_Basic", kTabBasic},           {"Property_2", "Prop_Layout", kTabLayout},
    {"Property_12", "Prop_Finisher", kTabFinisher},    {"Property_3", "Prop_CoverPage", kTabCoverPage},
    {"Property_4", "Prop_WatermarksForms", kTabWatermarkForms}, {"Property_6", "Prop_Quality", kTabQuality},
#if defined(KIT_W)
    // The Vista kit's Other page.
    {"Property_Other", "Prop_Other", kTabOther},
#endif
};
#endif

}  // namespace

void InitShowSettingTabs(HWND tabs) {
  int position = 0;
  for (const TabDef& t : kTabs) {
    WCHAR text[kShowSettingTextUnits];
    GetDlgDispTextPlain(FindDispStringTable(t.section), t.key, text);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.lParam = t.data;
    SendMessageW(tabs, TCM_INSERTITEMW, WPARAM(position++), reinterpret_cast<LPARAM>(&item));
  }
}

#if defined(KIT_W)
namespace {

// The Vista kit's Other tab: overlays for presentations and the blank-page
// check.
void ListOtherPageSettings(HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  summary::Rows rows(list);
  rows.OnOff("ES_OverlayForPPT", 0, s->bPPTRmvWhiteBkg);
  if (g_pModelTable && g_pModelTable->bChkBlankRatio) {
    const int row = rows.OnOff("ES_ChkBlankRatio", 0, s->bChkBlankRatio);
    const void* ratios = summary::ListByName("ChkBlankRatio_op");
    if (!summary::OptKey(ratios, s->nChkBlankRatio).empty()) rows.Value(row, 1, summary::Opt(ratios, s->nChkBlankRatio));
  }
  rows.Finish();
}

}  // namespace
#endif

void ListShowSettings(int tab, const void* page, HWND list, const DecodedPreset* preset) {
  if (!preset || !preset->pSettings) {
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    return;
  }
  switch (tab) {
    case kTabBasic: return ListBasicSettings(page, list, preset);
    case kTabLayout: return ListLayoutSettings(page, list, preset);
    case kTabFinisher: return ListFinisherSettings(page, list, preset);
    case kTabCoverPage: return ListCoverPageSettings(page, list, preset);
    case kTabWatermarkForms: return ListWatermarkOverlaySettings(page, list, preset);
    case kTabQuality: return ListQualitySettings(page, list, preset);
#if defined(KIT_W)
    case kTabOther: return ListOtherPageSettings(list, preset);
#endif
#if defined(KIT_S)
    case kTabFax: return ListFaxSettings(list, preset);
#endif
    default: SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  }
}
