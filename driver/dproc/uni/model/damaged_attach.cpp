// The attach of a set of damaged model data files, for the memory-checker
// run of scripts/test (under Valgrind, in a build without sanitizers).
//
//   damaged_attach [SOUND.WRB]
//
// From a sound compiled model data file (by default the damage tests' own,
// testdata/damage_base.txt) it makes damaged copies: every default entry,
// first entry and display-order slot of every table pointed at a record cut
// short by the end of the file, or past it; the item arrays of the pair and
// key/value tables cut short; the whole file cut short at several lengths.
// It attaches each and writes what attach built from the file (the default
// settings, the model table and its lists, the fixed tables and option
// lists) to /dev/null, so that a byte of them that the file did not give and
// nobody set (a record read that stopped short into an uninitialised buffer)
// is reported where it is written. Exit status 0 unless a file cannot be
// made or read; the checker's own exit status tells what it found.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "dproc.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/fixed_tables.h"
#include "model/locale_paper.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "model/paper_list.h"
#include "model_damage.h"

namespace {

using modeldamage::Bytes;
using modeldamage::Slot;

int g_out = -1;

void Emit(const void* p, size_t n) {
  if (p && n && ::write(g_out, p, n) < 0) std::perror("damaged_attach: write");
}
template <typename T>
void EmitValue(const T& v) {
  Emit(&v, sizeof(v));
}

// A list of records that each begin with their size and a key, ended by a
// record without key; the end record is written too.
void EmitList(const void* list) {
  if (!list) return;
  const auto* head = static_cast<const FeatureOptionHead*>(list);
  const size_t size = size_t(head->cbSize);
  if (size < sizeof(FeatureOptionHead) || size > 4096) return;
  const BYTE* p = static_cast<const BYTE*>(list);
  size_t n = 0;
  while (n < 4096 && reinterpret_cast<const FeatureOptionHead*>(p + n * size)->szKey[0]) ++n;
  Emit(p, (n + 1) * size);
}

// A list pointer of the model table (the machine groups have a layout of
// their own).
template <typename T>
void EmitListField(const char* name, T value) {
  if constexpr (std::is_same_v<T, void*>) {
    if (std::strcmp(name, "pMachineInfo") != 0) EmitList(value);
  }
}

void EmitModelTable(const ModelTable* mt) {
  if (!mt) return;
  EmitValue(*mt);
#define MT_FIELD(type, name) EmitListField<type>(#name, mt->name);
#define MT_FIELD_ARRAY(type, name, n)
#define MT_RULE(...)
#define MT_SPECIAL(...)
#include "model/model_table_fields.inc"
#undef MT_FIELD
#undef MT_FIELD_ARRAY
#undef MT_RULE
#undef MT_SPECIAL
  const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
  for (INT32 i = 0; groups && i < mt->nMachineInfoCount; ++i) {
    EmitValue(groups[i]);
    if (groups[i].pItems && groups[i].nItems > 0) Emit(groups[i].pItems, size_t(groups[i].nItems) * sizeof(MachineInfoItem));
  }
}

// Everything attach fills from the model data file.
void EmitState() {
  EmitValue(g_DefaultDocSettings);
  EmitValue(g_PerPageListDefaults);
  EmitValue(g_DefaultDevOption);
  EmitValue(g_nDefaultPaperId);
  EmitModelTable(g_pModelTable);
  EmitValue(g_PaperSourceTable);
  EmitValue(g_OverlaySwitchList);
  EmitValue(g_szOverlayFormNoneName);
  EmitValue(g_WatermarkFontNames);
  EmitValue(g_szDefaultWmkFontName);
  EmitValue(g_WatermarkList);
  EmitValue(g_szWatermarkNoneTitle);
  EmitValue(g_WatermarkTemplate);
  EmitValue(g_ColorSettingList);
  EmitValue(g_PrintWithBlackList);
  EmitValue(g_BlackOverPrintList);
  EmitValue(g_RGBProfList);
  EmitValue(g_RGBProfShortList);
  EmitValue(g_RGBProfFullList);
  EmitValue(g_ColorMatchList);
  EmitValue(g_GrayList);
  EmitValue(g_HalftoneList);
  EmitValue(g_SimulationProfList);
  EmitValue(g_DestinationProfList);
  EmitValue(g_SimuCMYKGrayList);
  EmitValue(g_bWebShopSwitch);
  EmitValue(g_szConsumablesURL);
  EmitValue(g_szProfileDownloadProgram);
  EmitValue(g_szTabCaptionFont);
  EmitValue(g_TabPaperDefault);
  EmitValue(g_BindingEdgePortraitList);
  EmitValue(g_BindingEdgeLandscapeList);
  EmitValue(g_PureBlackList);
  EmitValue(g_DestinationList);
  EmitValue(g_NupList);
  EmitValue(g_NupList2);
  EmitValue(g_HFEDevSettingList);
  EmitValue(g_CPEStringList);
  EmitValue(g_CSEStringList);
  EmitValue(g_CPEPatternList);
  EmitValue(g_CSEPatternList);
  EmitValue(g_CopyGuardList);
  EmitValue(g_CPDEStringList);
  EmitValue(g_CPDEPatternList);
  for (const DeviceOptionEntry* e = g_pDeviceOptionTable; e && e->szKey[0]; ++e) {
    EmitValue(*e);
    EmitList(e->pValues);
  }
  for (int i = 0; g_pMediaTypeLists && i < 6; ++i) EmitList(g_pMediaTypeLists->pList[i]);
}

struct Table {
  std::string name;
  uint32_t offset;
};

std::vector<Table> Tables(const Bytes& b) {
  std::vector<Table> tables;
  const uint32_t end = modeldamage::Get32(b, 4);
  for (uint32_t t = 8; t < end && t + 64 <= b.size() && tables.size() < 4096; t = modeldamage::Get32(b, t + 48))
    tables.push_back({std::string(reinterpret_cast<const char*>(b.data() + t), strnlen(reinterpret_cast<const char*>(b.data() + t), 32)), t});
  return tables;
}

// The damaged copies of the sound file.
std::vector<std::pair<std::string, Bytes>> Damaged(const Bytes& sound) {
  std::vector<std::pair<std::string, Bytes>> out;
  auto add = [&](const std::string& name, const Bytes& b) { out.emplace_back(name, b); };
  for (const Table& t : Tables(sound)) {
    // wrbc keeps the record size at header offset 36 and the table options
    // at 40 (2: no head).
    const uint32_t record = modeldamage::Get32(sound, t.offset + 36) ? modeldamage::Get32(sound, t.offset + 36) : 16;
    const bool head = !(modeldamage::Get32(sound, t.offset + 40) & 2);
    // A cut that leaves the 16-byte head whole but not the record, and one
    // that leaves less than the head.
    std::vector<uint32_t> keeps = {head ? 16 + (record - 16) / 2 : record / 2, 10};
    const uint32_t count = modeldamage::Get32(sound, t.offset + 52);
    struct S {
      Slot slot;
      uint32_t index;
      const char* what;
    };
    std::vector<S> slots = {{Slot::kDefault, 0, "default"}, {Slot::kFirst, 0, "first"}};
    for (uint32_t i = 0; i < count && i < 8; ++i) slots.push_back({Slot::kOrder, i, "order"});
    for (const S& s : slots) {
      for (uint32_t keep : keeps) {
        Bytes b = sound;
        if (modeldamage::CutRecordAtEnd(b, t.name, s.slot, s.index, keep))
          add(t.name + " " + s.what + " " + std::to_string(s.index) + " cut to " + std::to_string(keep), b);
      }
      Bytes b = sound;
      if (modeldamage::PointPastEnd(b, t.name, s.slot, s.index)) add(t.name + " " + s.what + " past the end", b);
    }
    // The item arrays behind the pair, key/value and machine tables.
    for (int field : {8, 36}) {
      Bytes b = sound;
      if (modeldamage::CutRecordAtEnd(b, t.name, Slot::kOrder, 0, 40, field))
        add(t.name + " items at " + std::to_string(field) + " cut", b);
    }
  }
  for (size_t part = 1; part < 8; ++part) add("file cut to " + std::to_string(part) + "/8", Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() * part / 8)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string soundPath = argc > 1 ? argv[1] : ZEMRA_DAMAGE_BASE;
  std::ifstream in(soundPath, std::ios::binary);
  const Bytes sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sound.size() < 64) {
    std::fprintf(stderr, "damaged_attach: cannot read %s\n", soundPath.c_str());
    return 2;
  }
  g_out = ::open("/dev/null", O_WRONLY);
  char tmpl[] = "/tmp/damaged_attach_XXXXXX";
  const char* d = mkdtemp(tmpl);
  if (g_out < 0 || !d) {
    std::perror("damaged_attach");
    return 2;
  }
  const std::filesystem::path dir(d);
  const std::string folder = dir.string() + "/";
  const std::u16string wideFolder(folder.begin(), folder.end());
  int files = 0;
  for (const auto& [name, bytes] : Damaged(sound)) {
    std::ofstream(dir / "ZEMRAA_D.WRB", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    AttachLibrary(wideFolder.c_str());
    EmitState();
    DetachLibrary();
    ++files;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ::close(g_out);
  std::printf("damaged_attach: %d damaged files attached\n", files);
  return 0;
}
