// The Configure page of the printer sheet (template 156; 177 in the fax
// sheet): the device options installed on the device, the media of each
// input tray, the user-defined encryption key and the device utility. It
// fills them in from the device itself (automatically at each activation
// when the acquisition switch is on, or on Refresh), edits the sheet's
// device option area in place (the host stores it at apply time) and, at
// apply, records the device's authentication kind and the driver user
// password of the device web service.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/device_service_caps.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_link.h"
#include "devtalk/device_talk_pages.h"
#include "files/cipher.h"
#include "password_cipher.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "dialogs/consumables_dialog.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "pages/tray_media_list.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"

namespace {

// Runs the page from one dialog procedure that lets the device library's hook and the combo-tip
// hook go before its own handlers. Activation fetches the device's answers, copies them into the
// sheet's device option area and then refills the controls from that area; choices made by the
// user are written to the area first, checked by the constraint rules and rolled back when these
// refuse. Leaving the page stores the key, and applying writes the printer data. The handlers
// share g_page and the state returned by StateOf, and the option list must be filled before the
// setting combo, which depends on its selection.
constexpr INT32 kPage = 156;
constexpr int kOptionList = 1078, kSetting = 1081, kTrayGroup = 1845, kTrayList = 1844, kMediaButton = 1847,
              kRefresh = 1062, kAcquisition = 1858, kKeySwitch = 2187, kKeyEdit = 2188, kUtility = 1841,
              kStartUp = 1842, kPreview = 1104;
constexpr INT32 kKeyChars = 20;
constexpr INT32 kCaptionQuestion = 8, kMessageRefresh = 155;
constexpr BYTE kUtilityWebPage = 0;

// Pairs of control id and help topic for WinHelp, closed by a pair of zeros that has to stay last;
// a new control needs its pair before it.
constexpr INT32 kHelpIds[] = {1200, 11100, 1104, 11100, 1329, 7020, 1078, 7020, 1079, 7030, 1081, 7030,
                              1120, 7040,  1062, 7040,  1845, 7070, 1844, 7070, 1847, 7080, 1858, 7100,
                              2187, 7110,  2188, 7110,  1840, 7120, 1841, 7120, 1842, 7130, 1015, -1,
                              1016, -1,    0,    0};

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);
using DeleteStatusUsbFn = decltype(&DDProc_DeletePrinterStatus_USB);
using IsEnableBdcFn = decltype(&DDProc_IsEnableBdcLib);

// The page's fields of the sheet's UI state: the acquired key (present
// flag, setting type, text), the key shown at activation, the page's
// applied flag and the driver user password as stored. In the PostScript
// layouts they lie after the device talk's record; the fax core's state has
// no room for them, so there the page keeps them once per process (one
// Configure page is shown at a time).
#pragma pack(push, 1)
struct ConfigureState {
  // Set at apply and used up by the next activation, which then skips the device query and keeps
  // the acquired key.
  UINT32 bApplied;
  UINT32 bKeyAcquired;
  // Type 2 turns the encryption switch on, any other turns it off; types 1 and 2 put the acquired
  // key in the edit box.
  INT16 nKeyType;
  CHAR szAcquiredKey[kKeyChars + 1];
  CHAR szShownKey[kKeyChars + 1];
  // The enciphered bytes from the front, their count as a 16-bit value at offset 74: the same 76
  // bytes that go to the printer data.
  BYTE EncryptedDriverPassword[76];
};
#pragma pack(pop)
using sheet::kUiConfigurePage;
static_assert(sheet::kUiDeviceTalk + sizeof(SheetDeviceTalk) <= kUiConfigurePage);
static_assert(kUiConfigurePage + sizeof(ConfigureState) <= sheet::kUiComboTips);

// Never returns null: a context without UI state, or a layout without room, gets the process-wide
// copy, so callers use the result unchecked. That copy outlives the page, so its key texts last
// until DestroyConfigurePage wipes them.
ConfigureState* StateOf(const void* ctx) {
  static ConfigureState processWide{};
  BYTE* ui = GetSheetUiState(ctx);
  if (ui && kSheetHoldsDeviceTalk) return reinterpret_cast<ConfigureState*>(ui + kUiConfigurePage);
  return &processWide;
}

// Page-wide values kept between messages (one Configure page at a time).
struct PageValues {
  HWND tooltip = nullptr;
  LRESULT acceptedSetting = -1;  // the 1081 selection last accepted
  BOOL interSvAtActivation = FALSE;
  int trayColumns = 0;
  WNDPROC listProc = nullptr;
};
PageValues g_page;

const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool KeyEnabled() { return Model().bEncryptionKey != 0; }
bool MediaInfoShown() { return Model().bMediaTypeInfo != 0; }
void MarkChanged(HWND page) { SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }
void Repaint(HWND page) { InvalidateRect(page, nullptr, FALSE); }
SheetDeviceTalk* TalkOf(const void* ctx) { return SheetDeviceTalkOf(GetSheetUiState(ctx)); }
const CHAR* AddressOf(const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  return ui ? reinterpret_cast<const CHAR*>(ui + sheet::kUiPrinterAddress) : nullptr;
}
bool AddressKnown(const void* ctx) {
  const CHAR* a = AddressOf(ctx);
  return a && a[0];
}
// The sheet's device communication block. The PostScript plug-in keeps the
// one of its sheet session in the document block's UI state, which the
// printer block points to; a printer sheet's own UI state is asked first.
DeviceServiceComBlock* BlockOf(const void* ctx) {
  DeviceServiceComBlock* block = nullptr;
  if (!kSheetHoldsDeviceTalk) return nullptr;
  if (BYTE* ui = GetSheetUiState(ctx)) std::memcpy(&block, ui + sheet::kUiDeviceAuthInfo, sizeof block);
  // A PostScript printer sheet without a block of its own follows two steps: the pointer at
  // kPrnDocBlock in the printer block leads to the document block, and the UI state inside that
  // holds the pointer wanted. A null at either step returns null.
  if (!block && GetSheetKind(ctx) == SheetKind::PsPrinter) {
    const BYTE* prn = GetSheetBlock(ctx);
    const BYTE* doc = nullptr;
    if (prn) std::memcpy(&doc, prn + sheet::kPrnDocBlock, sizeof doc);
    if (doc) std::memcpy(&block, doc + sheet::kDocUiState + sheet::kUiDeviceAuthInfo, sizeof block);
  }
  return block;
}

