// The form file management dialog (templates 127 and 194) of the models
// whose overlay forms are registered in the printer: the forms the printer
// holds that the driver does not list, the driver's own list, and the
// chosen entry's file name, form name and location edited in place.
#include <algorithm>
#include <new>
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/overlay_dialogs.h"
#include "model/disp_strings.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_lists.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "printer_address.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"
#include "sheet_layout.h"
#include "summary/summary_rows.h"

namespace {

// The control ids of both templates in one set. Template 194 has no kAvailable control, which is
// how the code tells the two apart, so lookups of it may give a null window and the helpers must
// cope with that.
constexpr int kAvailable = 1563, kAddSel = 1564, kAddAll = 1565, kRemove = 1566, kDriverList = 1568, kNew = 1569,
              kFileLabel = 1571, kFile = 1572, kNameLabel = 1573, kName = 1574, kLocationLabel = 1617,
              kLocation = 1619, kLocationStop = 1643, kHelp = 9;
// Text lengths without the terminating zero. ToAnsi clears one byte more than the length it is
// given, so szKey must hold at least 41 bytes and szFormName at least 64. A form name from the
// device may have 63 characters, while one typed here stops at 31.
constexpr int kKeyChars = 40, kNameChars = 63, kNameTyped = 31;
// Pairs of control id and help id, closed by the pair 0, 0. A control added to the template needs
// its own pair here.
constexpr int kHelpIds[] = {1562, 4300, kAvailable, 4300, kAddSel, 4310, kAddAll, 4320, kRemove, 4330,
                            1567, 4340, kDriverList, 4340, kNew, 4350, 1570, 4260, kFileLabel, 4380,
                            kFile, 4380, kNameLabel, 4360, kName, 4360, kLocationLabel, 4370, kLocationStop, 4370,
                            kLocation, 4370, 1015, -1, 1016, -1, 1069, -1, 0, 0};

// The device's form list: a count and entries of 288 bytes (form name,
// file name and location name, 8-bit texts).
struct DeviceForm {
  // The three fields are read with strnlen throughout, so a text that fills its field without a
  // terminating zero is still read within bounds.
  CHAR szFormName[128];
  CHAR szFileName[128];
  CHAR szLocation[32];
};
// The device library writes these entries, so the layout is a binary contract: 128 + 128 + 32 =
// 288. Any change of a field length would shift all entries after the first.
static_assert(sizeof(DeviceForm) == 288);
// Allocated by the device library and given back through its own kMIB_FreeOverlayInfo function,
// never with delete.
struct DeviceForms {
  UINT32 nCount;
  DeviceForm* pForms;
};
using IsModelOkFn = BOOL (*)(void*);
using OverlayRequestFn = DeviceForms* (*)(LPCSTR, INT32);
using FreeOverlayInfoFn = void (*)(void*);

// The state of one open dialog, created in OnInit, kept in GWLP_USERDATA and deleted on
// WM_DESTROY. The forms themselves are not here: while the dialog is open they live as copies in
// the list view items, and OnOk writes them back to the sheet's list.
struct ManageDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  INT32 templateId = 127;
  INT32 defaultLocation = 0;
  bool locationOpen = true;  // the rules leave the location choosable
};

// Null before OnInit has stored the state, after WM_DESTROY has cleared it, and when OnInit gave
// up for lack of settings.
ManageDialog* StateOf(HWND dialog) {
  return reinterpret_cast<ManageDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
// The sheet's own list, or null when the sheet has no UI state or the model belongs to the form
// file family. Callers take null as "no forms": FillLists shows nothing and OnOk closes without
// storing.
OpenFormNumberList* NumberList(const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  return ui && !IsFormFileFamily() ? LoadField<OpenFormNumberList*>(ui, sheet::kUiOverlayFormList) : nullptr;
}

// OUT must have room for CHARS + 1 bytes, because the last one is zeroed whatever the conversion
// did. A failed conversion leaves an empty text rather than a partial one.
void ToAnsi(const std::u16string& text, char* out, int chars) {
  std::memset(out, 0, size_t(chars) + 1);
  if (!text.empty() && WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, chars, nullptr, nullptr) <= 0) out[0] = 0;
  out[chars] = 0;
}

