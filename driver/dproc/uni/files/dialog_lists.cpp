#include "files/dialog_lists.h"

#include <cstring>

#include "settings/sheet_context.h"

namespace {

// Rows of the list control, 0 when it is missing.
LRESULT RowCount(HWND list) {
  const LRESULT n = list ? SendMessageW(list, LB_GETCOUNT, 0, 0) : 0;
  return n > 0 ? n : 0;
}

const void* ItemOf(HWND list, LRESULT row) {
  if (!list || row < 0 || row >= RowCount(list)) return nullptr;
  const LRESULT data = SendMessageW(list, LB_GETITEMDATA, WPARAM(row), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<const void*>(data);
}

// Rows of the watermark list whose public flag is (public) set or clear.
INT32 CountWatermarks(HWND dialog, bool wantPublic) {
  HWND list = dialog ? GetDlgItem(dialog, kWatermarkListId) : nullptr;
  const LRESULT rows = RowCount(list);
  INT32 n = 0;
  for (LRESULT i = 0; i < rows; ++i) {
    const auto* item = static_cast<const WatermarkListItem*>(ItemOf(list, i));
    if (item && (item->bPublic != 0) == wantPublic) ++n;
  }
  return n;
}

void Count(const PresetRecord* r, PresetCounts& c) {
  if (!r) return;
  if (r->dwStoreKind == kPresetStoreShared) ++c.nShared;
  else ++c.nUser;
}

}  // namespace

INT32 CountPublicWatermarks(HWND dialog) { return CountWatermarks(dialog, true); }
INT32 CountPrivateWatermarks(HWND dialog) { return CountWatermarks(dialog, false); }

const void* DialogListItem(HWND dialog, int listId, LRESULT row) {
  return ItemOf(dialog ? GetDlgItem(dialog, listId) : nullptr, row);
}

const void* SelectedDialogListItem(HWND dialog, int listId) {
  HWND list = dialog ? GetDlgItem(dialog, listId) : nullptr;
  return list ? ItemOf(list, SendMessageW(list, LB_GETCURSEL, 0, 0)) : nullptr;
}

PresetCounts CountDialogPresets(HWND dialog) {
  PresetCounts c;
  HWND list = dialog ? GetDlgItem(dialog, kPresetEditListId) : nullptr;
  const LRESULT rows = RowCount(list);
  for (LRESULT i = 0; i < rows; ++i)
    if (const auto* item = static_cast<const PresetDialogItem*>(ItemOf(list, i))) Count(item->pRecord, c);
  return c;
}

PresetCounts CountSheetPresets(const void* page) {
  PresetCounts c;
  const BYTE* ui = GetSheetUiState(page);
  if (!ui) return c;
  const PresetList* list = nullptr;
  std::memcpy(&list, ui + sheet::kUiPresetList, sizeof list);
  if (!list) return c;
  // The list is the sheet's own; the bound only guards against a broken link.
  int guard = 0;
  for (const PresetRecord* r = list->pHead; r && guard < 1000; r = r->pNext, ++guard) Count(r, c);
  return c;
}
