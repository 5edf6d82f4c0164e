#include "dproc.h"

#include "model/auth_messages.h"
#include "files/cipher.h"
#include "constraints/constraints.h"
#include "model/default_settings.h"
#include "settings/device_library.h"
#include "model/device_options.h"
#include "constraints/feature_items.h"
#include "model/disp_strings.h"
#include "model/fixed_tables.h"
#include "constraints/hints.h"
#include "model/option_texts.h"
#include "model/locale_paper.h"
#include "password_cipher.h"
#include "constraints/rule_eval.h"
#include "files/settings_exports.h"
#include "constraints/stop_icons.h"
#include "model/text_box_limits.h"
#include "settings/user_key.h"

#include <cstring>
#include <string>


const char* const kMessageTableNames[kMessageTableCount] = {"MessageStr",  "ChgMessageStr", "CstMessageStr",
                                                            "ToolChipStr", "ViewTipsStr",   "HintStr"};
HGLOBAL g_hModelMessageTable[kMessageTableCount];
WCHAR g_szVersionText[kVersionTextCount][kVersionTextUnits];
HINSTANCE g_hInstance;
HMODULE g_hImgResInst;
HMODULE g_hDlgResInst;
ConstraintFileHeader g_ConstraintHeader;

namespace {

CRITICAL_SECTION g_csGlobal;
// The item table built at attach; detach frees this one even when
// g_pConstraintItems was pointed elsewhere meanwhile.
ConstraintItem* g_pBuiltConstraintItems;
bool g_attached;
std::u16string g_dir;  // the library's own folder, with a trailing slash

const char16_t* const kBuiltInVersion[kVersionTextCount] = {u"6", u"6", u"6", u"6", u"1.2.6", u"5"};

std::u16string PathOf(LPCWSTR dir, const char16_t* name) {
  std::u16string p = dir;
  if (!p.empty() && p.back() != u'/' && p.back() != u'\\') p += u'/';
  return p + ZEMRA_KIT_PREFIX + name;
}

void SetVersion(VersionTextId id, const WCHAR* text) {
  std::memset(g_szVersionText[id], 0, sizeof(g_szVersionText[id]));
  lstrcpynW(g_szVersionText[id], text, kVersionTextUnits);
}

// Reads the UTF-16 value of an entry into a cleared version text (at most 31
// characters; an empty value leaves an empty text).
void ReadVersionValue(ModelDataFile* f, const ModelTableEntry& e, VersionTextId id) {
  std::memset(g_szVersionText[id], 0, sizeof(g_szVersionText[id]));
  ReadModelDataWideString(f, e.dwValue16, g_szVersionText[id], kVersionTextUnits);
}

}  // namespace

BOOL ReadMessageTableSection(ModelDataFile* f, LPCSTR section, LPWSTR block) {
  if (!block) return FALSE;
  return WalkModelTableChain(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    const char* p = key;
    while (*p && (*p < '0' || *p > '9')) ++p;
    const INT32 n = *p ? ParseDecimalInt(p) : 0;
    // A number outside the table's 999 slots is not a message of this table.
    if (n < 0 || DWORD(n) >= kMessageSlots) return true;
    WCHAR* slot = block + DWORD(n) * kMessageSlotUnits;
    WCHAR text[kMessageSlotUnits] = {};
    if (ReadModelDataWideString(f, e.dwValue16, text, kMessageSlotUnits)) std::memcpy(slot, text, sizeof(text));
    return true;
  });
}

void ReadModelVersionTexts(ModelDataFile* f) {
  WalkModelTableChain(f, "Version", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (ModelNameEquals(key, "Ver_Basic")) ReadVersionValue(f, e, kVerBasic);
    else if (ModelNameEquals(key, "Ver_UISetup")) ReadVersionValue(f, e, kVerUISetup);
    else if (ModelNameEquals(key, "Ver_Localize")) ReadVersionValue(f, e, kVerLocalize);
    return true;
  });
}

void ReadDriverVersionText(LPCWSTR dir) {
  ModelDataFile* f = OpenModelDataFile(PathOf(dir, u"__.WRB").c_str());
  if (!f) return;
  WalkModelTableChain(f, "Version", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (ModelNameEquals(key, "Ver_driver")) ReadVersionValue(f, e, kVerDriver);
    return true;
  });
  CloseModelDataFile(f);
}