// --- Locations ---

const FeatureOption* LocationRow(int i) {
  // Null without a model table as well as past the last row, so loops over the locations can
  // simply run until they get null.
  return g_pModelTable ? reinterpret_cast<const FeatureOption*>(OptionListAt(g_pModelTable->pOvlFormLocationList, i))
                       : nullptr;
}
int LocationCount() {
  int n = 0;
  while (LocationRow(n)) ++n;
  return n;
}

// --- The list views; each item owns a copy of its record ---

FormNumberRecord* RecordAt(HWND list, int i) {
  // The item's data is the only pointer to its record, so whoever deletes the item must delete the
  // record too. Callers pass the result of ListSelected straight in and take null to mean that
  // nothing is chosen.
  return reinterpret_cast<FormNumberRecord*>(dialog_parts::ListData(list, i));
}

using dialog_parts::ListCount;
using dialog_parts::ListHeaderMargin;
using dialog_parts::ListSelected;
using dialog_parts::ListText;
using dialog_parts::ListTextWidth;
using dialog_parts::SelectListRow;
using dialog_parts::SetListText;

// Appends an item owning a copy of RECORD; its index, or -1.
int Append(HWND list, const FormNumberRecord& record) {
  if (!list) return -1;
  auto* copy = new (std::nothrow) FormNumberRecord(record);
  if (!copy) return -1;
  // The links came from the sheet's list. The copy is not part of that list, so it must not keep
  // pointers to neighbours that OnOk will remove.
  copy->pPrev = copy->pNext = nullptr;
  const std::u16string key = summary::AnsiField(record.szKey, sizeof record.szKey);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // The row goes to the end, so the view keeps the order in which records are appended. The insert
  // message sets only the first column; the other two need the index it returns.
  item.iItem = ListCount(list);
  item.pszText = const_cast<LPWSTR>(key.c_str());
  item.lParam = reinterpret_cast<LPARAM>(copy);
  const int at = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) {
    // No item took the copy over, so it is still owned here.
    delete copy;
    return -1;
  }
  SetListText(list, at, 1, summary::AnsiField(record.szFormName, sizeof record.szFormName));
  SetListText(list, at, 2, FormLocationText(record.nLocation));
  return at;
}

// COLUMN must be 0 to 2. A missing or empty label in the display strings falls back to the
// built-in English title.
std::u16string ColumnTitle(int column) {
  const char* keys[] = {"OvlForm_FileNameList", "OvlForm_FormNameList", "OvlForm_LocationList"};
  const char16_t* builtIn[] = {u"File Name", u"Form Name", u"Location"};
  const WCHAR* label = GetDispLabel("Dlg_ManageOvlForm", keys[column]);
  return label && label[0] ? label : builtIn[column];
}

// Each column as wide as its widest text (the file names leave room for
// the device icon), at least 50 pixels and never narrower than its title.
void SizeColumns(HWND list) {
  if (!list) return;
  const int margin = ListHeaderMargin(list);
  for (int column = 0; column < 3; ++column) {
    int widest = 0;
    for (int i = 0; i < ListCount(list); ++i) widest = std::max(widest, ListTextWidth(list, ListText(list, i, column)));
    // With a margin of 10 and a widest file name of 100 pixels, the first column gets 100 + 16 +
    // 10 = 126. If its title measures 40, the title needs 40 + 20 = 60, so the column becomes 126.
    // In an empty list the title or the 50 pixel minimum decides.
    const int width = column == 0 ? widest + 16 + margin : widest + margin;
    SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(column),
                 std::max({50, width, ListTextWidth(list, ColumnTitle(column)) + 2 * margin}));
  }
}

// Must run before the lists are filled: Append writes columns 1 and 2, and SizeColumns can only
// change columns that exist. The width set here fits the title alone until then.
void InsertColumns(HWND list) {
  if (!list) return;
  for (int i = 0; i < 3; ++i) {
    std::u16string title = ColumnTitle(i);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = title.data();
    column.iSubItem = i;
    column.cx = ListTextWidth(list, title) + 2 * ListHeaderMargin(list);
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
  }
}

