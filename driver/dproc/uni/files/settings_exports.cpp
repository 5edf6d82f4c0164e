// SPRINST_ exports: settings files in and out of the printer's stored
// defaults.
#include "files/settings_exports.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "files/cipher.h"
#include "fax/dev_settings_store.h"
#include "files/credential_store.h"
#include "files/mytab_files.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/colour_profile_lists.h"
#include "settings/dmode_exports.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"

namespace {

constexpr DWORD kPathChars = 260;
constexpr DWORD kErrorTextUnits = 145;
constexpr int kErrorSlots = 17;  // ERMSG_00 .. ERMSG_15, ERMSG_XX

// Texts of the result codes, read once at model load.
WCHAR* g_ErrorText[kErrorSlots] = {};
const WCHAR kEmpty[] = u"";

// A printer name or file path from the caller (ANSI code page) in UTF-16, of
// at most 260 characters. A longer text, or bytes that are no text of the
// code page, are refused (false, ERROR_FILENAME_EXCED_RANGE or
// ERROR_NO_UNICODE_TRANSLATION): cut or replaced, they would name another
// printer or file.
bool Widen(LPCSTR s, std::u16string* out) {
  out->clear();
  if (!s || !*s) return true;  // nothing to convert: no printer or file has this name
  WCHAR buf[kPathChars + 1] = {};
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s, -1, buf, kPathChars + 1);
  if (n <= 0) {
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  *out = buf;
  return true;
}

// The printer and its default DEVMODE with the private settings found.
struct Session {
  HANDLE printer = nullptr;
  std::u16string name;
  WCHAR driver[kPathChars] = {};
  DEVMODEW* dm = nullptr;
  LONG dmSize = 0;
  OEMDEV* s = nullptr;
  ~Session() {
    if (dm) GlobalFree(dm);
    if (printer) ClosePrinter(printer);
  }
  bool Open(DWORD access) {
    PRINTER_DEFAULTSW pd{nullptr, nullptr, access};
    return OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, access ? &pd : nullptr) != FALSE;
  }
  // Steps shared by all exports: the DEVMODE and its private settings.
  DWORD ReadDevmode() {
    dmSize = DocumentPropertiesW(nullptr, printer, name.c_str(), nullptr, nullptr, 0);
    if (dmSize <= 0) return kSettingsNoDevmode;
    dm = static_cast<DEVMODEW*>(GlobalAlloc(GPTR, SIZE_T(dmSize)));
    if (!dm) return kSettingsNoMemory;
    if (DocumentPropertiesW(nullptr, printer, name.c_str(), dm, nullptr, DM_OUT_BUFFER) != IDOK) return kSettingsNoDevmode;
    s = FindOEMDevPtr(dm);
    return s ? kSettingsOk : kSettingsNoDevmode;
  }
  void Checksum() { s->dwChecksum = ComputeSettingsChecksum(s); }
  bool StoreDevmode(DWORD level) {
    if (level == 9) {
      PRINTER_INFO_9W pi{dm};
      return SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&pi), 0) != FALSE;
    }
    PRINTER_INFO_8W pi{dm};
    return SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&pi), 0) != FALSE;
  }
};

// A DecodedPreset that frees its lists.
struct Block {
  DecodedPreset b{};
  ~Block() { FreeDecodedPresetLists(&b); }
};

struct DocPtr {
  IniDocument* d = nullptr;
  ~DocPtr() { IniDocument_Free(d); }
};

void CopyText(WCHAR* dst, LPCWSTR src, DWORD units) {
  std::memset(dst, 0, units * 2);
  if (src) lstrcpynW(dst, src, int(units));
}

// The public watermarks (printer data), the private watermarks and the
// merged order of the user, as many as a settings file may carry, into
// the block's own lists.
DWORD ReadWatermarkLists(const Session& ses, DecodedPreset* b) {
  WMInfo* pub = nullptr;
  WMInfo* prv = nullptr;
  WMOrderRecord* order = nullptr;
  const INT32 nPub = std::min(ReadPrinterWatermarks(ses.printer, &pub), kMaxPublicWatermarks);
  const INT32 nPrv = std::min(ReadUserWatermarks(g_szVendorName, ses.name.c_str(), ses.driver, &prv), kMaxPrivateWatermarks);
  const INT32 nOrder = std::min(ReadWatermarkOrder(g_szVendorName, ses.name.c_str(), ses.driver, nPub, pub, nPrv, prv, &order),
                                kMaxWatermarkOrder);
  auto take = [](const void* from, INT32 n, size_t size, auto** to, INT32* count) {
    if (n <= 0 || !from) return true;
    void* copy = GlobalAlloc(GPTR, SIZE_T(n) * size);
    if (!copy) return false;
    std::memcpy(copy, from, size_t(n) * size);
    *to = static_cast<std::remove_pointer_t<decltype(to)>>(copy);
    *count = n;
    return true;
  };
  const bool ok = take(pub, nPub, sizeof(WMInfo), &b->pPublicWm, &b->nPublicWm) &&
                  take(prv, nPrv, sizeof(WMInfo), &b->pPrivateWm, &b->nPrivateWm) &&
                  take(order, nOrder, sizeof(WMOrderRecord), &b->pWmOrder, &b->nWmOrder);
  for (void* p : {static_cast<void*>(pub), static_cast<void*>(prv), static_cast<void*>(order)})
    if (p) LocalFree(p);
  return ok ? kSettingsOk : kSettingsNoMemory;
}

