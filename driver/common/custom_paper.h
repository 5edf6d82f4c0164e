// The printer data "CustomPaperData": the custom papers a user registered
// for a printer, read by the user-interface library and the print-ticket
// provider.
#pragma once

#include <cstddef>

#include "plat/types.h"

#pragma pack(push, 1)
// One registered custom paper. Sizes in micrometres.
struct CustomPaperEntry {
  WCHAR szName[36];
  INT32 nWidth;
  INT32 nLength;
  INT32 rcImage[4];  // left, top, right, bottom
  INT16 nPaper;      // 512 to 521
  INT16 nUnit;       // non-zero: entered in inches
};
inline constexpr int kMaxCustomPapers = 9;
// The printer data "CustomPaperData": a count and the papers.
struct CustomPaperBlock {
  INT16 nCount;
  CustomPaperEntry Entries[kMaxCustomPapers];
};
#pragma pack(pop)
static_assert(sizeof(CustomPaperEntry) == 100 && offsetof(CustomPaperEntry, nWidth) == 72 &&
              offsetof(CustomPaperEntry, nLength) == 76 && offsetof(CustomPaperEntry, nPaper) == 96);
static_assert(sizeof(CustomPaperBlock) == 902);