// The records go first, since after LVM_DELETEALLITEMS nothing points to them any more.
void FreeItems(HWND list) {
  for (int i = 0; i < ListCount(list); ++i) delete RecordAt(list, i);
  if (list) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
}
// Frees the record, so pointers obtained from RecordAt for this item are dead afterwards. Callers
// copy what they still need beforehand.
void DeleteItem(HWND list, int i) {
  delete RecordAt(list, i);
  SendMessageW(list, LVM_DELETEITEM, WPARAM(i), 0);
}

// Every record on the device that the driver does not list goes to the
// available list, every listed record to the driver list, in list order.
void FillLists(HWND dialog, const ManageDialog* d) {
  HWND available = Item(dialog, kAvailable), drivers = Item(dialog, kDriverList);
  FreeItems(available);
  FreeItems(drivers);
  const OpenFormNumberList* list = NumberList(d->ctx);
  // Ends the walk after 10000 records, so links that form a ring cannot hang the dialog.
  int guard = 0;
  for (const FormNumberRecord* r = list ? list->pFirst : nullptr; r && guard < 10000; r = r->pNext, ++guard) {
    // bListed is tested first: a form that is both listed and on the device shows up in the driver
    // list only, where its bOnDevice flag decides what may be edited.
    if (r->bListed) Append(drivers, *r);
    else if (r->bOnDevice) Append(available, *r);
  }
  {
    // Setting an edit's text raises EN_CHANGE just as typing does. While the scope lives,
    // OnNameEdited sees Refreshing and leaves the records alone.
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, kFile, u"");
    SetDlgItemTextW(dialog, kName, u"");
  }
  SizeColumns(available);
  SizeColumns(drivers);
}

// --- Enabling and the chosen entry's validity ---

FormNumberRecord* SelectedDriverRecord(HWND dialog) {
  HWND drivers = Item(dialog, kDriverList);
  return RecordAt(drivers, ListSelected(drivers));
}

// Sets each control from the current selections and counts, without looking at validity. It
// therefore switches OK and both lists back on, and a caller that may face an invalid entry has to
// follow it with CheckValidity.
void Enable(HWND dialog, const ManageDialog* d) {
  HWND available = Item(dialog, kAvailable);
  const FormNumberRecord* chosen = SelectedDriverRecord(dialog);
  auto on = [&](int id, bool enabled) {
    if (HWND c = Item(dialog, id)) EnableWindow(c, enabled);
  };
  on(kAvailable, true);
  on(kDriverList, true);
  on(kAddSel, ListSelected(available) >= 0);
  on(kAddAll, ListCount(available) > 0);
  on(kRemove, chosen != nullptr);
  on(kNew, true);
  on(IDOK, true);
  // File name and location identify a form on the device, so they can be changed only for entries
  // the device does not hold. The form name stays editable for both kinds.
  const bool byHand = chosen && !chosen->bOnDevice;
  on(kFileLabel, byHand);
  on(kFile, byHand);
  on(kNameLabel, chosen != nullptr);
  on(kName, chosen != nullptr);
  // With fewer than two locations there is nothing to choose, so the combo box stays disabled even
  // if the rules allow it.
  const bool location = d->locationOpen && LocationCount() >= 2 && byHand;
  on(kLocationLabel, location);
  on(kLocation, location);
}

// The chosen driver entry: a file name, unique with its location among
// both lists, and a short file name where the model asks for one.
bool EntryValid(HWND dialog) {
  HWND drivers = Item(dialog, kDriverList), available = Item(dialog, kAvailable);
  const int chosen = ListSelected(drivers);
  // With nothing chosen there is no entry to object to, so OK stays available for an empty driver
  // list.
  if (chosen < 0) return true;
  const std::u16string file = ListText(drivers, chosen, 0), location = ListText(drivers, chosen, 2);
  if (file.empty()) return false;
  // Compares the texts shown in the columns, ignoring case, so "FORM1" and "form1" in the same
  // location clash. Code that changes a record must update its column text too, or this check
  // works on the old value.
  auto same = [&](HWND list, int i) {
    return lstrcmpiW(ListText(list, i, 0).c_str(), file.c_str()) == 0 &&
           lstrcmpiW(ListText(list, i, 2).c_str(), location.c_str()) == 0;
  };
  for (int i = 0; i < ListCount(drivers); ++i)
    if (i != chosen && same(drivers, i)) return false;
  for (int i = 0; i < ListCount(available); ++i)
    if (same(available, i)) return false;
  if (g_pModelTable && g_pModelTable->nOvlFormFileNameRule == 2 && !IsValidShortFileName(file.c_str())) return false;
  return true;
}

