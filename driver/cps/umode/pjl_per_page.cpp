/*
 * Turns the job's stored inter-sheet list into the values of its PJL commands. ReadPerPageList
 * checks the block and returns a view that still points at its rows; BuildPerPageState copies the
 * rows in the order the index table gives and keeps the renumbered page lists and output kinds
 * beside them under the same slot numbers. ResolvePerPageKeyword then answers a keyword for the
 * slot in `current`, which the caller moves on between commands. The chapter list needs no such
 * state, as it is formatted from the block afresh.
 */
#include "pjl_per_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The list block and its entries.
constexpr size_t kBlockCount = 34, kBlockRows = 38, kBlockTabSetting = 46;
constexpr size_t kTabPaperKind = 0, kTabsPerSet = 16;  // within the tab settings
constexpr DWORD kEntryBytes = 574;
// Bounds the copy BuildPerPageState makes: 256 rows of 574 bytes are 146,944 bytes.
constexpr DWORD kMaxEntries = 256;  // the most rows a stored list may have
// Within an entry.
constexpr size_t kKind = 66, kTray = 70, kStaple = 74, kPunch = 76, kLastEntry = 78, kTabFlag = 82;
constexpr size_t kInsertedPages = 568;

// Copies the bytes out because a 574-byte stride and offsets such as 38 leave the fields
// unaligned. `T` must be trivially copyable, and the caller must know that the bytes are there.
template <typename T>
T Field(const BYTE* p, size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

const BYTE* Entry(const PjlPerPageState& st, DWORD i) { return st.entries.data() + size_t(i) * kEntryBytes; }

// The texts of the model's media of one name: type, weight, colour and the
// pre-printed value.
struct MediaValues {
  const char* name;
  const char* type;
  const char* weight;
  const char* color;
  const char* prePrinted;
};
constexpr MediaValues kMediaValues[] = {
    {"Plain", "PAPER", "NORMAL", "NONE", "OFF"},
    {"Special", "SPECIAL", "NORMAL", "NONE", "OFF"},
    {"Envelope", "ENVELOPE", "NORMAL", "NONE", "OFF"},
    {"Letterhead", "LETTERHEAD", "NORMAL", "NONE", "OFF"},
    {"OHP", "TRANSPARENCY", "NORMAL", "NONE", "OFF"},
    {"SingleSided", "SINGLESIDEDONLY", "NORMAL", "NONE", "OFF"},
    {"PlainPaper2nd", "PAPER", "NORMAL", "NONE", "ON"},
    {"Thick1", "PAPER", "THICK", "NONE", "OFF"},
    {"Thick2", "PAPER", "THICK2", "NONE", "OFF"},
    {"Thick1_2nd", "PAPER", "THICK", "NONE", "ON"},
    {"Thick2_2nd", "PAPER", "THICK2", "NONE", "ON"},
    {"Color", "PAPER", "NORMAL", "OTHER", "OFF"},
    {"Thick1Plus", "PAPER", "THICKPLUS", "NONE", "OFF"},
    {"Thick1Plus_2nd", "PAPER", "THICKPLUS", "NONE", "ON"},
    {"User1_Plain", "CUSTOM", "NORMAL", "NONE", "OFF"},
    {"User2_Plain", "CUSTOM2", "NORMAL", "NONE", "OFF"},
    {"User3_Thick1", "CUSTOM3", "THICK", "NONE", "OFF"},
    {"User5_Thick2", "CUSTOM5", "THICK2", "NONE", "OFF"},
    {"User1_Plain_2nd", "CUSTOM", "NORMAL", "NONE", "ON"},
    {"User2_Plain_2nd", "CUSTOM2", "NORMAL", "NONE", "ON"},
    {"User3_Thick1_2nd", "CUSTOM3", "THICK", "NONE", "ON"},
    {"User5_Thick2_2nd", "CUSTOM5", "THICK2", "NONE", "ON"},
};

// 0x7FFF in an entry means the job's own paper source.
INT32 SourceOf(const OEMDEV& s, INT32 tray) { return tray == 0x7FFF ? s.nDefaultSource : tray; }

// The media type of a paper source: the automatic tray's (its detailed type
// when the model sets media per tray), another tray's from its record, 0
// when it has none.
INT32 MediaTypeOfTray(const PjlModel& m, const OEMDEV& s, INT32 source) {
  source = SourceOf(s, source);
  if (source == m.TrayId("InTrayAuto")) return m.FeatureIs("MediaTypeDetail", "Enable") ? s.PTInfoAuto.nPaperType2 : s.nMediaType;
  for (const auto& t : s.PTInfoEach)
    if (t.nValue == source) return t.nPaperType2;
  return 0;
}

// Goes from tray to media id, from id to the model's key, and from key to the table row. With id
// 300 keyed "Thick1_2nd", a tray holding 300 gives PAPER, THICK, NONE and ON. The first option
// with the id decides, even when its key has no row.
const MediaValues* MediaValuesOfTray(const PjlModel& m, const OEMDEV& s, INT32 source) {
  const INT32 type = MediaTypeOfTray(m, s, source);
  for (const PjlOption& o : m.mediaTypes)
    if (o.value == type) {
      for (const MediaValues& v : kMediaValues)
        if (o.key == v.name) return &v;
      return nullptr;
    }
  return nullptr;
}

const char* BindingText(int edge) {
  return edge == 1 || edge == 5 || edge == 16 ? "RIGHT" : edge == 2 || edge == 6 || edge == 17 ? "TOP" : "LEFT";
}

const char* StapleModeText(int mode) {
  return mode == 3 ? "LEFT1POINT" : mode == 4 ? "RIGHT1POINT" : mode >= 5 && mode <= 7 ? "ANY2POINT" : "OFF";
}

// 255 follows the job, where centre stapling goes before the staple mode and the mode counts only
// with `bStaple` set. 1 takes the job's mode without asking `bStaple`; 261 to 266 name a position
// themselves.
const char* EntryStaple(const OEMDEV& s, INT16 staple) {
  if (staple == 255) {
    if (s.bCenterStapleFold) return "CENTER";
    return StapleModeText(s.bStaple ? s.nStapleMode : 0);
  }
  if (staple == 1) return StapleModeText(s.nStapleMode);
  switch (staple) {
    case 261: return "LEFT1POINT";
    case 262: return "RIGHT1POINT";
    case 263: case 264: case 265: return "ANY2POINT";
    case 266: return "CENTER";
    default: return "OFF";
  }
}

// As with staples, 255 asks the job's switch first and 1 does not. The hole setting is grouped in
// threes: 8 gives "3" and 11 gives "4".
const char* EntryPunch(const OEMDEV& s, INT16 punch, bool capable) {
  if (!capable) return "OFF";
  int holes;
  if (punch == 255)
    holes = s.bPunch ? s.nPunchNum : 0;
  else if (punch == 1)
    holes = s.nPunchNum;
  else
    return "OFF";
  return holes >= 4 && holes <= 6 ? "2" : holes >= 7 && holes <= 9 ? "3" : holes >= 10 && holes <= 12 ? "4" : "OFF";
}

std::string TabText(INT32 tabsPerSet) {
  if (tabsPerSet == 1) return "TAB";
  if (tabsPerSet >= 2 && tabsPerSet <= 15) return "TAB" + std::to_string(tabsPerSet);
  return "NONE";
}

// The thirteen fields of an entry's per-page parameter. detailed: the
// media texts of the model's lists (PPSParam), else the media value table
// (PPSParam2).
std::string PerPageParameter(const PjlJobValues& job, const PjlPerPageState& st, bool detailed) {
  // Stands in when the job has no model, so the lookups below run over a default one.
  // `job.settings` has no such fallback and must be set.
  static const PjlModel kNoModel;
  const PjlModel& m = job.model ? *job.model : kNoModel;
  const OEMDEV& s = *job.settings;
  const BYTE* e = Entry(st, st.current);
  // The output kind can differ from the kind stored in the entry: a tab sheet of kind 0 comes out
  // as 1 and so prints.
  const INT32 k = st.outputKinds[st.current];
  const INT32 tray = SourceOf(s, Field<INT32>(e, kTray));
  std::string f[13];
  f[0] = k >= 1 && k <= 3 ? "PRINT" : "BLANK";
  f[1] = BindingText(job.bindingEdge);
  f[2] = k == 2 || (k == 3 && s.nDuplex != 1) ? "ON" : "OFF";
  // An id with no tray name leaves the field empty; its comma is still written, so later fields
  // keep their positions.
  for (const PjlOption& t : m.trayNames)
    if (t.value == tray) {
      f[3] = t.text;
      break;
    }
  if (!detailed) {
    const MediaValues* v = MediaValuesOfTray(m, s, tray);
    f[4] = v ? v->type : "PAPER", f[5] = v ? v->weight : "NORMAL", f[6] = v ? v->color : "NONE";
    f[7] = "OFF";
  } else {
    f[4] = f[5] = f[6] = "NOSET";
    f[7] = "OFF";
    const bool inserter = tray == m.TrayId("PITray1") || tray == m.TrayId("PITray2");
    INT32 type = 0, weight = 0, color = 0;
    bool prePunched = false, found = false;
    if (tray == m.TrayId("InTrayAuto")) {
      type = s.PTInfoAuto.nPaperType2, weight = s.PTInfoAuto.nPaperWeight, color = s.PTInfoAuto.nPaperColor;
      prePunched = s.PTInfoAuto.nPaperPrePunched != 0, found = true;
    } else {
      for (const auto& t : s.PTInfoEach)
        if (t.nValue == tray) {
          type = t.nPaperType2, weight = t.nPaperWeight, color = t.nPaperColor, prePunched = t.nPaperPrePunched != 0, found = true;
          break;
        }
    }
    // Inserter trays keep NOSET even when they have a record.
    if (found && !inserter) {
      auto text = [](const std::vector<PjlOption>& list, INT32 id) -> std::string {
        for (const PjlOption& o : list)
          if (o.value == id) return o.text;
        return "NOSET";
      };
      f[4] = text(m.mediaTypes, type), f[5] = text(m.mediaWeights, weight), f[6] = text(m.mediaColors, color);
      f[7] = prePunched ? "ON" : "OFF";
    }
  }
  f[8] = Field<INT32>(e, kTabFlag) ? TabText(st.tabsPerSet) : "NONE";
  f[9] = EntryStaple(s, Field<INT16>(e, kStaple));
  f[10] = EntryPunch(s, Field<INT16>(e, kPunch), detailed ? m.perPagePunch : m.punchUnit);
  f[11] = Field<INT32>(e, kLastEntry) == 1 ? "END" : "CONT";
  // The page list holds commas of its own, as in "2,5-7", and so has to be the last field.
  f[12] = st.pageLists[st.current];
  std::string out;
  for (size_t i = 0; i < 13; ++i) {
    if (i) out.push_back(',');
    out += f[i];
  }
  return out;
}

}  // namespace

