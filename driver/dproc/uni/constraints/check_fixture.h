// Test fixture of the built-in checks and the per-page list rules: a
// document sheet (its settings, device option area and UI state) behind a
// dialog, a copy of the sample model table the checks may change, message
// texts of known content, and a small constraint item table bound to the
// sheet's settings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "constraints/builtin_checks.h"
#include "constraints/constraints.h"
#include "constraints/forced_change.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_fixture.h"
#include "dproc.h"
#include "settings/output_paper.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace check_test {

using cst_test::Opt;
using cst_test::SetKey;

// A staple or punch record with its three edge groups (edges 15, 16, 17),
// each {change allowed, conflict message, forced value, change message}.
inline FinishingOption Finishing(const char* key, INT32 value, std::vector<INT32> groups) {
  // The record starts zeroed, and the copy stops one byte short of the key's size, so an overlong
  // key is cut but still ends in a null.
  FinishingOption f{};
  f.cbSize = sizeof f;
  std::strncpy(f.szKey, key, sizeof f.szKey - 1);
  f.nValue = value;
  // The flat list holds 3 edges of 4 values, so edge 16 starts at index 4 and edge 17 at index 8.
  // Missing values stay 0 and values past the twelfth are dropped.
  for (size_t i = 0; i < groups.size() && i < 12; ++i) f.Position[i] = groups[i];
  return f;
}

// Holds the sheet and its settings as members and links them by address, so they must stay in
// place until TearDown. A derived fixture calls this SetUp first and may then extend the tables.
class CheckFixture : public ::testing::Test {
 protected:
  static INT_PTR CALLBACK NoProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  OEMUIPSPARAM uips{};
  OEMDEV s{};
  PROPSHEETPAGEW psp{};
  HWND dialog = nullptr;
  ModelTable mt{};
  ModelTable* savedModel = nullptr;

  // The empty last entry closes each list; SetUp gives it its record size.
  std::vector<FeatureOption> nupList{Opt("1Up", 1), Opt("2x2", 7), Opt("3x3", 8), Opt("4x4", 9), {}};
  std::vector<FeatureOption> duplexList{Opt("None", 0), Opt("Long", 1), Opt("Booklet", 3), {}};
  std::vector<FeatureOption> outPaperList{Opt("A4", 9), Opt("UsePaperSize", 357), Opt("PaperSizeTwice", 358), {}};
  std::vector<FeatureOption> overlaySwitchList{Opt("Ovl_Off", 0), Opt("Ovl_Host_Create", 1), Opt("Ovl_Host_Print", 2), {}};
  std::vector<FeatureOption> copyProtectList{Opt("CP_Off", 0), Opt("CP_PasswordCopy", 2), {}};
  std::vector<FeatureOption> stapleOptions{Opt("None", 0), Opt("Left", 1), Opt("Top", 2), {}};
  std::vector<FinishingOption> staples, punches;
  std::vector<ConstraintItem> items;

