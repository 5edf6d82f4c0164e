// Presets and the property sheet, and the factory presets.
#include "files/preset_sheet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_fields.h"
#include "files/settings_exports.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/colour_profile_lists.h"
#include "settings/device_option.h"
#include "settings/dmode_exports.h"
#include "settings/overlay_form_list.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"

namespace {

// The shared length of the printer and driver name buffers here, counted in UTF-16 units and not
// in bytes.
constexpr DWORD kNameUnits = 260;

// Stops at the first zero or at units, so a field that is full to its end and has no terminator is
// still read within bounds. The view points into the field and is valid only as long as the field
// is.
std::u16string_view Field(const WCHAR* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return {field, n};
}

// Copies at most units - 1 characters and zero-fills the rest of the field.
void CopyField(WCHAR* dst, size_t units, std::u16string_view src) {
  // The field is cleared before the copy, so src must not point into dst. With units 32, a
  // 40-character text keeps its first 31 characters and the last unit stays zero; units must be at
  // least 1, or units - 1 wraps.
  std::memset(dst, 0, units * 2);
  std::memcpy(dst, src.data(), std::min(src.size(), units - 1) * 2);
}

// Frees the document on every way out of a scope, the early returns included. A copy would free
// the same document twice, so it is used as a local and not passed by value.
struct DocPtr {
  IniDocument* d = nullptr;
  ~DocPtr() { IniDocument_Free(d); }
};

// Frees the decoded block together with its lists. What must outlive the scope has to be copied
// out first, as ApplyPreset does with CloneInterSheetList.
struct BlockPtr {
  DecodedPreset* b = nullptr;
  ~BlockPtr() { FreeDecodedPreset(b); }
};

// The body of a record as a parsed document; nullptr when it does not parse.
IniDocument* ParseBody(const PresetRecord* r) {
  // A null record is accepted here, which is why callers such as SavePresetRecordFile pass theirs
  // on without a check of their own.
  if (!r || !r->pBody) return nullptr;
  // The length is in bytes and the parser counts units; an odd last byte is dropped, so 7 bytes
  // give 3 units.
  const DWORD units = r->Header.dwBodyLength / 2;
  // The copy gives the parser a zero-terminated text, without relying on a terminator in the
  // record's own bytes.
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), r->pBody, size_t(units) * 2);
  return IniDocument_Parse(text.c_str(), units);
}

// Answers a pointer into the sheet's UI state, not a copy, or null when the page has no such
// state. Callers hand it on as the list of fixed settings whose values a preset must not replace.
const FixSettingList* SheetFixList(const void* page) {
  const BYTE* ui = GetSheetUiState(page);
  return ui ? reinterpret_cast<const FixSettingList*>(ui + sheet::kUiFixSetting) : nullptr;
}

// Goes by the dwDefault mark and not by the name, so a preset that merely carries the default's
// name is not taken for it.
bool IsDefaultPreset(const PresetRecord* r) { return r && r->dwDefault != 0; }

// The output method the default preset stands for: 3 (secure print) when
// secure print is fixed without an output method, else the sheet's default.
void SetDefaultOutputMethod(const void* page, OEMDEV* s) {
  // Without default settings on the sheet and without the secure print case, nOutputMethod keeps
  // the value it had.
  const DevOptionArea* options = GetSheetDevOptions(page);
  if (options && IsSecurePrintFixedNoOutputMethod(g_pModelTable, options, g_pDeviceOptionTable, SheetFixList(page))) {
    s->nOutputMethod = 3;
    return;
  }
  if (const OEMDEV* d = GetSheetDefaultDocSettings(page)) s->nOutputMethod = d->nOutputMethod;
}