constexpr ColourProfileKind kProfileKinds[3] = {ColourProfileKind::RgbSource, ColourProfileKind::Simulation,
                                               ColourProfileKind::Destination};

// The user's three colour profile lists into the block. A list that is not
// stored, or is damaged, is left out of the file.
void ReadColourProfileLists(const Session& ses, DecodedPreset* b) {
  for (int k = 0; k < 3; ++k) {
    BYTE* list = nullptr;
    UINT32 count = 0;
    const DWORD rc = ReadColourProfileList(kProfileKinds[k], ses.printer, &list, &count);
    if (rc != ERROR_SUCCESS) {
      if (list) LocalFree(list);
      continue;
    }
    (k == 2 ? b->pProfile3 : b->Profiles[k].pList) = list;
    (k == 2 ? b->nProfile3Size : b->Profiles[k].nSize) = INT32(count);
  }
}

// The lists the file carried, into the user's registry; false when one did
// not store.
bool WriteColourProfileLists(const Session& ses, const DecodedPreset* b) {
  bool ok = true;
  for (int k = 0; k < 3; ++k) {
    const void* list = k == 2 ? b->pProfile3 : b->Profiles[k].pList;
    const INT32 count = k == 2 ? b->nProfile3Size : b->Profiles[k].nSize;
    if (!list) continue;
    if (WriteColourProfileList(kProfileKinds[k], ses.printer, static_cast<const BYTE*>(list),
                               UINT32(std::clamp<INT32>(count, 0, kColourProfileListCapacity))) != ERROR_SUCCESS)
      ok = false;
  }
  return ok;
}

}  // namespace

BOOL SettingsFilesCarryColourProfiles() {
#if defined(KIT_W) || defined(KIT_S)
  return FALSE;
#else
  return TRUE;
#endif
}

void LoadSettingsErrorMessages(ModelDataFile* f) {
  FreeSettingsErrorMessages();
  if (!f) return;
  WalkModelTableChain(f, "DDQUV_ErrMsg", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // "ERMSG_00" to "ERMSG_15" are the codes' texts, "ERMSG_XX" the
    // fallback's; the key is read as those names compare, letters in any
    // case, the whole key.
    int slot = -1;
    char head[7] = {};
    std::strncpy(head, key, 6);
    if (ModelNameEquals(head, "ERMSG_")) {
      const char* code = key + 6;
      if (code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' && code[2] == 0) {
        const int n = (code[0] - '0') * 10 + (code[1] - '0');
        if (n <= 15) slot = n;
      } else if (ModelNameEquals(code, "XX")) {
        slot = 16;
      }
    }
    if (slot < 0 || g_ErrorText[slot]) return true;  // a repeated key keeps its first text
    auto* text = static_cast<WCHAR*>(GlobalAlloc(GPTR, kErrorTextUnits * sizeof(WCHAR)));
    if (!text) return true;
    if (!ReadModelDataWideString(f, e.dwValue16, text, kErrorTextUnits)) {
      GlobalFree(text);
      return true;
    }
    text[kErrorTextUnits - 1] = 0;
    g_ErrorText[slot] = text;
    return true;
  });
}

void FreeSettingsErrorMessages() {
  for (WCHAR*& t : g_ErrorText) {
    if (t) GlobalFree(t);
    t = nullptr;
  }
}

ZEMRA_EXPORT LPCWSTR SPRINST_GetErrorMsg(DWORD code) {
  if (code <= 15 && g_ErrorText[code]) return g_ErrorText[code];
  if (g_ErrorText[16]) return g_ErrorText[16];
  return kEmpty;
}

ZEMRA_EXPORT OEMDEV* FindOEMDevPtr(DEVMODEW* dm) {
  if (!dm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD extra = dm->dmDriverExtra;
  if (extra < 12) return nullptr;
  BYTE* area = reinterpret_cast<BYTE*>(dm) + dm->dmSize;
  for (DWORD at = 0; extra > 12 && at + 13 <= extra; ++at) {
    if (at + kOemDevSize > extra) break;  // the whole record must fit from here
    if (oemdev::HasHeader(area + at, kOemDevFrame)) return reinterpret_cast<OEMDEV*>(area + at);
  }
  SetLastError(ERROR_INVALID_DATA);
  return nullptr;
}

DWORD ReadPrinterDevOption(HANDLE printer, DevOptionArea* out) {
#if defined(KIT_S)
  // The fax kit keeps the option area inside its stored device settings.
  return ReadDeviceOptionArea(printer, out) == kDevStoreOk ? kSettingsOk : kSettingsDevOptionRead;
#endif
  DWORD type = 0, got = 0;
  DevOptionArea read{};
  const DWORD rc = GetPrinterDataW(printer, u"DevOption", &type, reinterpret_cast<BYTE*>(&read), sizeof read, &got);
  if (rc == ERROR_FILE_NOT_FOUND) {
    *out = BuiltinDevOptionArea();
    return kSettingsOk;
  }
  if (rc != ERROR_SUCCESS || got != sizeof read) return kSettingsDevOptionRead;
  *out = read;
  return kSettingsOk;
}

std::u16string GetDriverPlatformTag(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(DRIVER_INFO_2W))
    return {};
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) return {};
  switch (reinterpret_cast<const DRIVER_INFO_2W*>(info.data())->cVersion) {
    case 2: return u"Windows NT x86 Version-2";
    case 3: return u"Windows NT x86 Version-3";
    default: return {};
  }
}

