#include "constraints/builtin_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_lines.h"
#include "constraints/check_fixture.h"
#include "constraints/hints.h"
#include "constraints/rule_eval.h"
#include "model/default_settings.h"
#include "settings/paper_geometry.h"

using namespace check_test;

namespace {

struct Record {
  UINT32 control;
  INT32 value;
  bool operator==(const Record&) const = default;
};

std::vector<Record> Records(const ForcedChange* list) {
  std::vector<Record> out;
  for (int i = 0; list && i < kForcedChangeListRecords && list[i].nControlId; ++i)
    out.push_back({list[i].nControlId, list[i].nNewValue});
  return out;
}

void PrintTo(const Record& r, std::ostream* os) { *os << "{" << r.control << ", " << r.value << "}"; }

class BuiltInChecks : public CheckFixture {
 protected:
  WCHAR text[kCstTextUnits] = {};
  ForcedChange list[kForcedChangeListRecords] = {};
  int has = -1;

  void TearDown() override {
    ResetLayoutOptionFlags();
    ClearRuleMarkedOptions();
    CheckFixture::TearDown();
  }
  // Leaves garbage in the list: the checks must end it themselves.
  void Clear() {
    text[0] = 0;
    for (ForcedChange& r : list) r = ForcedChange{0xDEAD, nullptr, 0, -9, -9};
    has = -1;
  }
  bool Marked(const char* feature, const char* option) {
    const FeatureOption* o = FindItemOption(feature, option);
    return o && o->bUnavailable;
  }
  void SetLargePaperRanges() {
    mt.nUserPaperWidthMin = mt.nUserPaperLengthMin = 100;
    mt.nUserPaperWidthMax = mt.nUserPaperLengthMax = 20000;
    mt.wUserPaperWidthMin = mt.wUserPaperLengthMin = 100;
    mt.wUserPaperWidthMax = mt.wUserPaperLengthMax = 3000;
    mt.bUseLongLengthPaper = 0;
    mt.bUseLargeCustomPaper = 1;
    mt.wLargePaperWidthMin = mt.wLargePaperLengthMin = 100;
    mt.wLargePaperWidthMax = mt.wLargePaperLengthMax = 9000;
  }
};

// A staple position and a punch against the three binding edges, on the
// staple, punch and per-page staple controls.
TEST_F(BuiltInChecks, FinishingAgainstTheBindingEdge) {
  UseStaples({Finishing("Left", 1, {1, 0, 0, 0, 1, 50, 2, 60, 0, 51, 3, 61})});
  UsePunches({Finishing("2Holes", 2, {1, 0, 0, 0, 1, 52, 0, 62, 0, 0, 0, 0})});
  struct Case {
    UINT control;
    BYTE edge;
    INT32 b4Bind, column, workingStaple, collect;
    const char16_t* expected;
  } cases[] = {
      {1047, kLeftBinding, 0, -2, 0, 1, u""},
      {1047, kRightBinding, 0, -2, 0, 1, u"Head\\n\r\nC50"},
      {1047, kTopBinding, 0, -2, 0, 1, u"Head\\n\r\nC51"},
      {1047, kRightBinding, 1, -2, 0, 1, u""},   // the model binds on four edges
      {1047, kRightBinding, 0, -2, 0, 0, u""},   // marking only
      {1047, 3, 0, -2, 0, 1, u""},               // a long-edge value has no group
      {1050, kRightBinding, 0, -2, 0, 1, u"Head\\n\r\nC52"},
      {1610, kRightBinding, 0, 3, 257, 1, u"Head\\n\r\nC50"},
      {1610, kRightBinding, 1, 3, 257, 1, u"Head\\n\r\nC50"},
      {1610, kRightBinding, 0, 2, 257, 1, u""},  // another column is edited
      {1610, kRightBinding, 0, 3, 255, 1, u""},  // "as the job" has no staple mode
      {1610, kRightBinding, 0, 3, 258, 1, u""},  // mode 2 has no record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control << " edge " << int(c.edge) << " column " << c.column);
    Clear();
    s.nBinding = c.edge;
    s.nStapleMode = 1;
    s.nPunchNum = 2;
    mt.b4Bind = c.b4Bind;
    g_PerPageColumnId = c.column;
    const INT16 staple = static_cast<INT16>(c.workingStaple);
    std::memcpy(g_PerPageWorkingEntry + kPerPageStapleAt, &staple, sizeof staple);
    const int expectedResult = c.expected[0] ? 1 : 0;
    EXPECT_EQ(CheckBuiltInConflicts(dialog, c.control, text, kCstTextUnits, c.collect), expectedResult);
    EXPECT_EQ(Text(text), c.expected);
  }
  EXPECT_EQ(GetStapleEdgeMessage(&mt, 1, kTopBinding), 51);
  EXPECT_EQ(GetStapleEdgeMessage(&mt, 1, kAutoBinding), 0);
  EXPECT_EQ(GetStapleEdgeMessage(&mt, 4, kTopBinding), 0);
}

// Finishing records shorter than the three edge groups are not read.
TEST_F(BuiltInChecks, ShortFinishingRecordsAreIgnored) {
  std::vector<FeatureOption> shortList{Opt("Left", 1), {}};
  shortList.back().cbSize = sizeof(FeatureOption);
  mt.pStapleList = shortList.data();
  s.nBinding = kRightBinding;
  s.nStapleMode = 1;
  EXPECT_EQ(GetStapleEdgeMessage(&mt, 1, kRightBinding), 0);
  INT32 forced = -1;
  EXPECT_EQ(GetStapleEdgeChange(&mt, 1, kRightBinding, &forced, &psp, 1046), 0);
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1047, text, kCstTextUnits, 1), 0);
}