// Enable comes first and the restrictions go on top; in the other order Enable would undo them.
// With both lists disabled the user cannot leave an invalid entry for another one, but the edits
// keep the state Enable gave them, so the entry can be corrected.
void CheckValidity(HWND dialog, const ManageDialog* d) {
  Enable(dialog, d);
  if (!EntryValid(dialog))
    for (int id : {kAddSel, kAddAll, kRemove, kNew, int(IDOK), kAvailable, kDriverList})
      if (HWND c = Item(dialog, id)) EnableWindow(c, FALSE);
  DispHint(dialog, d->ctx, 2517, TRUE);
}

// Picks the row by its item data, not its text. A code that no row carries gives -1, which clears
// the selection.
void SelectLocation(HWND dialog, INT32 code) {
  HWND combo = Item(dialog, kLocation);
  int row = -1;
  for (int i = 0; i < int(SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i)
    if (INT32(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)) == code) row = i;
  SendMessageW(combo, CB_SETCURSEL, WPARAM(row), 0);
}

// A driver item became selected: its names go into the edits.
void ShowChosen(HWND dialog, const ManageDialog* d) {
  // Only a chosen record changes the edits. With no selection they keep their old text, which is
  // why OnRemove clears them itself.
  HWND drivers = Item(dialog, kDriverList);
  const int chosen = ListSelected(drivers);
  if (const FormNumberRecord* r = RecordAt(drivers, chosen)) {
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, kFile, ListText(drivers, chosen, 0).c_str());
    SetDlgItemTextW(dialog, kName, ListText(drivers, chosen, 1).c_str());
    if (SendMessageW(Item(dialog, kLocation), CB_GETCOUNT, 0, 0) > 0) SelectLocation(dialog, r->nLocation);
  }
  Enable(dialog, d);
}

// --- Commands ---

// Moves the available item I to the driver list; the new driver item's
// index, or -1 when it could not be moved.
int MoveToDriverList(HWND dialog, int i) {
  HWND available = Item(dialog, kAvailable), drivers = Item(dialog, kDriverList);
  const FormNumberRecord* r = RecordAt(available, i);
  if (!r) return -1;
  FormNumberRecord listed = *r;
  // The flag is set on a copy, so if the append fails the available item remains as it was. The
  // original is deleted only once the new item exists; a form is never lost between the two lists.
  listed.bListed = 1;
  const int at = Append(drivers, listed);
  if (at < 0) return -1;
  DeleteItem(available, i);
  return at;
}

// AT is the new driver row, or -1 if nothing moved; FROM is the row the form left in the available
// list.
void AfterMove(HWND dialog, const ManageDialog* d, int at, int from) {
  HWND available = Item(dialog, kAvailable), drivers = Item(dialog, kDriverList);
  if (at >= 0) SelectListRow(drivers, at);
  SizeColumns(drivers);
  if (ListCount(available) > 0) {
    // After the move, row FROM holds the next form, so repeated adding walks down the list. If the
    // last of five was moved, FROM is 4 and four remain, so min(4, 3) selects row 3.
    SelectListRow(available, std::min(from, ListCount(available) - 1));
    SetFocus(available);
  } else {
    // With the available list empty the add buttons are disabled, so the focus goes to OK instead.
    SetFocus(Item(dialog, IDOK));
  }
  ShowChosen(dialog, d);
}

void OnAddSelected(HWND dialog, const ManageDialog* d) {
  HWND available = Item(dialog, kAvailable);
  // Clears the old driver selection, so that the moved form ends up as the chosen one.
  SelectListRow(Item(dialog, kDriverList), -1);
  const int from = ListSelected(available);
  if (from < 0) return;
  AfterMove(dialog, d, MoveToDriverList(dialog, from), from);
}