// Replaces the sheet's array at (count, list) with up to capacity records,
// each font checked; the array is made when the sheet has none.
void ReplaceSheetWatermarks(BYTE* ui, size_t countAt, size_t listAt, INT32 capacity, const WMInfo* src, INT32 n) {
  WMInfo* list = LoadField<WMInfo*>(ui, listAt);
  if (!list) {
    // The array gets room for the full capacity even when fewer records are copied now, because a
    // later call reuses it and may bring up to capacity records.
    list = static_cast<WMInfo*>(GlobalAlloc(GPTR, SIZE_T(capacity) * sizeof(WMInfo)));
    if (!list) return;
    StoreField(ui, listAt, list);
  }
  // A null source empties the list, and the count is held to the array: with capacity 20, an n of
  // 25 copies 20 records and an n of -1 copies none.
  const INT32 copied = src ? std::clamp(n, 0, capacity) : 0;
  for (INT32 i = 0; i < copied; ++i) {
    list[i] = src[i];
    ValidateStampFontName(&list[i]);
  }
  // The count is stored last, once the records it covers are in place; records beyond it stay in
  // the array but no longer count.
  StoreField<INT32>(ui, countAt, copied);
}

}  // namespace

// The answer points at the model's text table or at a literal, so callers must not free it.
LPCWSTR DefaultPresetName() { return g_DispTexts.szEasySetDefaults[0] ? g_DispTexts.szEasySetDefaults : u"Default"; }

// Accepts null, which lets BlockPtr run it without a test. The lists go first because they are
// reached through the block.
void FreeDecodedPreset(DecodedPreset* block) {
  if (!block) return;
  FreeDecodedPresetLists(block);
  delete block;
}