// The device options with at least two options, in table order.
int OptionCount(const DeviceOptionEntry& e) { return e.pValues ? OptionListCount(e.pValues) : 0; }
// Rejects a negative index, so the -1 that SelectedOption gives for no selection can be passed
// straight in; callers test the result for null.
const DeviceOptionEntry* EntryAt(INT32 index) {
  const DeviceOptionEntry* t = g_pDeviceOptionTable;
  return t && index >= 0 && index < DeviceOptionCount(t) ? &t[index] : nullptr;
}

// The stored key, deciphered, at most 20 characters.
std::string StoredKey(const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area || area->EncryptedKeyLength <= 0) return {};
  BYTE buf[80] = {};
  // A stored count larger than the field is cut to the field's size, which keeps the copy from
  // reading past EncryptedKey.
  const DWORD length = std::min<DWORD>(DWORD(area->EncryptedKeyLength), sizeof area->EncryptedKey);
  std::memcpy(buf, area->EncryptedKey, length);
  const DWORD n = DecryptPassword(GetSheetPrinterHandle(ctx), buf, length, 73);
  // The key ends at the first zero byte, at the count returned or at 73 bytes, whichever comes
  // first; a return of 0 gives an empty key.
  std::string key(reinterpret_cast<char*>(buf), strnlen(reinterpret_cast<char*>(buf), std::min<DWORD>(n, 73)));
  cipher::Cleanse(buf, sizeof buf);
  if (key.size() > size_t(kKeyChars)) key.resize(kKeyChars);
  return key;
}

// The key edit's text as 8-bit text of at most max characters.
std::string KeyEditText(HWND page, int max) {
  CHAR text[260] = {};
  // The Windows count includes the terminator, so a max of 72 asks for 73; a max of 259 uses the
  // buffer to its last byte.
  GetDlgItemTextA(page, kKeyEdit, text, std::min(max + 1, int(sizeof text)));
  std::string out(text, strnlen(text, sizeof text));
  cipher::Cleanse(text, sizeof text);
  return out;
}

// Fills list 1078: one line per device option with at least two options.
void FillOptionList(HWND page, const void* ctx) {
  HWND list = Item(page, kOptionList);
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  const DeviceOptionEntry* t = g_pDeviceOptionTable;
  if (!list) return;
  // Resetting the list loses its scroll position and selection, so both are read here and put back
  // by line number at the end. That works because which lines appear depends on the option counts,
  // not on the settings.
  const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; t && area && i < DeviceOptionCount(t); ++i) {
    if (OptionCount(t[i]) < 2) continue;
    std::u16string line(t[i].szName, std::char_traits<char16_t>::length(t[i].szName) > 48
                                         ? 48
                                         : std::char_traits<char16_t>::length(t[i].szName));
    line += u'\t';
    if (const auto* o = OptionAt<FeatureOption>(t[i].pValues, area->DevOptionSel[i])) {
      const size_t n = std::min<size_t>(48, std::char_traits<char16_t>::length(o->szName));
      line.append(o->szName, n);
    }
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(list, LB_SETITEMDATA, WPARAM(at), LPARAM(t[i].nIndex));
  }
  if (sel >= 0) SendMessageW(list, LB_SETCURSEL, WPARAM(sel), 0);
  SendMessageW(list, LB_SETTOPINDEX, WPARAM(std::max<LRESULT>(top, 0)), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

INT32 SelectedOption(HWND page) {
  HWND list = Item(page, kOptionList);
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  return sel < 0 ? -1 : INT32(SendMessageW(list, LB_GETITEMDATA, WPARAM(sel), 0));
}

// Fills combo 1081 with the options of the device option selected in 1078.
void FillSettingCombo(HWND page, const void* ctx) {
  HWND combo = Item(page, kSetting);
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const INT32 index = SelectedOption(page);
  const DeviceOptionEntry* e = EntryAt(index);
  if (!e || !area) return;
  FillOptionCombo(combo, e->pValues);
  const INT32 stored = area->DevOptionSel[index];
  // A stored number outside the list shows as no selection: with three options 0 to 2 are valid,
  // and 3 leaves the box empty.
  SendMessageW(combo, CB_SETCURSEL, stored >= 0 && stored < OptionCount(*e) ? WPARAM(stored) : WPARAM(-1), 0);
}

void FillUtilityCombo(HWND page, const void* ctx) {
  HWND combo = Item(page, kUtility);
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  FillOptionCombo(combo, g_CordalisList);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(-1), 0);
  if (area) SelectItemByValue(combo, area->Cordalis);
}

void RefillTrayList(HWND page, const void* ctx) {
  if (Item(page, kTrayList)) g_page.trayColumns = FillTrayMediaList(page, ctx, kTrayList);
}

// Runs the rules for the line selected in 1078 and shows the hint.
void CheckSelectedLine(HWND page, const void* ctx, WORD control) {
  DoConstraints(0, page, g_page.tooltip, control, SelectedOption(page));
  DispHint(page, ctx, kPage, TRUE);
}

// Shows the key in 2188: the acquired one while it is of type 1 or 2 (an
// empty key of type 1 clears the box, other types leave it), else the
// stored one; ticks 2187 from the switch.
void SetKeyControls(HWND page, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!KeyEnabled() || !area) return;
  SendMessageW(Item(page, kKeySwitch), BM_SETCHECK, area->EncryptionKey ? BST_CHECKED : BST_UNCHECKED, 0);
  const ConfigureState* st = StateOf(ctx);
  if (st->bKeyAcquired) {
    if (st->nKeyType == 1 || st->nKeyType == 2) SetDlgItemTextA(page, kKeyEdit, st->szAcquiredKey);
    return;
  }
  std::string key = StoredKey(ctx);
  SetDlgItemTextA(page, kKeyEdit, key.c_str());
  cipher::Cleanse(key.data(), key.size());
}