void OnAddAll(HWND dialog, const ManageDialog* d) {
  HWND available = Item(dialog, kAvailable);
  SelectListRow(Item(dialog, kDriverList), -1);
  SendMessageW(dialog, WM_SETREDRAW, FALSE, 0);
  int at = -1;
  // A successful move deletes row i and the next form slides into its place, so i advances only on
  // failure. With three forms of which the second cannot be moved, i goes 0, 0, 1 and the loop
  // ends with one form left.
  for (int i = 0; i < ListCount(available);) {
    const int moved = MoveToDriverList(dialog, i);
    if (moved < 0) ++i;  // not moved: stays where it is
    else at = moved;
  }
  SendMessageW(dialog, WM_SETREDRAW, TRUE, 0);
  AfterMove(dialog, d, at, 0);
  // Turning redraw back on does not repaint what changed in the meantime, so the whole dialog is
  // invalidated.
  InvalidateRect(dialog, nullptr, FALSE);
}

void OnRemove(HWND dialog, const ManageDialog* d) {
  HWND available = Item(dialog, kAvailable), drivers = Item(dialog, kDriverList);
  const int chosen = ListSelected(drivers);
  const FormNumberRecord* r = RecordAt(drivers, chosen);
  if (!r) return;
  // The question names the form as the edits show it. Only the answer No stops the removal.
  WCHAR file[64] = {}, name[80] = {};
  GetDlgItemTextW(dialog, kFile, file, 63);
  GetDlgItemTextW(dialog, kName, name, 79);
  if (ShowModelMessageBoxText(dialog, 5, 6, 310, MB_YESNO | MB_ICONQUESTION, file, name) == IDNO) return;
  // DeleteItem frees the record behind r, yet its flags and names are still needed to put the form
  // back into the available list.
  FormNumberRecord copy = *r;
  DeleteItem(drivers, chosen);
  {
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, kFile, u"");
    SetDlgItemTextW(dialog, kName, u"");
  }
  // A form the device holds only loses its listing and returns to the available list. One entered
  // by hand exists nowhere else and is gone from the dialog.
  if (copy.bOnDevice && available) {
    copy.bListed = 0;
    const int at = Append(available, copy);
    SelectListRow(available, at);
    SizeColumns(available);
  }
  if (ListCount(drivers) > 0) {
    // Keeps the selection at the same position, or on the new last row: removing row 2 of three
    // gives min(2, 1) = 1.
    SelectListRow(drivers, std::min(chosen, ListCount(drivers) - 1));
    SetFocus(drivers);
    ShowChosen(dialog, d);
  } else {
    SetFocus(Item(dialog, IDOK));
  }
  CheckValidity(dialog, d);
}

void OnNew(HWND dialog, ManageDialog* d) {
  HWND drivers = Item(dialog, kDriverList);
  SelectListRow(Item(dialog, kAvailable), -1);
  // Zero-initialised, so bOnDevice is 0 and Enable opens the file name, and the location where the
  // model offers a choice.
  FormNumberRecord fresh{};
  fresh.bListed = 1;
  fresh.nLocation = d->defaultLocation;
  const int at = Append(drivers, fresh);
  if (at < 0) return;
  SelectListRow(drivers, at);
  ShowChosen(dialog, d);
  SelectLocation(dialog, d->defaultLocation);
  // The new entry has no file name yet, so EntryValid fails and OK, both lists and the other
  // buttons are disabled until one is typed. This must follow ShowChosen, whose Enable call
  // switches them on.
  CheckValidity(dialog, d);
  SetFocus(Item(dialog, kFile));
  DispHint(dialog, d->ctx, 2517, TRUE);
}

// A name edited: the chosen driver item and its record take it.
void OnNameEdited(HWND dialog, const ManageDialog* d, int edit) {
  if (dialog_frame::Refreshing(dialog)) return;
  HWND drivers = Item(dialog, kDriverList);
  const int chosen = ListSelected(drivers);
  FormNumberRecord* r = RecordAt(drivers, chosen);
  if (!r) return;
  WCHAR text[300] = {};
  GetDlgItemTextW(dialog, edit, text, 299);
  // Both places need the text: the record's 8-bit copy is what OnOk stores, while the column text
  // is what EntryValid compares.
  if (edit == kFile) {
    ToAnsi(text, r->szKey, kKeyChars);
    SetListText(drivers, chosen, 0, text);
  } else {
    ToAnsi(text, r->szFormName, kNameChars);
    SetListText(drivers, chosen, 1, text);
  }
  CheckValidity(dialog, d);
}