void FillSettingsFileIdentity(HANDLE printer, PresetHeader* h) {
  std::memset(h, 0, sizeof *h);
  h->dwMagic = kPresetMagic;
  h->dwVersion = 1;
  CopyText(h->szName, u"DD-SETTING", 32);
  CopyText(h->szModel, GetDriverNameText(printer), 32);
  CopyText(h->szDriverVersion, g_szVersionText[kVerDriver][0] ? g_szVersionText[kVerDriver] : u"1.2.6", 16);
#if defined(KIT_W)
  CopyText(h->szPlatform, GetDriverPlatformTag(printer).c_str(), 32);
#else
  CopyText(h->szPlatform, u"Windows NT x64", 32);
#endif
  CopyText(h->szLanguage, GetLanguageTagText(), 8);
}

DWORD CheckSettingsFileIdentity(HANDLE printer, const DecodedPreset* b) {
  if (b->Header.dwVersion != 1) return kSettingsOtherVersion;
  WCHAR model[32];
  std::memcpy(model, b->Header.szModel, sizeof model);
  model[31] = 0;
  WCHAR driver[32] = {};
  lstrcpynW(driver, GetDriverNameText(printer), 32);
  if (lstrcmpW(model, driver) != 0) return kSettingsOtherModel;
  WCHAR lang[8];
  std::memcpy(lang, b->Header.szLanguage, sizeof lang);
  lang[7] = 0;
  if (lstrcmpiW(lang, GetLanguageTagText()) != 0) return kSettingsOtherLanguage;
  return kSettingsOk;
}

BOOL ClampListSelections(INT32 forms, INT32 publicWm, INT32 privateWm, OEMDEV* s) {
  if (forms > 0) {
    if (s->nFormListPos < 0 || s->nFormListPos >= forms) s->nFormListPos = 0;
  } else {
    s->nFormListPos = -1;
    s->bOverlay = 0;
    if (s->nOverlay_Switch_op == 2) s->nOverlay_Switch_op = 0;
  }
  if (INT32(s->wWmkListPos) >= publicWm + privateWm) {
    s->wWmkListPos = 0;
    return TRUE;
  }
  return FALSE;
}

BOOL IsStorageOptionAvailable(const ModelTable* mt, const DeviceOptionEntry* table, const DevOptionArea* area) {
  if (!mt || !area) return FALSE;
  // Whether the device option has the value selected; only the options the
  // area counts have a selection.
  auto selected = [&](LPCSTR option, LPCSTR value) {
    if (!table) return false;
    const int count = std::clamp<INT32>(area->nDevOptions, 0, kMaxDeviceOptions);
    for (int i = 0; i < count && table[i].szKey[0]; ++i) {
      CHAR key[33] = {};
      std::memcpy(key, table[i].szKey, 32);
      if (lstrcmpiA(key, option) != 0) continue;
      const INT32 sel = area->DevOptionSel[i];
      const FeatureOption* values = table[i].pValues;
      if (!values || sel < 0) return false;
      for (INT32 j = 0; j <= sel && j < 4096; ++j) {
        if (!values[j].szKey[0]) return false;
        if (j < sel) continue;
        CHAR v[33] = {};
        std::memcpy(v, values[j].szKey, 32);
        return lstrcmpiA(v, value) == 0;
      }
      return false;
    }
    return false;
  };
  const bool storage = selected("OpHDD", "EnaOpHDD") || selected("OpMemoryCard1", "EnaOpMemoryCard1COK");
  for (int i = 0; const CollateOption* o = OptionAt<CollateOption>(mt->pCollateList, i); ++i) {
    if (o->nValue != 1) continue;
    if (o->bFlag == 1) return storage;
    return o->bFlag == -1;
  }
  return FALSE;
}