// Posters and booklets without EMF spooling or with scaling: the refusal
// message and the options marked unavailable.
TEST_F(BuiltInChecks, PosterAndBookletRefusedAndMarked) {
  struct Case {
    INT32 raw, fax, scaleAuto, bookletByDriver, poster;
    UINT control;
    BYTE nup, duplex;
    const char16_t* expected;
    bool bookletMarked, postersMarked;
  } cases[] = {
      {1, 0, 1, 1, 1, 1025, 7, 0, u"Head\\n\r\nC71", true, true},
      {1, 0, 1, 1, 1, 1286, 1, 3, u"Head\\n\r\nC71", true, true},
      {1, 0, 1, 0, 1, 1286, 1, 3, u"", false, true},  // the booklet is the host's
      {1, 0, 1, 1, 1, 1025, 4, 0, u"", true, true},   // not a poster
      {1, 1, 1, 1, 1, 1025, 7, 0, u"", false, false}, // the fax sheet
      {1, 1, 0, 1, 1, 1025, 7, 0, u"Head\\n\r\nC72", false, true},
      {0, 0, 0, 1, 1, 1286, 1, 4, u"Head\\n\r\nC72", true, true},
      {0, 0, 0, 1, 1, 1025, 9, 0, u"Head\\n\r\nC72", true, true},
      {0, 0, 0, 1, 0, 1025, 9, 0, u"", true, true},   // the model has no poster
      {0, 0, 1, 1, 1, 1025, 9, 0, u"", false, false}, // scaled to the paper
      {0, 1, 0, 1, 1, 1286, 1, 3, u"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw << " fax " << c.fax << " scale " << c.scaleAuto << " control "
                                    << c.control);
    Clear();
    ResetLayoutOptionFlags();
    g_ConstraintPassContext.RawOnlySpooling = c.raw;
    g_ConstraintPassContext.FaxSheet = c.fax;
    s.bScaleAuto = BYTE(c.scaleAuto);
    mt.bBookletByDriver = c.bookletByDriver;
    mt.bPoster = c.poster;
    s.bNup = 1;
    s.nNup = c.nup;
    s.nDuplex = c.duplex;
    EXPECT_EQ(CheckBuiltInConflicts(dialog, c.control, text, kCstTextUnits, 1), c.expected[0] ? 1 : 0);
    EXPECT_EQ(Text(text), c.expected);
    EXPECT_EQ(Marked("DoubleSides", "Booklet"), c.bookletMarked);
    for (const char* o : {"2x2", "3x3", "4x4"}) EXPECT_EQ(Marked("Nup_op", o), c.postersMarked);
    EXPECT_FALSE(Marked("Nup_op", "1Up"));
  }
}