void OnLocation(HWND dialog, const ManageDialog* d) {
  HWND drivers = Item(dialog, kDriverList), combo = Item(dialog, kLocation);
  const int chosen = ListSelected(drivers);
  FormNumberRecord* r = RecordAt(drivers, chosen);
  // CB_GETCURSEL returns -1 when no row is selected; the location is then left unchanged.
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (!r || sel < 0) return;
  r->nLocation = INT32(SendMessageW(combo, CB_GETITEMDATA, WPARAM(sel), 0));
  // The column must follow the record, because EntryValid tells locations apart by this text.
  SetListText(drivers, chosen, 2, FormLocationText(r->nLocation));
  CheckValidity(dialog, d);
}

// The sheet's list becomes the two lists' records, available ones first.
void OnOk(HWND dialog, const ManageDialog* d) {
  if (!EntryValid(dialog)) return;
  // The sheet's list is emptied and rebuilt. That is possible because the views hold their own
  // copies, which do not depend on the removed entries. Available forms are written back as well,
  // but DropDeviceOnlyRecords takes them out when the dialog is destroyed.
  if (OpenFormNumberList* list = NumberList(d->ctx)) {
    while (list->pFirst) RemoveFormNumberEntry(list, list->pFirst);
    for (int id : {kAvailable, kDriverList}) {
      HWND view = Item(dialog, id);
      for (int i = 0; i < ListCount(view); ++i) {
        const FormNumberRecord* item = RecordAt(view, i);
        if (!item) continue;
        FormNumberRecord* r = AddFormNumberEntry(list, item->szKey, item->nLocation);
        if (!r) continue;  // the same key and location again
        // Both sides are the same field of the same type, so the full field is copied, including
        // its terminating zero.
        std::memcpy(r->szFormName, item->szFormName, sizeof r->szFormName);
        r->bOnDevice = item->bOnDevice;
        r->bListed = item->bListed;
        r->nLocation = item->nLocation;
      }
    }
  }
  EndDialog(dialog, IDOK);
}

// --- Drawing ---

void DrawRow(HWND dialog, const DRAWITEMSTRUCT* item) {
  HWND list = item->hwndItem;
  const bool enabled = IsWindowEnabled(list);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  // The disabled look wins over the selected one, for the background here and for the text colour
  // below.
  const int back = !enabled ? COLOR_BTNFACE : selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(back));
  const FormNumberRecord* r = RecordAt(list, int(item->itemID));
  const COLORREF colour = GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const COLORREF oldColour = SetTextColor(item->hDC, colour);
  const int oldMode = SetBkMode(item->hDC, TRANSPARENT);
  // A quarter of the average dialog character width, as in dialog units: a base width of 8 gives 2
  // pixels. It is at least 1.
  const int quarter = std::max(1, int(LOWORD(GetDialogBaseUnits())) / 4);
  int left = item->rcItem.left;
  for (int column = 0; column < 3; ++column) {
    const int width = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0));
    RECT cell{left, item->rcItem.top, left + width, item->rcItem.bottom};
    if (column == 0) {
      // The device's forms carry the device icon.
      if (r && r->bOnDevice)
        DrawIconEx(item->hDC, cell.left + 1, cell.top, LoadIconW(nullptr, IDI_INFORMATION), 16, 16, 0, nullptr,
                   DI_NORMAL);
      // Applied to rows without an icon too, so that the file names line up. SizeColumns adds the
      // same 16 pixels to the first column's width.
      cell.left += 16;
    }
    cell.left += quarter;
    const std::u16string text = ListText(list, int(item->itemID), column);
    DrawTextW(item->hDC, text.c_str(), int(text.size()), &cell,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // Advances by the full column width; the indents above changed only the cell, not the column's
    // start.
    left += width;
  }
  // The device context belongs to the control, so its mode and colour are put back as they were
  // found.
  SetBkMode(item->hDC, oldMode);
  SetTextColor(item->hDC, oldColour);
  if ((item->itemState & ODS_FOCUS) && GetFocus() == list) DrawFocusRect(item->hDC, &item->rcItem);
  (void)dialog;
}

