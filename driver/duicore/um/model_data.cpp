// What the fax UI core reads of its model at attach besides its switches:
// the media defaults of the device option area, the media-type lists of the
// tray media, the password cipher choice, two general messages and the
// applications of "NoCheckCreateDC".
#include <cstring>

#include "app_name_list.h"
#include "model/auth_messages.h"
#include "model_data_file.h"
#include "uicore.h"

namespace uicore {
namespace {

FaxModelData g_model;

// The value of a table's default entry (the option value its head carries);
// false when the table or its default cannot be read.
bool ReadDefaultEntryValue(ModelDataFile* f, LPCSTR table, INT32* value) {
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  ModelTableEntry e{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.dwDefaultEntry ||
      !ReadModelDataRecord(f, info.dwDefaultEntry, sizeof(e), &e))
    return false;
  *value = INT32(e.dwNext);
  return true;
}

void CopyKey(CHAR (&dst)[32], LPCSTR key) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, key, sizeof dst - 1);
}

// The closing item of a list: its text from the model's list-text table,
// when the model has one.
void AppendCatchAll(ModelDataFile* f, MediaTypeList* list, LPCSTR table, LPCSTR key, INT32 value) {
  MediaTypeItem item{};
  if (!ReadModelItemText(f, table, key, item.name)) return;
  CopyKey(item.key, key);
  item.value = value;
  list->push_back(item);
}

// A source table's entries in display order, each with its value (at
// `valueOffset` of the entry) and display name; the sizes that follow the
// document's paper are no tray media.
MediaTypeList ReadMediaSource(ModelDataFile* f, LPCSTR table, DWORD valueOffset, bool sizes) {
  MediaTypeList list;
  WalkModelTableDisplayOrder(f, table, [&](DWORD, DWORD offset, const ModelTableEntry& e, LPCSTR key) {
    if (!key[0]) return true;
    if (sizes && (!std::strcmp(key, "UsePaperSize") || !std::strcmp(key, "PaperSizeTwice") ||
                  !std::strcmp(key, "OutPaperAuto")))
      return true;
    MediaTypeItem item{};
    CopyKey(item.key, key);
    DWORD value = e.dwNext;
    if (valueOffset != 12 && !ReadModelDataDword(f, offset + valueOffset, &value)) return true;
    item.value = INT32(value);
    ReadModelDataWideString(f, e.dwValue16, item.name, 48);
    list.push_back(item);
    return true;
  });
  return list;
}

}  // namespace

int ReadModelItemText(ModelDataFile* f, LPCSTR table, LPCSTR key, char16_t text[48]) {
  if (!text) return 0;
  text[0] = 0;
  if (!f || !table || !key) return 0;
  WalkModelTableChain(f, table, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR entryKey) {
    if (!ModelNameEquals(entryKey, key)) return true;
    char16_t value[kModelMaxText16] = {};
    if (ReadModelDataWideString(f, e.dwValue16, value, kModelMaxText16)) {
      std::memcpy(text, value, 47 * sizeof(char16_t));
      text[47] = 0;
    }
    return false;
  });
  return text[0] ? 1 : 0;
}

void LoadFaxMediaDefaults(ModelDataFile* f, DevOptionArea* area) {
  INT32 paper = 0, type = 0, weight = 0, color = 0, holes = 0;
  const DWORD at = FindModelDataTable(f, "PaperSize");
  ModelTableInfo info{};
  DWORD id = 0;
  if (at && ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) && info.dwDefaultEntry &&
      ReadModelDataDword(f, info.dwDefaultEntry + 16, &id))
    paper = INT32(id);
  ReadDefaultEntryValue(f, "MediaType", &type);
  ReadDefaultEntryValue(f, "MediaWeight", &weight);
  ReadDefaultEntryValue(f, "MediaColor", &color);
  ReadDefaultEntryValue(f, "MediaPrePunched", &holes);
  for (TrayMediaRecord& t : area->Trays) {
    if (INT16(paper)) t.nPaperSize = INT16(paper);
    if (INT16(type)) t.nMediaType = INT16(type);
    if (INT16(weight)) t.nMediaWeight = INT16(weight);
    if (INT16(color)) t.nMediaColor = INT16(color);
    if (BYTE(holes)) t.nHoles = BYTE(holes);
  }
  INT32 v;
  if (ReadDefaultEntryValue(f, "AutoAcquisition", &v)) area->AutoAcquisition = INT16(v);
  if (ReadDefaultEntryValue(f, "EMFSpool", &v)) area->EMFSpool = INT16(v);
  if (ReadDefaultEntryValue(f, "EncryptionKey", &v)) area->EncryptionKey = INT16(v);
  if (ReadDefaultEntryValue(f, "ConfirmFaxNumber", &v)) area->ConfirmFaxNumber = INT16(v);
}

MediaTypeLists BuildFaxMediaTypeLists(ModelDataFile* f) {
  MediaTypeLists l;
  l[kFaxMediaSizes] = ReadMediaSource(f, "OutPaperSize", 16, true);
  AppendCatchAll(f, &l[kFaxMediaSizes], "MediaTypeList_Size", "MediaTypeList_Size_Unknown", -1);
  const struct {
    const char* key;
    INT32 value;
  } orientations[] = {{"MediaTypeList_Portrait", 1}, {"MediaTypeList_Landscape", 2}};
  for (const auto& o : orientations) AppendCatchAll(f, &l[kFaxMediaOrientations], "MediaTypeList_Orient", o.key, o.value);
  AppendCatchAll(f, &l[kFaxMediaOrientations], "MediaTypeList_Orient", "MediaTypeList_Orient_Unknown", -1);
  const struct {
    FaxMediaList list;
    const char* source;
    const char* table;
    const char* unknown;
    INT32 value;
  } lists[] = {
      {kFaxMediaTypes, "MediaType", "MediaTypeList_Type", "MediaTypeList_Type_Unknown", -1},
      {kFaxMediaWeights, "MediaWeight", "MediaTypeList_Weight", "MediaTypeList_Weight_Unknown", -1},
      {kFaxMediaColors, "MediaColor", "MediaTypeList_Color", "MediaTypeList_Color_Unknown", -1},
      {kFaxMediaHoles, "MediaPrePunched", "MediaTypeList_Hole", "MediaTypeList_Hole_Unknown", 255},
  };
  for (const auto& s : lists) {
    l[s.list] = ReadMediaSource(f, s.source, 12, false);
    AppendCatchAll(f, &l[s.list], s.table, s.unknown, s.value);
  }
  return l;
}

void ReadFaxModelData(ModelDataFile* f) {
  FreeFaxModelData();
  if (!f) return;
  LoadFaxMediaDefaults(f, &g_model.defaults);
  g_model.cipher = cipher::ReadCipherConfig(f);
  g_model.mediaTypes = BuildFaxMediaTypeLists(f);
  ReadMessagePair(f, 7, 281, g_model.messages[0], g_model.messages[1]);
  ReadNoCheckCreateDCList(f, &g_model.noCheckCreateDC);
}

void FreeFaxModelData() { g_model = FaxModelData{}; }

const FaxModelData& FaxModel() { return g_model; }

const char16_t* GeneralMessage(int n) {
  const char16_t* text = n == 7 ? g_model.messages[0] : n == 281 ? g_model.messages[1] : nullptr;
  return text && text[0] ? text : nullptr;
}

}  // namespace uicore