// A host whose layout switch is off forbids posters and booklets too.
TEST_F(BuiltInChecks, HostLayoutSwitchOff) {
  OPTITEM hostItem{};
  hostItem.pName = reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(419));
  hostItem.Sel = 1;
  OEMCUIPPARAM cuip{};
  cuip.pDrvOptItems = &hostItem;
  cuip.cDrvOptItems = 1;
  const OEMCUIPPARAM* p = &cuip;
  std::memcpy(doc.data() + sheet::kDocOemCuipParam, &p, sizeof p);
  mt.bBookletByDriver = 1;
  s.bScaleAuto = 1;
  s.nDuplex = 3;
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1286, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nC70");
  EXPECT_TRUE(Marked("DoubleSides", "Booklet"));
  EXPECT_TRUE(Marked("Nup_op", "4x4"));
  // Switched on: allowed.
  hostItem.Sel = 0;
  Clear();
  ResetLayoutOptionFlags();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1286, text, kCstTextUnits, 1), 0);
  EXPECT_FALSE(Marked("DoubleSides", "Booklet"));
  std::memset(doc.data() + sheet::kDocOemCuipParam, 0, sizeof p);
}

// The pass's final call (no text) only marks; a poster chosen then is not
// reported.
TEST_F(BuiltInChecks, WithoutTextOnlyMarks) {
  g_ConstraintPassContext.RawOnlySpooling = 1;
  mt.bBookletByDriver = 1;
  s.bNup = 1, s.nNup = 7;
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1025, nullptr, 0, 0), 0);
  EXPECT_TRUE(Marked("DoubleSides", "Booklet"));
  EXPECT_TRUE(Marked("Nup_op", "3x3"));
  ResetLayoutOptionFlags();
  EXPECT_FALSE(Marked("DoubleSides", "Booklet"));
  EXPECT_FALSE(Marked("Nup_op", "3x3"));
}

// Large custom paper marks the output sizes derived from the paper, clears
// them again (except where a rule marked them) and refuses choosing one.
TEST_F(BuiltInChecks, LargeCustomPaperAgainstOutputSize) {
  SetLargePaperRanges();
  s.nPaperSize = 256;
  s.sizInUserDefPaperMM.cx = 5000, s.sizInUserDefPaperMM.cy = 6000;
  s.nOutPaperSize = kUsePaperSize;
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1040, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"C2\r\nC146");
  EXPECT_TRUE(Marked("OutPaperSize", "UsePaperSize"));
  EXPECT_TRUE(Marked("OutPaperSize", "PaperSizeTwice"));

  // A regular size: the marks go.
  s.sizInUserDefPaperMM.cx = 2000, s.sizInUserDefPaperMM.cy = 2000;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1040, text, kCstTextUnits, 1), 0);
  EXPECT_FALSE(Marked("OutPaperSize", "UsePaperSize"));
  EXPECT_FALSE(Marked("OutPaperSize", "PaperSizeTwice"));

  // A registered custom paper of the large class counts too.
  s.nPaperSize = 0x1001;
  s.sizServerPaper.cx = 8000, s.sizServerPaper.cy = 8000;
  EXPECT_EQ(IsLargeCustomPaper(&mt, &s), 1);
  mt.bUseLargeCustomPaper = 0;
  EXPECT_EQ(IsLargeCustomPaper(&mt, &s), 0);
}

