/*
 * Draws the rows of the owner-drawn colour combos and builds the profile texts they show. The four
 * public Draw functions differ only in the option list and profile kind they hand to DrawItem. It
 * looks the item data up among the built-in options first and, failing that, takes it as an offset
 * into one of the sheet's profile lists, going through SheetProfiles and FormatColorProfileText.
 * Nothing is cached: the lists are read from the sheet's state at each draw.
 */
#include "option_items.h"

#include <cstring>

#include "byte_fields.h"
#include "dialog_data.h"
#include "model/model_table.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace devdlg {

namespace {

std::u16string TextAt(const BYTE* p, size_t units) {
  std::u16string s(units, u'\0');
  // Copied bytewise because a text inside a record need not be aligned. The string's own
  // terminator ends the length scan even when the text fills the whole field.
  std::memcpy(s.data(), p, units * sizeof(char16_t));
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  return s;
}

enum class ProfileKind { None, Rgb, Simulation, Destination };

// The item's profile text: the profile whose index plus BASE is the item
// data, drawn without an icon; empty when none.
std::u16string ProfileText(HWND dialog, ProfileListId which, INT32 base, ULONG_PTR data) {
  // With base 256, item data 258 means record 2.
  const INT32 index = INT32(data) - base;
  if (INT32(data) < base) return {};
  const BYTE* r = SheetProfiles(GetDlgUserData(dialog), which).At(UINT32(index));
  return r ? FormatColorProfileText(r) : std::u16string();
}

void DrawItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list, ProfileKind kind) {
  if (!item) return;
  // An item ID of -1 means the combo has no items, so only the focus is shown.
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    return;
  }
  if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    FillItemBackground(item);
    // Built-in options win over profiles, so a list's values must stay clear of the profile range,
    // which starts at 256 for RGB and at 128 for the others.
    if (const FeatureOption* row = FindOptionByValue(list, INT32(item->itemData))) {
      DrawIconTextItem(item, row->bUnavailable ? UINT(UINT16(row->nIconId)) : 0, row->szName);
    } else if (kind != ProfileKind::None) {
      const std::u16string text =
          kind == ProfileKind::Rgb          ? ProfileText(dialog, kRgbProfiles, 256, item->itemData)
          : kind == ProfileKind::Simulation ? ProfileText(dialog, kSimulationProfiles, 128, item->itemData)
                                            : ProfileText(dialog, kDestinationProfiles, 128, item->itemData);
      if (!text.empty()) DrawIconTextItem(item, 0, text.c_str());
    }
  }
  // Filling the background wiped the focus rectangle, so a focused item gets it again even when
  // the action is not ODA_FOCUS.
  if ((item->itemAction & ODA_FOCUS) || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
}

}  // namespace

// Each name field is 41 units or 82 bytes, so the download name runs from 82 to 164, where the
// source type starts.
std::u16string ProfileRecordView::ProfileName() const { return TextAt(bytes, 41); }
std::u16string ProfileRecordView::DownloadName() const { return TextAt(bytes + 82, 41); }
DWORD ProfileRecordView::SourceType() const { return LoadField<DWORD>(bytes, 164); }

ProfileList SheetProfiles(const void* context, ProfileListId which) {
  const BYTE* ui = GetSheetUiState(context);
  if (!ui) return {nullptr, 0};
  // The enum value is the list's position in the sheet state, so the order of ProfileListId is
  // part of the layout.
  const BYTE* at = ui + sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * which;
  const BYTE* records = LoadField<const BYTE*>(at, 0);
  const UINT32 count = LoadField<UINT32>(at, sizeof(void*));
  // A list holds at most twelve records; a larger count is not believed.
  return {records, records ? (count < 12 ? count : 12) : 0};
}

std::u16string FormatColorProfileText(const BYTE* record) {
  if (!record) return {};
  const ProfileRecordView r{record};
  std::u16string source;
  if (const ModelTable* mt = g_pModelTable; mt && mt->pProfLocationList)
    for (int i = 0; const FeatureOptionHead* o = OptionListAt(mt->pProfLocationList, i); ++i)
      if (DWORD(o->nValue) == r.SourceType()) {
        source = TextAt(reinterpret_cast<const BYTE*>(reinterpret_cast<const FeatureOption*>(o)->szName), 48);
        break;
      }
  const std::u16string name = r.ProfileName();
  std::u16string out = r.DownloadName();
  if (!name.empty()) out += u" (" + name + u")";
  out += u" " + source;
  if (out.size() > 259) out.resize(259);
  return out;
}

const FeatureOption* FindOptionByValue(const FeatureOption* list, INT32 value) {
  // The limit of 64 ends the search in a list that has no empty key.
  for (int i = 0; list && i < 64 && list[i].szKey[0]; ++i)
    if (list[i].nValue == value) return &list[i];
  return nullptr;
}

void DrawOptionItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list) {
  DrawItem(dialog, item, list, ProfileKind::None);
}
void DrawRgbSourceItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list) {
  DrawItem(dialog, item, list, ProfileKind::Rgb);
}
void DrawDestinationItem(HWND dialog, const DRAWITEMSTRUCT* item, const FeatureOption* list) {
  DrawItem(dialog, item, list, ProfileKind::Destination);
}
void DrawSimulationItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  DrawItem(dialog, item, g_SimulationList, ProfileKind::Simulation);
}

}  // namespace devdlg
