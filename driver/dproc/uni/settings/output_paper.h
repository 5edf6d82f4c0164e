// The paper a job is printed on: which paper size id is in effect as the
// output paper, how large that paper is, and how large one page is when two
// pages share one sheet (booklet, layout, perfect binding). Extents are in
// tenths of a millimetre, width first.
#pragma once

#include <cstddef>

#include "model/model_table.h"
#include "model/paper_list.h"
#include "oemdev.h"
#include "plat/types.h"

// Paper size ids with a meaning of their own.
inline constexpr INT16 kUserPaperId = 256;
inline constexpr INT16 kOutPaperAuto = 356;    // output follows the paper size
inline constexpr INT16 kUsePaperSize = 357;    // output is the paper size
inline constexpr INT16 kPaperSizeTwice = 358;  // output is twice the paper size

// The user size, the server forms (512 to 521) and custom papers (bit
// 0x1000) have no paper record of their own.
bool IsSpecialPaperId(INT32 id);

#pragma pack(push, 1)
struct HalfSheetExtent {
  INT32 nWidth;
  INT32 nLength;
  BYTE Printable[164];  // the paper record's printable-area block, copied whole
};
#pragma pack(pop)
static_assert(sizeof(HalfSheetExtent) == 172);
static_assert(sizeof(PaperSizeEntry::rcPrintable) + sizeof(PaperSizeEntry::Items20) + sizeof(PaperSizeEntry::Extra) +
                  sizeof(PaperSizeEntry::Flags) ==
              sizeof(HalfSheetExtent::Printable));
static_assert(offsetof(PaperSizeEntry, Flags) + sizeof(PaperSizeEntry::Flags) - offsetof(PaperSizeEntry, rcPrintable) ==
              sizeof(HalfSheetExtent::Printable));

const PaperSizeEntry* FindPaperRecord(const ModelTable* mt, INT32 id);
INT16 FindPaperSizeTwice(const ModelTable* mt, INT16 id);
INT16 GetEffectiveOutPaperSize(const ModelTable* mt, INT16 paper, INT16 outPaper);
// The extent of the output paper in effect; 0 when its record is missing.
// The model-table argument is not consulted: the process-wide table is.
int GetOutPaperExtent(const ModelTable* mt, const OEMDEV* s, INT32* width, INT32* length);
int GetHalfSheetExtent(const ModelTable* mt, INT16 id, BOOL outputSize, const OEMDEV* s, const void*, const void*,
                       HalfSheetExtent* out);
int GetBookletSheetExtent(const ModelTable* mt, const OEMDEV* s, const void*, const void*, HalfSheetExtent* out);
