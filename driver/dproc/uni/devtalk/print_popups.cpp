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

// The secure-print ID, at most 16 characters, into its cleared field.
void StoreSecurePrintId(OEMDEV* s, const WCHAR* id) {
  BYTE* p = Bytes(s) + kSecurePrintId;
  std::memset(p, 0, 34);
  size_t n = 0;
  while (n < 16 && id[n]) ++n;
  std::memcpy(p, id, n * sizeof(WCHAR));
}

// ---- Secure-print User Setting popup (the fax build has none).
#if !defined(KIT_S)
constexpr size_t kPasswordBytes = 73;
constexpr int kIdChars = 16, kPasswordChars = 72;

// Enciphers the password (UTF-16, at most 72 characters, through code page
// 1252) into the settings; a cipher of length 0 leaves the old bytes.
void StoreSecurePrintPassword(HANDLE printer, OEMDEV* s, const WCHAR* password) {
  BYTE buf[kPasswordBytes + 1] = {};
  WCHAR wide[kPasswordChars + 1] = {};
  for (int i = 0; i < kPasswordChars && password[i]; ++i) wide[i] = password[i];
  if (WideCharToMultiByte(1252, 0, wide, -1, reinterpret_cast<char*>(buf), int(kPasswordBytes), nullptr, nullptr) <= 0)
    buf[0] = 0;
  buf[kPasswordChars] = 0;
  const DWORD n = EncryptPassword(printer, buf, DWORD(kPasswordBytes));
  BYTE* p = Bytes(s);
  if (n != 0) {
    std::memset(p + kSecurePrintPass, 0, kPasswordBytes);
    std::memcpy(p + kSecurePrintPass, buf, std::min<size_t>(n, kPasswordBytes));
  }
  StoreField<INT16>(p, kSecurePrintPassLength, INT16(n));
  cipher::Cleanse(buf, sizeof buf);
  cipher::Cleanse(wide, sizeof wide);
}

void ClearSecurePrintPassword(OEMDEV* s) {
  std::memset(Bytes(s) + kSecurePrintPass, 0, kPasswordBytes);
  StoreField<INT16>(Bytes(s), kSecurePrintPassLength, 0);
}


void LoadSecurePrintId(const OEMDEV* s, WCHAR id[17]) {
  std::memset(id, 0, 17 * sizeof(WCHAR));
  std::memcpy(id, reinterpret_cast<const BYTE*>(s) + kSecurePrintId, 32);
}

#endif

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

