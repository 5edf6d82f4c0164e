#include "devtalk/print_popups.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "devtalk/credential_dialogs.h"
#include "devtalk/device_talk_pages.h"
#include "model/auth_messages.h"
#include "files/cipher.h"
#include "base/vendor_name.h"
#include "files/credential_store.h"
#include "files/preset_sheet.h"
#include "settings/device_option.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/modal_answer.h"
#include "plat/user.h"
#include "constraints/constraints.h"
#include "devtalk/bidi_exports.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"

namespace {

using namespace credential_offsets;

// How often a dialog that stays open (a refused entry, Default) is shown
// again before it counts as cancelled.
constexpr int kMaxRounds = 100;

BYTE* Bytes(OEMDEV* s) { return reinterpret_cast<BYTE*>(s); }

// Shows FIELDS to the modal hook as the dialog TEMPLATE; the dialog's end,
// or Cancel when nobody answers.
INT_PTR AskDialog(int templateId, void* fields) {
  plat::ui::Modal m;
  m.kind = plat::ui::ModalKind::Dialog;
  m.templateId = templateId;
  m.data = fields;
  m.result = IDCANCEL;
  if (!plat::ui::AskModal(m)) return IDCANCEL;
  return m.result;
}

// ---- Middle-server popup.

// The answer of ITEM among the first COUNT answers: same kind, same name.
const MiddleServerAnswer* FindAnswer(const MiddleServerAuthRecord& r, const MiddleServerItem& item) {
  const int count = std::clamp<int>(r.nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i)
    if (r.Answers[i].nKind == item.nKind &&
        strnlen(r.Answers[i].szName, 32) == strnlen(item.szName, 32) &&
        std::memcmp(r.Answers[i].szName, item.szName, strnlen(item.szName, 32)) == 0)
      return &r.Answers[i];
  return nullptr;
}

bool IsPasswordEntry(const MiddleServerItem& it) {
  const BYTE style = it.nKind == 1 ? it.nTextStyle : it.nKind == 2 ? it.nNumberStyle : 0;
  return style == 2 && (it.nInputAttr == 1 || it.nInputAttr == 3) && (it.nDisplayMode == 1 || it.nDisplayMode == 3);
}

void CopyField(CHAR* field, const std::string& text) {
  std::memset(field, 0, kMiddleServerFieldBytes);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kMiddleServerFieldBytes - 1));
}

// The offsets of the seven date-and-time texts of a kind-4 answer and of
// their lengths.
constexpr size_t kDateAt[7] = {37, 56, 76, 96, 116, 136, 156};
constexpr DWORD kDateBytes[7] = {17, 18, 18, 18, 18, 18, 18};
constexpr size_t kDateLengthAt[7] = {54, 74, 94, 114, 134, 154, 174};

// Fills the fields from the stored answers (texts deciphered); password
// entries stay empty.
void FillFields(HANDLE printer, const MiddleServerSetting& setting, const MiddleServerAuthRecord& r,
                MiddleServerDialogFields* f) {
  const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting.Items[i];
    const MiddleServerAnswer* a = FindAnswer(r, it);
    const BYTE* b = reinterpret_cast<const BYTE*>(a);
    CHAR(&t)[kMiddleServerFieldTexts][kMiddleServerFieldBytes] = f->szTexts[i];
    switch (it.nKind) {
      case 1: case 9: case 10:
        if (a && !IsPasswordEntry(it)) CopyField(t[0], ReadAnswerSlotText(printer, b, 36, 402, 438));
        break;
      case 2:
        if (a && !IsPasswordEntry(it)) CopyField(t[0], ReadAnswerSlotText(printer, b, 36, 18, 54));
        break;
      case 3:
        CopyField(t[0], !a || std::strtol(ReadAnswerSlotText(printer, b, 36, 18, 54).c_str(), nullptr, 10) != 0
                            ? "1"
                            : "0");
        break;
      case 4:
        if (a)
          for (int k = 0; k < 7; ++k) CopyField(t[k], ReadAnswerSlotText(printer, b, kDateAt[k], kDateBytes[k],
                                                                       kDateLengthAt[k]));
        break;
      case 6:
        if (a) CopyField(t[0], ReadAnswerSlotText(printer, b, 36, 34, 70));
        break;
      default: break;
    }
  }
}

bool IsSkipped(const MiddleServerItem& it, bool publicUser) {
  return it.nDisplayMode == 2 || it.nInputAttr == 2 || it.nInputAttr == 4 || publicUser;
}

// A decimal number of at most 11 characters in [lo, hi]; '-' only when
// negatives are allowed.
bool NumberInRange(const char* text, size_t maxLength, long lo, long hi) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > maxLength) return false;
  for (size_t i = 0; i < n; ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && lo < 0)) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return errno == 0 && end && *end == 0 && v >= lo && v <= hi;
}