// The remaining refusals: per-page chapter rows, host overlays and password
// copy through a server, two-page overlays, the copy-protect stamp colour.
TEST_F(BuiltInChecks, OtherRefusals) {
  auto pages = [&](const std::u16string& t) {
    std::memset(g_PerPageWorkingEntry, 0, kPerPageTextUnits * 2);
    std::memcpy(g_PerPageWorkingEntry + kPerPageTextAt, t.data(), t.size() * 2);
  };
  const INT32 chapter = 4;
  std::memcpy(g_PerPageWorkingEntry + kPerPagePrintTypeAt, &chapter, 4);
  pages(u"3-5");
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1610, text, kCstTextUnits, 0), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nC140");
  Clear();
  pages(u"1");
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1610, text, kCstTextUnits, 0), 0);

  // Host overlays on the fax sheet of a printer reached through a server.
  mt.nOverlayDlgType = 2;
  mt.bEMFSpool = 1;
  Area().EMFSpool = 1;
  g_ConstraintPassContext.FaxSheet = 1;
  g_ConstraintPassContext.RemotePrinter = 1;
  s.nOverlay_Switch_op = 1;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 3104, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nC141");
  EXPECT_TRUE(Marked("Overlay_Switch", "Ovl_Host_Create"));
  EXPECT_TRUE(Marked("Overlay_Switch", "Ovl_Host_Print"));
  // From Vista on, a watermark forbids host printing; creating stays.
  g_ConstraintPassContext.VistaOrLater = 1;
  Area().EMFSpool = 0;
  s.bWmk = 1;
  s.nOverlay_Switch_op = 2;
  FindItemOption("Overlay_Switch", "Ovl_Host_Create")->bUnavailable = 0;
  FindItemOption("Overlay_Switch", "Ovl_Host_Print")->bUnavailable = 0;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 3104, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nC142");
  EXPECT_FALSE(Marked("Overlay_Switch", "Ovl_Host_Create"));
  EXPECT_TRUE(Marked("Overlay_Switch", "Ovl_Host_Print"));
  // Not on a document sheet.
  g_ConstraintPassContext.FaxSheet = 0;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 3104, text, kCstTextUnits, 1), 0);

  // Password copy before Vista, through a server with EMF spooling on.
  g_ConstraintPassContext = {};
  g_ConstraintPassContext.FaxSheet = 1;
  g_ConstraintPassContext.RemotePrinter = 1;
  Area().EMFSpool = 1;
  mt.nCopyProtect = 2;
  s.bCopyProtect = 1;
  s.nCSE_CopyProtectOp = 2;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 3175, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nC141");
  EXPECT_TRUE(Marked("CopyProtect_op", "CP_PasswordCopy"));

  // Overlay pages with the two-page overlay.
  g_ConstraintPassContext = {};
  mt.nSoftOverlayDlgType = 2;
  s.bEnable2p = 1;
  s.nOverlay = 1;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 1272, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nC145");

  // The stamp colour: its header comes whatever the text holds already.
  mt.nCopyProtect = 256;
  s.nColorMode = 1;
  s.nCPE_CP_Color = 2;
  Clear();
  AppendTextLineBounded(text, kCstTextUnits, u"R");
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 2157, text, kCstTextUnits, 1), 1);
  EXPECT_EQ(Text(text), u"R\r\nHead\\n\r\nC147");
  s.nCPE_CP_Color = 1;
  Clear();
  EXPECT_EQ(CheckBuiltInConflicts(dialog, 2157, text, kCstTextUnits, 1), 0);
}

// Staple and punch forced by the binding edge: messages, the change list and
// the items that already have a pending value.
TEST_F(BuiltInChecks, StapleAndPunchChangesWithTheBindingEdge) {
  UseStaples({Finishing("Left", 1, {1, 0, 0, 0, 1, 50, 2, 60, 0, 51, 3, 61})});
  UsePunches({Finishing("2Holes", 2, {1, 0, 0, 0, 1, 52, 0, 62, 0, 0, 0, 0})});
  s.nBinding = kRightBinding;
  s.nStapleMode = 1, s.bStaple = 1;
  s.nPunchNum = 2, s.bPunch = 1;
  EXPECT_EQ(CollectBuiltInChanges(dialog, 1046, list, text, kCstTextUnits, 1, &has), 1);
  EXPECT_EQ(Text(text), u"Head\\n\r\nG60\r\nG62");
  // The punch's forced value is 0: its message stands, it has no record.
  EXPECT_EQ(Records(list), (std::vector<Record>{{1047, 2}}));
  EXPECT_EQ(list[0].pField, &s.nStapleMode);
  EXPECT_EQ(list[0].nItem, ItemOf(1047));
  EXPECT_EQ(has, 1);

  // Without the message switch: the same list, result 0.
  Clear();
  EXPECT_EQ(CollectBuiltInChanges(dialog, 1046, list, text, kCstTextUnits, 0, &has), 0);
  EXPECT_EQ(Records(list), (std::vector<Record>{{1047, 2}}));

  // Stapling off: no staple message, the record still; a pending staple
  // value keeps the check away; a group that allows no change says nothing.
  Clear();
  s.bStaple = 0;
  s.bPunch = 0;
  EXPECT_EQ(CollectBuiltInChanges(dialog, 1046, list, text, kCstTextUnits, 1, &has), 0);
  EXPECT_EQ(Text(text), u"");
  EXPECT_EQ(Records(list), (std::vector<Record>{{1047, 2}}));
  Clear();
  s.bStaple = 1;
  items[size_t(ItemOf(1047))].nPendingValue = 0;
  EXPECT_EQ(CollectBuiltInChanges(dialog, 1046, list, text, kCstTextUnits, 1, &has), 0);
  EXPECT_EQ(Records(list), std::vector<Record>{});  // the punch counted, with nothing to force
  EXPECT_EQ(has, 0);
  items[size_t(ItemOf(1047))].nPendingValue = -1;
  Clear();
  s.nBinding = kTopBinding;
  EXPECT_EQ(CollectBuiltInChanges(dialog, 1046, list, text, kCstTextUnits, 1, &has), 0);
  EXPECT_EQ(Records(list), std::vector<Record>{});
  // Other controls look at the edge only with automatic binding.
  Clear();
  s.nBinding = kRightBinding;
  EXPECT_EQ(CollectBuiltInChanges(dialog, 1025, list, text, kCstTextUnits, 1, &has), 0);
}

