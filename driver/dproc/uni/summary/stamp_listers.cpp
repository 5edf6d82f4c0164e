// The lister of the watermark, form and stamp tab.
#include "summary/listers.h"
#include "summary/summary_rows.h"

void ListWatermarkOverlaySettings(const void*, HWND list, const DecodedPreset*) {
  summary::Rows rows(list);
  rows.Finish();
}