// Verify: the entries as stored in S checked on the device, the result
// shown as a message box.
void VerifyAndShow(HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area, OEMDEV* s, BOOL useInterim) {
  CHAR detail[260] = {};
  const DWORD code = VerifyUserOnDevice(nullptr, printer, block, area, s, detail, sizeof detail, useInterim);
  const WCHAR* text = GetAuthResultMessage(INT32(code), detail);
  const WCHAR* caption = GetAuthMessageText(8);
  if (text && text[0]) MessageBoxW(nullptr, text, caption ? caption : u"", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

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

ZEMRA_EXPORT DWORD Popup_UserSettingSecurityDlg(SecurePrintPopupArgs* args) {
#if defined(KIT_S)
  (void)args;
  return kPopupNotShown;
#else
  SecurePrintDialogFields fields{};
  fields.bPasswordEnabled = TRUE;
  struct Wipe {
    SecurePrintDialogFields& f;
    ~Wipe() { cipher::Cleanse(&f, sizeof f); }
  } wipe{fields};
  if (!args || !args->settings || !args->area || !args->printer) {
    // Without its records the dialog shows no values and stores nothing.
    return AskDialog(kUserSettingTemplate, &fields) == IDOK ? kPopupOk : kPopupCancel;
  }
  OEMDEV* s = args->settings;
  const HANDLE printer = *args->printer;
  // The stored password is never shown: it becomes the cipher of an empty
  // text before the copy for Cancel is taken.
  StoreSecurePrintPassword(printer, s, u"");
  auto saved = std::make_unique<OEMDEV>(*s);
  const ModelTable* mt = g_pModelTable;
  const bool hard = mt && mt->bHardSecurityMode && args->area->HardSecurityMode;
  fields.bPasswordEnabled = hard ? FALSE : TRUE;
  LoadSecurePrintId(s, fields.szId);
  fields.bIdMissing = IsSecurePrintIdMissing(mt, args->area, g_pDeviceOptionTable, printer, s);
  for (int round = 0; round < kMaxRounds; ++round) {
    const INT_PTR result = AskDialog(kUserSettingTemplate, &fields);
    fields.szId[16] = 0;
    fields.szPassword[72] = 0;
    if (result == kUserSettingDefault) {
      WCHAR savedId[17];
      LoadSecurePrintId(saved.get(), savedId);
      if (std::memcmp(savedId, fields.szId, sizeof savedId) != 0) {
        StoreSecurePrintId(s, savedId);
        std::memcpy(fields.szId, savedId, sizeof savedId);
      }
      ClearSecurePrintPassword(s);
      cipher::Cleanse(fields.szPassword, sizeof fields.szPassword);
      continue;
    }
    if (result != IDOK) break;
    if (!CheckTextAgainstLimit("SecurePrintId", fields.szId, kIdChars) ||
        (!hard && !CheckTextAgainstLimit("SecPassword", fields.szPassword, kIdChars)))
      continue;  // refused: the dialog stays open
    StoreSecurePrintId(s, fields.szId);
    if (!hard) StoreSecurePrintPassword(printer, s, fields.szPassword);
    return kPopupOk;
  }
  *s = *saved;
  cipher::Cleanse(saved.get(), sizeof *saved);
  return kPopupCancel;
#endif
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
      VerifyAndShow(printer, args->block, args->area, s, TRUE);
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

namespace {

// The device's authentication kind for the authentication dialog: 1 the
// device itself, 2 a general server, 3 a middle server (when the model takes
// one), else 0.
int PopupAuthKind(const DevOptionArea* area, const ModelTable* mt) {
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_Engin")) return 1;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_GeneralSV")) return 2;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV"))
    return mt && mt->bInterimAuthenticSetting ? 3 : 0;
  return 0;
}

// Enciphers PASSWORD (through code page 1252, at most maxBytes bytes) into
// the field of WIDTH bytes at AT; the length is stored in any case.
void StoreCredentialPassword(HANDLE printer, BYTE* p, size_t at, size_t width, size_t lengthAt, const WCHAR* password,
                             int maxBytes) {
  std::vector<BYTE> buf(width + 1, 0);
  if (WideCharToMultiByte(1252, 0, password, -1, reinterpret_cast<char*>(buf.data()), maxBytes + 1, nullptr,
                          nullptr) <= 0)
    buf[0] = 0;
  buf[size_t(maxBytes)] = 0;
  const DWORD n = EncryptPassword(printer, buf.data(), DWORD(width));
  if (n != 0) {
    std::memset(p + at, 0, width);
    std::memcpy(p + at, buf.data(), std::min<size_t>(n, width));
  }
  StoreField<INT16>(p, lengthAt, INT16(n));
  cipher::Cleanse(buf.data(), buf.size());
}

void StoreWideField(BYTE* p, size_t at, size_t chars, const WCHAR* text) {
  std::memset(p + at, 0, (chars + 1) * sizeof(WCHAR));
  size_t n = 0;
  while (n < chars && text[n]) ++n;
  std::memcpy(p + at, text, n * sizeof(WCHAR));
}

}  // namespace

namespace {

// The authentication server dialog over S: the list of the model's servers
// (those the device reports marked "*" with the device's names), the tree
// or domain name and the expense code with its password. OK stores them;
// Cancel puts S back as it was when the dialog opened. UNDO is the undo copy
// the dialog shares with the user authentication dialog: it takes S as it is
// at the opening.
void RunAuthServerDialog(HANDLE printer, OEMDEV* s, const DevOptionArea* area, const DeviceServiceComBlock* block,
                         OEMDEV* undo) {
  auto fields = std::make_unique<AuthServerDialogFields>();
  struct Wipe {
    AuthServerDialogFields* f;
    ~Wipe() { cipher::Cleanse(f, sizeof *f); }
  } wipe{fields.get()};
  AuthServerDialogFields& f = *fields;
  BYTE* p = Bytes(s);
  const ModelTable* mt = g_pModelTable;
  *undo = *s;
  // The model's names, then the device's for the servers it reports.
  bool reported[kAuthServerEntries] = {};
  if (const StaticOptionList* l = FindStaticOptionList("ServerSetting")) {
    const BYTE* rows = static_cast<const BYTE*>(l->list);
    for (int i = 0; i < kAuthServerEntries && i < l->capacity; ++i)
      std::memcpy(f.szServers[i], rows + size_t(i) * l->recordSize + 48, 48 * sizeof(WCHAR));
  }
  if (block && block->bConfigCached && block->bCapabilityCached) {
    const BYTE* cap = block->capability;
    const int count = std::clamp<int>(LoadField<INT16>(cap, kCapServerCount), 0, int(kCapServerMax));
    int entry = 0;
    for (int k = 0; k < count && entry < kAuthServerEntries; ++k) {
      const BYTE* server = cap + kCapServers + size_t(k) * kCapServerBytes;
      const uint16_t number = LoadField<uint16_t>(server, 0);
      while (entry < kAuthServerEntries && entry + 1 != number) ++entry;
      if (entry >= kAuthServerEntries) break;
      CHAR name[kCapServerBytes - 1] = {};
      std::memcpy(name, server + 2, sizeof name - 1);
      WCHAR wide[49] = {};
      if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 49) <= 0) wide[0] = 0;
      wide[48] = 0;
      reported[entry] = true;
      std::memset(f.szServers[entry], 0, sizeof f.szServers[entry]);
      if (wide[0]) {
        f.szServers[entry][0] = u'*';
        std::memcpy(f.szServers[entry] + 1, wide, std::char_traits<char16_t>::length(wide) * sizeof(WCHAR));
      }
      ++entry;
    }
  }
  const INT16 stored = LoadField<INT16>(p, kUserServerSetting);
  f.nSelected = stored >= 1 && stored <= kAuthServerEntries ? stored - 1 : -1;
  f.bTreeDomainShown = mt && mt->bTreeDomainName;
  f.bExpenseCodeShown = mt && mt->bExpenseCode;
  f.bExpensePasswordShown = mt && mt->bExpenseCodePassword;
  f.bExtrasEnabled = area && mt && mt->bInterimAuthenticSetting &&
                     IsDevOptionSetTo(area, g_pDeviceOptionTable, "DevUserAuthentication", "DevUserAuthentic_InterSV");
  std::memcpy(f.szTreeDomain, p + 1110, 160);
  std::memcpy(f.szExpenseCode, p + 1272, 16);
  {
    BYTE buf[74] = {};
    const INT16 n = LoadField<INT16>(p, 1364);
    if (n > 0 && n <= 73) {
      std::memcpy(buf, p + 1290, size_t(n));
      DecryptPassword(printer, buf, DWORD(n), 73);
      WCHAR wide[74] = {};
      if (MultiByteToWideChar(1252, 0, reinterpret_cast<char*>(buf), -1, wide, 74) > 0)
        std::memcpy(f.szExpensePassword, wide, 8 * sizeof(WCHAR));
      cipher::Cleanse(wide, sizeof wide);
    }
    cipher::Cleanse(buf, sizeof buf);
  }
  if (AskDialog(kAuthServerTemplate, fields.get()) != IDOK) {
    *s = *undo;
    return;
  }
  f.szTreeDomain[80] = f.szExpenseCode[8] = f.szExpensePassword[8] = 0;
  if (f.nSelected >= 0 && f.nSelected < kAuthServerEntries && (f.szServers[f.nSelected][0] || !reported[f.nSelected]))
    StoreField<INT16>(p, kUserServerSetting, INT16(f.nSelected + 1));
  StoreWideField(p, 1110, 80, f.szTreeDomain);
  StoreWideField(p, 1272, 8, f.szExpenseCode);
  StoreCredentialPassword(printer, p, 1290, 73, 1364, f.szExpensePassword, 72);
}

}  // namespace