// --- Opening ---

// The device's forms, each once with the driver's list: a form the list
// already holds (same file name and location) is flagged as on the device.
void AddDeviceForms(HWND dialog, const ManageDialog* d) {
  // All three library functions are required before anything is requested, since a list that could
  // not be released must not be fetched.
  auto isModelOk = DeviceLibraryFunction<IsModelOkFn>(kMIB_IsModelOK);
  auto request = DeviceLibraryFunction<OverlayRequestFn>(kMIB_OverlayRequest);
  auto release = DeviceLibraryFunction<FreeOverlayInfoFn>(kMIB_FreeOverlayInfo);
  OpenFormNumberList* list = NumberList(d->ctx);
  if (!isModelOk || !request || !release || !list) return;
  char address[64] = {};
  DWORD length = 0;
  const std::u16string printer = PrinterNameOf(GetSheetPrinterHandle(d->ctx));
  if (!GetPrinterHostAddress(printer.c_str(), address, sizeof address, &length) || !address[0]) return;
  if (!isModelOk(address)) return;
  DeviceForms* forms = request(address, 1);
  if (!forms) return;
  for (UINT32 i = 0; forms->pForms && i < forms->nCount && i < 10000; ++i) {
    const DeviceForm& f = forms->pForms[i];
    // Stays in force when the device's location name matches no row of the model table. The
    // comparison with szKey is exact, including case.
    INT32 code = d->defaultLocation;
    const std::string location(f.szLocation, strnlen(f.szLocation, sizeof f.szLocation));
    for (int k = 0; const FeatureOption* row = LocationRow(k); ++k)
      if (location == std::string(row->szKey, strnlen(row->szKey, sizeof row->szKey))) {
        code = row->nValue;
        break;
      }
    // One byte longer than the longest copy and zeroed, so the key ends in a zero even when a file
    // name is cut at 40 characters. The shortened key is also the one searched for.
    char key[kKeyChars + 1] = {};
    std::memcpy(key, f.szFileName, std::min<size_t>(kKeyChars, strnlen(f.szFileName, sizeof f.szFileName)));
    // A form already in the list keeps the form name the user gave it and only gains the flag. The
    // device's name is copied only into a newly added entry.
    FormNumberRecord* r = FindFormNumberEntry(list, key, code);
    if (!r && (r = AddFormNumberEntry(list, key, code)) != nullptr)
      std::memcpy(r->szFormName, f.szFormName, std::min<size_t>(kNameChars, strnlen(f.szFormName, sizeof f.szFormName)));
    if (r) r->bOnDevice = 1;
  }
  release(forms);
  (void)dialog;
}

BOOL OnInit(HWND dialog, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new ManageDialog;
  d->ctx = ctx;
  d->templateId = Item(dialog, kAvailable) ? 127 : 194;
  // Stored before the lists and edits are touched, because those steps send notifications that the
  // dialog procedure handles through this state.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  // The dialog edits the list, not the settings: no snapshot. The forms
  // listed by hand start in the model's default location.
  if (const OEMDEV* defaults = GetSheetDefaultDocSettings(ctx)) s->dwOvlSrcType = defaults->dwOvlSrcType;
  d->defaultLocation = INT32(s->dwOvlSrcType);
  d->tooltip = dialog_frame::Begin(dialog, ctx, 2516, "Dlg_ManageOvlForm");
  d->locationOpen = IsCtrlNotStopped(dialog, kLocationStop) != FALSE;
  InsertColumns(Item(dialog, kAvailable));
  InsertColumns(Item(dialog, kDriverList));
  SendDlgItemMessageW(dialog, kFile, EM_LIMITTEXT, kKeyChars, 0);
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameTyped, 0);
  // Must precede FillLists, which reads the sheet's list and so shows the device's forms only if
  // they were merged in before.
  if (d->templateId == 127) AddDeviceForms(dialog, d);
  FillLists(dialog, d);
  HWND combo = Item(dialog, kLocation);
  SendMessageW(combo, CB_SETITEMHEIGHT, 0, 16);
  for (int i = 0; const FeatureOption* row = LocationRow(i); ++i) {
    // szName is copied at its full length, so this zeroed buffer must stay longer than the field
    // for a terminating zero to remain.
    WCHAR name[49] = {};
    std::memcpy(name, row->szName, sizeof row->szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The value is attached at the index the combo box returned, as a sorted box may insert the
    // row elsewhere. SelectLocation and OnLocation rely on this item data.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(row->nValue));
  }
  SelectLocation(dialog, d->defaultLocation);
  Enable(dialog, d);
  DispHint(dialog, ctx, 2516, TRUE);
  // FALSE tells the dialog manager not to set the default focus itself.
  return FALSE;
}