// Reads the body into target and into lists that the new block owns. The target stays the caller's
// and must live as long as the block, since the block keeps a pointer to it.
DecodedPreset* DecodePresetRecord(HANDLE printer, const PresetRecord* record, OEMDEV* target, const BYTE* fixList) {
  if (!record || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* block = new (std::nothrow) DecodedPreset{};
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The header goes in before the body is read, because its category flags decide which parts are
  // taken. Changing the flags in a record's header thus changes what is decoded while the body
  // stays the same.
  block->Header = record->Header;
  block->pSettings = target;
  block->pFixSetting = fixList;
  DocPtr doc;
  doc.d = ParseBody(record);
  // The first argument 0 reads the document into the block; CreatePresetRecord passes 1 to write
  // the other way.
  BOOL ok = doc.d && SerializePresetBody(0, doc.d, printer, block);
  // The error is taken now, before the printer name, the monochrome rules and the freeing can
  // replace the last error; it is set again just before the return.
  const DWORD error = ok ? ERROR_SUCCESS : (doc.d ? GetLastError() : DWORD(ERROR_INVALID_DATA));
  WCHAR name[kNameUnits] = {};
  if (printer) ReadPrinterName(printer, name, kNameUnits);
  // This runs after a failed decode as well, so target may have changed although nullptr is
  // answered. A caller that needs all or nothing passes a copy.
  ApplyMonochromeRules(target, printer, name);
  if (!ok) {
    FreeDecodedPreset(block);
    SetLastError(error);
    return nullptr;
  }
  return block;
}

// Counts the forms and watermarks the sheet holds and lets ClampListSelections fit the chosen
// positions to them. A page without UI state counts as having none, so call this after the lists
// have been replaced.
BOOL ClampSheetListSelections(const void* page, OEMDEV* s) {
  if (!s) return FALSE;
  const BYTE* ui = GetSheetUiState(page);
  INT32 forms = 0;
  // Only the count is wanted; going through SheetFormEntries makes it the same count of listed
  // forms that a preset carries.
  SheetFormEntries(page, &forms);
  const INT32 publicWm = ui ? std::clamp(LoadField<INT32>(ui, sheet::kUiPublicWmkCount), 0, kSheetPublicWmCapacity) : 0;
  const INT32 privateWm = ui ? std::clamp(LoadField<INT32>(ui, sheet::kUiPrivateWmkCount), 0, kSheetPrivateWmCapacity) : 0;
  return ClampListSelections(forms, publicWm, privateWm, s);
}

// Gathers a header and pointers to the lists in a block on the stack, writes them into a new
// document and makes the record from that. The printer name parameter is unnamed and not used. The
// caller owns the record, until AppendPresetRecord takes it into a list.
PresetRecord* CreatePresetRecord(LPCWSTR name, LPCWSTR comment, const BYTE* category, WORD builtIn, WORD iconShown,
                                 WORD iconNumber, HANDLE printer, LPCWSTR, OEMDEV* settings, const void* page) {
  if (!settings) return nullptr;
  DocPtr doc;
  doc.d = IniDocument_Create();
  if (!doc.d) return nullptr;
  DecodedPreset block{};
  PresetHeader& h = block.Header;
  // The identity is filled in first, so that the name, comment, flags and icon of the caller are
  // laid over it.
  FillSettingsFileIdentity(printer, &h);
  CopyField(h.szName, 32, name ? std::u16string_view(name) : std::u16string_view());
  CopyField(h.szComment, 256, comment ? std::u16string_view(comment) : std::u16string_view());
  if (category) std::memcpy(h.Category, category, kCategoryFlags);
  h.wBuiltIn = builtIn;
  h.wIconShown = iconShown;
  h.wIconNumber = iconNumber;
  block.pSettings = settings;
  // The lists are the sheet's or the built-in table's: the block only points
  // at them and never frees them.
  std::vector<WMInfo> tableMarks;
  // Declared outside the branch because the block points into these two vectors until
  // SerializePresetBody has run.
  std::vector<BYTE> forms;
  if (BYTE* ui = page ? GetSheetUiState(page) : nullptr) {
    for (int i = 0; i < kInterSheetLists; ++i)
      block.pInterSheet[i] = LoadField<InterSheetListBlock*>(ui, sheet::kUiInterSheetLists + 8 * size_t(i));
    block.pPublicWm = LoadField<WMInfo*>(ui, sheet::kUiPublicWmkList);
    // The count comes from the sheet's memory and is held to the array's capacity: 35 becomes 30
    // and -1 becomes 0. A missing list counts as empty.
    block.nPublicWm = block.pPublicWm ? std::clamp(LoadField<INT32>(ui, sheet::kUiPublicWmkCount), 0, kSheetPublicWmCapacity) : 0;
    block.pPrivateWm = LoadField<WMInfo*>(ui, sheet::kUiPrivateWmkList);
    block.nPrivateWm =
        block.pPrivateWm ? std::clamp(LoadField<INT32>(ui, sheet::kUiPrivateWmkCount), 0, kSheetPrivateWmCapacity) : 0;
    forms = SheetFormEntries(page, &block.nForms);
    block.pForms = forms.empty() ? nullptr : forms.data();
    block.pWmOrder = LoadField<WMOrderRecord*>(ui, sheet::kUiWmkOrderList);
    block.nWmOrder = block.pWmOrder ? std::clamp(LoadField<INT32>(ui, sheet::kUiWmkOrderCount), 0, kSheetWmOrderCapacity) : 0;
    for (int k = 0; k < 3; ++k) {
      // Per list the sheet keeps a pointer and, 8 bytes on, an unsigned count. The first two lists
      // go to Profiles, the third to pProfile3 and its own size field.
      const size_t at = sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(k);
      void* list = LoadField<void*>(ui, at);
      // The limit is applied while the count is still unsigned, so a very large value becomes the
      // capacity and not a negative number.
      const INT32 count = list ? INT32(std::min(LoadField<UINT32>(ui, at + 8), kColourProfileListCapacity)) : 0;
      (k == 2 ? block.pProfile3 : block.Profiles[k].pList) = list;
      (k == 2 ? block.nProfile3Size : block.Profiles[k].nSize) = count;
    }
  } else {
    for (const WMInfo& w : g_WatermarkList) {
      // The first entry with an empty title ends the built-in table.
      if (!w.szWmkTitle[0]) break;
      tableMarks.push_back(w);
    }
    block.pPublicWm = tableMarks.data();
    block.nPublicWm = INT32(tableMarks.size());
  }
  const BOOL ok = SerializePresetBody(1, doc.d, printer, &block);
  if (!ok) return nullptr;
  return PresetRecordWithBody(h, doc.d);
}

// A null name or comment keeps the file's own text, while an empty string replaces it by an empty
// one. The caller owns the record.
PresetRecord* ReadPresetFile(LPCWSTR path, LPCWSTR newName, LPCWSTR newComment) {
  if (!path) return nullptr;
  DocPtr doc;
  doc.d = IniDocument_LoadFile(path);
  if (!doc.d) return nullptr;
  // The identity is read whole, two of its fields are changed and it is written back whole. The
  // record is made from the document afterwards, so its header and its body both show the new
  // texts.
  if (newName || newComment) {
    PresetHeader h{};
    if (!SerializeIdentitySections(0, doc.d, nullptr, &h, nullptr)) return nullptr;
    if (newName) CopyField(h.szName, 32, newName);
    if (newComment) CopyField(h.szComment, 256, newComment);
    if (!SerializeIdentitySections(1, doc.d, nullptr, &h, nullptr)) return nullptr;
  }
  return PresetRecordFromDocument(doc.d);
}

// Saves what the body says: a change made only in the record's header reaches the file after
// RewritePresetIdentity and not before.
BOOL SavePresetRecordFile(const PresetRecord* record, LPCWSTR path) {
  if (!path) return FALSE;
  DocPtr doc;
  doc.d = ParseBody(record);
  return doc.d && IniDocument_SaveFile(doc.d, path);
}

PresetRecord* RewritePresetIdentity(PresetRecord* record) {
  if (!record) return nullptr;
  DocPtr doc;
  doc.d = ParseBody(record);
  if (!doc.d) return nullptr;
  PresetHeader h = record->Header;
  if (!SerializeIdentitySections(1, doc.d, nullptr, &h, nullptr)) return nullptr;
  PresetRecord* r = PresetRecordWithBody(h, doc.d);
  if (!r) return nullptr;
  // These two marks belong to the record and not to its header, so they are carried over by hand;
  // without them a user's preset would lose its store kind.
  r->dwDefault = record->dwDefault;
  r->dwStoreKind = record->dwStoreKind;
  // The old record goes only once the new one is complete. It must not be linked in a list at this
  // point, as the list would keep a pointer to freed memory.
  FreePresetRecord(record);
  return r;
}

// Puts the default preset first, then the shared store, then the user's, orders them and chooses
// the current one. It answers nullptr when there is no default preset to put in. The caller frees
// the records with FreePresetList and deletes the list itself.
PresetList* LoadAllPresets(const void* page) {
  const HANDLE printer = GetSheetPrinterHandle(page);
  WCHAR printerName[kNameUnits] = {}, driverName[kNameUnits] = {};
  ReadPrinterName(printer, printerName, kNameUnits);
  GetPrinterDriverName(printer, driverName, nullptr);
  auto list = std::make_unique<PresetList>();
  auto defaults = std::make_unique<OEMDEV>();
  if (!ReadDefaultOemDev(printer, defaults.get())) std::memcpy(defaults.get(), &g_DefaultDocSettings, kOemDevSize);
  PresetRecord* def = ReadDefaultEasySet(printer);
  if (!def) {
    const BYTE none[kCategoryFlags] = {};
    // No page is passed, so this preset takes the model's built-in watermarks and not the lists of
    // the open sheet.
    def = CreatePresetRecord(DefaultPresetName(), u"", none, 1, 0, 0, printer, printerName, defaults.get(), nullptr);
  }
  if (!def) return nullptr;
  // The mark is set for a stored default as well as for one just made, since IsDefaultPreset looks
  // at nothing else.
  def->dwDefault = 1;
  if (!AppendPresetRecord(list.get(), def, kPresetStoreShared)) {
    // The list did not take the record, so it is still ours to free.
    FreePresetRecord(def);
    return nullptr;
  }
  LoadSharedPresetStore(printer, list.get());
  LoadPresetStore(g_szVendorName, printerName, driverName, list.get());
  PresetOrder order;
  ReadPresetOrder(g_szVendorName, printerName, driverName, &order);
  // The order is applied after both stores are in, because it can arrange only what the list
  // holds.
  ApplyPresetOrder(&order, list.get());
  SelectCurrentPreset(page, list.get(), TRUE);
  return list.release();
}

void MarkPresetListChanged(PresetList* list, OEMDEV* s) {
  if (!list || !s) return;
  s->nPresetState = kPresetStateChanged;
  std::memset(s->szPresetName, 0, sizeof s->szPresetName);
  list->pSelected = nullptr;
}

// Looks the preset up by the state and name kept in the settings. With apply FALSE the name alone
// decides; with TRUE the preset must also agree with the settings or the selection is dropped.
void SelectCurrentPreset(const void* page, PresetList* list, BOOL apply) {
  OEMDEV* s = GetSheetDocSettings(page);
  if (!list || !s) return;
  // The string gives FindPreset a terminated name even when all 32 units of the field are in use.
  const std::u16string name(Field(s->szPresetName, 32));
  PresetRecord* found = nullptr;
  // A shared and a user preset may have the same name, so the state picks the store to search. The
  // changed state finds nothing.
  switch (s->nPresetState) {
    case kPresetStateDefault: found = FindPreset(list, DefaultPresetName(), kPresetStoreShared); break;
    case kPresetStateShared:
      if (!name.empty()) found = FindPreset(list, name.c_str(), kPresetStoreShared);
      break;
    case kPresetStateUser:
      if (!name.empty()) found = FindPreset(list, name.c_str(), kPresetStoreUser);
      break;
    default: break;
  }
  list->pSelected = found;
  if (!apply || !found) return;
  // The settings already agree at this point, so applying serves mainly to bring the preset's
  // lists into the sheet.
  if (IsPresetEqualToSettings(page, found))
    ApplyPreset(found, page);
  else
    list->pSelected = nullptr;
}

BOOL IsPresetEqualToSettings(const void* page, const PresetRecord* record) {
  const OEMDEV* current = GetSheetDocSettings(page);
  if (!current || !record) return FALSE;
  // Both copies start from the current settings, so a field that the preset's category flags leave
  // out stays equal and does not count as a difference.
  auto a = std::make_unique<OEMDEV>(*current);
  auto b = std::make_unique<OEMDEV>(*current);
  if (IsDefaultPreset(record)) SetDefaultOutputMethod(page, b.get());
  if (!DecodePresetIntoSettings(page, record, b.get())) return FALSE;
  // Both copies get the same adjustments, so a value the sheet would correct anyway does not make
  // them differ. A further adjustment must be made to both, since every byte is compared below.
  for (OEMDEV* s : {a.get(), b.get()}) {
    NormalizeDocSettingsForSheet(page, s);
    SyncWatermarkListPos(page, s);
    ClampSheetListSelections(page, s);
    NormalizePunchNum(s);
  }
  return std::memcmp(a.get(), b.get(), kOemDevSize) == 0;
}

// Looks at the version inside the body, not at the one in the record's header. TRUE does not
// promise that the settings decode: a malformed number in them is found only by decoding.
BOOL IsPresetBodyReadable(const PresetRecord* record) {
  DocPtr doc;
  doc.d = ParseBody(record);
  PresetHeader h{};
  return doc.d && SerializeIdentitySections(0, doc.d, nullptr, &h, nullptr) && h.dwVersion == 1;
}

// Takes the settings alone, without the lists and the monochrome rules of DecodePresetRecord. A
// failed decode is not undone here, so pass a copy if the old values matter.
BOOL DecodePresetIntoSettings(const void* page, const PresetRecord* record, OEMDEV* s) {
  if (!record || !s) return FALSE;
  DocPtr doc;
  doc.d = ParseBody(record);
  if (!doc.d) return FALSE;
  const BYTE* fixList = page ? reinterpret_cast<const BYTE*>(SheetFixList(page)) : nullptr;
  if (!SerializeOemDev(0, doc.d, 0, s, record->Header.Category, fixList)) return FALSE;
  if (page) NormalizeDocSettingsForSheet(page, s);
  SyncWatermarkListPos(page, s);
  ClampSheetListSelections(page, s);
  return TRUE;
}

namespace {
// The 1040-byte form entry of a numbered form.
constexpr size_t kFormEntryKey = 0, kFormEntryName = 41, kFormEntryNumber = 108;
}  // namespace

// The two list kinds share one entry size but not one layout: a form file entry is a path, a
// numbered form has its key at byte 0, its name at 41 and its number at 108. The result holds 1040
// bytes for each form counted.
std::vector<BYTE> SheetFormEntries(const void* page, INT32* count) {
  std::vector<BYTE> out;
  if (count) *count = 0;
  const BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  const void* object = ui && GetSheetKind(page) != SheetKind::Fax ? LoadField<void*>(ui, sheet::kUiOverlayFormList)
                                                                    : nullptr;
  if (!object) return out;
  INT32 n = 0;
  if (IsFormFileFamily()) {
    for (const FormListEntry* e = static_cast<const OpenFormList*>(object)->pFirst; e && n < kMaxOverlayForms;
         e = e->pNext, ++n) {
      out.resize(out.size() + kOverlayFormBytes, 0);
      // Taken anew after each resize, because growing the vector can move its bytes.
      BYTE* at = out.data() + out.size() - kOverlayFormBytes;
      // An entry has room for 520 units; at most 519 are copied, so the zero fill leaves a
      // terminator.
      const size_t units = e->pszPath ? std::min<size_t>(std::char_traits<char16_t>::length(e->pszPath), 519) : 0;
      std::memcpy(at, e->pszPath, units * sizeof(WCHAR));
    }
  } else {
    for (const FormNumberRecord* r = static_cast<const OpenFormNumberList*>(object)->pFirst; r && n < kMaxOverlayForms;
         r = r->pNext) {
      // An unlisted form is passed over before it is counted, so it does not use up one of the
      // kMaxOverlayForms places.
      if (!r->bListed) continue;
      out.resize(out.size() + kOverlayFormBytes, 0);
      BYTE* at = out.data() + out.size() - kOverlayFormBytes;
      std::memcpy(at + kFormEntryKey, r->szKey, strnlen(r->szKey, 40));
      // At most 63 characters go in from byte 41, ending before byte 104, so a zero remains in
      // front of the number at 108.
      std::memcpy(at + kFormEntryName, r->szFormName, strnlen(r->szFormName, 63));
      StoreField<INT32>(at, kFormEntryNumber, r->nLocation);
      ++n;
    }
  }
  if (count) *count = n;
  return out;
}

void SyncSheetFormList(const void* page, const BYTE* entries, INT32 count) {
  BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  void* object = ui && GetSheetKind(page) != SheetKind::Fax ? LoadField<void*>(ui, sheet::kUiOverlayFormList) : nullptr;
  if (!object) return;
  // Null entries count as none, which empties the sheet's list.
  const INT32 n = entries ? std::clamp(count, 0, kMaxOverlayForms) : 0;
  if (IsFormFileFamily()) {
    auto* list = static_cast<OpenFormList*>(object);
    while (list->pFirst) RemoveFormListEntry(list, list->pFirst);
    for (INT32 i = 0; i < n; ++i) {
      WCHAR path[520] = {};
      std::memcpy(path, entries + size_t(i) * kOverlayFormBytes, 519 * sizeof(WCHAR));
      // A path that is not taken leaves no gap, so the forms after it move up one position.
      AddFormListEntry(path, list);
    }
    return;
  }
  auto* list = static_cast<OpenFormNumberList*>(object);
  while (list->pFirst) RemoveFormNumberEntry(list, list->pFirst);
  for (INT32 i = 0; i < n; ++i) {
    const BYTE* e = entries + size_t(i) * kOverlayFormBytes;
    CHAR key[41] = {};
    std::memcpy(key, e + kFormEntryKey, 40);
    FormNumberRecord* r = AddFormNumberEntry(list, key, LoadField<INT32>(e, kFormEntryNumber));
    if (!r) continue;
    // The entry's name need not be terminated within 63 bytes, so the terminator is set by hand.
    std::memcpy(r->szFormName, e + kFormEntryName, 63);
    r->szFormName[63] = 0;
    // Without this mark SheetFormEntries would skip the form, and it would be missing from the
    // next preset and from the count.
    r->bListed = 1;
  }
}

// Entries are matched by name, so those naming no watermark of the sheet fall away. Given +A, +B,
// -Own1 (plus for public) on a sheet with public Copy and private Own1, the first two match
// nothing and the result is -Own1, +Copy.
void SyncSheetWatermarkOrder(const void* page, const WMOrderRecord* entries, INT32 count) {
  BYTE* ui = GetSheetUiState(page);
  if (!ui) return;
  WMOrderRecord* order = LoadField<WMOrderRecord*>(ui, sheet::kUiWmkOrderList);
  if (!order) return;
  const WMInfo* pub = LoadField<WMInfo*>(ui, sheet::kUiPublicWmkList);
  const WMInfo* prv = LoadField<WMInfo*>(ui, sheet::kUiPrivateWmkList);
  const INT32 nPub = pub ? std::clamp(LoadField<INT32>(ui, sheet::kUiPublicWmkCount), 0, kSheetPublicWmCapacity) : 0;
  const INT32 nPrv = prv ? std::clamp(LoadField<INT32>(ui, sheet::kUiPrivateWmkCount), 0, kSheetPrivateWmCapacity) : 0;
  // One flag for each watermark keeps it from being placed twice; two entries with the same name
  // claim two watermarks of that name, one after the other.
  std::vector<bool> pubPlaced(size_t(nPub), false), prvPlaced(size_t(nPrv), false);
  // The result is built apart from the sheet's array because entries may be that very array, as
  // when ApplyPreset refits the existing order.
  std::vector<WMOrderRecord> out;
  const INT32 given = entries ? std::max(count, 0) : 0;
  for (INT32 i = 0; i < given && INT32(out.size()) < kSheetWmOrderCapacity; ++i) {
    const bool isPublic = entries[i].bPublic != 0;
    const WMInfo* list = isPublic ? pub : prv;
    std::vector<bool>& placed = isPublic ? pubPlaced : prvPlaced;
    for (INT32 j = 0; j < INT32(placed.size()); ++j) {
      if (placed[size_t(j)] || !IsSameListEntryName(&entries[i], &list[j])) continue;
      WMOrderRecord e{};
      SetListEntryName(&e, &list[j], isPublic);
      out.push_back(e);
      placed[size_t(j)] = true;
      break;
    }
  }
  // Used for public watermarks first and private ones second. The 30 public and 20 private places
  // add up to the 50 of the order, so each watermark finds room.
  auto placeRest = [&](const WMInfo* list, std::vector<bool>& placed, BOOL isPublic) {
    for (size_t j = 0; j < placed.size() && INT32(out.size()) < kSheetWmOrderCapacity; ++j) {
      if (placed[j]) continue;
      WMOrderRecord e{};
      SetListEntryName(&e, &list[j], isPublic);
      out.push_back(e);
      placed[j] = true;
    }
  };
  placeRest(pub, pubPlaced, TRUE);
  placeRest(prv, prvPlaced, FALSE);
  std::copy(out.begin(), out.end(), order);
  StoreField<INT32>(ui, sheet::kUiWmkOrderCount, INT32(out.size()));
}

// Decodes, then replaces the settings, the lists, the name and state, and last fits the
// selections. The lists must be in place before the selections are clamped, or a position valid in
// the preset's list would be cut to the old one.
void ApplyPreset(const PresetRecord* record, const void* page) {
  OEMDEV* s = GetSheetDocSettings(page);
  BYTE* ui = GetSheetUiState(page);
  if (!record || !s || !ui) return;
  const HANDLE printer = GetSheetPrinterHandle(page);
  // Decoded over a copy: a body that does not decode changes nothing.
  auto work = std::make_unique<OEMDEV>(*s);
  BlockPtr block;
  block.b = DecodePresetRecord(printer, record, work.get(), reinterpret_cast<const BYTE*>(SheetFixList(page)));
  if (!block.b) return;
  std::memcpy(s, work.get(), kOemDevSize);
  block.b->pSettings = s;
  const BYTE* flags = record->Header.Category;
  if (flags[4]) {
    for (int i = 0; i < kInterSheetLists; ++i) {
      const InterSheetListBlock* from = block.b->pInterSheet[i];
      if (!from) continue;
      // The block is freed on return, so the sheet gets a list of its own. The old one is released
      // only when the copy succeeded.
      InterSheetListBlock* copy = CloneInterSheetList(from);
      if (!copy) continue;
      const size_t at = sheet::kUiInterSheetLists + 8 * size_t(i);
      if (InterSheetListBlock* old = LoadField<InterSheetListBlock*>(ui, at)) ReleaseInterSheetList(old);
      StoreField(ui, at, copy);
    }
  }
  // A body without the overlay list leaves the sheet's as it is.
  if (flags[3] && block.b->pForms) SyncSheetFormList(page, block.b->pForms, block.b->nForms);
  // Only the watermark lists the preset carries replace the sheet's (the
  // decoded block holds a list for each of them).
  if (flags[5] && (block.b->pPublicWm || block.b->pPrivateWm || block.b->pWmOrder)) {
    WCHAR name[kNameUnits] = {};
    ReadPrinterName(printer, name, kNameUnits);
    // The public list needs three things: flag 6, a list in the preset and administer access to
    // the printer. The private list needs only flag 5 and its presence.
    if (flags[6] && block.b->pPublicWm && HasPrinterAdminAccess(name))
      ReplaceSheetWatermarks(ui, sheet::kUiPublicWmkCount, sheet::kUiPublicWmkList, kSheetPublicWmCapacity,
                             block.b->pPublicWm, block.b->nPublicWm);
    if (block.b->pPrivateWm)
      ReplaceSheetWatermarks(ui, sheet::kUiPrivateWmkCount, sheet::kUiPrivateWmkList, kSheetPrivateWmCapacity,
                             block.b->pPrivateWm, block.b->nPrivateWm);
    // An order the preset does not carry: the sheet's own, fitted to the lists.
    if (block.b->pWmOrder)
      SyncSheetWatermarkOrder(page, block.b->pWmOrder, block.b->nWmOrder);
    else
      SyncSheetWatermarkOrder(page, LoadField<WMOrderRecord*>(ui, sheet::kUiWmkOrderList),
                              LoadField<INT32>(ui, sheet::kUiWmkOrderCount));
  }
  std::memset(s->szPresetName, 0, sizeof(s->szPresetName));
  if (IsDefaultPreset(record)) {
    s->nPresetState = kPresetStateDefault;
    SetDefaultOutputMethod(page, s);
  } else {
    // The store kind becomes the state, so that SelectCurrentPreset later searches the right store
    // for this name.
    s->nPresetState = record->dwStoreKind == kPresetStoreUser ? kPresetStateUser : kPresetStateShared;
    CopyField(s->szPresetName, 32, Field(record->Header.szName, 31));
  }
  NormalizeDocSettingsForSheet(page, s);
  SyncWatermarkListPos(page, s);
  ClampSheetListSelections(page, s);
  WCHAR name[kNameUnits] = {};
  ReadPrinterName(printer, name, kNameUnits);
  // Comes last so that the public devmode is updated from the settings in their final, fitted
  // form.
  if (DEVMODEW* dm = GetSheetPublicDevmode(page)) Prc_UpdateCmnDModeArea(dm, s, nullptr, nullptr, name);
}