ZEMRA_EXPORT DWORD SPRINST_SettingExport(LPCSTR printerName, LPCSTR pathA) {
  Session ses;
  std::u16string path;
  if (!Widen(printerName, &ses.name)) return kSettingsNoPrinter;
  if (!Widen(pathA, &path)) return kSettingsFileWrite;
  if (!ses.Open(0)) return kSettingsNoPrinter;
  GetPrinterDriverName(ses.printer, ses.driver, nullptr);
  Block blk;
  FillSettingsFileIdentity(ses.printer, &blk.b.Header);
  if (DWORD rc = ses.ReadDevmode()) return rc;
  HKEY key = nullptr;
  if (OpenOutputMethodKey(ses.printer, g_szVendorName, &key)) {
    BYTE v = 0;
    DWORD size = 1;
    if (RegQueryValueExW(key, u"OutputMethodValue", nullptr, nullptr, &v, &size) == ERROR_SUCCESS && size == 1)
      ses.s->nOutputMethod = v;
    RegCloseKey(key);
  }
  blk.b.pSettings = ses.s;
  for (int i = 1; i <= kInterSheetLists; ++i)
    blk.b.pInterSheet[i - 1] = LoadInterSheetList(nullptr, nullptr, nullptr, ses.name.c_str(), ses.driver, i);
  if (DWORD rc = ReadWatermarkLists(ses, &blk.b)) return rc;
  if (SettingsFilesCarryColourProfiles()) ReadColourProfileLists(ses, &blk.b);
  if (DWORD rc = ReadPrinterDevOption(ses.printer, &blk.b.DevOption)) return rc;
  DWORD type = 0, got = 0;
  CustomPaperBlock paper{};
  if (GetPrinterDataW(ses.printer, u"CustomPaperData", &type, reinterpret_cast<BYTE*>(&paper), sizeof paper, &got) ==
          ERROR_SUCCESS && got == sizeof paper)
    blk.b.CustomPaper = paper;
  blk.b.nExcelJobCtrl = ReadExcelJobCtrl(ses.printer, nullptr);
  DocPtr doc;
  doc.d = IniDocument_Create();
  if (!doc.d) return kSettingsNoMemory;
  if (!SerializeSettingsFile(1, doc.d, ses.printer, &blk.b) || !IniDocument_SaveFile(doc.d, path.c_str()))
    return kSettingsFileWrite;
  // My Tab's two sections join the saved file; their answer is not the export's.
  ExportMyTabSettings(ses.printer, ses.name.c_str(), path.c_str(), &blk.b.DevOption);
  return kSettingsOk;
}

ZEMRA_EXPORT DWORD SPRINST_SettingImport(LPCSTR printerName, LPCSTR pathA) {
  Session ses;
  std::u16string path;
  if (!Widen(printerName, &ses.name)) return kSettingsNoPrinter;
  if (!Widen(pathA, &path)) return kSettingsFileRead;
  bool admin = true;
  if (!ses.Open(PRINTER_ALL_ACCESS)) {
    admin = false;
    if (!ses.Open(0)) return kSettingsNoPrinter;
  }
  GetPrinterDriverName(ses.printer, ses.driver, nullptr);
  if (DWORD rc = ses.ReadDevmode()) return rc;
  // Everything is read into copies first: a file that does not decode, or
  // was made for another model, changes nothing.
  auto work = std::make_unique<OEMDEV>();
  std::memcpy(work.get(), ses.s, kOemDevSize);
  Block blk;
  blk.b.pSettings = work.get();
#if defined(KIT_S)
  // The fax kit's option area lives in its stored device settings, which the
  // import completes and writes back whole: a printer without them imports
  // nothing.
  DevSettings devRecord;
  DWORD devStatus = 0;
  if (ReadPrivateDevSettings(ses.printer, &devRecord, &devStatus) != kDevStoreOk) return kSettingsDevOptionWrite;
  blk.b.DevOption = devRecord.DevOption;
#else
  if (DWORD rc = ReadPrinterDevOption(ses.printer, &blk.b.DevOption)) return rc;
#endif
  DWORD type = 0, got = 0;
  CustomPaperBlock paper{};
  if (GetPrinterDataW(ses.printer, u"CustomPaperData", &type, reinterpret_cast<BYTE*>(&paper), sizeof paper, &got) ==
          ERROR_SUCCESS && got == sizeof paper)
    blk.b.CustomPaper = paper;
  blk.b.nExcelJobCtrl = ReadExcelJobCtrl(ses.printer, nullptr);
  // The stored watermark lists: they stay where the file carries no list
  // (or the caller may not replace it), and the selection is bounded by the
  // lists in effect after the import.
  Block stored;
  if (DWORD rc = ReadWatermarkLists(ses, &stored.b)) return rc;
  DocPtr doc;
  doc.d = IniDocument_LoadCompleteFile(path.c_str());
  SettingsFileSideData side{};
  if (!doc.d || !SerializeSettingsFile(0, doc.d, ses.printer, &blk.b, &side)) {
    std::memset(&side, 0, sizeof side);
    return kSettingsFileRead;
  }
  if (DWORD rc = CheckSettingsFileIdentity(ses.printer, &blk.b)) return rc;
  std::memcpy(ses.s, work.get(), kOemDevSize);

  DWORD result = kSettingsOk;
  WriteExcelJobCtrl(ses.printer, DWORD(blk.b.nExcelJobCtrl));
#if !defined(KIT_S)
  for (int i = 1; i <= kInterSheetLists; ++i)
    if (blk.b.pInterSheet[i - 1])
      SaveInterSheetList(nullptr, ses.name.c_str(), ses.driver, i, blk.b.pInterSheet[i - 1]);
#endif
  // The watermark lists the file carries (the block holds a list for each):
  // the public one only with administer access, the user's list and the
  // order always. A failed write is reported; the rest of the import still
  // goes on.
  const bool writePublic = admin && blk.b.pPublicWm;
  const bool writePrivate = blk.b.pPrivateWm != nullptr;
  const INT32 nPublic = blk.b.pPublicWm ? blk.b.nPublicWm : 0, nPrivate = blk.b.pPrivateWm ? blk.b.nPrivateWm : 0;
  if (writePublic && !WritePrinterWatermarks(ses.name.c_str(), blk.b.pPublicWm, nPublic)) result = kSettingsStoreFailed;
  if (writePrivate && !WriteUserWatermarks(g_szVendorName, ses.name.c_str(), ses.driver, blk.b.pPrivateWm, nPrivate))
    result = kSettingsStoreFailed;
  if (blk.b.pWmOrder &&
      !WriteWatermarkOrder(g_szVendorName, ses.name.c_str(), ses.driver, blk.b.pWmOrder, blk.b.nWmOrder))
    result = kSettingsStoreFailed;
  if (!WriteColourProfileLists(ses, &blk.b)) result = kSettingsStoreFailed;
  ClampListSelections(blk.b.nForms, writePublic ? nPublic : stored.b.nPublicWm, writePrivate ? nPrivate : stored.b.nPrivateWm,
                      ses.s);
  Prc_UpdateCmnDModeArea(ses.dm, ses.s, nullptr, nullptr, ses.name.c_str());
  // My Tab's switches go into the device options stored below, its guide
  // switch and arrangement to the user or the printer; a damaged
  // arrangement section leaves the stored one and the import goes on.
  ImportMyTabSettings(ses.printer, ses.name.c_str(), path.c_str(), &blk.b.DevOption);
  if (admin) {
#if defined(KIT_S)
    devRecord.DevOption = blk.b.DevOption;
    if (WritePrivateDevSettings(ses.printer, &devRecord) != kDevStoreOk) return kSettingsDevOptionWrite;
#else
    if (SetPrinterDataW(ses.printer, u"DevOption", REG_BINARY, reinterpret_cast<const BYTE*>(&blk.b.DevOption),
                        sizeof(DevOptionArea)) != ERROR_SUCCESS)
      return kSettingsDevOptionWrite;
#endif
    // Failed side writes are reported, not passed over as success.
    if (SetPrinterDataW(ses.printer, u"CustomPaperData", REG_BINARY, reinterpret_cast<const BYTE*>(&blk.b.CustomPaper),
                        sizeof(CustomPaperBlock)) != ERROR_SUCCESS)
      result = kSettingsDevOptionWrite;
    const DWORD ldcol = IsStorageOptionAvailable(g_pModelTable, g_pDeviceOptionTable, &blk.b.DevOption) ? 1 : 0;
    if (SetPrinterDataW(ses.printer, u"LDCol", REG_DWORD, reinterpret_cast<const BYTE*>(&ldcol), 4) != ERROR_SUCCESS)
      result = kSettingsDevOptionWrite;
    if (side.bHaveDriverPass &&
        SetPrinterDataW(ses.printer, u"PivotraDrvUserPass", REG_BINARY, side.DriverPass, kDriverPassBytes) != ERROR_SUCCESS)
      result = kSettingsDevOptionWrite;
  }
  std::memset(&side, 0, sizeof side);
  HKEY key = nullptr;
  if (OpenOutputMethodKey(ses.printer, g_szVendorName, &key)) {
    const BYTE v = ses.s->nOutputMethod;
    if (RegSetValueExW(key, u"OutputMethodValue", 0, REG_BINARY, &v, 1) != ERROR_SUCCESS) result = kSettingsStoreFailed;
    RegCloseKey(key);
  } else {
    result = kSettingsStoreFailed;
  }
  ses.s->dwApplyAndClose = 1;
  ses.Checksum();
  if (!ses.StoreDevmode(9)) return kSettingsStoreFailed;
  if (admin && !ses.StoreDevmode(8)) return kSettingsStoreFailed;
  return result;
}