void ReadCommandFileVersion(LPCWSTR dir) {
  ModelDataFile* f = OpenModelDataFile(PathOf(dir, u"_M.WRB").c_str());
  if (!f) return;
  DWORD found = 0;
  ForEachModelDataTable(f, true, [&](DWORD offset, const ModelTableHeader& h) {
    CHAR name[33] = {};
    std::memcpy(name, h.szName, 32);
    if (!ModelNameEquals(name, "Version")) return true;
    found = offset;
    return false;
  });
  if (found) {
    CommandTableHeader h{};
    DWORD count = 0;
    if (ReadModelDataBlock(f, found, sizeof(h), &h) && ReadModelDataDword(f, found + kCommandTableCountOffset, &count)) {
      DWORD at = h.dwFirstEntry;
      // Bounded by the count and by what the image can hold.
      const DWORD limit = f->cbImage / sizeof(ModelTableEntry);
      for (DWORD i = 0; i < count && i < limit && at; ++i) {
        ModelTableEntry e{};
        if (!ReadModelDataBlock(f, at, sizeof(e), &e)) break;
        CHAR key[kModelMaxText8] = {};
        if (ReadModelDataString(f, e.dwKey, key, sizeof(key)) && ModelNameEquals(key, "Ver_Command")) {
          ReadVersionValue(f, e, kVerCommand);
          break;
        }
        at = e.dwNext;
      }
    }
  }
  CloseModelDataFile(f);
}

void LoadModelFile(LPCWSTR dir) {
  ModelDataFile* f = OpenModelDataFile(PathOf(dir, u"_D.WRB").c_str());
  if (!f) return;  // nothing of the model is loaded
  g_pModelTable = BuildModelTable(f);
  if (!g_pModelTable) {
    CloseModelDataFile(f);
    return;
  }
  ReadModelVersionTexts(f);
  LoadTextBoxLimits(f, g_pModelTable);
  const std::string paperKey = GetLocaleDefaultPaperKey(g_pModelTable, f);
  LoadDefaultDocSettings(f, g_pModelTable, paperKey.c_str());
  LoadExtraDefaults(f, paperKey.c_str());
  SelectBindingEdgeItem(&g_DefaultDocSettings);
  ApplyFinishingPositions(g_pModelTable);
  // Display strings, option texts and the fixed tables.
  LoadDisplayStrings(f, g_pModelTable);
  ReadOverlayNoneName(f);
  ReadOverlaySwitchList(f);
  ReadWatermarkFonts(f);
  ReadWatermarkList(f, g_pModelTable, &g_DefaultDocSettings);
  LoadOptionTexts(f, g_pModelTable, g_szDefaultWmkFontName);
  LoadColourTables(f);
  g_pDeviceOptionTable = ReadDeviceOptionTable(f, g_pModelTable);
  LoadOptionTextsAfterDeviceOptions(f);
  for (int i = 0; i < kMessageTableCount; ++i) {
    if (!g_hModelMessageTable[i]) continue;  // an allocation that failed is skipped
    auto* block = static_cast<LPWSTR>(GlobalLock(g_hModelMessageTable[i]));
    ReadMessageTableSection(f, kMessageTableNames[i], block);
    GlobalUnlock(g_hModelMessageTable[i]);
  }
  ReadServiceSettings(f);
  LoadDestinationLists(f, g_pModelTable);
  LoadTabTipTexts(f);
  g_pMediaTypeLists = BuildMediaTypeLists(f);
  LoadAuthResultMessages(f);
  LoadSettingsErrorMessages(f);
  ReadSettingsFileModel(f);
  ReadCipherConfig(f);
  CloseModelDataFile(f);
  ApplyLocaleDefaultPaperFromModelFile();
  ApplyUiFontAndTabPaperDefaults(g_pModelTable, g_nDefaultPaperId);
}

const WCHAR* GetModelMessage(ModelMessageTableId table, INT32 n) {
  if (table < 0 || table >= kMessageTableCount || !g_hModelMessageTable[table]) return nullptr;
  if (n < 0 || DWORD(n) >= kMessageSlots) return nullptr;
  // Movable blocks of our heap never move: the lock answers the same address.
  auto* block = static_cast<const WCHAR*>(GlobalLock(g_hModelMessageTable[table]));
  GlobalUnlock(g_hModelMessageTable[table]);
  return block ? block + DWORD(n) * kMessageSlotUnits : nullptr;
}

bool IsLibraryAttached() { return g_attached; }

std::u16string LibraryFilePath(const char16_t* suffix) { return PathOf(g_dir.c_str(), suffix); }