// The other consequences: their messages (with the header forms) and records.
TEST_F(BuiltInChecks, OtherForcedChanges) {
  struct Case {
    const char* name;
    UINT control;
    void (*setup)(OEMDEV&, ModelTable&, DevOptionArea&, ConstraintPassContext&);
    const char16_t* expected;
    std::vector<Record> records;
  } cases[] = {
      {"poster zoom", 1227,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) { s.bNup = 1, s.nNup = 8, m.bPoster = 1; },
       u"Head\r\nG73", {{1779, 0}}},
      {"poster style", 1779,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) { s.bNup = 1, s.nNup = 8, m.bPoster = 1; },
       u"Head\r\nG74", {{1025, 1}}},
      {"poster scaled", 1227,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) {
         s.bNup = 1, s.nNup = 8, m.bPoster = 1, s.bScaleAuto = 1;
       },
       u"", {}},
      {"overlay pages", 3168,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) {
         m.nSoftOverlayDlgType = 2, s.bEnable2p = 1, s.nOverlay = 0;
       },
       u"Head\r\nG165", {{1272, 2}}},
      {"large paper, paper size", 1000,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) {
         m.bUseLargeCustomPaper = 1, s.nPaperSize = 256, s.nOutPaperSize = kUsePaperSize;
       },
       u"G170\r\nG172", {{1040, g_DefaultDocSettings.nPaperSize}}},
      {"large paper, twice", 1000,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) {
         m.bUseLargeCustomPaper = 1, s.nPaperSize = 256, s.nOutPaperSize = kPaperSizeTwice;
       },
       u"G171\r\nG172", {{1040, g_DefaultDocSettings.nPaperSize}}},
      {"stamp colour", 1060,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext&) {
         m.nCopyProtect = 256, s.nColorMode = 1, s.nCPE_CP_Color = 0;
       },
       u"Head\\n\r\nG173", {{2157, 1}}},
      {"password copy without EMF", 2266,
       [](OEMDEV& s, ModelTable& m, DevOptionArea& a, ConstraintPassContext& pc) {
         pc.FaxSheet = 1, pc.RemotePrinter = 1, m.bEMFSpool = 1, m.nCopyProtect = 2, a.EMFSpool = 1;
         s.bCopyProtect = 1, s.nCSE_CopyProtectOp = 2, m.nOverlayDlgType = 1;
       },
       u"Head\r\nG168\r\nG152\r\nG153", {}},
      {"watermark with overlay from Vista on", 1208,
       [](OEMDEV& s, ModelTable& m, DevOptionArea&, ConstraintPassContext& pc) {
         pc.FaxSheet = 1, pc.RemotePrinter = 1, pc.VistaOrLater = 1, m.nOverlayDlgType = 1;
         s.bOverlay = 1, s.bWmk = 1;
       },
       u"Head\r\nG160", {{1205, 0}}},
      {"fixed secure print", 2583,
       [](OEMDEV&, ModelTable& m, DevOptionArea& a, ConstraintPassContext& pc) {
         pc.FaxSheet = 1, pc.RemotePrinter = 1, m.nFixSecurePrint = 1, a.EMFSpool = 1, a.FixSecurePrint = 1;
       },
       u"Head\r\nG149", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s = OEMDEV{};
    s.nBinding = kLeftBinding;
    s.sizInUserDefPaperMM.cx = 5000, s.sizInUserDefPaperMM.cy = 6000;
    const ModelTable base = mt;
    SetLargePaperRanges();
    mt.bUseLargeCustomPaper = 0;
    Area() = DevOptionArea{};
    g_ConstraintPassContext = {};
    c.setup(s, mt, Area(), g_ConstraintPassContext);
    Clear();
    EXPECT_EQ(CollectBuiltInChanges(dialog, c.control, list, text, kCstTextUnits, 1, &has), c.expected[0] ? 1 : 0);
    EXPECT_EQ(Text(text), c.expected);
    EXPECT_EQ(Records(list), c.records);
    EXPECT_EQ(has, c.records.empty() ? 0 : 1);
    mt = base;
  }
}