bool TextPasses(const char* text, bool required, BYTE charClass, BYTE minLength) {
  const size_t n = std::strlen(text);
  if (n == 0) return !required;
  if (n > 64 || n < minLength) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (charClass == 2 && (c < 0x20 || c > 0x7E)) return false;
    if (charClass == 3 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool ListHasKey(const MiddleServerList& list, const char* key) {
  const int n = std::min<int>(list.nCount, kMiddleServerListEntries);
  for (int j = 0; j < n; ++j)
    if (key[0] && strnlen(list.Entries[j].szKey, 32) == std::strlen(key) &&
        std::memcmp(list.Entries[j].szKey, key, std::strlen(key)) == 0)
      return true;
  return false;
}

// Collects the fields into the answers record, enciphering every value.
void CollectAnswers(HANDLE printer, const MiddleServerSetting& setting, INT32 settingNumber,
                    const MiddleServerAuthRecord& loaded, const MiddleServerDialogFields& f,
                    MiddleServerAuthRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->nSettingNumber = settingNumber;
  std::memcpy(r->szName, setting.szName, strnlen(setting.szName, 31));
  std::memcpy(r->szInterim, setting.szInterim, sizeof r->szInterim);
  const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
  r->nCount = INT16(count);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting.Items[i];
    MiddleServerAnswer& ans = r->Answers[i];
    BYTE* a = reinterpret_cast<BYTE*>(&ans);
    std::memcpy(ans.szName, it.szName, sizeof ans.szName);
    ans.nKind = it.nKind;
    CHAR t[kMiddleServerFieldTexts][kMiddleServerFieldBytes];
    std::memcpy(t, f.szTexts[i], sizeof t);
    for (auto& row : t) row[kMiddleServerFieldBytes - 1] = 0;
    switch (it.nKind) {
      case 1: case 9: case 10: SealAnswerSlotText(printer, a, 36, 402, 438, t[0]); break;
      case 2: SealAnswerSlotText(printer, a, 36, 18, 54, t[0]); break;
      case 3: SealAnswerSlotText(printer, a, 36, 18, 54, std::strcmp(t[0], "0") == 0 ? "0" : "1"); break;
      case 4: {
        a[36] = it.nDateFormat;
        const bool date = it.nDateFormat != 3, time = it.nDateFormat != 2, zone = it.nDateFormat != 1 &&
                                                                               it.nDateFormat != 2 &&
                                                                               it.nDateFormat != 3;
        const bool used[7] = {date, date, date, time, time, zone, zone};
        for (int k = 0; k < 7; ++k)
          if (used[k]) SealAnswerSlotText(printer, a, kDateAt[k], kDateBytes[k], kDateLengthAt[k], t[k]);
        break;
      }
      case 5: {
        CHAR text[sizeof it.szDisplayText + 1] = {};
        std::memcpy(text, it.szDisplayText, sizeof it.szDisplayText);
        SealAnswerSlotText(printer, a, 36, 402, 438, text);
        break;
      }
      case 6: {
        SealAnswerSlotText(printer, a, 36, 34, 70, ListHasKey(it.List, t[0]) ? t[0] : "");
        const MiddleServerAnswer* old = FindAnswer(loaded, it);
        StoreField<INT32>(a, 72, old ? LoadField<INT32>(reinterpret_cast<const BYTE*>(old), 72) : 0);
        break;
      }
      default: break;
    }
    cipher::Cleanse(t, sizeof t);
  }
}

}  // namespace

// Verify: the entries as stored in S checked on the device, the result
// shown as a message box.
void ShowVerifyResult(HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area, OEMDEV* s, BOOL useInterim) {
  CHAR detail[260] = {};
  const DWORD code = VerifyUserOnDevice(nullptr, printer, block, area, s, detail, sizeof detail, useInterim);
  const WCHAR* text = GetAuthResultMessage(INT32(code), detail);
  const WCHAR* caption = GetAuthMessageText(8);
  if (text && text[0]) MessageBoxW(nullptr, text, caption ? caption : u"", MB_OK | MB_ICONINFORMATION);
}

int PopupAuthKind(const DevOptionArea* area, const ModelTable* mt) {
  if (!area) return 0;
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_Engin")) return 1;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_GeneralSV")) return 2;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV"))
    return mt && mt->bInterimAuthenticSetting ? 3 : 0;
  return 0;
}