void UpdateControls(HWND page, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area) return;
  const SheetDeviceTalk* t = TalkOf(ctx);
  // True only when automatic acquisition is on and the device has answered; the media button is
  // then locked, and the setting combo stays open only for a service version of 0.
  const bool acquired = area->AutoAcquisition && t && t->bDeviceAnswered;
  if (acquired) {
    EnableVisibleWindow(Item(page, kMediaButton), FALSE);
    EnableVisibleWindow(Item(page, kSetting), GetCurrentDeviceServiceVersion(area) == 0);
  } else {
    EnableVisibleWindow(Item(page, kMediaButton), TRUE);
    EnableVisibleWindow(Item(page, kSetting), TRUE);
  }
  // An acquired key locks the switch and the edit while automatic acquisition is on. Otherwise the
  // edit follows the switch, read from the check box, so the box has to be up to date before this
  // function runs.
  if (StateOf(ctx)->bKeyAcquired && area->AutoAcquisition) {
    EnableVisibleWindow(Item(page, kKeySwitch), FALSE);
    EnableVisibleWindow(Item(page, kKeyEdit), FALSE);
  } else {
    EnableVisibleWindow(Item(page, kKeySwitch), TRUE);
    EnableVisibleWindow(Item(page, kKeyEdit),
                        SendMessageW(Item(page, kKeySwitch), BM_GETCHECK, 0, 0) == BST_CHECKED);
  }
  EnableVisibleWindow(Item(page, kStartUp), area->Cordalis != kUtilityWebPage || AddressKnown(ctx));
  // Comes last because the branches above enable controls: a sheet that may not be changed has the
  // controls listed here disabled whatever they decided.
  if (!IsPrinterSheetChangeAllowed(ctx))
    for (int id : {kSetting, kRefresh, kMediaButton, kAcquisition, kUtility, kStartUp, kKeySwitch, kKeyEdit})
      if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
}

// The media list of each tray answer, the tray record field it feeds, and
// whether the model's media dialog type takes it.
struct TrayAnswer {
  size_t answer;  // offset of the answer text in the 228-byte item
  int list;       // MediaTypeListId
  size_t field;   // offset in the tray record
};
// Each answer is a 32-byte text slot, so the offsets step by 32, while the record's fields step by
// 2: the slot at 64 feeds the field at 38.
constexpr TrayAnswer kTrayAnswers[] = {{32, kMediaSizes, 36},   {64, kMediaOrientations, 38}, {96, kMediaTypes, 40},
                                       {128, kMediaWeights, 42}, {160, kMediaColors, 44},      {192, kMediaHoles, 46}};

// Type 1 takes all six answers, type 3 takes sizes, orientations and types, and any other value
// takes these plus colors and holes but not weights.
bool TrayAnswerTaken(int list) {
  const INT32 type = Model().nMediaTypeDlgType;
  if (list == kMediaWeights) return type == 1;
  if (list == kMediaColors || list == kMediaHoles) return type != 3;
  return true;
}

// Field 46 is a single byte; a 16-bit store there would overwrite byte 47 as well. The other
// fields are 16 bits wide, and TrayField has to read with the same widths.
void StoreTrayField(TrayMediaRecord& r, size_t field, INT32 value) {
  BYTE* p = reinterpret_cast<BYTE*>(&r);
  if (field == 46) p[46] = BYTE(value);
  else StoreField<INT16>(p, field, INT16(value));
}
INT32 TrayField(const TrayMediaRecord& r, size_t field) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&r);
  return field == 46 ? INT32(p[46]) : INT32(LoadField<INT16>(p, field));
}

void ApplyTrayAnswers(HWND page, const void* ctx, const DeviceOptionRequest& request) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area || !request.pTrays || !g_pMediaTypeLists) return;
  const UINT32 trays = std::min<UINT32>(request.nTrays, kDevOptionTrays);
  for (UINT32 i = 0; i < trays; ++i) {
    const BYTE* item = request.pTrays + size_t(i) * 228;
    for (const TrayAnswer& a : kTrayAnswers) {
      if (!TrayAnswerTaken(a.list)) continue;
      const FeatureOption* list = g_pMediaTypeLists->pList[a.list];
      if (!list) continue;
      // A slot may be filled to its 32nd byte with no terminator; the 33rd byte of the copy
      // supplies one.
      CHAR text[33] = {};
      std::memcpy(text, item + a.answer, 32);
      int count = 0;
      while (count < 4096 && list[count].szKey[0]) ++count;
      const FeatureOption* match = nullptr;
      if (!text[0]) {
        // An empty answer: the list's "_Unknown" entry (its last), else the
        // entry with the default device option area's value.
        if (count > 0) {
          const char* key = list[count - 1].szKey;
          // A key of n characters is compared from offset n - 8, so a 12-character key is tested
          // from its fifth character; keys shorter than 8 are skipped.
          const size_t n = strnlen(key, 32);
          if (n >= 8 && strncasecmp(key + n - 8, "_Unknown", 8) == 0) match = &list[count - 1];
        }
        if (!match) {
          // The default is read from the same tray and field of the default area, and an entry
          // with that value is sought; without one nothing is stored.
          const INT32 fallback = TrayField(g_DefaultDevOption.Trays[i], a.field);
          for (int k = 0; k < count && !match; ++k)
            if (list[k].nValue == fallback) match = &list[k];
        }
      } else {
        for (int k = 0; k < count && !match; ++k)
          if (strncasecmp(list[k].szKey, text, 32) == 0) match = &list[k];
      }
      if (match) StoreTrayField(area->Trays[i], a.field, match->nValue);
    }
  }
  RefillTrayList(page, ctx);
}

void ApplyOptionAnswers(HWND page, const void* ctx, const DeviceOptionRequest& request) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area) return;
  bool changed = false;
  // Answers are paired with table entries by position, item i with entry i, so the request has to
  // be in table order; surplus answers are dropped.
  const UINT32 n = std::min<UINT32>(request.nOptions, UINT32(DeviceOptionCount(g_pDeviceOptionTable)));
  for (UINT32 i = 0; request.pOptions && i < n; ++i) {
    const auto* item = reinterpret_cast<const AcquiredOptionItem*>(request.pOptions) + i;
    CHAR answer[33] = {};
    std::memcpy(answer, item->szAnswer, 32);
    const DeviceOptionEntry* e = EntryAt(INT32(i));
    if (!answer[0] || !e) continue;
    const int count = OptionCount(*e);
    for (int k = 0; k < count; ++k) {
      const FeatureOptionHead* o = OptionListAt(e->pValues, k);
      if (strncasecmp(o->szKey, answer, 32) != 0) continue;
      // Marks a change only when the number differs, so answers that confirm the present settings
      // do not mark the page changed.
      if (area->DevOptionSel[i] != k) changed = true;
      area->DevOptionSel[i] = k;
      break;
    }
  }
  if (changed) MarkChanged(page);
  // The order matters: the option list restores the selection that the setting combo and the rule
  // check then go by.
  FillOptionList(page, ctx);
  FillSettingCombo(page, ctx);
  CheckSelectedLine(page, ctx, 0);
  UpdateControls(page, ctx);
}