// The header form that joins the next message: only the header's own closing
// line-break escape is dropped; any other header is kept whole, and the
// message follows on the next line either way.
TEST_F(BuiltInChecks, JoinedHeaderKeepsAHeaderWithoutItsEscape) {
  struct {
    const char16_t* header;
    const char16_t* expected;
  } cases[] = {
      {u"Head\\n", u"Head\r\nG73"},
      {u"Head", u"Head\r\nG73"},
      {u"Head\\t", u"Head\\t\r\nG73"},
      {u"n", u"n\r\nG73"},
      {u"", u"G73"},
  };
  s = OEMDEV{};
  s.nBinding = kLeftBinding;
  s.bNup = 1, s.nNup = 8, mt.bPoster = 1;
  for (const auto& c : cases) {
    SetMessage(kChgMessageStr, 1, c.header);
    Clear();
    EXPECT_EQ(CollectBuiltInChanges(dialog, 1227, list, text, kCstTextUnits, 1, &has), 1);
    EXPECT_EQ(Text(text), c.expected) << (&c - cases);
  }
  SetMessage(kChgMessageStr, 1, u"Head\\n");
}

// The fixed-secure-print message comes only when no other change message is
// in the text.
TEST_F(BuiltInChecks, FixedSecurePrintOnlyAlone) {
  g_ConstraintPassContext.FaxSheet = 1;
  g_ConstraintPassContext.RemotePrinter = 1;
  mt.nFixSecurePrint = 1;
  Area().EMFSpool = 1;
  Area().FixSecurePrint = 1;
  AppendTextLineBounded(text, kCstTextUnits, u"G2");
  EXPECT_EQ(CollectBuiltInChanges(dialog, 2583, list, text, kCstTextUnits, 1, &has), 0);
  EXPECT_EQ(Text(text), u"G2");
}

