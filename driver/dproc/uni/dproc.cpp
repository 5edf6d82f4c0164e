/*
 * Builds the library's shared tables when a process loads it and frees them when the process lets
 * it go. DllMain works out the folder of the library, and AttachLibrary reads the kit files beside
 * it. Built-in values go in first, the model file is read over them, and the constraint rules are
 * resolved once the item table exists. Results are kept in globals such as g_pModelTable and
 * g_DefaultDocSettings. The attached mark guards both directions, so a repeated attach or detach
 * does nothing.
 */
#include "dproc.h"

#include "constraints/constraints.h"
#include "constraints/feature_items.h"
#include "constraints/hints.h"
#include "constraints/rule_eval.h"
#include "constraints/stop_icons.h"
#include "devtalk/device_service.h"
#include "files/cipher.h"
#include "files/settings_exports.h"
#include "model/auth_messages.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/fixed_tables.h"
#include "model/locale_paper.h"
#include "model/option_texts.h"
#include "model/text_box_limits.h"
#include "password_cipher.h"
#include "settings/device_library.h"
#include "settings/user_key.h"

#include <cstring>
#include <string>

namespace {

// Usable only between AttachLibrary, which initialises it, and DetachLibrary, which deletes it.
CRITICAL_SECTION g_csGlobal;
// The item table built at attach; detach frees this one even when
// g_pConstraintItems was pointed elsewhere meanwhile.
ConstraintItem* g_pBuiltConstraintItems;

// Indexed by VersionTextId, so the order must follow that enumeration. These are starting values
// that later steps of the attach can replace.
const char16_t* const kBuiltInVersion[kVersionTextCount] = {u"6", u"6", u"6", u"6", u"1.2.6", u"5"};

}  // namespace

// Needs the resets in AttachLibrary to have run: if the file or its model table is missing, it
// returns early and the built-in values remain in force.
void LoadModelFile(LPCWSTR dir) {
  ModelDataFile* f = OpenModelDataFile(KitFilePath(dir, u"_D.WRB").c_str());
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
  // AttachLibrary uses this table again when it builds the constraint items, so it must be set
  // before this function returns.
  g_pDeviceOptionTable = ReadDeviceOptionTable(f, g_pModelTable);
  LoadOptionTextsAfterDeviceOptions(f);
  LoadModelMessageTables(f);
  ReadServiceSettings(f);
  LoadDestinationLists(f, g_pModelTable);
  LoadTabTipTexts(f);
  g_pMediaTypeLists = BuildMediaTypeLists(f);
  LoadAuthResultMessages(f);
  LoadSettingsErrorMessages(f);
  ReadSettingsFileModel(f);
  ReadCipherConfig(f);
  // The two steps that follow take no file handle, so the file can be closed first.
  CloseModelDataFile(f);
  ApplyLocaleDefaultPaperFromModelFile();
  ApplyUiFontAndTabPaperDefaults(g_pModelTable, g_nDefaultPaperId);
}

// The folder must be empty or end with a separator, as DllMain prepares it, because the kit file
// names are built from it.
void AttachLibrary(LPCWSTR dir) {
  if (IsLibraryAttached()) return;
  SetLibraryAttached(dir);
  for (int i = 0; i < kVersionTextCount; ++i) SetVersionText(VersionTextId(i), kBuiltInVersion[i]);
  InitBuiltInDocSettings(&g_DefaultDocSettings);
  ResetVendorName();
  g_DefaultDevOption = BuiltinDevOptionArea();
  ResetPaperSourceTable();
  ResetOptionTexts();
  ResetFixedTables();
  ResetDisplayStrings();
  ResetStopIconTable();
  ResetTabTipTexts();
  g_hImgResInst = LoadLibraryW(KitFilePath(dir, u"_R.DLL").c_str());
  g_hDlgResInst = LoadLibraryW(KitFilePath(dir, u"_S.DLL").c_str());
  InitializeCriticalSection(&g_csGlobal);
  // The device web-service access library of this kit, beside this one.
  BindDeviceServiceLibrary(KitFilePath(dir, u"_O.DLL").c_str());
  AllocModelMessageTables();
  AllocHintBuffers();
  ResetConstraintItemIndices();
  cipher::LoadKeyMaterial(dir);
  LoadModelFile(dir);
  // Zeroed first so that, if no constraint file loads, the rule count used below is 0 and the
  // version key does not match.
  std::memset(&g_ConstraintHeader, 0, sizeof(g_ConstraintHeader));
  LoadConstraintFileFromPath(KitFilePath(dir, u"_C.WRB").c_str(), &g_ConstraintHeader);
  // The device-dependent library of this kit, beside this one.
  BindDeviceLibrary(KitFilePath(dir, u"_D.DLL").c_str());
  AllocPerPageMessageSlots(g_ConstraintHeader.nRules);
  // Without a model table the items still come from the library's rows, so
  // the rules of a constraint file resolve against the built-in lists.
  g_pBuiltConstraintItems = BuildConstraintItemTable(g_FeatureItemTable, g_pDeviceOptionTable);
  g_pConstraintItems = g_pBuiltConstraintItems;
  // LoadModelFile made the same call before the constraint item table existed; now that it does,
  // the selection is made again.
  SelectBindingEdgeItem(&g_DefaultDocSettings);
  ResolveConstraintRules(g_pConstraintRules, g_ConstraintHeader.nRules);
  ReadDriverVersionText(dir);
  ReadCommandFileVersion(dir);
  if (ModelNameEquals(g_ConstraintHeader.szVersionKey, "Ver_Cst")) {
    CHAR text[129] = {};
    // The buffer is zeroed so that a text filling its whole field still ends, as long as the field
    // is shorter than the buffer.
    std::memcpy(text, g_ConstraintHeader.szVersionText, sizeof(g_ConstraintHeader.szVersionText));
    WCHAR wide[kVersionTextUnits] = {};
    // The length of -1 converts the terminator too, and the call returns 0 when the result does
    // not fit, which leads to the longer buffer below.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kVersionTextUnits);
    if (n > 0) {
      wide[kVersionTextUnits - 1] = 0;
      SetVersionText(kVerConstraint, wide);
    } else {
      // Longer than the field: cut to 31 characters.
      std::u16string w(strlen(text) + 1, u'\0');
      // One unit per byte plus the terminator is room enough for the converted text.
      const int m = MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), int(w.size()));
      if (m > 0) SetVersionText(kVerConstraint, w.c_str());
    }
  }
}

void DetachLibrary() {
  if (!IsLibraryAttached()) return;
  FreeModelMessageTables();
  FreeHintBuffers();
  DestroyStopIconToolWindows();
  EmptyOptionTipList();
  FreePerPageMessageSlots();
  UnbindDeviceLibrary();
  // The device service library is unbound under the lock, and the lock is deleted right after, so
  // nothing may enter it from here on.
  EnterCriticalSection(&g_csGlobal);
  UnbindDeviceServiceLibrary();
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
  // The freed table pointers are set to null so that a later attach whose model file does not load
  // finds no stale table.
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
  // Cleared last, so the library counts as attached during the whole teardown and can be attached
  // afresh afterwards.
  SetLibraryAttached(nullptr);
}

// Library entry: builds every table at process attach and frees them at
// process detach; thread notifications change nothing. Never fails the load.
ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hInstance = instance;
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    // A path that does not fit returns MAX_PATH and is treated as empty, so a cut-off folder is
    // not used. Otherwise the separator is kept: for C:\kit\X.DLL the cut is at 6 and the first 7
    // characters, C:\kit\, remain.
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