ZEMRA_EXPORT DWORD Popup_UserAuthenticDlg(UserAuthPopupArgs* args) {
  std::unique_ptr<UserAuthDialogFields> fields(new (std::nothrow) UserAuthDialogFields());
  if (!fields) return kPopupNotShown;
  struct Wipe {
    UserAuthDialogFields* f;
    ~Wipe() { cipher::Cleanse(f, sizeof *f); }
  } wipe{fields.get()};
  if (!args || !args->settings) return AskDialog(kUserAuthenticTemplate, fields.get()) == IDOK ? kPopupOk : kPopupCancel;
  OEMDEV* s = args->settings;
  BYTE* p = Bytes(s);
  const HANDLE printer = args->printer ? *args->printer : nullptr;
  const ModelTable* mt = g_pModelTable;
  const DevOptionArea* area = args->area;
  const int kind = area ? PopupAuthKind(area, mt) : 0;
  static const BYTE kAuthTypeOfKind[4] = {1, 3, 2, 0};
  WriteAuthType(printer, g_szVendorName, kAuthTypeOfKind[kind]);
  auto undo = std::make_unique<OEMDEV>(*s);
  if (mt && !mt->bPublicUserAuthentication) p[kUserType] = 1;
  const bool accountTrack = !(area && IsDevOptionSetTo(area, g_pDeviceOptionTable, "DevAccountTrack",
                                                       "DevAccountTrack_Dis"));
  const bool hard = mt && mt->bHardSecurityMode && area && area->HardSecurityMode;
  UserAuthDialogFields& f = *fields;
  f.nUserKind = p[kUserType];
  f.bPublicUserOffered = !mt || mt->bPublicUserAuthentication;
  f.bUserEnabled = kind != 0;
  f.bDepartmentEnabled = accountTrack;
  f.bPasswordsEnabled = !hard;
  std::memcpy(f.szUserName, p + kUserName, 160);
  std::memcpy(f.szDepartment, p + kDepartmentName, 24);
  for (int round = 0; round < kMaxRounds; ++round) {
    const INT_PTR answer = AskDialog(kUserAuthenticTemplate, fields.get());
    if (answer != IDOK && answer != kPopupVerify && answer != kUserAuthServerButton) break;
    f.szUserName[80] = f.szPassword[64] = f.szDepartment[12] = f.szDepartmentPassword[8] = 0;
    if (!f.bPublicUserOffered) f.nUserKind = 1;
    bool ok = true;
    if (f.nUserKind == 1 && kind != 0)
      ok = CheckTextAgainstLimit("RecipientUserName", f.szUserName, 80) &&
           (hard || CheckTextAgainstLimit("RecipientPassword", f.szPassword, 64));
    if (ok && accountTrack)
      ok = CheckTextAgainstLimit("DepartmentName", f.szDepartment, 12) &&
           (hard || CheckTextAgainstLimit("DepartmentPassword", f.szDepartmentPassword, 8));
    if (!ok && answer != kUserAuthServerButton) continue;  // refused: the dialog stays open
    if (hard) {
      // The password boxes are disabled: they hold nothing.
      cipher::Cleanse(f.szPassword, sizeof f.szPassword);
      cipher::Cleanse(f.szDepartmentPassword, sizeof f.szDepartmentPassword);
    }
    p[kUserType] = f.nUserKind == 0 ? 0 : 1;
    StoreWideField(p, kUserName, 80, f.szUserName);
    StoreCredentialPassword(printer, p, kUserPass, 81, kUserPassLength, f.szPassword, 80);
    StoreWideField(p, kDepartmentName, 12, f.szDepartment);
    StoreCredentialPassword(printer, p, kDepartmentPass, 73, kDepartmentPassLength, f.szDepartmentPassword, 72);
    if (answer == kPopupVerify) {
      VerifyAndShow(printer, args->block, args->area, s, FALSE);
      continue;
    }
    if (answer == kUserAuthServerButton) {
      // The server dialog takes the settings as they are now for its Cancel;
      // a later Cancel of this dialog goes back to them as well.
      RunAuthServerDialog(printer, s, area, args->block, undo.get());
      continue;
    }
    return kPopupOk;
  }
  *s = *undo;
  cipher::Cleanse(undo.get(), sizeof *undo);
  return kPopupCancel;
}

