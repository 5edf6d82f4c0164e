// The consumables dialog (template 152) of the Configure page: the levels
// and states of up to twelve supplies, read from the device over SNMP
// through the device library when the dialog opens and on Refresh, and the
// maker's web shop for supplies. It edits no settings.
#include "dialogs/consumables_dialog.h"

#include <cstring>
#include <string>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/fixed_tables.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

constexpr INT32 kTemplate = 152;
// Each supply has four consecutive controls from kFirstRow on. 2 is also IDCANCEL, the id Windows
// sends for Escape and the title bar's close box, so those close the dialog like the button.
constexpr int kRows = 12, kFirstRow = 1784, kHintIcon = 1015, kRefresh = 1782, kShop = 1783, kClose = 2;
// The shop of supplies when the model names none.
constexpr char16_t kBuiltinShop[] = u"https://supplies.example.com/";
constexpr int kRowTopics[kRows] = {7150, 7160, 7170, 7180, 7190, 7191, 7192, 7193, 7194, 7195, 7200, 7196};

// One supply as the device library reports it.
#pragma pack(push, 1)
struct SupplyItem {
  // The caller writes the key and the library fills the rest. The records cross to the library by
  // a cast, so order, sizes and packing are fixed: 32 + 3 * 4 = 44 bytes, as asserted below.
  CHAR szKey[32];
  INT32 nState;  // 0 no data, 1 level, 2 state code, 3 not present
  INT32 nValue;
  INT32 crColor;
};
struct SupplyListItem {
  CHAR szKey[32];
  // 999 ends the library's list. Records with a kind outside 0 to 3 are passed over without ending
  // it.
  INT32 nKind;
  INT32 nIndented;
  INT32 nStateVariant;
  CHAR szSuffix[32];
  INT32 crColor;
};
#pragma pack(pop)
static_assert(sizeof(SupplyItem) == 44);

// Part 1 is the state text, 2 the level bar and 3 the percentage. Part 2 of row 1 is 1784 + 4 + 2
// = 1790.
int Control(int row, int k) { return kFirstRow + 4 * row + k; }

// Pairs of control id and topic, built on the first call and kept. The first id, 1784, is never
// zero once filled, so it serves as the built mark. The two spare entries stay zero and end the
// list.
const int* HelpIds() {
  static int ids[kRows * 8 + 2] = {};
  if (!ids[0])
    for (int r = 0; r < kRows; ++r)
      for (int k = 0; k < 4; ++k) {
        ids[(r * 4 + k) * 2] = Control(r, k);
        ids[(r * 4 + k) * 2 + 1] = kRowTopics[r];
      }
  return ids;
}

// Whether the device library marks the supply of that key as indented.
bool Indented(const char* key) {
  auto list = DeviceLibraryFunction<decltype(&GET_MrkSupItemList)>(kGET_MrkSupItemList);
  // The library's records under this dialog's name for them.
  const auto* items = list ? reinterpret_cast<const SupplyListItem*>(list()) : nullptr;
  // The walk ends at the 999 record or after 64 records, and does nothing when the library or its
  // list is absent. The key comparison covers the whole 32-byte field, so a key without a
  // terminator is still compared within bounds.
  for (int i = 0; items && i < 64 && items[i].nKind != 999; ++i)
    if (items[i].nKind >= 0 && items[i].nKind <= 3 && std::strncmp(items[i].szKey, key, 32) == 0)
      return items[i].nIndented != 0;
  return false;
}

void ApplyTexts(HWND dialog) {
  const DlgDispString* table = FindDispStringTable("Dlg_Consumables");
  for (int i = 0; table && i < 64 && table[i].szKey[0]; ++i) {
    const DlgDispString& row = table[i];
    // A row without text keeps what the template shows, and -1 as the first id marks a row that is
    // not applied.
    if (!row.szText[0] || row.nCtrlId[0] == -1) continue;
    // Text is cut to 47 characters before the indent is added, so an indented label can reach 51.
    std::u16string text(row.szText, std::char_traits<char16_t>::length(row.szText) < 48
                                        ? std::char_traits<char16_t>::length(row.szText)
                                        : 47);
    if (Indented(row.szKey)) text = u"    " + text;
    // The table's first row is the window title. The others may name up to 15 controls for one
    // text, ended early by an id that is not positive.
    if (i == 0) SetWindowTextW(dialog, text.c_str());
    else
      for (int k = 0; k < 15 && row.nCtrlId[k] > 0; ++k) SetDlgItemTextW(dialog, row.nCtrlId[k], text.c_str());
  }
}

void ShowRowPart(HWND dialog, int row, int k, bool on) { ShowEnableDlgItem(dialog, Control(row, k), on); }