void ApplyKeyAnswer(HWND page, const void* ctx, const DeviceOptionRequest& request) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  // bKeyAcquired is left alone on this path, which OnRefresh relies on: it clears the flag first
  // and afterwards sees whether a key came.
  if (!area || !KeyEnabled() || !request.pKeyAnswer || !request.bKeyAcquired) return;
  ConfigureState* st = StateOf(ctx);
  CHAR type[33] = {};
  // The answer holds the setting type in its first 32 bytes and the key text from byte 32, of
  // which at most 20 characters are taken.
  std::memcpy(type, request.pKeyAnswer, 32);
  st->bKeyAcquired = 1;
  st->nKeyType = INT16(ParseEncryptionSettingType(type));
  // Clearing the 21 bytes first leaves a terminator after a full 20-character key. The key goes no
  // further than this state here; it reaches the option area when StoreKey reads the edit box.
  std::memset(st->szAcquiredKey, 0, sizeof st->szAcquiredKey);
  std::memcpy(st->szAcquiredKey, request.pKeyAnswer + 32, strnlen(reinterpret_cast<const char*>(request.pKeyAnswer + 32),
                                                                 kKeyChars));
  const INT16 old = area->EncryptionKey;
  area->EncryptionKey = st->nKeyType == 2 ? 1 : 0;
  SendMessageW(Item(page, kKeySwitch), BM_SETCHECK, area->EncryptionKey ? BST_CHECKED : BST_UNCHECKED, 0);
  std::string stored = StoredKey(ctx);
  // The lengths are compared first because the text comparison covers stored.size() characters: a
  // stored ab would match the start of an acquired abc, but 2 against 3 already tells them apart.
  const bool keyDiffers = stored.size() != strnlen(st->szAcquiredKey, kKeyChars + 1) ||
                          strncasecmp(stored.c_str(), st->szAcquiredKey, stored.size()) != 0;
  cipher::Cleanse(stored.data(), stored.size());
  if (old != area->EncryptionKey || keyDiffers) MarkChanged(page);
  if (request.bAuthChanged || st->bKeyAcquired) {
    FillOptionList(page, ctx);
    FillSettingCombo(page, ctx);
    CheckSelectedLine(page, ctx, 0);
  } else {
    DoConstraints(0, page, g_page.tooltip, kRefresh, -1);
  }
  UpdateControls(page, ctx);
}

// The acquisition at activation and after the acquisition settings: the
// answers go into the trays, the device options and the key.
void Acquire(HWND page, const void* ctx, bool setKeyAfter) {
  // Zeroed because FreeDeviceOptionRequest runs on every path below, even when there is no area
  // and the request was not built.
  DeviceOptionRequest request{};
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (area && BuildDeviceOptionRequest(&request, area) &&
      AcquireDeviceInfo(page, GetSheetPrinterHandle(ctx), BlockOf(ctx), area, GetSheetDocSettings(ctx),
                        GetSheetUiState(ctx), &request)) {
    ApplyTrayAnswers(page, ctx, request);
    ApplyOptionAnswers(page, ctx, request);
    ApplyKeyAnswer(page, ctx, request);
    // Activation passes false since it calls SetKeyControls itself, after szShownKey is renewed;
    // the acquisition settings have no such later step and pass true.
    if (setKeyAfter && StateOf(ctx)->bKeyAcquired) SetKeyControls(page, ctx);
  }
  FreeDeviceOptionRequest(&request);
}

// Only the device's address (automatic acquisition off).
void QueryAddressOnly(const void* ctx) {
  SheetDeviceTalk* t = TalkOf(ctx);
  // Results of an earlier acquisition must not linger: UpdateControls reads bDeviceAnswered, and a
  // failed search returns before anything here sets it again.
  if (t) t->bAcquisitionStarted = t->bDeviceAnswered = t->bOnUsb = 0;
  BYTE* ui = GetSheetUiState(ctx);
  const std::u16string name = PrinterNameOf(GetSheetPrinterHandle(ctx));
  CHAR address[kDeviceAddressBytes] = {};
  DWORD onUsb = 0;
  if (QueryPrinterIPAddress(TRUE, DeviceLibraryModule(), name.c_str(), GetSheetDevOptions(ctx), &onUsb, address) !=
      kAddressFound)
    return;
  if (ui) {
    std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
    std::memcpy(ui + sheet::kUiPrinterAddress, address, strnlen(address, sheet::kUiPrinterAddressBytes - 1));
  }
  if (!t) return;
  t->bOnUsb = onUsb;
  auto enabled = DeviceLibraryFunction<IsEnableBdcFn>(kDDProc_IsEnableBdcLib);
  if (onUsb || (enabled && enabled())) t->bDeviceAnswered = 1;
}

// Reads 2188 into the key field, enciphered.
void StoreKey(HWND page, const void* ctx) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area || !KeyEnabled()) return;
  std::string text = KeyEditText(page, 72);
  ConfigureState* st = StateOf(ctx);
  std::memset(st->szShownKey, 0, sizeof st->szShownKey);
  // From here on OnKeyEdit measures edits against the key just stored, so typing the same text
  // again does not mark the page changed.
  std::memcpy(st->szShownKey, text.data(), std::min<size_t>(text.size(), kKeyChars));
  BYTE buf[73] = {};
  std::memcpy(buf, text.data(), std::min<size_t>(text.size(), 72));
  cipher::Cleanse(text.data(), text.size());
  // Cleanse wipes the characters but not the length, so empty() still tells whether a key was
  // entered. No text stores a length of 0, which StoredKey reads as no key.
  const DWORD n = text.empty() ? 0 : EncryptPassword(GetSheetPrinterHandle(ctx), buf, sizeof buf);
  // The stored length never passes what the cipher had room to write.
  const size_t stored = std::min({size_t(n), sizeof buf, sizeof area->EncryptedKey});
  std::memset(area->EncryptedKey, 0, sizeof area->EncryptedKey);
  std::memcpy(area->EncryptedKey, buf, stored);
  area->EncryptedKeyLength = INT16(stored);
  cipher::Cleanse(buf, sizeof buf);
}