  void SetUp() override {
    ForgetSheetMarks();  // marks of other tests' sheets
    doc[0] = 1, doc[1] = 1;
    uips.pOEMDM = &s;
    // The block receives the address of uips, which in turn points to the settings s. It is copied
    // bytewise because the offset need not suit a pointer's alignment.
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    // A real dialog (it keeps the page context in DWLP_USER), without controls.
    alignas(4) WORD tmpl[16] = {};
    // The item count stays 0, so the dialog is created without controls. The array is aligned to 4
    // bytes because a dialog template must start on such a boundary.
    DLGTEMPLATE head{};
    head.style = WS_POPUP;
    head.cx = 300, head.cy = 200;
    std::memcpy(tmpl, &head, sizeof head);  // menu, class and title words stay 0
    dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl), nullptr, NoProc, 0);
    // The same id that Add writes into nTemplateIds, so that the items belong to this dialog.
    SetWindowLongPtrW(dialog, GWLP_ID, cst_test::kFixtureDialogId);
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&psp));

    savedModel = g_pModelTable;
    // Tests change this copy freely, and TearDown only has to put the pointer back. The finishing
    // features start switched off, so a test enables what it needs.
    mt = *g_pModelTable;
    mt.b4Bind = 0;
    mt.bPerPageSetting = mt.bPPSHolePunch = mt.bPPSStaple = 0;
    mt.pStapleList = nullptr;
    mt.pHolePunchList = nullptr;
    g_pModelTable = &mt;

    s.nBinding = kLeftBinding;
    for (auto* l : {&nupList, &duplexList, &outPaperList, &overlaySwitchList, &copyProtectList, &stapleOptions})
      l->back().cbSize = sizeof(FeatureOption);
    Add(u"Staple_op", 1047, 1, &s.nStapleMode, kValueUInt8, stapleOptions.data());
    Add(u"HolePunch_op", 1050, 1, &s.nPunchNum, kValueUInt8, nullptr);
    Add(u"Nup_op", 1025, 1, &s.nNup, kValueUInt8, nupList.data());
    Add(u"DoubleSides", 1286, 1, &s.nDuplex, kValueUInt8, duplexList.data());
    Add(u"OutPaperSize", 1040, 1, Field(offsetof(OEMDEV, nOutPaperSize)), kValueInt16, outPaperList.data());
    Add(u"Overlay_Switch", 3104, 1, &s.nOverlay_Switch_op, kValueUInt8, overlaySwitchList.data());
    Add(u"CopyProtect_op", 3175, 1, &s.nCSE_CopyProtectOp, kValueUInt8, copyProtectList.data());
    Add(u"Nup", 1779, 5, &s.bNup, kValueUInt8, nullptr);
    Add(u"Ovl_Pages", 1272, 1, &s.nOverlay, kValueUInt8, nullptr);
    Add(u"CPE_CP_Color", 2157, 1, Field(offsetof(OEMDEV, nCPE_CP_Color)), kValueInt16, nullptr);
    Add(u"Overlay", 1205, 5, &s.bOverlay, kValueUInt8, nullptr);
    Add(u"Watermark", 1208, 5, &s.bWmk, kValueUInt8, nullptr);
    Add(u"PerPageSetting", 1159, 5, Field(offsetof(OEMDEV, CoverMFP.bUsePerPageSet)), kValueUInt8, nullptr);
    Add(u"Punch", 1276, 5, nullptr, kValueUInt8, nullptr);  // an item without a bound field
    // The zeroed entry ends the table. The global then points into the vector, so code that adds
    // items later must set the pointer again.
    items.emplace_back();
    g_pConstraintItems = items.data();

    // These globals outlive a test, so values left by an earlier one would otherwise steer the
    // next pass.
    g_ConstraintPassContext = {};
    g_PerPageColumnId = -2;
    std::memset(g_PerPageWorkingEntry, 0, sizeof g_PerPageWorkingEntry);
    plat::ui::ClearMessageBoxes();
    SetMessages();
  }

  // The resolved rules are released while the items and the model are still in place. The model
  // pointer must go back, since mt ends with the fixture.
  void TearDown() override {
    plat::ui::OnModal({});
    FreeResolvedConstraintRules();
    g_pConstraintItems = nullptr;
    g_pModelTable = savedModel;
    DestroyWindow(dialog);
  }

  void* Field(size_t offset) { return reinterpret_cast<BYTE*>(&s) + offset; }
  DevOptionArea& Area() { return *GetSheetDevOptions(&psp); }
  BYTE* UiState() { return GetSheetUiState(&psp); }

  // The field pointer is untyped, so nValueType is the item's only record of the field's width.
  // The pending value starts at -1 because 0 is a real option value here, such as None.
  void Add(const std::u16string& key, INT32 control, INT32 kind, void* field, INT32 type, FeatureOption* list) {
    ConstraintItem it{};
    it.nControlId = control;
    it.nKind = kind;
    SetKey(it.szFeature, key);
    it.pField = field;
    it.nValueType = type;
    it.nPendingValue = -1;
    it.nTemplateIds[0] = cst_test::kFixtureDialogId;
    it.pOptions = list;
    items.push_back(it);
  }
  // Leaves out the end entry. The result is -1 for an unknown control, so it must be checked
  // before it is used as an index.
  int ItemOf(INT32 control) const {
    for (size_t i = 0; i + 1 < items.size(); ++i)
      if (items[i].nControlId == control) return static_cast<int>(i);
    return -1;
  }

  // Appends a zeroed record as the end of the list and points the model at the vector's storage. A
  // second call replaces the list and sets the pointer anew.
  void UseStaples(std::vector<FinishingOption> list) {
    staples = std::move(list);
    staples.emplace_back();
    mt.pStapleList = staples.data();
  }
  void UsePunches(std::vector<FinishingOption> list) {
    punches = std::move(list);
    punches.emplace_back();
    mt.pHolePunchList = punches.data();
  }

  // Known texts: "<table letter><number>" for every number the checks use,
  // a header ending in a line-break escape and a caption.
  static void SetMessage(ModelMessageTableId table, INT32 n, const std::u16string& text) {
    // Stops at a missing slot instead of writing to it.
    ASSERT_NE(GetModelMessage(table, n), nullptr);
    SetModelMessage(table, n, text.c_str());
  }
  static std::u16string Numbered(char16_t letter, INT32 n) {
    std::u16string t(1, letter);
    for (char c : std::to_string(n)) t += char16_t(c);
    return t;
  }
  // The letter tells the table and the number the message: entry 12 of kCstMessageStr reads "C12"
  // and the same entry of kChgMessageStr "G12". A text from the wrong table therefore shows up in
  // a comparison.
  static void SetMessages() {
    for (auto [table, letter] : {std::pair{kCstMessageStr, u'C'}, std::pair{kChgMessageStr, u'G'}, std::pair{kMessageStr, u'M'}}) {
      SetMessage(table, 0, u"Caption");
      SetMessage(table, 1, u"Head\\n");
      for (INT32 n = 2; n < 500; ++n) SetMessage(table, n, Numbered(letter, n));
    }
  }
  // Null becomes an empty string, as building a string from a null pointer is undefined.
  static std::u16string Text(const WCHAR* t) { return t ? std::u16string(t) : std::u16string(); }
};

}  // namespace check_test
