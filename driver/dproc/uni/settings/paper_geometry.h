// Paper geometry: the size and margins of a paper id, the sizes of the
// sheet's custom papers, the ranges and size classes of user paper sizes,
// the zoom that fits the document paper onto the output paper, and the
// printable width of the selected machine.
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

// The list box of the custom paper dialog.
inline constexpr int kCustomPaperListBox = 1547;

// Values from here up are the special option values of the constraint rules
// (a class of user papers, no option key, no option list, no option), never
// paper ids, although their bits include 0x1000.
inline constexpr INT32 kFirstRuleOptionValue = 0xFFEC;

// Server papers (512 to 521) and the sheet's custom papers (bit 0x1000, below
// the rules' special values): the papers registered for the printer, sized by
// the sheet's custom paper lists.
bool IsRegisteredPaperId(INT32 id);
// The user size (256) or a registered paper.
bool IsCustomPaperId(INT32 id);

#pragma pack(push, 1)
// One entry of the sheet's custom paper lists (one for the document paper,
// one for the output paper). It opens with the head of an option record, so
// that the paper-size constraint items can step through the list while it
// stands in for their option list; the list ends at an entry with an empty
// key as well as at its count.
struct SheetPaperEntry {
  FEATURE_OPTION_HEAD;    // nValue: the paper id; bUnavailable: the constrained mark
  WCHAR szName[48];       // display name
  INT32 nWidth;           // tenths of a millimetre
  INT32 nLength;
  INT32 nWidthUm;         // micrometres, 0 when not known
  INT32 nLengthUm;
  INT32 bInch;            // the paper was entered in inches
  INT32 rcMargin[4];      // left, top, right, bottom, tenths of a millimetre
  INT32 bUsableSize;      // a form in the user or the long-length paper range
  BYTE reserved184[4];
};
#pragma pack(pop)
static_assert(sizeof(SheetPaperEntry) == 188);
static_assert(offsetof(SheetPaperEntry, szName) == sizeof(FeatureOption) - sizeof(FeatureOption::szName));

namespace sheet {
// Where the sheet UI state keeps its two custom paper lists: a pointer
// followed by an int32 count each.
inline constexpr size_t kUiInPaperList = 1297, kUiOutPaperList = 1309;
}  // namespace sheet

// The custom paper list of one side in a sheet UI state, with its count;
// null (count 0) when there is none or it is empty.
const SheetPaperEntry* GetSheetPaperList(const BYTE* uiState, BOOL output, INT32* count);
// The entry of that paper id in a list; null when none.
const SheetPaperEntry* FindSheetPaper(const SheetPaperEntry* list, INT32 count, INT32 id);

// Size and margins of a paper id in tenths of a millimetre; 1 when known.
// Either output may be null.
int GetPaperDimensions(const void*, const OEMDEV* s, const void*, INT32 id, BOOL output, SIZE* size, RECT* margins);
// Size of a paper id in thousandths of a millimetre, with the sheet's custom
// paper lists; 0 when the list of that side is missing or empty, or the id
// is unknown.
int GetPaperDimensionsOfSheet(const void* page, const void*, const OEMDEV* s, INT32 id, BOOL output, SIZE* size);
// The zoom in percent that fits the printable part of the document paper
// onto the printable part of the output paper; 100 when it cannot be worked
// out.
int ComputeFitZoom(const void*, const OEMDEV* s, const void*, const void*);

// The union of the user paper range and, when the model has it, the
// long-length range, kept inside the model's overall limits.
void GetUserPaperSizeRange(const ModelTable* mt, SIZE* minimum, SIZE* maximum);
// The same, with the large-paper range too when the model has it.
void GetUserPaperSizeRangeWithLarge(const ModelTable* mt, SIZE* minimum, SIZE* maximum);
// Size class of a user size: 1 regular, 2 long-length, 3 large, 0 none.
int ClassifyUserPaperSize(const ModelTable* mt, INT32 width, INT32 length);

// The key of the machine that the device option "OpMachine" selects in a
// device option area; null when the model has no such option or the
// selection is none of its values.
const char* GetSelectedMachineKey(const DevOptionArea* area);
// Whether the machine group is the one of that machine key.
bool MachineGroupMatches(const MachineInfoGroup& group, const char* machine);
// The item of a machine group with that key; null when it has none.
const MachineInfoItem* FindMachineItem(const MachineInfoGroup& group, const char* key);
// Replaces the model's printable width with the "PrintableWidth" of the
// machine group that the device option "OpMachine" selects.
void GetPrintableWidthByMachine(const DevOptionArea* area, const void*);

// The selection the custom paper dialog keeps in its list box (-1: none).
extern INT32 g_CustomPaperSelection;
// The item data of the selected entry of the dialog's custom paper list; null
// when the list is missing or nothing is selected.
void* GetSelectedCustomPaper(HWND dialog);