namespace {

// The stored secure-print password of S, deciphered into OUT (UTF-16).
void OpenSecurePassword(HANDLE printer, const OEMDEV* s, WCHAR out[73]) {
  std::memset(out, 0, 73 * sizeof(WCHAR));
  const BYTE* p = reinterpret_cast<const BYTE*>(s);
  const INT16 n = LoadField<INT16>(p, kSecurePrintPassLength);
  if (n <= 0 || n > 73) return;
  BYTE buf[74] = {};
  std::memcpy(buf, p + kSecurePrintPass, size_t(n));
  DecryptPassword(printer, buf, DWORD(n), 73);
  buf[72] = 0;
  if (MultiByteToWideChar(1252, 0, reinterpret_cast<char*>(buf), -1, out, 73) <= 0) out[0] = 0;
  out[72] = 0;
  cipher::Cleanse(buf, sizeof buf);
}

}  // namespace

DWORD RunUserSettingsDialog(const void* page) {
  OEMDEV* s = page ? GetSheetDocSettings(page) : nullptr;
  OEMDEV* saved = page ? GetSheetSavedDocSettings(page) : nullptr;
  if (!s || !saved) return kPopupCancel;
  BYTE* p = Bytes(s);
  const HANDLE printer = GetSheetPrinterHandle(page);
  const DevOptionArea* area = GetSheetDevOptions(page);
  const ModelTable* mt = g_pModelTable;
  *saved = *s;
  auto fields = std::make_unique<UserSettingsDialogFields>();
  struct Wipe {
    UserSettingsDialogFields* f;
    ~Wipe() { cipher::Cleanse(f, sizeof *f); }
  } wipe{fields.get()};
  UserSettingsDialogFields& f = *fields;
  const bool boxSave = mt && mt->bBoxSave;
  const bool popupAtPrint = mt && mt->bPopupUserSettingDlg && area && area->PopupUserSettingDlg;
  const bool hard = mt && mt->bHardSecurityMode && area && area->HardSecurityMode;
  const bool passwordElsewhere = hard || (area && area->PopupUserSettingDlg);
  auto show = [&] {
    std::memcpy(f.szId, p + kSecurePrintId, 32);
    f.szId[16] = 0;
    if (popupAtPrint) std::memset(f.szPassword, 0, sizeof f.szPassword);
    else OpenSecurePassword(printer, s, f.szPassword);
    std::memcpy(f.szBoxFileName, p + kBoxFileName, 60);
    f.szBoxFileName[30] = 0;
    std::memcpy(f.szBoxNumber, p + kBoxNumber, 32);
    f.szBoxNumber[16] = 0;
  };
  show();
  const BYTE method = p[kOutputMethod];
  const bool secure = method == 3, box = method == 7 || method == 8;
  f.bBoxShown = boxSave;
  f.bBoxEnabled = !(secure || !boxSave);
  f.bSecureEnabled = !(f.bBoxEnabled && box);
  f.bPasswordEnabled = f.bSecureEnabled && !popupAtPrint && !hard;
  for (int round = 0; round < kMaxRounds; ++round) {
    const INT_PTR answer = AskDialog(kUserSettingsTemplate, fields.get());
    f.szId[16] = f.szPassword[72] = f.szBoxFileName[30] = f.szBoxNumber[16] = 0;
    if (answer == kUserSettingDefault) {
      // Every field that differs from the sheet's defaults takes the default.
      if (const OEMDEV* d = GetSheetDefaultDocSettings(page)) {
        const BYTE* dp = reinterpret_cast<const BYTE*>(d);
        std::memcpy(p + kSecurePrintId, dp + kSecurePrintId, 34);
        std::memcpy(p + kSecurePrintPass, dp + kSecurePrintPass, 73);
        std::memcpy(p + kSecurePrintPassLength, dp + kSecurePrintPassLength, 2);
        std::memcpy(p + kBoxFileName, dp + kBoxFileName, 62);
        std::memcpy(p + kBoxNumber, dp + kBoxNumber, 34);
        show();
      }
      continue;
    }
    if (answer != IDOK) break;
    bool ok = true;
    if (!popupAtPrint && (secure || f.szId[0]) && !box) ok = CheckTextAgainstLimit("SecurePrintId", f.szId, 16);
    if (ok && !passwordElsewhere && (secure || f.szPassword[0]) && !box)
      ok = CheckTextAgainstLimit("SecPassword", f.szPassword, 16);
    if (ok && !secure && f.bBoxEnabled && f.szBoxFileName[0])
      ok = CheckTextAgainstLimit("BoxFileName", f.szBoxFileName, 30);
    if (ok && (box || f.szBoxNumber[0]) && !secure && f.bBoxEnabled)
      ok = CheckTextAgainstLimit("BoxNum", f.szBoxNumber, 16);
    if (!ok) continue;  // refused: the dialog stays open
    if (!(box && boxSave)) {
      StoreSecurePrintId(s, f.szId);
      if (!passwordElsewhere) {
        // Through code page 1252 (at most 73 bytes) into a 74-byte buffer.
        BYTE buf[75] = {};
        if (WideCharToMultiByte(1252, 0, f.szPassword, -1, reinterpret_cast<char*>(buf), 74, nullptr, nullptr) <= 0)
          buf[0] = 0;
        buf[73] = 0;
        const DWORD n = EncryptPassword(printer, buf, 74);
        if (n != 0) {
          std::memset(p + kSecurePrintPass, 0, 73);
          std::memcpy(p + kSecurePrintPass, buf, std::min<size_t>(n, 73));
        }
        StoreField<INT16>(p, kSecurePrintPassLength, INT16(n));
        cipher::Cleanse(buf, sizeof buf);
      }
    }
    if (boxSave && !secure) {
      StoreWideField(p, kBoxFileName, 30, f.szBoxFileName);
      StoreWideField(p, kBoxNumber, 16, f.szBoxNumber);
    }
    return kPopupOk;
  }
  *s = *saved;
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
      if (RunUserSettingsDialog(page) == kPopupOk) {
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
