// Per-page setting lists: the fields of an entry, the template entry that
// every new entry copies (and that the per-page setting dialog shows for its
// start and end rows), the default tab paper of a list, and the naming of a
// list that was never stored.
#pragma once

#include <cstddef>
#include <string>

#include "model_data_file.h"
#include "model/model_table.h"
#include "plat/types.h"
#include "settings/user_key.h"

namespace per_page {

// Fields of an entry (574 bytes) past those of the constraint rules.
inline constexpr size_t kCaptionAt = 86;  // UTF-16, 193 units with the terminator
inline constexpr size_t kCaptionUnits = 193;
inline constexpr size_t kTabPosAt = 472;  // 0: continue from the previous tab
inline constexpr size_t kOrientAt = 476, kPositionVAt = 480, kPositionHAt = 484;
inline constexpr size_t kFontNameAt = 488;  // UTF-16[32]
inline constexpr size_t kFontNameUnits = 32;
inline constexpr size_t kStyleAt = 552, kFontSizeAt = 556, kRealTabPosAt = 560;
inline constexpr size_t kIndexAt = 564;        // 1-based row of the entry
inline constexpr size_t kInsertPagesAt = 568;  // int16, 1 to 20
inline constexpr size_t kConstrainedAt = 570, kConstraintKeptAt = 572;  // int16 each
// The caption block the tab text dialog edits: the caption to the real tab.
inline constexpr size_t kCaptionBlockBytes = kIndexAt - kCaptionAt;
static_assert(kCaptionBlockBytes == 478);

// The tab paper of a list (36 bytes inside the list block).
#pragma pack(push, 1)
struct TabPaper {
  INT32 nPaperSize;
  INT32 cx, cy;      // tenths of a millimetre
  INT32 ofsHorzTab;  // tenths of a millimetre
  INT32 nNumberOfTab;
  INT32 nSpaceAbove, nSpaceBelow, nGap;  // millimetres
  INT32 nTextPosition;                   // millimetres, -10 to 10
};
#pragma pack(pop)
static_assert(sizeof(TabPaper) == kTabSettingBytes);
TabPaper TabPaperOf(const InterSheetListBlock* list);
void SetTabPaper(InterSheetListBlock* list, const TabPaper& t);

// The most entries a list holds on any model.
inline constexpr DWORD kMaxEntries = 256;
// Largest number of entries of one list: the model's "PPS_LVEditLines",
// 20 to 256.
int MaxEntries();

// Reads the defaults of the print-type, paper-source and staple lists of
// the model data (called when the model data is loaded).
void LoadPerPageDefaults(ModelDataFile* f, const ModelTable* mt);
// The template entry (574 bytes) for the loaded model.
void TemplateEntry(BYTE* entry);
// The default tab paper: the locale's default paper when the model's tab
// paper list has it, else A4 with 5 tabs.
TabPaper DefaultTabPaper();

// A text field of an entry, so many UTF-16 units long with its terminator:
// read up to its first null; written cut to fit, the rest of it zeroed.
std::u16string EntryText(const BYTE* entry, size_t at, size_t units);
void SetEntryText(BYTE* entry, size_t at, size_t units, const std::u16string& text);

}  // namespace per_page

// A list that has no name yet gets the model's name of its id (1 to 10, cut
// to 16 characters) and the default tab paper; 1 when it was filled, 0 when
// it was left alone (it has a name, or there is no list).
int InitPerPageListRecord(InterSheetListBlock* list, int id);
