// The lister of the fax kit's Fax tab. The PostScript kits have no fax page,
// so there this file compiles to nothing.
#include <cstdio>
#include <string>

#include "model/model_table.h"
#include "model/option_lists.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_rows.h"

#if defined(KIT_S)

void ListFaxSettings(HWND list, const DecodedPreset* preset) {
  using summary::Rows;
  const OEMDEV* s = preset->pSettings;
  const auto& fax = s->FaxSetting;
  Rows rows(list);
  // The resolution is a choice only on models that offer more than one.
  const void* resolutions = g_pModelTable ? g_pModelTable->pResolutionList : nullptr;
  if (resolutions && OptionListCount(resolutions) > 1)
    rows.Value(rows.Plain("ES_FaxResolution", 0), 1, summary::Opt(resolutions, s->byResolution));
  rows.OnOff("ES_FaxPrtRecFile", 0, fax.fgPrtRecFile);
  char time[16];
  const int n = std::snprintf(time, sizeof time, "%02d:%02d", int(fax.bySendHour), int(fax.bySendMinute));
  rows.Value(rows.OnOff("ES_FaxTimerSend", 0, fax.fgTimerSend), 1, std::u16string(time, time + n));
  rows.Value(rows.OnOff("ES_FaxSubAddress", 0, fax.fgSubAddress), 1, SUMMARY_FIELD(fax.szSubAddress));
  rows.Value(rows.OnOff("ES_FaxSendID", 0, fax.fgSendID), 1, SUMMARY_FIELD(fax.szSendID));
  rows.OnOff("ES_FaxCoverSheet", 0, fax.fgFaxCoverSheet);
  rows.Finish();
}

#endif