bool InterSvSelected(const DevOptionArea* area) {
  return IsDevOptionSetTo(area, g_pDeviceOptionTable, "DevUserAuthentication", "DevUserAuthentic_InterSV") != 0;
}

// Subclass of list 1844: every repaint covers whole rows.
LRESULT CALLBACK TrayListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    RECT client{};
    GetClientRect(list, &client);
    // BeginPaint and EndPaint are used to learn the damaged area, and they also validate it.
    // Without the InvalidateRect that follows, the list's own procedure would find nothing to
    // paint; the box is widened to the client's left and right edges first.
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(list, &ps);
    RECT box{};
    GetClipBox(dc, &box);
    EndPaint(list, &ps);
    box.left = client.left;
    box.right = client.right;
    InvalidateRect(list, &box, FALSE);
  }
  return g_page.listProc ? CallWindowProcW(g_page.listProc, list, message, wParam, lParam)
                         : DefWindowProcW(list, message, wParam, lParam);
}

BOOL InitConfigurePage(HWND page, const void* ctx) {
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  SetWindowLongPtrW(page, GWLP_ID, kPage);
  SubclassPreviewControl(kPage, page, ctx);
  ResetPreviewScroll(page, ctx);
  StateOf(ctx)->bApplied = 0;
  if (HWND list = Item(page, kTrayList))
    g_page.listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TrayListProc)));
  if (const DlgDispString* table = FindDispStringTable("Property_10")) ReplaceDlgDispString(page, table);
  CreateToolWindows(page);
  if (g_page.tooltip && IsWindow(g_page.tooltip)) DestroyWindow(g_page.tooltip);
  g_page.tooltip = CreateTooltipWindow(page);
  StoreStopIconRect(page, StopIconTable);
  DispHint(page, ctx, kPage, TRUE);
  // One tab stop after the widest device option name.
  if (HWND list = Item(page, kOptionList)) {
    HDC dc = GetDC(list);
    int widest = 0;
    const DeviceOptionEntry* t = g_pDeviceOptionTable;
    for (int i = 0; t && i < DeviceOptionCount(t); ++i) {
      // Same filter and same 48-character cut as in FillOptionList; measuring anything else would
      // put the tab stop in the wrong place.
      if (OptionCount(t[i]) < 2) continue;
      SIZE size{};
      GetTextExtentPoint32W(dc, t[i].szName, int(std::min<size_t>(48, std::char_traits<char16_t>::length(t[i].szName))),
                            &size);
      widest = std::max<int>(widest, size.cx);
    }
    ReleaseDC(list, dc);
    int unit = LOWORD(GetDialogBaseUnits());
    if (unit < 2) unit = 1;
    // List box tab stops count in quarters of the base unit, so pixels are multiplied by 4 and
    // divided by it: 160 pixels with a unit of 8 give 80, plus a gap of 10.
    const int stop = widest * 4 / unit + 10;
    SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  }
  SetTextBoxLimit(page, ctx, kKeyEdit, kKeyChars);
  FillOptionList(page, ctx);
  SendMessageW(Item(page, kOptionList), LB_SETCURSEL, 0, 0);
  if (GetOsVersionClass() == 0 && GetSheetKind(ctx) != SheetKind::Fax) {
    ShowModelMessageBox(page, 254, 255, 0, MB_OK | MB_ICONWARNING, 0, 0);
    if (HWND list = Item(page, kOptionList))
      SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
  InitTrayMediaListColumns(page, kTrayList, 1);
  if (!MediaInfoShown())
    for (int id : {kTrayGroup, kTrayList, kMediaButton}) ShowEnableDlgItem(page, id, FALSE);
  if (!KeyEnabled())
    for (int id : {kKeySwitch, kKeyEdit}) ShowEnableDlgItem(page, id, FALSE);
  return 0;
}

INT_PTR ActivateConfigurePage(HWND page, const void* ctx) {
  // Posted so that the focus moves to the tabs once the activation is over; the last argument of 1
  // says that a window handle is passed.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  ResetPreviewScroll(page, ctx);
  UpdateSheetPrinterAddress(nullptr, ctx);
  DevOptionArea* area = GetSheetDevOptions(ctx);
  ConfigureState* st = StateOf(ctx);
  // After an apply the answers already held are kept: the mark is used up, and neither Acquire nor
  // the address query runs. Otherwise, given an option area, the acquired key is forgotten and the
  // device asked again.
  if (st->bApplied) {
    st->bApplied = 0;
  } else if (area) {
    st->bKeyAcquired = 0;
    if (area->AutoAcquisition) Acquire(page, ctx, false);
    else QueryAddressOnly(ctx);
  }
  FillOptionList(page, ctx);
  FillSettingCombo(page, ctx);
  CheckSelectedLine(page, ctx, 0);
  std::string key = StoredKey(ctx);
  // Set before SetKeyControls, whose text change sends EN_UPDATE: OnKeyEdit then finds the stored
  // key equal to szShownKey and does not mark the page changed.
  std::memset(st->szShownKey, 0, sizeof st->szShownKey);
  std::memcpy(st->szShownKey, key.data(), std::min<size_t>(key.size(), kKeyChars));
  cipher::Cleanse(key.data(), key.size());
  SetKeyControls(page, ctx);
  FillUtilityCombo(page, ctx);
  RefillTrayList(page, ctx);
  UpdateControls(page, ctx);
  g_page.acceptedSetting = SendMessageW(Item(page, kSetting), CB_GETCURSEL, 0, 0);
  // Taken after the device's answers are in the area, so the comparison at apply sees what was
  // changed from then on.
  g_page.interSvAtActivation = area && InterSvSelected(area);
  return 0;
}