// The rows stay where the block points, so the list is good only as long as they are. A null row
// pointer or a count above 256 gives an empty list instead of a shortened one.
PerPageList ReadPerPageList(const BYTE* block) {
  PerPageList l;
  if (!block) return l;
  const DWORD count = Field<DWORD>(block, kBlockCount);
  const BYTE* rows = Field<const BYTE*>(block, kBlockRows);
  if (!rows || count > kMaxEntries) return l;
  l.rows = rows;
  l.count = count;
  l.tabPaperKind = Field<INT32>(block, kBlockTabSetting + kTabPaperKind);
  l.tabsPerSet = Field<INT32>(block, kBlockTabSetting + kTabsPerSet);
  return l;
}

bool BuildPerPageState(const PerPageList& list, int countingMode, PjlPerPageState* st) {
  *st = PjlPerPageState{};
  if (!list.rows || !list.count) return false;
  st->count = list.count;
  st->tabsPerSet = list.tabsPerSet;
  st->countingMode = countingMode;
  // A renumbered list is kept whole; the value's declared length bounds
  // what is sent.
  PerPageIndexTable t = BuildPerPageIndexTable(list.rows, list.count, countingMode);
  // Slot order is writing order, and `order[slot]` is the row it came from. The page lists and
  // output kinds are already by slot, so they are moved over as they are.
  st->entries.resize(size_t(list.count) * kEntryBytes);
  for (DWORD slot = 0; slot < list.count; ++slot)
    std::memcpy(st->entries.data() + size_t(slot) * kEntryBytes, list.rows + size_t(t.order[slot]) * kEntryBytes,
                kEntryBytes);
  st->pageLists = std::move(t.texts);
  st->outputKinds = std::move(t.outputKinds);
  return true;
}