// The device's forms that the driver does not list never outlive the dialog.
void DropDeviceOnlyRecords(const void* ctx) {
  OpenFormNumberList* list = NumberList(ctx);
  for (FormNumberRecord* r = list ? list->pFirst : nullptr; r;) {
    // Read before the removal, after which r can no longer be followed.
    FormNumberRecord* next = r->pNext;
    if (r->bOnDevice && !r->bListed) RemoveFormNumberEntry(list, r);
    r = next;
  }
}

}  // namespace

INT_PTR OverlayFormManageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Worked out anew for each message, since the first ones arrive before OnInit has created the
  // state.
  const INT32 templateId = GetDlgItem(dialog, kAvailable) ? 127 : 194;
  INT_PTR hooked = 0;
  // The device hook sees each message first, WM_INITDIALOG included, and what it handles never
  // reaches the code below.
  if (dialog_frame::OfferToDevice(templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  ManageDialog* d = StateOf(dialog);
  if (!d) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kHelp: dialog_frame::Help(dialog, d->ctx, 4190, u"Manage Form Files", nullptr, 0); return TRUE;
        case kAddSel: OnAddSelected(dialog, d); return TRUE;
        case kAddAll: OnAddAll(dialog, d); return TRUE;
        case kRemove: OnRemove(dialog, d); return TRUE;
        case kNew: OnNew(dialog, d); return TRUE;
        case kFile:
        case kName:
          // EN_UPDATE is sent before EN_CHANGE, so the text box check runs before OnNameEdited
          // copies the text into the record. Both skip changes made by the dialog itself.
          if (code == EN_CHANGE) OnNameEdited(dialog, d, id);
          else if (code == EN_UPDATE && !dialog_frame::Refreshing(dialog))
            CheckTextBoxChange(dialog, d->ctx, id, id == kFile ? kKeyChars : kNameChars);
          return TRUE;
        case kLocation:
          if (code == CBN_SELENDOK) OnLocation(dialog, d);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->code != UINT(LVN_ITEMCHANGED)) return FALSE;
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Comes from either list, for lost selections as well as new ones. Only a newly selected
      // driver row refills the edits; any other change just updates the controls.
      if (header->idFrom == UINT(kDriverList) && (change->uNewState & LVIS_SELECTED)) ShowChosen(dialog, d);
      else Enable(dialog, d);
      // Both branches end in Enable, which would reopen OK and the lists for an invalid entry, so
      // the restrictions are applied again.
      if (!EntryValid(dialog)) CheckValidity(dialog, d);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == 1015) {
        DrawHintIcon(dialog, item);
        return TRUE;
      }
      // Both list views are told by control type, not id; the remaining owner-drawn controls are
      // looked up in the stop icon table.
      if (item->CtlType == ODT_LISTVIEW) {
        DrawRow(dialog, item);
        return TRUE;
      }
      if (FindStopIconRow(StopIconTable, INT32(item->CtlID))) {
        ReqDrawStopInfoIcon(dialog, INT32(item->CtlID), item, StopIconTable);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    case WM_DESTROY:
      // The child windows still exist while the dialog handles WM_DESTROY, so this is the last
      // point where the records can be reached through their items. It is passed after OK and
      // Cancel alike.
      FreeItems(GetDlgItem(dialog, kAvailable));
      FreeItems(GetDlgItem(dialog, kDriverList));
      DropDeviceOnlyRecords(d->ctx);
      dialog_frame::Finish(dialog, d->tooltip);
      // Cleared before the delete, so that messages still arriving afterwards find no state and
      // return early.
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}
