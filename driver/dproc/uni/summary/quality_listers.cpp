// The lister of the quality tab.
#include "summary/listers.h"
#include "summary/summary_rows.h"

void ListQualitySettings(const void*, HWND list, const DecodedPreset*) {
  summary::Rows rows(list);
  rows.Finish();
}
