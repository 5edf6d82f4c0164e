// The entries of the colour setting combos as they are drawn: a built-in
// option with its icon and text, or one of the sheet's colour profiles by
// its display text; and the sheet's three colour profile lists.
#pragma once

#include <string>

#include "model/option_lists.h"
#include "plat/types.h"
#include "plat/user.h"

namespace devdlg {

inline constexpr size_t kProfileRecordBytes = 172;
enum ProfileListId { kRgbProfiles, kSimulationProfiles, kDestinationProfiles };

// A colour profile record: its profile name, download name and source type.
struct ProfileRecordView {
  const BYTE* bytes;
  std::u16string ProfileName() const;
  std::u16string DownloadName() const;
  DWORD SourceType() const;
};

// The sheet's profile list: its records (null without a list) and count
// (at most the 12 a list holds).
struct ProfileList {
  const BYTE* records;
  UINT32 count;
  const BYTE* At(UINT32 i) const { return i < count && records ? records + i * kProfileRecordBytes : nullptr; }
};
ProfileList SheetProfiles(const void* context, ProfileListId which);

// "download (profile) source", or "download source" without a profile name.
std::u16string FormatColorProfileText(const BYTE* record);

// The first entry of LIST whose value is VALUE; null when none.
const FeatureOption* FindOptionByValue(const FeatureOption* list, INT32 value);

// WM_DRAWITEM answers of the colour setting combos; LIST ends at an empty
// key. Profiles are those of the sheet of DIALOG's context.
void DrawOptionItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list);
void DrawRgbSourceItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list);
void DrawDestinationItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list);
void DrawSimulationItem(HWND dialog, const DRAWITEMSTRUCT* item);

}  // namespace devdlg