ZEMRA_EXPORT DWORD SPRINST_DefaultSetting(LPCSTR printerName, LPCSTR pathA) {
  Session ses;
  std::u16string path;
  if (!Widen(printerName, &ses.name)) return kSettingsNoPrinter;
  if (!Widen(pathA, &path)) return kSettingsFileRead;
  if (!ses.Open(PRINTER_ALL_ACCESS)) return kSettingsNoPrinter;
  GetPrinterDriverName(ses.printer, ses.driver, nullptr);
  if (DWORD rc = ses.ReadDevmode()) return rc;
  auto work = std::make_unique<OEMDEV>();
  std::memcpy(work.get(), ses.s, kOemDevSize);
  Block blk;
  blk.b.pSettings = work.get();
  blk.b.DevOption = BuiltinDevOptionArea();
  DocPtr doc;
  doc.d = IniDocument_LoadCompleteFile(path.c_str());
  // The password is not a default setting: it is decoded and dropped.
  SettingsFileSideData side{};
  if (!doc.d || !SerializeSettingsFile(0, doc.d, nullptr, &blk.b, &side)) return kSettingsFileRead;
  std::memset(&side, 0, sizeof side);
  if (DWORD rc = CheckSettingsFileIdentity(ses.printer, &blk.b)) return rc;
  BYTE* raw = reinterpret_cast<BYTE*>(work.get());
  const DWORD stateAt = kOemDevSize == 7544 ? 7432 : 7527;
  raw[stateAt] = 0;
  std::memset(raw + stateAt + (kOemDevSize == 7544 ? 2 : 1), 0, 64);
  work->dwChecksum = ComputeSettingsChecksum(work.get());
  const DWORD excel = DWORD(blk.b.nExcelJobCtrl);
  DWORD textBytes = 0;
  LPWSTR text = IniDocument_ToText(doc.d, &textBytes);
  DWORD rc = kSettingsOk;
  if (!text ||
      SetPrinterDataW(ses.printer, u"DefaultExcelJobCtrl", REG_DWORD, reinterpret_cast<const BYTE*>(&excel), 4) != ERROR_SUCCESS ||
      SetPrinterDataW(ses.printer, u"DefaultOEMDEV", REG_BINARY, raw, kOemDevSize) != ERROR_SUCCESS ||
      SetPrinterDataW(ses.printer, u"DefaultDevOption", REG_BINARY, reinterpret_cast<const BYTE*>(&blk.b.DevOption),
                      sizeof(DevOptionArea)) != ERROR_SUCCESS ||
      SetPrinterDataW(ses.printer, u"DefaultEasySet", REG_BINARY, reinterpret_cast<const BYTE*>(text), textBytes) != ERROR_SUCCESS)
    rc = kSettingsDefaultWrite;
  if (text) GlobalFree(text);
  return rc;
}