std::u16string StateText(INT32 value) {
  static const char* const kKeys[] = {"ConsumEmpty", "ConsumNearEmpty", "ConsumNearFull", "ConsumFull", "ConsumReady"};
  // Codes run from 1 (ConsumEmpty) to 5 (ConsumReady). Any other code, or a missing text, gives an
  // empty string, which blanks the label.
  if (value < 1 || value > 5) return {};
  const WCHAR* text = GetDispString("Dlg_Consumables", kKeys[value - 1]);
  return text ? std::u16string(text) : std::u16string();
}

std::u16string PrinterName(const void* ctx) {
  WCHAR name[260] = {};
  ReadPrinterName(GetSheetPrinterHandle(ctx), name, 260);
  return name;
}

void Refresh(HWND dialog, const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return;
  // One byte longer than the stored field and zeroed, so the address is terminated even when it
  // fills the field.
  char address[sheet::kUiPrinterAddressBytes + 1] = {};
  std::memcpy(address, ui + sheet::kUiPrinterAddress, sheet::kUiPrinterAddressBytes);
  if (!address[0]) return;
  auto modelOk = DeviceLibraryFunction<decltype(&MIB_IsModelOK)>(kMIB_IsModelOK);
  auto request = DeviceLibraryFunction<decltype(&MIB_MrkSupRequest)>(kMIB_MrkSupRequest);
  // A missing library function is reported to the user in the same way as a model the library
  // refuses.
  if (!modelOk || !request || !modelOk(address)) {
    MessageBoxW(dialog, u"Printer is not support.", PrinterName(ctx).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  SupplyItem items[kRows] = {};
  // The keys ask for Consumable1 to Consumable12, so the array index is also the row on the
  // dialog.
  for (int i = 0; i < kRows; ++i) std::snprintf(items[i].szKey, sizeof items[i].szKey, "Consumable%d", i + 1);
  // When the request fails the rows keep what they showed before, without a message.
  if (!request(address, kRows, reinterpret_cast<MrkSupRequestItem*>(items))) return;
  for (int r = 0; r < kRows; ++r) {
    const SupplyItem& item = items[r];
    switch (item.nState) {
      case 0:
        for (int k : {1, 2, 3}) ShowRowPart(dialog, r, k, false);
        break;
      case 1: {
        ShowRowPart(dialog, r, 1, false);
        // Refresh can meet a row left in another state, so the parts this state uses are shown
        // again and not just filled.
        ShowRowPart(dialog, r, 2, true);
        ShowRowPart(dialog, r, 3, true);
        HWND bar = GetDlgItem(dialog, Control(r, 2));
        SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendMessageW(bar, PBM_SETBARCOLOR, 0, LPARAM(item.crColor));
        SendMessageW(bar, PBM_SETPOS, WPARAM(item.nValue), 0);
        WCHAR percent[16] = {};
        wsprintfW(percent, u"%d%%", item.nValue);
        SetDlgItemTextW(dialog, Control(r, 3), percent);
        break;
      }
      case 2:
        ShowRowPart(dialog, r, 1, true);
        ShowRowPart(dialog, r, 2, false);
        ShowRowPart(dialog, r, 3, false);
        SetDlgItemTextW(dialog, Control(r, 1), StateText(item.nValue).c_str());
        break;
      case 3:
        for (int k : {0, 1, 2, 3}) ShowRowPart(dialog, r, k, false);
        break;
      default: break;
    }
  }
}

void OpenShop(HWND dialog) {
  WCHAR url[256] = {};
  MultiByteToWideChar(CP_ACP, 0, g_szConsumablesURL, -1, url, 256);
  // Keeps the buffer terminated when the converted address does not fit. An empty result selects
  // the built-in shop.
  url[255] = 0;
  ShellOpenFile(dialog, url[0] ? url : kBuiltinShop);
}

}  // namespace

INT_PTR ConsumablesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The hook comes first, and a message it takes is not seen by the code below, WM_INITDIALOG
  // included.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  switch (message) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != UINT(kHintIcon)) return FALSE;
      DrawHintIcon(dialog, item);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, HelpIds()); return TRUE;
    case WM_INITDIALOG: {
      const void* ctx = reinterpret_cast<const void*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
      // Runs after the common texts, so the dialog's own table wins where both name a control.
      ApplyTexts(dialog);
      Refresh(dialog, ctx);
      DoConstraints(0, dialog, nullptr, 0, -1);
      DispHint(dialog, ctx, kTemplate, TRUE);
      if (!g_bWebShopSwitch) {
        // With neither NOSIZE nor NOMOVE the button shrinks to nothing at the corner; disabling it
        // also keeps the keyboard from reaching it.
        SetWindowPos(GetDlgItem(dialog, kShop), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        EnableWindow(GetDlgItem(dialog, kShop), FALSE);
      }
      return FALSE;
    }
    case WM_COMMAND:
      // The whole wParam is compared, so only messages with a zero notification code, such as a
      // button click, match.
      switch (wParam) {
        case kClose: EndDialog(dialog, kClose); return TRUE;
        case kRefresh: Refresh(dialog, dialog_frame::Context(dialog)); return TRUE;
        case kShop: OpenShop(dialog); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}
