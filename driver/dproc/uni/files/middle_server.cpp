// Middle-server setting records and values.
#include "files/middle_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "files/cipher.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "settings/user_key.h"

namespace {

constexpr DWORD kNameUnits = 260;
constexpr DWORD kControlInfoEntryBytes = 5464;
constexpr DWORD kControlInfoEntriesAt = 56;
constexpr DWORD kControlInfoInterimAt = 54696;
// 42.06, the format version (the web-service interface version).
constexpr BYTE kControlInfoVersion[8] = {0x48, 0xE1, 0x7A, 0x14, 0xAE, 0x07, 0x45, 0x40};

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// A buffer that held clear text: cleared when it goes.
struct Scratch {
  std::vector<BYTE> b;
  explicit Scratch(size_t n) : b(n, 0) {}
  ~Scratch() { cipher::Cleanse(b.data(), b.size()); }
};

size_t TextLength(const CHAR* text, size_t field) { return strnlen(text, field); }

// Copies at most size - 1 bytes of the text into the slot, enciphers it
// with the given size and stores the cipher length after the slot; a text
// whose cipher does not fit the slot is stored with length 0.
void SealSlot(HANDLE printer, BYTE* base, size_t slotAt, DWORD slotBytes, DWORD size, const CHAR* text, size_t field,
              size_t lengthAt) {
  Scratch work(std::max<DWORD>(size, slotBytes) + 1);
  std::memcpy(work.b.data(), text, std::min<size_t>(TextLength(text, field), size - 1));
  const DWORD n = EncryptStoredText(printer, work.b.data(), size);
  std::memset(base + slotAt, 0, slotBytes);
  if (n == 0 || n > slotBytes) {
    StoreField<INT16>(base, lengthAt, 0);
    return;
  }
  std::memcpy(base + slotAt, work.b.data(), n);
  StoreField<INT16>(base, lengthAt, INT16(n));
}

void SealNumber(HANDLE printer, BYTE* base, size_t slotAt, DWORD slotBytes, long value, const char* format,
                size_t lengthAt) {
  CHAR text[32] = {};
  std::snprintf(text, sizeof text, format, value);
  SealSlot(printer, base, slotAt, slotBytes, slotBytes - 1, text, sizeof text, lengthAt);
}

// Deciphers a slot into the field, keeping at most field - 1 characters; a
// stored length of 0 or beyond the slot reads as empty.
void OpenSlot(HANDLE printer, const BYTE* base, size_t slotAt, DWORD slotBytes, DWORD size, size_t lengthAt,
              CHAR* field, size_t fieldBytes) {
  std::memset(field, 0, fieldBytes);
  const INT16 length = LoadField<INT16>(base, lengthAt);
  if (length <= 0 || DWORD(length) > slotBytes) return;
  Scratch work(std::max<DWORD>(size, slotBytes) + 1);
  std::memcpy(work.b.data(), base + slotAt, slotBytes);
  const DWORD n = DecryptStoredText(printer, work.b.data(), DWORD(length), size);
  const size_t keep = std::min<size_t>({size_t(n), strnlen(reinterpret_cast<const CHAR*>(work.b.data()), size),
                                        fieldBytes - 1});
  std::memcpy(field, work.b.data(), keep);
}

std::string OpenSlotText(HANDLE printer, const BYTE* base, size_t slotAt, DWORD slotBytes, size_t lengthAt) {
  CHAR text[32] = {};
  OpenSlot(printer, base, slotAt, slotBytes, slotBytes - 1, lengthAt, text, sizeof text);
  return text;
}

// The list of kinds 6 and 7: count byte, then 200-byte entries two bytes on.
void SealList(HANDLE printer, BYTE* e, size_t at, const MiddleServerList& list) {
  const int count = std::min<int>(list.nCount, kMiddleServerListEntries);
  e[at] = BYTE(count);
  for (int i = 0; i < count; ++i) {
    const size_t row = at + 2 + 200 * size_t(i);
    SealSlot(printer, e, row, 50, 49, list.Entries[i].szKey, 32, row + 50);
    SealSlot(printer, e, row + 52, 146, 145, list.Entries[i].szText, 136, row + 198);
  }
}

void OpenList(HANDLE printer, const BYTE* e, size_t at, MiddleServerList* list) {
  std::memset(list, 0, sizeof *list);
  const int count = std::min<int>(e[at], kMiddleServerListEntries);
  list->nCount = BYTE(count);
  for (int i = 0; i < count; ++i) {
    const size_t row = at + 2 + 200 * size_t(i);
    OpenSlot(printer, e, row, 50, 49, row + 50, list->Entries[i].szKey, 32);
    OpenSlot(printer, e, row + 52, 146, 145, row + 198, list->Entries[i].szText, 128);
  }
}

void SealTextEntry(HANDLE printer, BYTE* e, const MiddleServerTextEntry& t) {
  SealSlot(printer, e, 436, 402, 401, t.szDefault, sizeof t.szDefault, 838);
  e[840] = t.b256;
  SealSlot(printer, e, 842, 50, 49, t.szText257, sizeof t.szText257, 892);
  SealSlot(printer, e, 894, 34, 33, t.szText289, sizeof t.szText289, 928);
  e[930] = t.nCharClass;
  e[931] = t.nMinLength;
  e[932] = t.b307;
}

void OpenTextEntry(HANDLE printer, const BYTE* e, MiddleServerTextEntry* t) {
  OpenSlot(printer, e, 436, 402, 401, 838, t->szDefault, sizeof t->szDefault);
  t->b256 = e[840];
  OpenSlot(printer, e, 842, 50, 49, 892, t->szText257, sizeof t->szText257);
  OpenSlot(printer, e, 894, 34, 33, 928, t->szText289, sizeof t->szText289);
  t->nCharClass = e[930];
  t->nMinLength = e[931];
  t->b307 = e[932];
}

void EncodeEntry(HANDLE printer, const MiddleServerItem& it, BYTE* e) {
  std::memset(e, 0, kControlInfoEntryBytes);
  e[0] = it.bItem;
  SealSlot(printer, e, 1, 81, 81, it.szLabel, sizeof it.szLabel, 82);
  SealSlot(printer, e, 84, 274, 273, it.szDescription, sizeof it.szDescription, 358);
  SealSlot(printer, e, 360, 50, 49, it.szName, sizeof it.szName, 410);
  e[412] = it.nDisplayMode;
  SealSlot(printer, e, 414, 18, 17, it.szShort, sizeof it.szShort, 432);
  e[434] = it.nInputAttr;
  e[435] = it.nKind;
  switch (it.nKind) {
    case 1:
      SealSlot(printer, e, 436, 402, 401, it.szDefaultText, sizeof it.szDefaultText, 838);
      e[840] = it.nTextStyle, e[841] = it.nCharClass, e[842] = it.nMinLength, e[843] = it.bText623;
      break;
    case 2:
      SealNumber(printer, e, 436, 34, long(it.nDefaultNumber), "%ld", 470);
      e[472] = it.nNumberStyle;
      e[473] = it.bNumber629;
      StoreField<INT32>(e, 476, it.nMinimum);
      StoreField<INT32>(e, 480, it.nMaximum);
      break;
    case 3:
      SealNumber(printer, e, 436, 18, long(it.bDefaultChoice), "%ld", 454);
      SealSlot(printer, e, 456, 50, 49, it.szFirstChoice, sizeof it.szFirstChoice, 506);
      SealSlot(printer, e, 508, 50, 49, it.szSecondChoice, sizeof it.szSecondChoice, 558);
      break;
    case 4: {
      SealNumber(printer, e, 436, 18, long(it.nYear), "%ld", 454);
      const CHAR* texts[6] = {it.szMonth, it.szDay, it.szHour, it.szMinute, it.szZoneHours, it.szZoneMinutes};
      for (int i = 0; i < 6; ++i) SealSlot(printer, e, 456 + 20 * size_t(i), 18, 17, texts[i], 8, 474 + 20 * size_t(i));
      e[576] = it.nDateFormat;
      e[577] = it.bNoDefault;
      break;
    }
    case 5: SealSlot(printer, e, 436, 402, 401, it.szDisplayText, sizeof it.szDisplayText, 838); break;
    case 6:
      SealSlot(printer, e, 436, 50, 49, it.szDefaultKey, sizeof it.szDefaultKey, 486);
      e[488] = it.bList1046;
      SealList(printer, e, 490, it.List);
      break;
    case 7:
      e[436] = it.bGroup4408;
      for (int i = 0; i < 20; ++i) SealSlot(printer, e, 437 + 49 * size_t(i), 49, 48, it.szGroupTexts[i], 32, 1418 + 2 * size_t(i));
      e[1458] = it.bGroup5049;
      SealList(printer, e, 1460, it.GroupList);
      break;
    case 9: SealTextEntry(printer, e, it.Text9); break;
    case 10: SealTextEntry(printer, e, it.Text10); break;
    default: break;
  }
}

void DecodeEntry(HANDLE printer, const BYTE* e, MiddleServerItem* it) {
  it->bItem = e[0];
  OpenSlot(printer, e, 1, 81, 81, 82, it->szLabel, sizeof it->szLabel);
  OpenSlot(printer, e, 84, 274, 273, 358, it->szDescription, sizeof it->szDescription);
  OpenSlot(printer, e, 360, 50, 49, 410, it->szName, sizeof it->szName);
  it->nDisplayMode = e[412];
  OpenSlot(printer, e, 414, 18, 17, 432, it->szShort, sizeof it->szShort);
  it->nInputAttr = e[434];
  it->nKind = e[435];
  switch (it->nKind) {
    case 1:
      OpenSlot(printer, e, 436, 402, 401, 838, it->szDefaultText, sizeof it->szDefaultText);
      it->nTextStyle = e[840], it->nCharClass = e[841], it->nMinLength = e[842], it->bText623 = e[843];
      break;
    case 2:
      it->nDefaultNumber = INT32(std::atol(OpenSlotText(printer, e, 436, 34, 470).c_str()));
      it->nNumberStyle = e[472];
      it->bNumber629 = e[473];
      it->nMinimum = LoadField<INT32>(e, 476);
      it->nMaximum = LoadField<INT32>(e, 480);
      break;
    case 3:
      it->bDefaultChoice = std::atol(OpenSlotText(printer, e, 436, 18, 454).c_str()) != 0 ? 1 : 0;
      OpenSlot(printer, e, 456, 50, 49, 506, it->szFirstChoice, sizeof it->szFirstChoice);
      OpenSlot(printer, e, 508, 50, 49, 558, it->szSecondChoice, sizeof it->szSecondChoice);
      break;
    case 4: {
      it->nYear = INT16(std::atoi(OpenSlotText(printer, e, 436, 18, 454).c_str()));
      CHAR* texts[6] = {it->szMonth, it->szDay, it->szHour, it->szMinute, it->szZoneHours, it->szZoneMinutes};
      for (int i = 0; i < 6; ++i) OpenSlot(printer, e, 456 + 20 * size_t(i), 18, 17, 474 + 20 * size_t(i), texts[i], 8);
      it->nDateFormat = e[576];
      it->bNoDefault = e[577];
      break;
    }
    case 5: OpenSlot(printer, e, 436, 402, 401, 838, it->szDisplayText, sizeof it->szDisplayText); break;
    case 6:
      OpenSlot(printer, e, 436, 50, 49, 486, it->szDefaultKey, sizeof it->szDefaultKey);
      it->bList1046 = e[488];
      OpenList(printer, e, 490, &it->List);
      break;
    case 7:
      it->bGroup4408 = e[436];
      for (int i = 0; i < 20; ++i)
        OpenSlot(printer, e, 437 + 49 * size_t(i), 49, 48, 1418 + 2 * size_t(i), it->szGroupTexts[i], 32);
      it->bGroup5049 = e[1458];
      OpenList(printer, e, 1460, &it->GroupList);
      break;
    case 9: OpenTextEntry(printer, e, &it->Text9); break;
    case 10: OpenTextEntry(printer, e, &it->Text10); break;
    default: break;
  }
}

bool WriteValue(HANDLE printer, LPCWSTR name, DWORD type, const void* data, DWORD bytes, bool retryOpen = false) {
  Key k;
  if (!OpenMiddleServerKey(printer, &k.h) && !(retryOpen && OpenMiddleServerKey(printer, &k.h))) return false;
  return RegSetValueExW(k.h, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
}

// Reads a value of exactly the given size; anything else counts as missing.
bool ReadValue(HANDLE printer, LPCWSTR name, void* data, DWORD bytes) {
  Key k;
  if (!OpenMiddleServerKey(printer, &k.h)) return false;
  std::vector<BYTE> buf(bytes);
  DWORD size = bytes, type = 0;
  if (RegQueryValueExW(k.h, name, nullptr, &type, buf.data(), &size) != ERROR_SUCCESS || size != bytes) return false;
  std::memcpy(data, buf.data(), bytes);
  return true;
}

bool ReadInt(HANDLE printer, LPCWSTR name, INT32* value) {
  INT32 v = 0;
  if (!value || !ReadValue(printer, name, &v, 4)) return false;
  *value = v;
  return true;
}

// Date and time answers: the value clamped into [lo, hi].
long Clamp(long v, long lo, long hi) { return std::min(std::max(v, lo), hi); }

void SealAnswerText(HANDLE printer, BYTE* a, size_t slotAt, DWORD slotBytes, size_t lengthAt, const std::string& text) {
  SealSlot(printer, a, slotAt, slotBytes, slotBytes - 1, text.c_str(), text.size() + 1, lengthAt);
}

void BuildDateAnswer(HANDLE printer, const MiddleServerItem& it, BYTE* a) {
  a[36] = it.nDateFormat;
  if (it.bNoDefault) return;
  auto number = [](const CHAR* text) {
    CHAR t[9] = {};
    std::memcpy(t, text, 8);
    return std::atol(t);
  };
  SealAnswerText(printer, a, 37, 17, 54, std::to_string(Clamp(it.nYear, 0, 9999)));
  SealAnswerText(printer, a, 56, 18, 74, std::to_string(Clamp(number(it.szMonth), 1, 12)));
  SealAnswerText(printer, a, 76, 18, 94, std::to_string(Clamp(number(it.szDay), 1, 31)));
  SealAnswerText(printer, a, 96, 18, 114, std::to_string(Clamp(number(it.szHour), 0, 23)));
  SealAnswerText(printer, a, 116, 18, 134, std::to_string(Clamp(number(it.szMinute), 0, 59)));
  CHAR zone[9] = {};
  std::memcpy(zone, it.szZoneHours, 8);
  const long hours = Clamp(std::atol(zone[0] == '+' ? zone + 1 : zone), -12, 13);
  const long minutesRead = number(it.szZoneMinutes);
  const long magnitude = minutesRead < 0 ? -minutesRead : minutesRead;
  const long minutes = magnitude >= 16 && magnitude <= 45 ? 30 : 0;
  // Zone hours 0 west of Greenwich keep their sign as "-0".
  const std::string hoursText = hours == 0 && minutesRead < 0 ? "-0" : std::to_string(hours);
  SealAnswerText(printer, a, 136, 18, 154, hoursText);
  SealAnswerText(printer, a, 156, 18, 174, std::to_string(minutes));
}

// UTF-8 keys compared as UTF-16 without regard to case.
bool SameKey(const CHAR* a, size_t aBytes, const CHAR* b, size_t bBytes) {
  WCHAR wa[64] = {}, wb[64] = {};
  const std::string sa(a, strnlen(a, aBytes)), sb(b, strnlen(b, bBytes));
  if (sa.empty() || sb.empty()) return false;
  if (MultiByteToWideChar(CP_UTF8, 0, sa.c_str(), -1, wa, 63) <= 0) return false;
  if (MultiByteToWideChar(CP_UTF8, 0, sb.c_str(), -1, wb, 63) <= 0) return false;
  return lstrcmpiW(wa, wb) == 0;
}

}  // namespace

void SealAnswerSlotText(HANDLE printer, BYTE* answer, size_t slotAt, DWORD slotBytes, size_t lengthAt,
                        const char* text) {
  SealSlot(printer, answer, slotAt, slotBytes, slotBytes - 1, text, strnlen(text, slotBytes - 1) + 1, lengthAt);
}

std::string ReadAnswerSlotText(HANDLE printer, const BYTE* answer, size_t slotAt, DWORD slotBytes, size_t lengthAt) {
  std::vector<CHAR> field(slotBytes + 1, 0);
  OpenSlot(printer, answer, slotAt, slotBytes, slotBytes - 1, lengthAt, field.data(), field.size());
  std::string text(field.data());
  cipher::Cleanse(field.data(), field.size());
  return text;
}

BOOL OpenMiddleServerKey(HANDLE printer, HKEY* key) {
  if (!key) return FALSE;
  *key = nullptr;
  WCHAR driver[kNameUnits] = {}, name[kNameUnits] = {};
  if (!GetPrinterDriverName(printer, driver, nullptr) || !ReadPrinterName(printer, name, kNameUnits)) return FALSE;
  std::u16string printerName = name;
  printerName.erase(0, printerName.find_first_not_of(u'\\') == std::u16string::npos ? printerName.size()
                                                                                     : printerName.find_first_not_of(u'\\'));
  const std::u16string path = std::u16string(u"Software\\") + g_szVendorName + u"\\" + driver + u"\\" + printerName +
                              u"\\Middle Server Setting";
  return OpenUserRegistryKey(nullptr, nullptr, path.c_str(), key) == ERROR_SUCCESS;
}

BOOL GetMiddleServerKey(HANDLE printer, HKEY* key) { return OpenMiddleServerKey(printer, key); }

BOOL DeleteMiddleServerValue(HANDLE printer, LPCWSTR name) {
  Key k;
  if (!name || !OpenMiddleServerKey(printer, &k.h)) return FALSE;
  const LONG r = RegDeleteValueW(k.h, name);
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

BOOL WriteControlInfo(HANDLE printer, INT32 settingNumber, const MiddleServerSetting* s) {
  if (!s) return FALSE;
  Key k;
  if (!OpenMiddleServerKey(printer, &k.h)) return FALSE;
  Scratch rec(kControlInfoBytes);
  BYTE* r = rec.b.data();
  std::memcpy(r, "QZCI", 4);
  std::memcpy(r + 8, kControlInfoVersion, 8);
  StoreField<INT32>(r, 16, settingNumber);
  std::memcpy(r + 20, s->szName, TextLength(s->szName, 31));
  StoreField<INT16>(r, 52, s->nCount);
  const int count = std::clamp<int>(s->nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i)
    EncodeEntry(printer, s->Items[i], r + kControlInfoEntriesAt + kControlInfoEntryBytes * size_t(i));
  CHAR interim[50] = {};
  std::memcpy(interim, s->szInterim, TextLength(s->szInterim, sizeof s->szInterim));
  SealSlot(printer, r, kControlInfoInterimAt, 50, 49, interim, 48 + 1, kControlInfoInterimAt + 50);
  return RegSetValueExW(k.h, u"ControlInfo", 0, REG_BINARY, r, kControlInfoBytes) == ERROR_SUCCESS;
}

BOOL ReadControlInfo(HANDLE printer, MiddleServerSetting* s) {
  Scratch rec(kControlInfoBytes);
  BYTE* r = rec.b.data();
  if (!ReadValue(printer, u"ControlInfo", r, kControlInfoBytes)) return FALSE;
  if (std::memcmp(r, "QZCI", 4) != 0 || std::memcmp(r + 8, kControlInfoVersion, 8) != 0) {
    Key k;
    if (OpenMiddleServerKey(printer, &k.h)) RegDeleteValueW(k.h, u"RenewalFlag");
    return FALSE;
  }
  if (!s) return TRUE;
  std::memset(s, 0, offsetof(MiddleServerSetting, szInterim));
  std::memcpy(s->szName, r + 20, 31);
  s->nCount = LoadField<INT16>(r, 52);
  const int count = std::clamp<int>(s->nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i)
    DecodeEntry(printer, r + kControlInfoEntriesAt + kControlInfoEntryBytes * size_t(i), &s->Items[i]);
  OpenSlot(printer, r, kControlInfoInterimAt, 50, 49, kControlInfoInterimAt + 50, s->szInterim, sizeof s->szInterim);
  return TRUE;
}

BOOL ReadRenewalFlag(HANDLE printer, INT32* value) { return ReadInt(printer, u"RenewalFlag", value); }
BOOL WriteRenewalFlag(HANDLE printer, INT32 value) {
  return WriteValue(printer, u"RenewalFlag", REG_BINARY, &value, 4);
}
BOOL ReadResetFlag(HANDLE printer, INT32* value) { return ReadInt(printer, u"ResetFlag", value); }
BOOL WriteResetFlag(HANDLE printer, INT32 value) { return WriteValue(printer, u"ResetFlag", REG_DWORD, &value, 4); }

DWORD ReadUpdateFlag(HANDLE printer) {
  INT32 v = 0;
  if (!ReadInt(printer, u"UpdateFlag", &v) || v < 0 || v > 2) return 1;
  return DWORD(v);
}

BOOL WriteUpdateFlag(HANDLE printer, DWORD value) {
  if (value > 2) return FALSE;
  return WriteValue(printer, u"UpdateFlag", REG_DWORD, &value, 4, true);
}

BOOL ReadUpdateCount(HANDLE printer, INT32* value) { return ReadInt(printer, u"UpdateCount", value); }
BOOL WriteUpdateCount(HANDLE printer, INT32 value) {
  return WriteValue(printer, u"UpdateCount", REG_DWORD, &value, 4, true);
}
BOOL ReadLastUpdateCount(HANDLE printer, INT32* value) { return ReadInt(printer, u"LastUpdateCount", value); }
BOOL WriteLastUpdateCount(HANDLE printer, INT32 value) {
  return WriteValue(printer, u"LastUpdateCount", REG_DWORD, &value, 4, true);
}

BOOL ReadInterimUI(HANDLE printer, MiddleServerAuthRecord* r) {
  return r && ReadValue(printer, u"InterimUI", r, kMiddleServerAuthBytes);
}
BOOL WriteInterimUI(HANDLE printer, const MiddleServerAuthRecord* r) {
  return r && WriteValue(printer, u"InterimUI", REG_BINARY, r, kMiddleServerAuthBytes);
}
BOOL ReadInterimUITmp(HANDLE printer, MiddleServerAuthRecord* r) {
  return r && ReadValue(printer, u"InterimUITmp", r, kMiddleServerAuthBytes);
}
BOOL WriteInterimUITmp(HANDLE printer, const MiddleServerAuthRecord* r) {
  return r && WriteValue(printer, u"InterimUITmp", REG_BINARY, r, kMiddleServerAuthBytes);
}

void BuildDefaultInterimRecord(HANDLE printer, const MiddleServerSetting* s, MiddleServerAuthRecord* r) {
  if (!s || !r) return;
  std::memset(r, 0, sizeof *r);
  std::memcpy(r->szName, s->szName, TextLength(s->szName, 31));
  std::memcpy(r->szInterim, s->szInterim, sizeof r->szInterim);
  const int count = std::clamp<int>(s->nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = s->Items[i];
    MiddleServerAnswer& ans = r->Answers[i];
    BYTE* a = reinterpret_cast<BYTE*>(&ans);
    std::memcpy(ans.szName, it.szName, sizeof ans.szName);
    ans.nKind = it.nKind;
    switch (it.nKind) {
      case 1: SealSlot(printer, a, 36, 402, 401, it.szDefaultText, sizeof it.szDefaultText, 438); break;
      case 5: SealSlot(printer, a, 36, 402, 401, it.szDisplayText, sizeof it.szDisplayText, 438); break;
      case 9: SealSlot(printer, a, 36, 402, 401, it.Text9.szDefault, sizeof it.Text9.szDefault, 438); break;
      case 10: SealSlot(printer, a, 36, 402, 401, it.Text10.szDefault, sizeof it.Text10.szDefault, 438); break;
      case 2: SealNumber(printer, a, 36, 18, long(it.nDefaultNumber), "%ld", 54); break;
      case 3: SealNumber(printer, a, 36, 18, long(it.bDefaultChoice), "%ld", 54); break;
      case 4: BuildDateAnswer(printer, it, a); break;
      case 6: {
        const int n = std::min<int>(it.List.nCount, kMiddleServerListEntries);
        for (int j = 0; j < n; ++j) {
          const MiddleServerListEntry& e = it.List.Entries[j];
          if (!SameKey(e.szKey, sizeof e.szKey, it.szDefaultKey, sizeof it.szDefaultKey)) continue;
          SealSlot(printer, a, 36, 34, 33, e.szKey, sizeof e.szKey, 70);
          StoreField<INT32>(a, 72, 1);
          break;
        }
        break;
      }
      default: break;
    }
  }
  r->nCount = INT16(count);
}

BOOL StoreDefaultInterimRecord(HANDLE printer, const MiddleServerSetting* s) {
  if (!s || s->nCount <= 0) return FALSE;
  auto r = std::make_unique<MiddleServerAuthRecord>();
  BuildDefaultInterimRecord(printer, s, r.get());
  const BOOL ok = WriteInterimUI(printer, r.get()) && WriteInterimUITmp(printer, r.get());
  cipher::Cleanse(r.get(), sizeof *r);
  return ok;
}