// The input trays kept in line: enabling tray n enables every lower tray,
// disabling it disables every higher one.
void KeepTraysInLine(DevOptionArea* area, const DeviceOptionEntry& chosenEntry, const FeatureOptionHead& chosen) {
  if (strncasecmp(chosenEntry.szKey, "OpInTray", 8) != 0) return;
  // The tray number follows the 8-letter prefix. Enabling OpInTray3 goes on to trays 1 and 2;
  // disabling OpInTray2 goes on to 3 and above.
  const int n = std::atoi(chosenEntry.szKey + 8);
  const bool enable = strncasecmp(chosen.szKey, "Ena", 3) == 0;
  const DeviceOptionEntry* t = g_pDeviceOptionTable;
  for (int i = 0; t && i < DeviceOptionCount(t); ++i) {
    if (&t[i] == &chosenEntry || strncasecmp(t[i].szKey, "OpInTray", 8) != 0) continue;
    const int m = std::atoi(t[i].szKey + 8);
    if (enable ? m >= n : m <= n) continue;
    const int count = OptionCount(t[i]);
    for (int k = 0; k < count; ++k) {
      // The matching option is found by the first three letters of its key, and its place in the
      // list is what DevOptionSel stores; a tray without one keeps its setting.
      if (strncasecmp(OptionListAt(t[i].pValues, k)->szKey, enable ? "Ena" : "Dis", 3) != 0) continue;
      area->DevOptionSel[i] = k;
      break;
    }
  }
}

void OnSettingChosen(HWND page, const void* ctx) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  const INT32 index = SelectedOption(page);
  const DeviceOptionEntry* e = EntryAt(index);
  const LRESULT sel = SendMessageW(Item(page, kSetting), CB_GETCURSEL, 0, 0);
  if (!area || !e || sel < 0 || sel >= OptionCount(*e)) return;
  // The choice goes into the area before the rules run; when they refuse it, the combo and the
  // area go back to the last accepted setting, if there is one.
  area->DevOptionSel[index] = INT32(sel);
  KeepTraysInLine(area, *e, *OptionListAt(e->pValues, int(sel)));
  const int r = DoConstraints(0, page, g_page.tooltip, kSetting, index);
  if (r == kCstRefused || r == kCstConflict) {
    SendMessageW(Item(page, kSetting), CB_SETCURSEL, WPARAM(g_page.acceptedSetting), 0);
    if (g_page.acceptedSetting >= 0) area->DevOptionSel[index] = INT32(g_page.acceptedSetting);
  }
  DispHint(page, ctx, kPage, TRUE);
  FillOptionList(page, ctx);
  g_page.acceptedSetting = SendMessageW(Item(page, kSetting), CB_GETCURSEL, 0, 0);
  RefillTrayList(page, ctx);
  MarkChanged(page);
  Repaint(page);
}

void OnRefresh(HWND page, const void* ctx) {
  if (ShowModelMessageBox(page, kCaptionQuestion, kMessageRefresh, 0, MB_YESNO | MB_ICONQUESTION, 0, 0) != IDYES)
    return;
  DevOptionArea* area = GetSheetDevOptions(ctx);
  DeviceOptionRequest request{};
  BOOL declined = FALSE, reset = FALSE, changed = FALSE;
  if (area && ReacquireDeviceInfo(page, GetSheetPrinterHandle(ctx), BlockOf(ctx), area, GetSheetDocSettings(ctx),
                                  GetSheetUiState(ctx), &request, &declined, &reset, &changed) &&
      !declined) {
    if (reset || changed) MarkChanged(page);
    ApplyOptionAnswers(page, ctx, request);
    // Forgets the old acquired key so that ApplyKeyAnswer alone decides: if the new answers hold
    // no key, the flag stays 0 and the edit box keeps its text.
    StateOf(ctx)->bKeyAcquired = 0;
    ApplyKeyAnswer(page, ctx, request);
    if (StateOf(ctx)->bKeyAcquired) SetKeyControls(page, ctx);
    if (SelectedOption(page) >= 0) DoConstraints(0, page, g_page.tooltip, kOptionList, SelectedOption(page));
    UpdateControls(page, ctx);
    ApplyTrayAnswers(page, ctx, request);
  }
  Repaint(page);
  RefillTrayList(page, ctx);
  FreeDeviceOptionRequest(&request);
}

void OnAcquisitionSettings(HWND page, const void* ctx) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  SheetDeviceTalk* t = TalkOf(ctx);
  if (!area) return;
  // The dialog gets the same context and works on the same settings, so copies taken now are
  // needed to tell afterwards whether something changed.
  const INT16 autoBefore = area->AutoAcquisition;
  const BYTE modeBefore = area->CustomAcquisition;
  WCHAR addressBefore[64] = {};
  std::memcpy(addressBefore, area->IPAddress, 63 * sizeof(WCHAR));
  WCHAR passwordBefore[73] = {};
  if (t) std::memcpy(passwordBefore, t->szDriverUserPassword, 72 * sizeof(WCHAR));
  const INT32 r = MyDialogBox(g_hDlgResInst, page, 154, AcquisitionSettingDlgProc, reinterpret_cast<LPARAM>(ctx));
  const bool changed = autoBefore != area->AutoAcquisition || modeBefore != area->CustomAcquisition ||
                       std::memcmp(addressBefore, area->IPAddress, 63 * sizeof(WCHAR)) != 0 ||
                       (t && std::memcmp(passwordBefore, t->szDriverUserPassword, 72 * sizeof(WCHAR)) != 0);
  cipher::Cleanse(passwordBefore, sizeof passwordBefore);
  if (r != 1 || !changed) return;
  MarkChanged(page);
  UpdateSheetPrinterAddress(nullptr, ctx);
  if (area->AutoAcquisition) {
    Acquire(page, ctx, true);
  } else {
    StateOf(ctx)->bKeyAcquired = 0;
    QueryAddressOnly(ctx);
  }
  DoConstraints(0, page, g_page.tooltip, kRefresh, -1);
  UpdateControls(page, ctx);
  Repaint(page);
}