int CheckMiddleServerEntries(const MiddleServerSetting* setting, const MiddleServerDialogFields* f) {
  if (!setting || !f || f->bPublicUser) return -1;
  const int count = std::clamp<int>(setting->nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting->Items[i];
    if (IsSkipped(it, false)) continue;
    const bool required = it.nInputAttr == 3;
    CHAR t[kMiddleServerFieldTexts][kMiddleServerFieldBytes];
    std::memcpy(t, f->szTexts[i], sizeof t);
    for (auto& row : t) row[kMiddleServerFieldBytes - 1] = 0;
    bool ok = true;
    switch (it.nKind) {
      case 1: ok = TextPasses(t[0], required, it.nCharClass, it.nMinLength); break;
      case 9: ok = TextPasses(t[0], required, it.Text9.nCharClass, it.Text9.nMinLength); break;
      case 10: ok = TextPasses(t[0], required, it.Text10.nCharClass, it.Text10.nMinLength); break;
      case 2:
        if (t[0][0] || required) {
          ok = NumberInRange(t[0], 11, -2147483648L, 2147483647L);
          if (ok && it.nMinimum < it.nMaximum) ok = NumberInRange(t[0], 11, it.nMinimum, it.nMaximum);
        }
        break;
      case 4: {
        const BYTE form = it.nDateFormat;
        const bool date = form != 3, time = form != 2, zone = form != 1 && form != 2 && form != 3;
        struct Field {
          bool used;
          size_t length;
          long lo, hi;
        } fields[5] = {{date, 4, 0, 9999}, {date, 2, 1, 12}, {date, 2, 1, 31}, {time, 2, 0, 23}, {time, 2, 0, 59}};
        for (int k = 0; k < 5 && ok; ++k) {
          if (!fields[k].used) continue;
          if (!t[k][0]) ok = !required;
          else ok = NumberInRange(t[k], fields[k].length, fields[k].lo, fields[k].hi);
        }
        if (ok && zone && required) ok = t[5][0] != 0;
        break;
      }
      case 6: ok = !required || ListHasKey(it.List, t[0]); break;
      default: break;
    }
    cipher::Cleanse(t, sizeof t);
    if (!ok) return i;
  }
  return -1;
}

ZEMRA_EXPORT DWORD Popup_MiddleServerAuthenticDlg(MiddleServerPopupArgs* args) {
  std::unique_ptr<MiddleServerDialogFields> fields(new (std::nothrow) MiddleServerDialogFields());
  if (!fields) return kPopupNotShown;
  struct Wipe {
    MiddleServerDialogFields* f;
    ~Wipe() { cipher::Cleanse(f, sizeof *f); }
  } wipe{fields.get()};
  fields->nFailedItem = -1;
  if (!args || !args->settings || !args->printer) return kPopupCancel;
  OEMDEV* s = args->settings;
  BYTE* p = Bytes(s);
  const HANDLE printer = *args->printer;
  const BYTE userType = p[kUserType];

  std::unique_ptr<MiddleServerSetting> setting(new (std::nothrow) MiddleServerSetting());
  if (!setting) return kPopupCancel;
  INT32 settingNumber = 0;
  bool noSetting = false;
  if (!ReadControlInfo(printer, setting.get()) || !ReadRenewalFlag(printer, &settingNumber)) {
    ShowModelMessageBox(nullptr, 7, 439, 0, MB_OK | MB_ICONWARNING, 0, 0);
    p[kUserType] = 0;
    noSetting = true;
    std::memset(setting.get(), 0, sizeof *setting);
  }
  const int count = noSetting ? 0 : setting->nCount;
  if (count > kMiddleServerMaxItems || count < 0) {
    p[kUserType] = userType;
    return kPopupCancel;
  }
  std::unique_ptr<MiddleServerAuthRecord> answers(new (std::nothrow) MiddleServerAuthRecord());
  std::unique_ptr<OEMDEV> saved(new (std::nothrow) OEMDEV(*s));
  if (!answers || !saved) {
    p[kUserType] = userType;
    return kPopupCancel;
  }
  if (!noSetting && !ReadInterimUITmp(printer, answers.get())) return kPopupCancel;

  fields->pSetting = noSetting ? nullptr : setting.get();
  fields->bPublicUser = p[kUserType] == 0;
  fields->bPublicUserEnabled = !(count == 0 && noSetting);
  if (!noSetting) FillFields(printer, *setting, *answers, fields.get());
  for (int round = 0; round < kMaxRounds; ++round) {
    const INT_PTR answer = AskDialog(kMiddleServerAuthTemplate, fields.get());
    if (answer != IDOK && answer != kPopupVerify) break;
    if (!fields->bPublicUserEnabled) fields->bPublicUser = TRUE;
    const int failed = count > 0 ? CheckMiddleServerEntries(setting.get(), fields.get()) : -1;
    fields->nFailedItem = failed;
    if (failed >= 0) {
      // The entry is refused: message 432 with the item's label, and the
      // dialog stays open.
      WCHAR label[65] = {};
      MultiByteToWideChar(CP_UTF8, 0, std::string(setting->Items[failed].szLabel,
                                                   strnlen(setting->Items[failed].szLabel, 64)).c_str(),
                          -1, label, 64);
      WCHAR text[512] = {};
      GetModelMessageText(432, text, 256);
      std::u16string message = std::u16string(text) + u"\n[" + label + u"]";
      WCHAR caption[256] = {};
      GetModelMessageText(1, caption, 256);
      MessageBoxW(nullptr, message.c_str(), caption, MB_OK | MB_ICONWARNING);
      continue;
    }
    p[kUserType] = fields->bPublicUser ? 0 : 1;
    auto collected = std::make_unique<MiddleServerAuthRecord>();
    if (!noSetting) CollectAnswers(printer, *setting, settingNumber, *answers, *fields, collected.get());
    if (answer == kPopupVerify) {
      // The answers are tried on the device; the stored ones come back after.
      auto kept = std::make_unique<MiddleServerAuthRecord>();
      const bool haveKept = ReadInterimUITmp(printer, kept.get());
      if (!noSetting) WriteInterimUITmp(printer, collected.get());
      ShowVerifyResult(printer, args->block, args->area, s, TRUE);
      if (haveKept) WriteInterimUITmp(printer, kept.get());
      continue;
    }
    if (!noSetting) WriteInterimUITmp(printer, collected.get());
    return kPopupOk;
  }
  *s = *saved;
  if (noSetting) p[kUserType] = userType;
  return kPopupCancel;
}