bool PerPageListHasTabEntry(const PerPageList& list) {
  for (DWORD i = 0; list.rows && i < list.count; ++i) {
    const BYTE* e = list.rows + size_t(i) * kEntryBytes;
    if (Field<INT32>(e, kKind) == 1 && Field<INT32>(e, kTabFlag) != 0) return true;
  }
  return false;
}

// The return value says whether the keyword belongs here, `*ok` whether it has a value; `return
// *ok = false, true` therefore means known but without a value.
bool ResolvePerPageKeyword(const PjlJobValues& job, const PjlPerPageState* st, const PjlPlaceholder& p, std::string* v,
                           bool* ok) {
  const std::string& k = p.keyword;
  // Every per-page keyword starts "PPS" but the chapter list.
  if (k.compare(0, 3, "PPS") != 0 && k != "Chapter") return false;
  *ok = true;
  v->clear();
  const bool entry = st && st->current < st->count && job.settings;
  if (k == "PPSParam" || k == "PPSParam2" || k == "PPSMediaPrePrinted") {
    if (!entry) return *ok = false, true;
    if (k == "PPSMediaPrePrinted") {
      const MediaValues* m = job.model ? MediaValuesOfTray(*job.model, *job.settings, SourceOf(*job.settings, Field<INT32>(Entry(*st, st->current), kTray))) : nullptr;
      *v = m ? m->prePrinted : "OFF";
    } else {
      *v = PerPageParameter(job, *st, k == "PPSParam");
    }
    return true;
  }
  // The digits after the name are a one-based offset, taken as 1 if absent or 0: slot 1 with
  // "PPSIndex2" gives 1 + 2 = 3. Without a state the slot counts as 0.
  if (k.rfind("PPSIndex", 0) == 0) {
    const DWORD n = ParseDecimalDigits(std::string_view(k).substr(8));
    *v = std::to_string((st ? st->current : 0) + (n ? n : 1));
    return true;
  }
  if (k == "PPSInsertPages") {
    const INT16 pages = entry ? Field<INT16>(Entry(*st, st->current), kInsertedPages) : 0;
    if (pages < 2) return *ok = false, true;
    *v = std::to_string(pages);
    return true;
  }
  if (k == "Chapter") {
    if (!job.settings) return false;
    const OEMDEV& s = *job.settings;
    std::u16string_view chapter(s.szChapterPage, sizeof s.szChapterPage / sizeof s.szChapterPage[0]);
    // The capacity has to leave room for a terminator, so a maximum length of 9 passes 10 and
    // allows nine characters.
    const size_t capacity = std::min<size_t>(p.maxLength ? p.maxLength + 1 : kPjlValueCapacity, kPjlValueCapacity);
    *v = FormatChapterPageList(ReadPerPageList(job.interSheetList), job.model ? job.model->insertCountingMode : 0, chapter, capacity);
    return true;
  }
  return false;
}
