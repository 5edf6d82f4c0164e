// Attach on model data files whose records are cut short by the end of the
// file: every reader of a record takes it as missing and keeps its built-in
// value (or leaves the entry out of its list), never a record made partly of
// the file's bytes and partly of what its buffer held before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/default_settings.h"
#include "model/fixed_tables.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "model_damage.h"
#include "testsupport.h"

namespace {

using modeldamage::Slot;
using modeltest::TempDir;

struct Attached {
  explicit Attached(const std::filesystem::path& dir) {
    const std::string d = dir.string() + "/";
    AttachLibrary(std::u16string(d.begin(), d.end()).c_str());
  }
  ~Attached() { DetachLibrary(); }
};

// A text of a packed record, read through a copy.
template <size_t N>
std::string Text(const WCHAR (&field)[N]) {
  WCHAR t[N];
  std::memcpy(t, field, sizeof(t));
  std::string r;
  for (size_t i = 0; i < N && t[i]; ++i) r += char(t[i]);
  return r;
}

// What the damaged records feed: the defaults, the lists and the fixed tables.
struct State {
  std::string wmkTitle;
  int wmkStyle, wmkSize, wmkListPos;
  int resoH, resoV, bitsPixel;
  int outPaper, paper, paperWidth, marginLeft;
  int staple;
  std::vector<std::string> papers, mediaTypes, watermarks;
  int tray1Value;
  int webShop;
  std::string consumablesUrl, machine;
  int bStaple;
};

std::vector<std::string> ListKeys(const void* list) {
  std::vector<std::string> keys;
  for (int i = 0; const FeatureOptionHead* r = OptionListAt(list, i); ++i) keys.push_back(r->szKey);
  return keys;
}

State Capture() {
  const OEMDEV& d = g_DefaultDocSettings;
  State s{};
  s.wmkTitle = Text(d.WmkInfo.szWmkTitle);
  s.wmkStyle = d.WmkInfo.nStyle;
  s.wmkSize = d.WmkInfo.wSize;
  s.wmkListPos = d.wWmkListPos;
  s.resoH = d.nResoH;
  s.resoV = d.nResoV;
  s.bitsPixel = d.nBitsPixel;
  s.outPaper = d.nOutPaperSize;
  s.paper = d.nPaperSize;
  s.paperWidth = d.sizPaper.cx;
  s.marginLeft = d.rcMargin.left;
  s.staple = d.nStapleMode;
  if (const ModelTable* mt = g_pModelTable) {
    for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) s.papers.push_back(p->szKey);
    s.mediaTypes = ListKeys(mt->pMediaTypeList);
    const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
    if (groups && mt->nMachineInfoCount > 0) s.machine = std::string(groups[0].szName, strnlen(groups[0].szName, 32));
    s.bStaple = mt->bStaple;
  }
  for (const WMInfo& w : g_WatermarkList)
    if (w.szKey[0]) s.watermarks.push_back(std::string(w.szKey, strnlen(w.szKey, sizeof(w.szKey))));
  for (const PaperSourceRow& row : g_PaperSourceTable)
    if (ModelNameEquals(row.szKey, "InTray1")) s.tray1Value = row.nValue;
  s.webShop = g_bWebShopSwitch;
  s.consumablesUrl = g_szConsumablesURL;
  return s;
}

State AttachAndCapture(const std::vector<BYTE>& bytes) {
  TempDir dir;
  modeltest::WriteAll(dir, bytes, "ZEMRAA_D.WRB");
  Attached a(dir.path());
  return Capture();
}

std::vector<BYTE> Base() {
  TempDir dir;
  std::ifstream in(std::string(ZEMRA_TESTDATA_DIR) + "/damage_base.txt");
  std::stringstream text;
  text << in.rdbuf();
  return modeltest::ReadAll(modeltest::Compile(dir, text.str()));
}

TEST(DamagedModel, SoundFileGivesItsOwnDefaults) {
  // The file's values, so that a damaged record that still got through would
  // show against the built-in ones below.
  const State s = AttachAndCapture(Base());
  EXPECT_EQ(s.wmkTitle, "Draft");
  EXPECT_EQ(s.wmkStyle, 3);
  EXPECT_EQ(s.wmkListPos, 0);  // Draft heads the list: "WM_None" is none of its watermarks
  EXPECT_EQ(s.resoH, 1200);
  EXPECT_EQ(s.outPaper, 9);
  EXPECT_EQ(s.paper, 9);  // the first entry, A4, is the paper of every country
  EXPECT_EQ(s.staple, 2);
  EXPECT_EQ(s.papers, (std::vector<std::string>{"A4", "Letter"}));
  EXPECT_EQ(s.mediaTypes, (std::vector<std::string>{"MediaPlain", "MediaThick", "MediaFilm"}));
  EXPECT_EQ(s.watermarks, (std::vector<std::string>{"WM_Draft", "WM_Copy"}));
  EXPECT_EQ(s.tray1Value, 300);
  EXPECT_EQ(s.webShop, 0);
  EXPECT_EQ(s.consumablesUrl, "http://www.example.com/supplies");
  EXPECT_EQ(s.machine, "M45C");
  EXPECT_EQ(s.bStaple, 1);
}