void OnKeySwitch(HWND page, const void* ctx) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area) return;
  const INT16 old = area->EncryptionKey;
  if (KeyEnabled())
    area->EncryptionKey = SendMessageW(Item(page, kKeySwitch), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  const int r = DoConstraints(0, page, g_page.tooltip, kKeySwitch, -1);
  if (r == kCstRefused || r == kCstConflict) {
    // The area and the box go back together, because UpdateControls enables the edit from the box
    // while the stored setting is the area's.
    area->EncryptionKey = old;
    SendMessageW(Item(page, kKeySwitch), BM_SETCHECK, old ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (area->EncryptionKey != old) MarkChanged(page);
  UpdateControls(page, ctx);
}

void OnKeyEdit(HWND page, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  // With automatic acquisition off, a change of the text replaces the acquired key, so the flag
  // that makes SetKeyControls show that key is dropped.
  if (area && !area->AutoAcquisition) StateOf(ctx)->bKeyAcquired = 0;
  if (CheckTextBoxChange(page, ctx, kKeyEdit, kKeyChars) != 1) return;
  std::string text = KeyEditText(page, 259);
  if (text != StateOf(ctx)->szShownKey) MarkChanged(page);
  cipher::Cleanse(text.data(), text.size());
}

void OnUtilityChosen(HWND page, const void* ctx) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  const auto* chosen = static_cast<const FeatureOption*>(SelectedItemData(Item(page, kUtility)));
  if (!area || !chosen) return;
  const BYTE old = area->Cordalis;
  area->Cordalis = BYTE(chosen->nValue);
  const int r = DoConstraints(0, page, g_page.tooltip, kUtility, -1);
  if (r == kCstRefused || r == kCstConflict) {
    area->Cordalis = old;
    SelectItemByValue(Item(page, kUtility), old);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (area->Cordalis != old) MarkChanged(page);
  UpdateControls(page, ctx);
}

// Opens the device's web page: an IPv6 address goes into brackets without
// its zone index.
void OnStartUp(HWND page, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  const CHAR* address = AddressOf(ctx);
  if (!area || area->Cordalis != kUtilityWebPage || !address || !address[0]) return;
  CHAR bounded[sheet::kUiPrinterAddressBytes + 1] = {};
  std::memcpy(bounded, address, strnlen(address, sheet::kUiPrinterAddressBytes));
  WCHAR wide[65] = {};
  if (MultiByteToWideChar(CP_ACP, 0, bounded, -1, wide, 64) <= 0) return;
  std::u16string host(wide);
  // A dotted IPv4 address contains neither sign and is used as it is. The zone has to be cut
  // before the closing bracket is added.
  if (host.find_first_of(u":%") != std::u16string::npos) {
    const size_t zone = host.find(u'%');
    if (zone != std::u16string::npos) host.resize(zone);
    host = u"[" + host + u"]";
  }
  const std::u16string url = u"http://" + host + u"/";
  ShellOpenFile(page, url.c_str());
}

// Leaving the page: the device options go to the host's items; the key is
// stored when the box is off or its text is valid.
INT_PTR LeaveConfigurePage(HWND page, const void* ctx) {
  if (!GetSheetHostMode(ctx)) UpdateHostDevOptionItems(ctx, GetSheetDevOptions(ctx));
  if (BYTE* ui = GetSheetUiState(ctx)) std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
  // When the user applies, Windows sends PSN_KILLACTIVE before PSN_APPLY, so ApplyConfigurePage
  // sets the mark again after this; simply leaving the page leaves it clear, and the next
  // activation asks the device.
  StateOf(ctx)->bApplied = 0;
  // TRUE as the message result keeps the page active, and returning 1 tells the dialog manager
  // that this result counts. The focus move is posted so that it comes after the refusal.
  auto refuse = [&](int id) {
    PostMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(page, id)), 1);
    SetPageMsgResult(page, TRUE);
    return INT_PTR(1);
  };
  if (SendMessageW(Item(page, kUtility), CB_GETCURSEL, 0, 0) < 0) return refuse(kUtility);
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (KeyEnabled()) {
    if (area && area->EncryptionKey && !ValidateTextBox(page, ctx, kKeyEdit, 0, 0, 0, kKeyChars))
      return refuse(kKeyEdit);
    StoreKey(page, ctx);
  }
  SetPageMsgResult(page, FALSE);
  return 0;
}

void WriteDriverUserPassword(const void* ctx) {
  SheetDeviceTalk* t = TalkOf(ctx);
  if (!t) return;
  WCHAR wide[74] = {};
  std::memcpy(wide, t->szDriverUserPassword, 72 * sizeof(WCHAR));
  BYTE buf[76] = {};
  if (WideCharToMultiByte(1252, 0, wide, -1, reinterpret_cast<CHAR*>(buf), 73, nullptr, nullptr) <= 0) buf[0] = 0;
  buf[72] = 0;
  cipher::Cleanse(wide, sizeof wide);
  HANDLE printer = GetSheetPrinterHandle(ctx);
  // An empty password, also the outcome of a failed conversion, is not enciphered and leaves the
  // value stored before.
  const DWORD n = buf[0] ? EncryptPassword(printer, buf, 73) : 0;
  // The count is kept at offset 74, so more than 74 enciphered bytes would run into it.
  if (n != 0 && n <= 74) {
    BYTE value[76] = {};
    std::memcpy(value, buf, n);
    StoreField<INT16>(value, 74, INT16(n));
    std::memcpy(StateOf(ctx)->EncryptedDriverPassword, value, sizeof value);
    if (printer && printer != INVALID_HANDLE_VALUE)
      SetPrinterDataW(printer, const_cast<LPWSTR>(u"PivotraDrvUserPass"), REG_BINARY, value, sizeof value);
  }
  cipher::Cleanse(buf, sizeof buf);
}

void ApplyConfigurePage(HWND page, const void* ctx) {
  // Has to precede ApplySheetChanges, so that the text now in the edit box is part of what is
  // applied.
  StoreKey(page, ctx);
  ApplySheetChanges(ctx, nullptr);
  if (!GetSheetHostMode(ctx)) WriteFreeMemPrinterData(ctx);
  StateOf(ctx)->bApplied = 1;
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  HANDLE printer = GetSheetPrinterHandle(ctx);
  if (Model().bInterimAuthenticSetting && area) {
    WriteAuthType(printer, g_szVendorName, GetDeviceAuthType(area));
    // True when the choice went either way since activation, on or off. The four stored values are
    // then deleted, the update flag is raised and the user type is set to 0.
    if (InterSvSelected(area) != (g_page.interSvAtActivation != 0)) {
      for (const char16_t* name : {u"ControlInfo", u"RenewalFlag", u"InterimUI", u"InterimUITmp"})
        DeleteMiddleServerValue(printer, name);
      WriteUpdateFlag(printer, 1);
      WriteResetFlag(printer, 0);
      WriteUserType(printer, g_szVendorName, 0);
    }
  }
  WriteDriverUserPassword(ctx);
}

