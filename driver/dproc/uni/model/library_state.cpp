#include "model/library_state.h"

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

// File names of this kit's library and data files.
#if defined(KIT_S)
#define ZEMRA_KIT_PREFIX u"ZEMRAS"
#elif defined(KIT_W)
#define ZEMRA_KIT_PREFIX u"ZEMRAW"
#else
#define ZEMRA_KIT_PREFIX u"ZEMRAA"
#endif

bool g_attached;
std::u16string g_dir;  // the library's own folder, with a trailing slash

// Reads the UTF-16 value of an entry into a cleared version text (at most 31
// characters; an empty value leaves an empty text).
void ReadVersionValue(ModelDataFile* f, const ModelTableEntry& e, VersionTextId id) {
  std::memset(g_szVersionText[id], 0, sizeof(g_szVersionText[id]));
  ReadModelDataWideString(f, e.dwValue16, g_szVersionText[id], kVersionTextUnits);
}

}  // namespace

bool IsLibraryAttached() { return g_attached; }

void SetLibraryAttached(LPCWSTR dir) {
  g_attached = dir != nullptr;
  g_dir = dir ? dir : u"";
}

std::u16string KitFilePath(LPCWSTR dir, const char16_t* name) {
  std::u16string p = dir;
  if (!p.empty() && p.back() != u'/' && p.back() != u'\\') p += u'/';
  return p + ZEMRA_KIT_PREFIX + name;
}

std::u16string LibraryFilePath(const char16_t* suffix) { return KitFilePath(g_dir.c_str(), suffix); }

void SetVersionText(VersionTextId id, const WCHAR* text) {
  std::memset(g_szVersionText[id], 0, sizeof(g_szVersionText[id]));
  lstrcpynW(g_szVersionText[id], text, kVersionTextUnits);
}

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
  ModelDataFile* f = OpenModelDataFile(KitFilePath(dir, u"__.WRB").c_str());
  if (!f) return;
  WalkModelTableChain(f, "Version", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (ModelNameEquals(key, "Ver_driver")) ReadVersionValue(f, e, kVerDriver);
    return true;
  });
  CloseModelDataFile(f);
}

void ReadCommandFileVersion(LPCWSTR dir) {
  ModelDataFile* f = OpenModelDataFile(KitFilePath(dir, u"_M.WRB").c_str());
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
    if (ReadModelDataRecord(f, found, sizeof(h), &h) && ReadModelDataDword(f, found + kCommandTableCountOffset, &count)) {
      DWORD at = h.dwFirstEntry;
      // Bounded by the count and by what the image can hold.
      const DWORD limit = f->cbImage / sizeof(ModelTableEntry);
      for (DWORD i = 0; i < count && i < limit && at; ++i) {
        ModelTableEntry e{};
        if (!ReadModelDataRecord(f, at, sizeof(e), &e)) break;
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

const WCHAR* GetModelMessage(ModelMessageTableId table, INT32 n) {
  if (table < 0 || table >= kMessageTableCount || !g_hModelMessageTable[table]) return nullptr;
  if (n < 0 || DWORD(n) >= kMessageSlots) return nullptr;
  // Movable blocks of our heap never move: the lock answers the same address.
  auto* block = static_cast<const WCHAR*>(GlobalLock(g_hModelMessageTable[table]));
  GlobalUnlock(g_hModelMessageTable[table]);
  return block ? block + DWORD(n) * kMessageSlotUnits : nullptr;
}

bool IsVistaKitBuild() {
#if defined(KIT_W)
  return true;
#else
  return false;
#endif
}