TEST(DamagedModel, RecordsCutShortReadAsMissing) {
  const std::vector<BYTE> base = Base();
  struct Case {
    const char* name;
    const char* table;
    Slot slot;
    DWORD index;
    DWORD keep;  // bytes of the record left before the end of the file
    int field;   // cut the record that this dword of the slot's record points at
    std::function<void(const State&)> check;
  };
  const Case cases[] = {
      {"default watermark", "Watermark", Slot::kDefault, 0, 40, -1,
       [](const State& s) {
         EXPECT_EQ(s.wmkTitle, "");
         EXPECT_EQ(s.wmkStyle, 1);
         EXPECT_EQ(s.wmkSize, 72);
         EXPECT_EQ(s.wmkListPos, 0);
       }},
      {"default resolution", "Resolution", Slot::kOrder, 1, 24, -1,
       [](const State& s) {
         EXPECT_EQ(s.resoH, 600);
         EXPECT_EQ(s.resoV, 600);
         EXPECT_EQ(s.bitsPixel, 24);
       }},
      {"default output paper", "OutPaperSize", Slot::kDefault, 0, 20, -1,
       [](const State& s) { EXPECT_EQ(s.outPaper, 357); }},
      {"default option value", "Staple", Slot::kDefault, 0, 16, -1, [](const State& s) { EXPECT_EQ(s.staple, 1); }},
      // The paper list leaves A4 out; the default paper is then the
      // table's default entry, Letter.
      {"paper of the list", "PaperSize", Slot::kOrder, 0, 30, -1,
       [](const State& s) {
         EXPECT_EQ(s.papers, (std::vector<std::string>{"Letter"}));
         EXPECT_EQ(s.paper, 1);
         EXPECT_EQ(s.paperWidth, 2159);
         EXPECT_EQ(s.marginLeft, 40);
       }},
      {"first paper of the table", "PaperSize", Slot::kFirst, 0, 20, -1,
       [](const State& s) {
         EXPECT_EQ(s.papers, (std::vector<std::string>{"A4", "Letter"}));
         EXPECT_EQ(s.paper, 1);
       }},
      {"option list entry", "MediaType", Slot::kOrder, 1, 16, -1,
       [](const State& s) { EXPECT_EQ(s.mediaTypes, (std::vector<std::string>{"MediaPlain"})); }},
      {"tray text", "ALL_InTray", Slot::kOrder, 0, 16, -1, [](const State& s) { EXPECT_EQ(s.tray1Value, 257); }},
      {"watermark of the list", "Watermark", Slot::kOrder, 2, 40, -1,
       [](const State& s) { EXPECT_EQ(s.watermarks, (std::vector<std::string>{"WM_Draft"})); }},
      {"web shop switch", "QShop", Slot::kOrder, 0, 17, -1, [](const State& s) { EXPECT_EQ(s.webShop, 1); }},
      {"key/value item", "ConsumSetting", Slot::kOrder, 0, 100, 8,
       [](const State& s) { EXPECT_EQ(s.consumablesUrl, ""); }},
      {"machine group", "MachineInfo", Slot::kOrder, 0, 36, -1, [](const State& s) { EXPECT_EQ(s.machine, ""); }},
      {"feature pair", "FeatureSetting", Slot::kOrder, 0, 40, 8, [](const State& s) { EXPECT_EQ(s.bStaple, 0); }},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = base;
    ASSERT_TRUE(modeldamage::CutRecordAtEnd(bytes, c.table, c.slot, c.index, c.keep, c.field)) << c.name;
    SCOPED_TRACE(c.name);
    c.check(AttachAndCapture(bytes));
  }
}

// Offsets past the end of the file read nothing: the same built-in values.
TEST(DamagedModel, OffsetsPastTheEndReadAsMissing) {
  std::vector<BYTE> bytes = Base();
  ASSERT_TRUE(modeldamage::PointPastEnd(bytes, "Watermark", Slot::kDefault));
  ASSERT_TRUE(modeldamage::PointPastEnd(bytes, "OutPaperSize", Slot::kDefault));
  ASSERT_TRUE(modeldamage::PointPastEnd(bytes, "MediaType", Slot::kOrder, 2));
  const State s = AttachAndCapture(bytes);
  EXPECT_EQ(s.wmkTitle, "");
  EXPECT_EQ(s.outPaper, 357);
  EXPECT_EQ(s.mediaTypes, (std::vector<std::string>{"MediaPlain", "MediaThick"}));
}

}  // namespace
