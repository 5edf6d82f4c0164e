// The preset store: presets in memory, the shared store in printer data, the
// per-user store in the user's printer key, and the display order.
#pragma once

#include <cstddef>
#include <vector>

#include "files/settings_file.h"
#include "plat/types.h"

inline constexpr DWORD kPresetChunkBytes = 16384;
inline constexpr DWORD kPresetOrderMax = 50;
inline constexpr DWORD kPresetStoreShared = 0;
inline constexpr DWORD kPresetStoreUser = 1;

#pragma pack(push, 1)
// One preset in memory: one zero-filled block, the body right after it.
struct PresetRecord {
  DWORD dwDefault;    // 1 for the printer's default preset, never stored
  DWORD dwStoreKind;  // kPresetStoreShared or kPresetStoreUser
  PresetHeader Header;
  DWORD dwPad;  // keeps the pointers at 8-byte offsets
  BYTE* pBody;  // points just past this structure
  PresetRecord* pPrev;
  PresetRecord* pNext;
};

struct PresetOrderEntry {
  WCHAR szName[32];
  DWORD dwKind;
};
#pragma pack(pop)
static_assert(sizeof(PresetRecord) == 816 && offsetof(PresetRecord, pBody) == 792 &&
              offsetof(PresetRecord, pNext) == 808);
static_assert(sizeof(PresetOrderEntry) == 68);

// The presets of one property sheet; owns its records.
struct PresetList {
  PresetRecord* pHead = nullptr;
  PresetRecord* pTail = nullptr;
  PresetRecord* pSelected = nullptr;
  // What the preset bar keeps for the sheet beside the list: the page that
  // saves at apply, the sheet lists it loaded (and frees with the list), and
  // the comment tooltip of the open drop list.
  HWND hApplyOwner = nullptr;
  DWORD dwLoadedLists = 0;
  HWND hTipCombo = nullptr;
  HWND hTip = nullptr;
  UINT_PTR nTipTimer = 0;
  INT32 nTipLast = -1;
  // The bytes of each store (shared, per-user) past its first damaged
  // record: not shown, but written back after the list's records so that
  // saving never drops what the store held.
  std::vector<BYTE> Unread[2];
};

struct PresetOrder {
  DWORD nCount = 0;
  PresetOrderEntry Entries[kPresetOrderMax] = {};
};

// A new record holding a copy of the header and body (the header's body
// length is set to length); nullptr when memory is short.
PresetRecord* NewPresetRecord(const PresetHeader* header, const BYTE* body, DWORD length);
void FreePresetRecord(PresetRecord* record);
PresetRecord* CopyPresetRecord(const PresetRecord* record);

// A record made of a preset document: the header from its identity
// sections, the body its UTF-16 text; nullptr when the identity does not read.
PresetRecord* PresetRecordFromDocument(IniDocument* doc);
// A record with this header and the document's UTF-16 text as its body;
// nullptr when the text cannot be made or memory is short.
PresetRecord* PresetRecordWithBody(const PresetHeader& header, IniDocument* doc);
// TRUE when the file reads as an INI document and its identity sections read.
BOOL ReadPresetIdentity(LPCWSTR path, PresetHeader* header);

// The printer's default preset from printer data "DefaultEasySet" (its body
// only), with this driver's identity; nullptr when it is missing or unreadable.
PresetRecord* ReadDefaultEasySet(HANDLE printer);

int AppendPresetRecord(PresetList* list, PresetRecord* record, DWORD kind);
PresetRecord* FindPreset(PresetList* list, LPCWSTR name, DWORD kind);
void FreePresetList(PresetList* list);

BOOL LoadSharedPresetStore(HANDLE printer, PresetList* list);
BOOL LoadPresetStore(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, PresetList* list);

BOOL WriteSharedPresetStore(HANDLE printer, const BYTE* data, DWORD length);
BOOL SaveSharedPresets(PresetList* list, HANDLE printer);
BOOL SaveSharedPresetsByName(PresetList* list, LPCWSTR printerName);
BOOL WriteUserPresetStore(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const BYTE* data, DWORD length);
BOOL SaveUserPresets(PresetList* list, LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName);

BOOL ReadPresetOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, PresetOrder* order);
void ApplyPresetOrder(const PresetOrder* order, PresetList* list);
BOOL WritePresetOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const PresetOrder* order);
BOOL SavePresetOrder(PresetList* list, LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName);
