#include "model/library_state.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

const char* const kMessageTableNames[kMessageTableCount] = {"MessageStr",  "ChgMessageStr", "CstMessageStr",
                                                            "ToolChipStr", "ViewTipsStr",   "HintStr"};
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

namespace {

// The messages of a section in chain order: fn(n, entry) for every entry
// whose key gives a number n within the table's slots.
template <typename Fn>
BOOL ForEachMessage(ModelDataFile* f, LPCSTR section, Fn fn) {
  return WalkModelTableChain(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    const char* p = key;
    while (*p && (*p < '0' || *p > '9')) ++p;
    const INT32 n = *p ? ParseDecimalInt(p) : 0;
    // A number outside the table's 999 slots is not a message of this table.
    if (n >= 0 && DWORD(n) < kMessageSlots) fn(DWORD(n), e);
    return true;
  });
}

// The texts of the message tables, in chunks that never move, so that a
// text handed out stays where it is until detach.
class MessageTexts {
 public:
  // Room for one text of up to kMessageSlotUnits units with its end; null
  // when memory is short.
  WCHAR* Room() {
    if (chunks_.empty() || kChunkUnits - used_ < kMessageSlotUnits) {
      std::unique_ptr<WCHAR[]> chunk(new (std::nothrow) WCHAR[kChunkUnits]);
      if (!chunk) return nullptr;
      chunks_.push_back(std::move(chunk));
      used_ = 0;
    }
    return chunks_.back().get() + used_;
  }
  // Keeps the text last written into the room: `units` with its end.
  void Keep(size_t units) { used_ += units; }

 private:
  static constexpr size_t kChunkUnits = 16 * kMessageSlotUnits;
  std::vector<std::unique_ptr<WCHAR[]>> chunks_;
  size_t used_ = 0;
};

struct MessageTables {
  const WCHAR* slots[kMessageTableCount][kMessageSlots] = {};  // null: no text
  MessageTexts texts;
};

std::unique_ptr<MessageTables> g_Messages;
const WCHAR kNoMessage[1] = {0};

}  // namespace

BOOL ReadMessageTableSection(ModelDataFile* f, LPCSTR section, LPWSTR block) {
  if (!block) return FALSE;
  return ForEachMessage(f, section, [&](DWORD n, const ModelTableEntry& e) {
    WCHAR text[kMessageSlotUnits] = {};
    if (ReadModelDataWideString(f, e.dwValue16, text, kMessageSlotUnits))
      std::memcpy(block + n * kMessageSlotUnits, text, sizeof(text));
  });
}

bool AllocModelMessageTables() {
  g_Messages.reset(new (std::nothrow) MessageTables());
  return g_Messages != nullptr;
}

void LoadModelMessageTables(ModelDataFile* f) {
  if (!g_Messages) return;  // an allocation that failed is skipped
  for (int t = 0; t < kMessageTableCount; ++t) {
    ForEachMessage(f, kMessageTableNames[t], [&](DWORD n, const ModelTableEntry& e) {
      WCHAR* room = g_Messages->texts.Room();
      // An empty text (or none) leaves the slot as it was.
      if (!room || !ReadModelDataWideString(f, e.dwValue16, room, kMessageSlotUnits)) return;
      g_Messages->slots[t][n] = room;
      g_Messages->texts.Keep(std::char_traits<char16_t>::length(room) + 1);
    });
  }
}

void FreeModelMessageTables() { g_Messages.reset(); }

void SetModelMessage(ModelMessageTableId table, INT32 n, const WCHAR* text) {
  if (!g_Messages || table < 0 || table >= kMessageTableCount || n < 0 || DWORD(n) >= kMessageSlots || !text) return;
  WCHAR* room = g_Messages->texts.Room();
  if (!room) return;
  lstrcpynW(room, text, int(kMessageSlotUnits));
  g_Messages->slots[table][n] = room;
  g_Messages->texts.Keep(std::char_traits<char16_t>::length(room) + 1);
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
  if (!g_Messages || table < 0 || table >= kMessageTableCount) return nullptr;
  if (n < 0 || DWORD(n) >= kMessageSlots) return nullptr;
  const WCHAR* text = g_Messages->slots[table][n];
  return text ? text : kNoMessage;
}

bool IsVistaKitBuild() {
#if defined(KIT_W)
  return true;
#else
  return false;
#endif
}