ZEMRA_EXPORT DWORD SPRINST_FixSetting(LPCSTR printerName, LPCSTR pathA) {
  Session ses;
  std::u16string path;
  if (!Widen(printerName, &ses.name)) return kSettingsNoPrinter;
  // A path that cannot be passed on whole: the file cannot be read.
  if (!Widen(pathA, &path)) return kSettingsFileRead;
  if (!ses.Open(PRINTER_ALL_ACCESS)) return kSettingsNoPrinter;
  if (DWORD rc = ses.ReadDevmode()) return rc;
  BYTE list[kFixSettingBytes] = {};
  // Key names of the section, growing the buffer until they fit.
  std::u16string keys;
  for (DWORD size = 261; size < (1u << 20); size += 260) {
    keys.assign(size, u'\0');
    const DWORD n = GetPrivateProfileStringW(u"FixSetting", nullptr, u"", keys.data(), size, path.c_str());
    if (n < size - 3) {
      keys.resize(n);
      break;
    }
  }
  INT32 count = 0;
  auto append = [&](LPCWSTR key, LPCWSTR value) {
    if (count >= 4) return;
    BYTE* e = list + 4 + 64 * count;
    // A key or value longer than its 31-byte field is cut.
    if (WideCharToMultiByte(CP_ACP, 0, key, -1, reinterpret_cast<LPSTR>(e), 31, nullptr, nullptr) == 0 &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return;
    WideCharToMultiByte(CP_ACP, 0, value, -1, reinterpret_cast<LPSTR>(e + 32), 31, nullptr, nullptr);
    e[31] = e[63] = 0;
    ++count;
  };
  for (size_t at = 0; at < keys.size() && count < 4;) {
    std::u16string key = keys.c_str() + at;
    at += key.size() + 1;
    if (key.empty()) break;
    if (key.size() > 259) key.resize(259);
    WCHAR value[259] = {};
    GetPrivateProfileStringW(u"FixSetting", key.c_str(), u"", value, 259, path.c_str());
    if (!value[0]) continue;
    append(key.c_str(), value);
    if (lstrcmpiW(key.c_str(), u"SelectColor") == 0) append(u"SelectColor_RB", value);
  }
  if (count == 0) return kSettingsOk;
  std::memcpy(list, &count, 4);
  for (INT32 i = 0; i < count; ++i) {
    CHAR* key = reinterpret_cast<CHAR*>(list + 4 + 64 * i);
    const CHAR* value = key + 32;
    if (lstrcmpiA(key, "OutputMethod") == 0) {
      // The output-method option list of the model is not read yet: no match.
      std::memset(key, 0, 32);
    } else if (lstrcmpiA(key, "SelectColor") == 0) {
      if (lstrcmpiA(value, "Grayscale") == 0) ses.s->nColorMode = 1;
      else std::memset(key, 0, 32);
    } else if (lstrcmpiA(key, "SelectColor_RB") == 0) {
      if (lstrcmpiA(value, "Grayscale") != 0) std::memset(key, 0, 32);
    }
  }
  ses.Checksum();
  if (!ses.StoreDevmode(9) || !ses.StoreDevmode(8)) return kSettingsStoreFailed;
  if (SetPrinterDataW(ses.printer, u"DD-FixSetting", REG_BINARY, list, sizeof list) != ERROR_SUCCESS) return kSettingsFixWrite;
  return kSettingsOk;
}

// SPRINST_PersonalInfoImport: user, department, secure-print and box
// credentials from a small INI file. Passwords are enciphered for the printer
// at once. The file's text and its values are held only in the buffers of a
// PersonalInfoBuffers, read through views (no copies), and cleared before the
// import returns.
namespace {

constexpr DWORD kValueChars = 1024;
constexpr DWORD kPasswordBytes = 82;  // the widest password field (81) and a zero
constexpr char16_t kSection[] = u"PersonalInfo";

// Where the values go in the private settings.
constexpr DWORD kUserAuthSwitch = 6808, kAccountTrackSwitch = 6809;

enum KeyId {
  kQZUserName,
  kQZUserKey,
  kQZSectionName,
  kQZSectionKey,
  kServerSetting,
  kTreeDomainName,
  kExpenseCode,
  kExpenseCodePassword,
  kSecurePrintId,
  kSecPassword,
  kBoxFileName,
  kBoxNum,
  kKeyCount
};
constexpr const char16_t* kKeys[kKeyCount] = {u"QZUserName",    u"QZUserKey",      u"QZSectionName",
                                              u"QZSectionKey",  u"ServerSetting",  u"TreeDomainName",
                                              u"ExpenseCode",   u"ExpenseCodePassword", u"SecurePrintId",
                                              u"SecPassword",   u"BoxFileName",    u"BoxNum"};

// A value target: a text field, or a password with its length field.
struct Target {
  KeyId key;
  DWORD limit;  // characters the value may have
  DWORD at;
  DWORD width;  // characters of a text field, bytes of a password field
  DWORD lengthAt;  // 0: a text field
};
constexpr Target kTargets[] = {
    {kQZSectionName, 12, credential_offsets::kDepartmentName, 13, 0},
    {kQZSectionKey, 8, credential_offsets::kDepartmentPass, 73, credential_offsets::kDepartmentPassLength},
    {kSecurePrintId, 16, credential_offsets::kSecurePrintId, 17, 0},
    {kSecPassword, 16, credential_offsets::kSecurePrintPass, 73, credential_offsets::kSecurePrintPassLength},
    {kBoxFileName, 30, credential_offsets::kBoxFileName, 31, 0},
    {kBoxNum, 16, credential_offsets::kBoxNumber, 17, 0},
};

using View = std::u16string_view;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

View Trim(View s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

// Key names are compared without regard to the case of ASCII letters.
bool SameKey(View a, View b) {
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The value as a view of the value buffer.
View ValueOf(const PersonalInfoBuffers* b) { return View(b->value.data()); }

// The value of "QZUserKey" as the line reader finds it, into the value
// buffer: the file in code page 1252, the lines after the first
// "[PersonalInfo]" header up to a header, a comment line or a line without
// "=", the first matching key's value trimmed and without one pair of
// enclosing double quotes. Empty when there is none.
void ReadPersonalInfoUserKey(const std::u16string& path, PersonalInfoBuffers* b) {
  std::fill(b->value.begin(), b->value.end(), u'\0');
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD high = 0, size = GetFileSize(h, &high), got = 0;
  // A PersonalInfo file is a few lines; anything past 1 MiB is not one.
  if (size != INVALID_FILE_SIZE && high == 0 && size > 0 && size <= (1u << 20)) {
    b->file.assign(size, '\0');
    if (!ReadFile(h, b->file.data(), size, &got, nullptr)) got = 0;
  }
  CloseHandle(h);
  int units = 0;
  if (got > 0) {
    b->text.assign(got, u'\0');
    units = MultiByteToWideChar(1252, 0, b->file.data(), int(got), b->text.data(), int(got));
  }
  const View text(b->text.data(), units > 0 ? size_t(units) : 0);
  bool inSection = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(u'\n', at);
    if (end == View::npos) end = text.size();
    const View line = Trim(text.substr(at, end - at));
    at = end + 1;
    const bool header = !line.empty() && line.front() == u'[';
    if (!inSection) {
      if (header && line.size() >= 2 && line.back() == u']' && SameKey(line.substr(1, line.size() - 2), kSection))
        inSection = true;
      continue;
    }
    const size_t eq = line.find(u'=');
    if (header || (!line.empty() && line.front() == u';') || eq == View::npos) break;
    if (!SameKey(Trim(line.substr(0, eq)), kKeys[kQZUserKey])) continue;
    View value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
    // A value longer than the buffer is longer than its limit too.
    std::copy_n(value.begin(), std::min<size_t>(value.size(), kValueChars), b->value.begin());
    break;
  }
  cipher::Cleanse(b->file.data(), b->file.size());
  cipher::Cleanse(b->text.data(), b->text.size() * sizeof(char16_t));
}

void StoreText(BYTE* s, DWORD at, DWORD width, View value) {
  std::memset(s + at, 0, width * 2);
  std::memcpy(s + at, value.data(), std::min<size_t>(value.size(), width - 1) * 2);
}

// The password in code page 1252, enciphered for the printer in the
// password buffer; the first bytes up to the field's width are stored, the
// length is the cipher's.
void StorePassword(HANDLE printer, BYTE* s, DWORD at, DWORD width, DWORD lengthAt, View value, PersonalInfoBuffers* b) {
  BYTE* buf = b->password.data();
  std::memset(buf, 0, b->password.size());
  const int n = WideCharToMultiByte(1252, 0, value.data(), int(value.size()), reinterpret_cast<LPSTR>(buf), int(width - 1),
                                    nullptr, nullptr);
  if (n > 0) {
    const DWORD length = EncryptPassword(printer, buf, width);
    std::memset(s + at, 0, width);
    std::memcpy(s + at, buf, std::min(length, width));
    const INT16 stored = INT16(length);
    std::memcpy(s + lengthAt, &stored, 2);
  }
  cipher::Cleanse(buf, b->password.size());
}

// The text-box limit of the value: at most limit characters.
bool WithinLimit(View value, DWORD limit) { return value.size() <= limit; }

}  // namespace

PersonalInfoBuffers::PersonalInfoBuffers() : value(kValueChars + 1, u'\0'), password(kPasswordBytes, 0) {}

void PersonalInfoBuffers::Clear() {
  cipher::Cleanse(file.data(), file.size());
  cipher::Cleanse(text.data(), text.size() * sizeof(char16_t));
  cipher::Cleanse(value.data(), value.size() * sizeof(char16_t));
  cipher::Cleanse(password.data(), password.size());
}

DWORD PersonalInfoImport(LPCSTR printerName, LPCSTR pathA, PersonalInfoBuffers* b) {
  struct ClearOnExit {
    PersonalInfoBuffers* b;
    ~ClearOnExit() { b->Clear(); }
  } clearOnExit{b};
  std::u16string name, path;
  if (!Widen(printerName, &name)) return kSettingsNoPrinter;
  // A path that cannot be passed on whole: the file cannot be read.
  if (!Widen(pathA, &path)) return kSettingsFileRead;
  // The key names of the section, growing the buffer until they fit.
  std::u16string names;
  for (DWORD size = 260;; size += 260) {
    if (size > (1u << 20)) return kSettingsNoMemory;
    names.assign(size, u'\0');
    const DWORD n = GetPrivateProfileStringW(kSection, nullptr, u"", names.data(), size, path.c_str());
    if (n < size - 2) {
      names.resize(n);
      break;
    }
  }
  bool present[kKeyCount] = {};
  for (size_t at = 0; at < names.size();) {
    const View key(names.c_str() + at);
    at += key.size() + 1;
    if (key.empty()) break;
    for (int k = 0; k < kKeyCount; ++k)
      if (SameKey(key, kKeys[k])) present[k] = true;
  }

  Session ses;
  ses.name = name;
  if (!ses.Open(0)) return kSettingsNoPrinter;
  if (DWORD rc = ses.ReadDevmode()) return rc;
  const HANDLE printer = ses.printer;
  OEMDEV* settings = ses.s;
  BYTE* s = reinterpret_cast<BYTE*>(settings);
  using namespace credential_offsets;

  DWORD result = kSettingsOk;
  for (int k = 0; k < kKeyCount; ++k) {
    if (!present[k]) continue;
    const KeyId key = KeyId(k);
    // The model data does not tell whether tree or domain names and expense
    // codes are used: those three keys are passed over.
    if (key == kTreeDomainName || key == kExpenseCode || key == kExpenseCodePassword) continue;
    if (key == kQZUserKey) {
      ReadPersonalInfoUserKey(path, b);
    } else {
      std::fill(b->value.begin(), b->value.end(), u'\0');
      GetPrivateProfileStringW(kSection, kKeys[k], u"", b->value.data(), kValueChars, path.c_str());
    }
    const View value = ValueOf(b);
    if (value.empty()) continue;
    switch (key) {
      case kQZUserName:
        if (!WithinLimit(value, 80)) {
          result = kSettingsPersonalInfo;
        } else if (value == u"Public") {
          s[kUserType] = 0;
        } else {
          s[kUserType] = 1;
          StoreText(s, kUserName, 81, value);
        }
        break;
      case kQZUserKey:
        if (!WithinLimit(value, 64))
          result = kSettingsPersonalInfo;
        else
          StorePassword(printer, s, kUserPass, 81, kUserPassLength, value, b);
        break;
      case kServerSetting: {
        INT32 v = 0;
        bool digits = value.size() <= 2;
        for (char16_t c : value) {
          if (c < u'0' || c > u'9') digits = false;
          else v = v * 10 + (c - u'0');
        }
        if (!digits || v < 1 || v > 20) {
          result = kSettingsPersonalInfo;
        } else {
          const INT16 server = INT16(v);
          std::memcpy(s + kUserServerSetting, &server, 2);
        }
        break;
      }
      default:
        for (const Target& t : kTargets) {
          if (t.key != key) continue;
          if (!WithinLimit(value, t.limit))
            result = kSettingsPersonalInfo;
          else if (t.lengthAt)
            StorePassword(printer, s, t.at, t.width, t.lengthAt, value, b);
          else
            StoreText(s, t.at, t.width, value);
        }
        break;
    }
    cipher::Cleanse(b->value.data(), b->value.size() * sizeof(char16_t));
  }

  auto length = [&](DWORD at) {
    INT16 n = 0;
    std::memcpy(&n, s + at, 2);
    return n;
  };
  if (present[kQZUserName]) {
    if (s[kUserType] == 0)
      s[kUserAuthSwitch] = 1;
    else if (present[kQZUserKey])
      s[kUserAuthSwitch] = (s[kUserName] || s[kUserName + 1]) && length(kUserPassLength) > 0 ? 1 : 0;
  }
  if (present[kQZSectionName] && present[kQZSectionKey])
    s[kAccountTrackSwitch] =
        (s[kDepartmentName] || s[kDepartmentName + 1]) && length(kDepartmentPassLength) > 0 ? 1 : 0;
  ses.Checksum();
  if (!SaveUserCredentials(printer, g_szVendorName, settings)) return kSettingsStoreFailed;
  if (!ses.StoreDevmode(9)) return kSettingsStoreFailed;
  return result;
}

ZEMRA_EXPORT DWORD SPRINST_PersonalInfoImport(LPCSTR printerName, LPCSTR pathA) {
  PersonalInfoBuffers buffers;
  return PersonalInfoImport(printerName, pathA, &buffers);
}
