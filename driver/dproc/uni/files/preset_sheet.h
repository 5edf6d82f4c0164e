// Presets and the property sheet: making a preset of the sheet's settings and
// lists, reading preset files, choosing the current preset from the private
// settings, comparing, decoding and applying a preset, and the factory
// presets installed from files beside the library.
//
// A sheet is a page context (the host's PROPSHEETPAGEW). The sheet's
// watermark arrays have the capacities 30 (public), 20 (private) and 50
// (order); the inter-sheet lists are owned by the sheet.
#pragma once

#include <vector>

#include "files/preset_store.h"
#include "files/settings_file.h"
#include "oemdev.h"
#include "plat/types.h"

// Preset states of the private settings.
inline constexpr BYTE kPresetStateDefault = 0;
inline constexpr BYTE kPresetStateShared = 1;
inline constexpr BYTE kPresetStateUser = 2;
inline constexpr BYTE kPresetStateChanged = 3;

inline constexpr INT32 kSheetPublicWmCapacity = 30;
inline constexpr INT32 kSheetPrivateWmCapacity = 20;
inline constexpr INT32 kSheetWmOrderCapacity = 50;

#pragma pack(push, 1)
// One factory preset of the model data: its key and localised texts.
struct FactoryPresetKey {
  CHAR szKey[260];
  WCHAR szName[32];
  WCHAR szComment[256];
};
#pragma pack(pop)
static_assert(sizeof(FactoryPresetKey) == 836);

// The default preset's name: the model's "EasySetDefaults" text, else "Default".
LPCWSTR DefaultPresetName();

// The body of a record decoded into a new block over target, fixed settings
// of fixList keeping their values (monochrome rules applied to the target in
// any case); nullptr when the body does not decode. FreeDecodedPreset frees
// the block with its lists.
DecodedPreset* DecodePresetRecord(HANDLE printer, const PresetRecord* record, OEMDEV* target,
                                  const BYTE* fixList = nullptr);
void FreeDecodedPreset(DecodedPreset* block);

PresetRecord* CreatePresetRecord(LPCWSTR name, LPCWSTR comment, const BYTE* category, WORD builtIn, WORD iconShown,
                                 WORD iconNumber, HANDLE printer, LPCWSTR printerName, OEMDEV* settings,
                                 const void* page);
PresetRecord* ReadPresetFile(LPCWSTR path, LPCWSTR newName, LPCWSTR newComment);
// Writes the record's body as a preset file (UTF-8 with a byte-order mark);
// FALSE when the body does not parse or the file cannot be written.
BOOL SavePresetRecordFile(const PresetRecord* record, LPCWSTR path);
// A record whose body carries the record's header as its identity; the old
// record is freed on success (and kept on failure, when nullptr is answered).
PresetRecord* RewritePresetIdentity(PresetRecord* record);

PresetList* LoadAllPresets(const void* page);
// The settings no longer match the sheet's preset: the preset state becomes
// "changed", the preset name is cleared and the list has no selection.
// Nothing without a list or settings.
void MarkPresetListChanged(PresetList* list, OEMDEV* settings);
void SelectCurrentPreset(const void* page, PresetList* list, BOOL apply);
BOOL IsPresetEqualToSettings(const void* page, const PresetRecord* record);
// TRUE when the record's body parses and carries its identity sections with
// version 1 (a body that lost them holds no settings either).
BOOL IsPresetBodyReadable(const PresetRecord* record);
BOOL DecodePresetIntoSettings(const void* page, const PresetRecord* record, OEMDEV* settings);
void ApplyPreset(const PresetRecord* record, const void* page);
BOOL ClampSheetListSelections(const void* page, OEMDEV* settings);
// Replaces the entries of the sheet's overlay-form list (when it has one) by
// COUNT 1040-byte entries: paths for a form file family (files that no
// longer read are left out), else key, name and number of listed forms. The
// list's storage is not written here.
void SyncSheetFormList(const void* page, const BYTE* entries, INT32 count);
// The sheet's overlay-form list as 1040-byte entries, as settings files
// carry it: every path, or the listed numbered forms. Empty without a list.
std::vector<BYTE> SheetFormEntries(const void* page, INT32* count);
// Rebuilds the sheet's watermark order from entries that name watermarks of
// the sheet, then places the watermarks no entry names.
void SyncSheetWatermarkOrder(const void* page, const WMOrderRecord* entries, INT32 count);

// Factory presets.
void LocalizeWatermarkTexts(OEMDEV* settings);
void NormalizeFontSubstitution(OEMDEV* settings);
PresetRecord* BuildFactoryPresetRecord(LPCWSTR path, const FactoryPresetKey* keys, INT32 keyCount, LPCSTR key);
BOOL StoreFirstPresetSettings(HANDLE printer, const PresetRecord* record);

extern "C" {
BOOL SetEasySetPreset(LPCWSTR printerName);
BOOL SetEasySetPresetByHandle(HANDLE printer);
}