void AttachLibrary(LPCWSTR dir) {
  if (g_attached) return;
  g_attached = true;
  g_dir = dir;
  for (int i = 0; i < kVersionTextCount; ++i) SetVersion(VersionTextId(i), kBuiltInVersion[i]);
  InitBuiltInDocSettings(&g_DefaultDocSettings);
  ResetVendorName();
  g_DefaultDevOption = BuiltinDevOptionArea();
  ResetPaperSourceTable();
  ResetOptionTexts();
  ResetFixedTables();
  ResetDisplayStrings();
  ResetStopIconTable();
  ResetTabTipTexts();
  g_hImgResInst = LoadLibraryW(PathOf(dir, u"_R.DLL").c_str());
  g_hDlgResInst = LoadLibraryW(PathOf(dir, u"_S.DLL").c_str());
  InitializeCriticalSection(&g_csGlobal);
  // The device web-service library is bound here (its own issue).
  for (int i = 0; i < kMessageTableCount; ++i) g_hModelMessageTable[i] = GlobalAlloc(GHND, kMessageBlockBytes);
  AllocHintBuffers();
  ResetConstraintItemIndices();
  cipher::LoadKeyMaterial(dir);
  LoadModelFile(dir);
  std::memset(&g_ConstraintHeader, 0, sizeof(g_ConstraintHeader));
  LoadConstraintFileFromPath(PathOf(dir, u"_C.WRB").c_str(), &g_ConstraintHeader);
  // The device-dependent library of this kit, beside this one.
  BindDeviceLibrary(PathOf(dir, u"_D.DLL").c_str());
  AllocPerPageMessageSlots(g_ConstraintHeader.nRules);
  // Without a model table the items still come from the library's rows, so
  // the rules of a constraint file resolve against the built-in lists.
  g_pBuiltConstraintItems = BuildConstraintItemTable(g_FeatureItemTable, g_pDeviceOptionTable);
  g_pConstraintItems = g_pBuiltConstraintItems;
  SelectBindingEdgeItem(&g_DefaultDocSettings);
  ResolveConstraintRules(g_pConstraintRules, g_ConstraintHeader.nRules);
  ReadDriverVersionText(dir);
  ReadCommandFileVersion(dir);
  if (ModelNameEquals(g_ConstraintHeader.szVersionKey, "Ver_Cst")) {
    CHAR text[129] = {};
    std::memcpy(text, g_ConstraintHeader.szVersionText, sizeof(g_ConstraintHeader.szVersionText));
    WCHAR wide[kVersionTextUnits] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kVersionTextUnits);
    if (n > 0) {
      wide[kVersionTextUnits - 1] = 0;
      SetVersion(kVerConstraint, wide);
    } else {
      // Longer than the field: cut to 31 characters.
      std::u16string w(strlen(text) + 1, u'\0');
      const int m = MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), int(w.size()));
      if (m > 0) SetVersion(kVerConstraint, w.c_str());
    }
  }
}

void DetachLibrary() {
  if (!g_attached) return;
  for (HGLOBAL& h : g_hModelMessageTable) {
    if (h) GlobalFree(h);
    h = nullptr;
  }
  FreeHintBuffers();
  DestroyStopIconToolWindows();
  EmptyOptionTipList();
  FreePerPageMessageSlots();
  UnbindDeviceLibrary();
  EnterCriticalSection(&g_csGlobal);
  // The device web-service library is freed here.
  LeaveCriticalSection(&g_csGlobal);
  DeleteCriticalSection(&g_csGlobal);
  if (g_hImgResInst) FreeLibrary(g_hImgResInst);
  if (g_hDlgResInst) FreeLibrary(g_hDlgResInst);
  g_hImgResInst = g_hDlgResInst = nullptr;
  FreeConstraintFile(&g_ConstraintHeader);
  FreeResolvedConstraintRules();
  ClearRuleMarkedOptions();
  ForgetSheetMarks();
  FreeModelTable();
  g_pModelTable = nullptr;
  FreeTextBoxLimits();
  FreeDeviceOptionTable(g_pDeviceOptionTable);
  g_pDeviceOptionTable = nullptr;
  FreeMediaTypeLists(g_pMediaTypeLists);
  g_pMediaTypeLists = nullptr;
  FreeAuthResultMessages();
  FreeConstraintItemTable(g_pBuiltConstraintItems);
  g_pBuiltConstraintItems = nullptr;
  g_pConstraintItems = nullptr;
  ForgetInstanceKeys();
  FreeSettingsErrorMessages();
  ResetCipherConfig();
  g_attached = false;
}

// Library entry: builds every table at process attach and frees them at
// process detach; thread notifications change nothing. Never fails the load.
ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hInstance = instance;
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    std::u16string dir(path, n < MAX_PATH ? n : 0);
    const size_t cut = dir.find_last_of(u"/\\");
    dir = cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
    AttachLibrary(dir.c_str());
  } else if (reason == DLL_PROCESS_DETACH) {
    DetachLibrary();
  }
  return TRUE;
}

ZEMRA_EXPORT DWORD Prc_GetDriverVersion() { return 0x100; }

ZEMRA_EXPORT BOOL SetDispStringSingle(HMODULE module, LPCSTR section, LPCSTR key, LPWSTR dst) {
  if (!section || !key || !dst) return FALSE;
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  std::u16string dir(path, n);
  const size_t cut = dir.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return FALSE;
  ModelDataFile* f = OpenModelDataFile(PathOf(dir.substr(0, cut + 1).c_str(), u"_D.WRB").c_str());
  if (!f) return FALSE;
  BOOL found = FALSE;
  WalkModelTableChain(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR k) {
    if (!ModelNameEquals(k, key)) return true;
    WCHAR text[kMessageSlotUnits] = {};
    ReadModelDataWideString(f, e.dwValue16, text, kMessageSlotUnits);
    std::memcpy(dst, text, sizeof(text));
    found = TRUE;
    return false;
  });
  CloseModelDataFile(f);
  return found;
}