INT_PTR ConfigurePageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateConfigurePage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) return LeaveConfigurePage(page, ctx);
  if (code == static_cast<UINT>(PSN_APPLY)) ApplyConfigurePage(page, ctx);
  else if (code == static_cast<UINT>(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 7000);
  return 0;
}

BOOL ConfigurePageCommand(HWND page, const void* ctx, WPARAM wParam) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  switch (id) {
    case kOptionList:
      if (code != LBN_SELCHANGE) return FALSE;
      CheckSelectedLine(page, ctx, kOptionList);
      FillSettingCombo(page, ctx);
      // The accepted setting belongs to the selected line, so it has to follow each change of
      // line; a stale one would roll back to another option's number.
      g_page.acceptedSetting = SendMessageW(Item(page, kSetting), CB_GETCURSEL, 0, 0);
      UpdateControls(page, ctx);
      return TRUE;
    case kSetting:
      // CBN_SELENDOK comes when a choice is confirmed, so moving through the open list or
      // cancelling it changes no setting.
      if (code == CBN_SELENDOK) OnSettingChosen(page, ctx);
      return TRUE;
    case kUtility:
      if (code == CBN_SELENDOK) OnUtilityChosen(page, ctx);
      return TRUE;
    case kKeyEdit:
      if (code == EN_UPDATE) OnKeyEdit(page, ctx);
      return TRUE;
    default: break;
  }
  if (code != BN_CLICKED) return FALSE;
  switch (id) {
    case kRefresh: OnRefresh(page, ctx); return TRUE;
    case kAcquisition: OnAcquisitionSettings(page, ctx); return TRUE;
    case 1101:  // the supplies' levels; the result does not matter
      MyDialogBox(g_hDlgResInst, page, 152, ConsumablesDlgProc, reinterpret_cast<LPARAM>(ctx));
      return TRUE;
    case kKeySwitch: OnKeySwitch(page, ctx); return TRUE;
    case kStartUp: OnStartUp(page, ctx); return TRUE;
    case kMediaButton: RefillTrayList(page, ctx); return TRUE;
    default: return FALSE;
  }
}

void DestroyConfigurePage(HWND page, const void* ctx) {
  // The key texts kept for the page's comparisons go with it.
  ConfigureState* st = StateOf(ctx);
  cipher::Cleanse(st->szAcquiredKey, sizeof st->szAcquiredKey);
  cipher::Cleanse(st->szShownKey, sizeof st->szShownKey);
  st->bKeyAcquired = 0;
  if (SheetDeviceTalk* t = TalkOf(ctx); t && t->pUsbStatus) {
    // The status object goes back through the device library's own function; the pointer is
    // cleared afterwards so that a second call does not release it again.
    if (auto release = DeviceLibraryFunction<DeleteStatusUsbFn>(kDDProc_DeletePrinterStatus_USB))
      release(t->pUsbStatus);
    t->pUsbStatus = nullptr;
  }
  // The page gets WM_DESTROY before its child windows, so the list still exists. Its procedure
  // goes back before listProc is cleared, otherwise its last messages would fall through to
  // DefWindowProcW.
  if (HWND list = Item(page, kTrayList); list && g_page.listProc)
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_page.listProc));
  g_page.listProc = nullptr;
  if (g_page.tooltip && IsWindow(g_page.tooltip)) DestroyWindow(g_page.tooltip);
  g_page.tooltip = nullptr;
}

}  // namespace

// Tries the four options in table order and returns the number of the first that is set, which
// ApplyConfigurePage records as the authentication kind; 0 means that none of them is set.
BYTE GetDeviceAuthType(const DevOptionArea* area) {
  struct Kind {
    const char* option;
    BYTE type;
  };
  constexpr Kind kKinds[] = {{"DevUserAuthentic_Dis", 1},
                             {"DevUserAuthentic_Engin", 3},
                             {"DevUserAuthentic_GeneralSV", 2},
                             {"DevUserAuthentic_InterSV", 4}};
  for (const Kind& k : kKinds)
    if (IsDevOptionSetTo(area, g_pDeviceOptionTable, "DevUserAuthentication", k.option)) return k.type;
  return 0;
}

INT_PTR Prc_PrnDeviceOptionProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // The context comes with WM_INITDIALOG; for other messages it is looked up from the page, and it
  // may be missing for those that arrive earlier, hence the tests of ctx below.
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(page);
  if (message == WM_INITDIALOG) GetSheetTabTooltips(page);
  // The device library may take over any message: a nonzero handled ends processing here, so
  // neither the combo tips nor the page's own handlers see it.
  if (auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc))) {
    INT32 handled = 0;
    const INT_PTR r = hook(kPage, page, message, wParam, lParam, &handled);
    if (handled) return r;
  }
  ComboTipDlgHook(page, message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG: return InitConfigurePage(page, ctx);
    case WM_COMMAND: return ctx ? ConfigurePageCommand(page, ctx, wParam) : FALSE;
    case WM_NOTIFY: return lParam && ctx ? ConfigurePageNotify(page, ctx, reinterpret_cast<const NMHDR*>(lParam)) : FALSE;
    // Windows sends this for owner-drawn combos while they are created, before WM_INITDIALOG, so
    // it has to work without the context.
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (m && (m->CtlID == UINT(kSetting) || m->CtlID == UINT(kUtility))) {
        m->itemHeight = 16;
        return TRUE;
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      switch (item->CtlID) {
        case 1015: DrawHintIcon(page, item); return TRUE;
        case kSetting: case kUtility: return DrawOptionItem(item);
        case kPreview: DrawPreview(kPage, page, item->hDC, &item->rcItem, ctx, 0); return TRUE;
        case 1120: case 2222: case 2502:
          ReqDrawStopInfoIcon(page, static_cast<INT32>(item->CtlID), item, StopIconTable);
          return TRUE;
        case kTrayList: DrawTrayMediaListItem(page, item, g_page.trayColumns, kTrayList); return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return FALSE;
    case WM_CONTEXTMENU:
      if (HWND target = FindHelpTargetControl(page, reinterpret_cast<HWND>(wParam), lParam))
        ShowDriverHelp(target, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return FALSE;
    case WM_DESTROY: DestroyConfigurePage(page, ctx); return FALSE;
    default: return FALSE;
  }
}