void PromptUserSettingsOnce(HWND pageWindow, const void* page) {
  OEMDEV* s = page ? GetSheetDocSettings(page) : nullptr;
  BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  if (!s || !ui) return;
  BYTE* p = Bytes(s);
  const ModelTable* mt = g_pModelTable;
  const DevOptionArea* area = GetSheetDevOptions(page);
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  // The once-per-sheet flags live with the sheet's device talk; the fax
  // kit's sheet keeps none, so there the checks run at every page start.
  SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
  constexpr size_t kImportMarker = 44;
  if (!t || !t->bUserSettingsPrompted) {
    WCHAR id = 0;
    std::memcpy(&id, p + kSecurePrintId, sizeof id);
    FixSettingList fixed{};
    std::memcpy(&fixed, ui + sheet::kUiFixSetting, sizeof fixed);
    if (mt && mt->bPopupUserSettingDlg && LoadField<INT32>(p, kImportMarker) == 0 && area &&
        IsSecurePrintFixedNoOutputMethod(mt, area, list, &fixed) && !area->PopupUserSettingDlg && id == 0) {
      // The dialog's open reason: secure print (bit 3), not the box (bit 4).
      const DWORD mode = LoadField<DWORD>(ui, sheet::kUiDialogModeFlags);
      StoreField<DWORD>(ui, sheet::kUiDialogModeFlags, (mode | 0x8u) & ~0x10u);
      if (RunUserSettingsDialog(pageWindow, page) == kPopupOk) {
        if (pageWindow) SendMessageW(GetParent(pageWindow), PSM_CHANGED, reinterpret_cast<WPARAM>(pageWindow), 0);
        // The preset bar then shows "Untitled" (it refills at the page's activation).
        MarkPresetListChanged(LoadField<PresetList*>(ui, sheet::kUiPresetList), GetSheetDocSettings(page));
      }
      StoreField<DWORD>(ui, sheet::kUiDialogModeFlags, LoadField<DWORD>(ui, sheet::kUiDialogModeFlags) & ~0x18u);
    }
    if (t) t->bUserSettingsPrompted = 1;
  }
  if (!t || !t->bAuthenticationWarned) {
    // Only a model with the option can require authentication.
    bool hasOption = false;
    for (int i = 0; list && i < kMaxDeviceOptions && list[i].szKey[0]; ++i)
      if (strnlen(list[i].szKey, 32) == 21 && std::memcmp(list[i].szKey, "DevUserAuthentication", 21) == 0)
        hasOption = true;
    const bool required = area && hasOption &&
                          !IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_Dis") &&
                          !(IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV") &&
                            !(mt && mt->bInterimAuthenticSetting));
    const bool middleServer =
        area && IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV");
    WCHAR first = 0;
    std::memcpy(&first, p + kUserName, sizeof first);
    const bool usable = middleServer || p[kUserType] == 0 || (p[kUserType] == 1 && first != 0);
    if (required && !usable) ShowModelMessageBox(pageWindow, 7, 281, 0, MB_OK | MB_ICONWARNING, 0, 0);
    if (t) t->bAuthenticationWarned = 1;
  }
  StoreField<INT32>(p, kImportMarker, 0);
}