// Changes made in every pass without asking.
TEST_F(BuiltInChecks, SilentChanges) {
  INT16 emfSwitch = 1;
  items.insert(items.end() - 1, ConstraintItem{});
  ConstraintItem& emf = items[items.size() - 2];
  emf.nControlId = 2266;
  emf.nKind = 5;
  SetKey(emf.szFeature, u"EMFSpool");
  emf.pField = &emfSwitch;
  emf.nValueType = kValueInt16;
  emf.nPendingValue = -1;
  g_pConstraintItems = items.data();

  struct Case {
    const char* name;
    INT32 vista, emfOn, overlaySwitch, wmk, fixSecure;
    UINT control;
    std::vector<Record> records;
  } cases[] = {
      // 1276 has no bound field and gets no record.
      {"before Vista", 0, 1, 0, 0, 0, 1000, {{1159, 0}, {1205, 0}}},
      {"from Vista on", 1, 1, 0, 0, 0, 1000, {{1205, 0}}},
      {"EMF off", 0, 0, 0, 0, 0, 1000, {}},
      {"host create before Vista", 0, 1, 1, 0, 0, 1000, {{1159, 0}, {1205, 0}, {3104, 0}}},
      {"host print with a watermark", 1, 0, 2, 1, 0, 1000, {{3104, 0}}},
      {"host print, no watermark", 1, 0, 2, 0, 0, 1000, {}},
      {"fixed secure print", 0, 0, 0, 0, 1, 1000, {{2266, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ConstraintPassContext = {};
    g_ConstraintPassContext.FaxSheet = 1;
    g_ConstraintPassContext.RemotePrinter = 1;
    g_ConstraintPassContext.VistaOrLater = c.vista;
    mt.bEMFSpool = 1;
    mt.nOverlayDlgType = 2;
    mt.nFixSecurePrint = c.fixSecure;
    Area().EMFSpool = INT16(c.emfOn);
    Area().FixSecurePrint = INT16(c.fixSecure);
    s.nOverlay_Switch_op = BYTE(c.overlaySwitch);
    s.bWmk = BYTE(c.wmk);
    Clear();
    CollectSilentChanges(dialog, c.control, list, &has);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Records(list), c.records);
    EXPECT_EQ(has, c.records.empty() ? 0 : 1);
  }

  // Large paper and the stamp colour, on any sheet.
  g_ConstraintPassContext = {};
  SetLargePaperRanges();
  s.nPaperSize = 256;
  s.sizInUserDefPaperMM.cx = 5000, s.sizInUserDefPaperMM.cy = 6000;
  s.nOutPaperSize = kPaperSizeTwice;
  mt.nCopyProtect = 256;
  s.nColorMode = 1;
  s.nCPE_CP_Color = 0;
  Clear();
  CollectSilentChanges(dialog, 1833, list, &has);
  EXPECT_EQ(Records(list), (std::vector<Record>{{1040, g_DefaultDocSettings.nPaperSize}, {2157, 1}}));
  Clear();
  CollectSilentChanges(dialog, 1000, list, &has);
  EXPECT_EQ(Records(list), (std::vector<Record>{{1040, g_DefaultDocSettings.nPaperSize}}));
}

TEST_F(BuiltInChecks, SmallAnswers) {
  struct {
    INT32 value, mode;
  } maps[] = {{257, 1}, {258, 2}, {261, 3}, {262, 4}, {263, 5}, {264, 6}, {265, 7}, {266, 8},
              {255, 0}, {259, 0}, {1, 0},   {267, 0}};
  for (auto m : maps) {
    INT32 mode = 0;
    EXPECT_EQ(MapPerPageStapleMode(m.value, &mode), m.mode ? 1 : 0) << m.value;
    EXPECT_EQ(mode, m.mode) << m.value;
  }
  for (UINT id : {1000u, 1020u, 1023u, 1025u, 1040u, 1046u, 1296u, 1779u}) EXPECT_EQ(HasBuiltInChangeCheck(dialog, id), 1);
  for (UINT id : {0u, 1047u, 1286u, 1610u}) EXPECT_EQ(HasBuiltInChangeCheck(dialog, id), 0);
  mt.b4Bind = 1;
  EXPECT_EQ(HasBuiltInChangeCheck(dialog, 1046), 0);

  // Options are found without regard to case; unknown ones are skipped.
  ASSERT_NE(FindItemOption("Nup_op", "2x2"), nullptr);
  EXPECT_EQ(FindItemOption("NUP_OP", "2X2"), FindItemOption("Nup_op", "2x2"));
  EXPECT_EQ(FindItemOption("Nup_op", "5x5"), nullptr);
  EXPECT_EQ(FindItemOption("Nup", "2x2"), nullptr);  // the item has no list
  EXPECT_EQ(SetOptionUnavailable("Nope", "2x2", 1), 0);
  EXPECT_EQ(SetOptionUnavailable("Nup_op", "2x2", 1), 1);
  EXPECT_TRUE(Marked("Nup_op", "2x2"));
}

// Punching in use: on the page, or on a row of the per-page list in use.
TEST_F(BuiltInChecks, PunchInUseThroughThePerPageList) {
  std::vector<BYTE> rows(3 * kInterSheetRowBytes);
  InterSheetListBlock block{};
  block.nRows = 3;
  block.pRows = rows.data();
  InterSheetListBlock* blockPtr = &block;
  std::memcpy(UiState() + sheet::kUiInterSheetLists + 8 * 2, &blockPtr, sizeof blockPtr);
  const INT16 one = 1, asJob = 255;
  std::memcpy(rows.data() + 2 * kInterSheetRowBytes + kPerPageHolePunchAt, &one, 2);

  EXPECT_EQ(IsPunchInUse(&psp), 0);
  s.bPunch = 1;
  EXPECT_EQ(IsPunchInUse(&psp), 1);
  s.bPunch = 0;
  mt.bPerPageSetting = mt.bPPSHolePunch = 1;
  s.CoverMFP.bUsePerPageSet = 1;
  s.CoverMFP.nPerPageList = 3;
  EXPECT_EQ(IsPunchInUse(&psp), 1);
  std::memcpy(rows.data() + 2 * kInterSheetRowBytes + kPerPageHolePunchAt, &asJob, 2);
  EXPECT_EQ(IsPunchInUse(&psp), 0);  // "as the job" while the job does not punch
  std::memcpy(rows.data() + kPerPageHolePunchAt, &one, 2);
  EXPECT_EQ(IsPunchInUse(&psp), 1);
  // A list id that names no list falls back to the first list, which is missing.
  s.CoverMFP.nPerPageList = 42;
  EXPECT_EQ(IsPunchInUse(&psp), 0);
  // Only on models whose per-page lists punch.
  s.CoverMFP.nPerPageList = 3;
  mt.bPPSHolePunch = 0;
  EXPECT_EQ(IsPunchInUse(&psp), 0);
}

// The pass over the fixture's sheet without rules: what the pass does around
// the built-in checks when a page opens.
class PassAroundBuiltInChecks : public BuiltInChecks {
 protected:
  void SetUp() override {
    BuiltInChecks::SetUp();
    FreeResolvedConstraintRules();  // the sample rules name items of another table
  }
  int OpenPage() { return DoConstraints(0, dialog, nullptr, 0, -1); }
};

// A mark that a check left on the host overlay choices or on password copy
// lasts only while the check holds: each pass clears it first on models
// whose dialogs offer those choices, and the checks mark again what they
// still forbid (here nothing: the sheet is no fax sheet).
TEST_F(PassAroundBuiltInChecks, OverlayAndPasswordCopyMarksClearedFirst) {
  const struct {
    const char* name;
    INT32 overlayDlgType, copyProtect;
    INT32 hostCreate, hostPrint, passwordCopy;  // marks after the pass
  } cases[] = {
      {"both offered", 2, 2, 0, 0, 0},
      {"overlay switch only", 2, 0, 0, 0, 1},
      {"password copy only", 0, 2, 1, 1, 0},
      {"neither", 0, 0, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mt.nOverlayDlgType = c.overlayDlgType;
    mt.nCopyProtect = c.copyProtect;
    overlaySwitchList[1].bUnavailable = overlaySwitchList[2].bUnavailable = 1;
    copyProtectList[1].bUnavailable = 1;
    ASSERT_EQ(OpenPage(), kCstDone);
    EXPECT_EQ(overlaySwitchList[1].bUnavailable, c.hostCreate);
    EXPECT_EQ(overlaySwitchList[2].bUnavailable, c.hostPrint);
    EXPECT_EQ(copyProtectList[1].bUnavailable, c.passwordCopy);
    EXPECT_EQ(overlaySwitchList[0].bUnavailable, 0);
  }
}

// With the model's two-page overlay dialog, the overlay pages that choose
// single pages are unavailable while the two-page overlay is on, and
// available again once it is off.
TEST_F(PassAroundBuiltInChecks, TwoPageOverlayMarksSinglePageChoices) {
  std::vector<FeatureOption> pages{Opt("Ovl_AllPages", 0),  Opt("Ovl_FirstPage", 1),     Opt("Ovl_EvenPage", 3),
                                   Opt("Ovl_OddPage", 4),   Opt("Ovl_FirstPageOnly", 5), {}};
  pages.back().cbSize = sizeof(FeatureOption);
  items[size_t(ItemOf(1272))].pOptions = pages.data();
  const struct {
    const char* name;
    INT32 dlgType;
    BYTE twoPages;
    INT32 before, after;  // marks of the four single-page choices
  } cases[] = {
      {"two-page overlay on", 2, 1, 0, 1},
      {"two-page overlay off", 2, 0, 1, 0},
      {"another dialog type keeps the marks", 0, 1, 0, 0},
      {"another dialog type keeps them set", 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mt.nSoftOverlayDlgType = c.dlgType;
    s.bEnable2p = c.twoPages;
    for (size_t i = 1; i < 5; ++i) pages[i].bUnavailable = c.before;
    ASSERT_EQ(OpenPage(), kCstDone);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(pages[i].bUnavailable, c.after) << pages[i].szKey;
    EXPECT_EQ(pages[0].bUnavailable, 0);
  }
}

// The changes made without asking reach the settings in every pass: large
// custom paper takes the output size that follows the paper back to the
// model's default paper size, and a paper of the user range leaves it.
TEST_F(PassAroundBuiltInChecks, SilentChangesReachTheSettings) {
  SetLargePaperRanges();
  ASSERT_NE(g_DefaultDocSettings.nPaperSize, kPaperSizeTwice);
  s.nPaperSize = 256;
  s.sizInUserDefPaperMM.cx = 2000, s.sizInUserDefPaperMM.cy = 2000;
  s.nOutPaperSize = kPaperSizeTwice;
  ASSERT_EQ(OpenPage(), kCstDone);
  EXPECT_EQ(s.nOutPaperSize, kPaperSizeTwice);

  s.sizInUserDefPaperMM.cx = 5000, s.sizInUserDefPaperMM.cy = 6000;
  ASSERT_EQ(IsLargeCustomPaper(&mt, &s), 1);
  ASSERT_EQ(OpenPage(), kCstDone);
  EXPECT_EQ(s.nOutPaperSize, g_DefaultDocSettings.nPaperSize);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

}  // namespace
