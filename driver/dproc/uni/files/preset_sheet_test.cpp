// Presets against a property sheet: made, compared, decoded, applied,
// chosen at load, and read from damaged stores.
#include "files/preset_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

using namespace sheet;

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kPrinter[] = u"Studio";

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

// The block is addressed by byte offsets, so values are copied out and no pointer of type T is
// formed at a place that may not be aligned for it.
template <typename T>
T Get(const BYTE* p, size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof(T));
  return v;
}
template <typename T>
void Put(BYTE* p, size_t at, T v) {
  std::memcpy(p + at, &v, sizeof(T));
}

// The record starts zeroed and the texts are copied without terminators, so the zeros behind them
// end them. The tests give public watermarks a key and private ones an empty key.
WMInfo Watermark(const char* key, const char16_t* title) {
  WMInfo w{};
  std::memcpy(w.szKey, key, std::strlen(key));
  std::memcpy(static_cast<void*>(w.szWmkTitle), title, std::char_traits<char16_t>::length(title) * 2);
  // 22 bytes are the 11 characters of the font name.
  std::memcpy(static_cast<void*>(w.szFontName), u"DejaVu Sans", 22);
  w.wSize = 36;
  return w;
}

// Texts of packed records are read through untyped pointers.
std::u16string TextOf(const void* field, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units; ++i) {
    WCHAR c;
    // Copied by bytes, since a field of a packed record may start at an odd address.
    std::memcpy(&c, static_cast<const BYTE*>(field) + 2 * i, 2);
    if (!c) break;
    s += c;
  }
  return s;
}
// The cast drops the field's type at the call, so tests can pass a packed array without binding a
// typed pointer to it.
#define Text(field, units) TextOf(static_cast<const void*>(field), units)

// Builds the least of a property sheet that the code under test reads: a page whose lParam leads
// to block_, which holds the UI state and pointers to the printer and settings parameters. The
// settings, the lists and the printer are shared by the helpers below, so a change through S() or
// Ui() is seen by the next call with Page().
class PresetSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    // This switch is global to the process; TearDown sets it again, in case a test stopped while
    // it was off.
    plat::settings::SetAdministrator(true);
    AttachLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = W(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &pd));

    // A document sheet of the PostScript plug-in over the model defaults,
    // with one public and one private watermark in its lists.
    std::memcpy(settings_.get(), &g_DefaultDocSettings, kOemDevSize);
    block_[0] = 1, block_[1] = 1;
    uips_.hPrinter = printer_;
    uips_.pOEMDM = settings_.get();
    cuip_.pPublicDM = &publicDm_;
    publicDm_.dmSize = sizeof(DEVMODEW);
    // The block stores addresses of members of the fixture, so these must stay where they are for
    // the whole test.
    Put(block_.data(), kDocOemUipsParam, &uips_);
    Put(block_.data(), kDocOemCuipParam, &cuip_);
    page_.dwSize = sizeof(page_);
    page_.lParam = reinterpret_cast<LPARAM>(block_.data());
    // Must follow the lines above, because Ui() is reached through the page's lParam.
    SetSheetWatermarks({Watermark("WM_Copy", u"Copy")}, {Watermark("", u"Mine")});
  }
  // Frees what the sheet holds at the end, whether the test or ApplyPreset put it there. Overlay
  // forms and colour profiles are not freed here, so a test that attaches such a list takes it out
  // again.
  void TearDown() override {
    BYTE* ui = Ui();
    for (size_t at : {kUiPublicWmkList, kUiPrivateWmkList, kUiWmkOrderList})
      if (void* p = Get<void*>(ui, at)) GlobalFree(p);
    for (int i = 0; i < kInterSheetLists; ++i)
      if (auto* l = Get<InterSheetListBlock*>(ui, kUiInterSheetLists + 8 * size_t(i))) ReleaseInterSheetList(l);
    ClosePrinter(printer_);
    DetachLibrary();
    plat::settings::SetAdministrator(true);
  }

  const void* Page() const { return &page_; }
  BYTE* Ui() { return GetSheetUiState(&page_); }
  OEMDEV* S() { return settings_.get(); }

  // The sheet's arrays, allocated with their capacities as the sheet keeps them.
  void SetSheetWatermarks(const std::vector<WMInfo>& pub, const std::vector<WMInfo>& prv) {
    BYTE* ui = Ui();
    // The old arrays are freed first, so a test can call this as often as it likes; the first time
    // the zeroed block has none.
    for (size_t at : {kUiPublicWmkList, kUiPrivateWmkList, kUiWmkOrderList})
      if (void* p = Get<void*>(ui, at)) GlobalFree(p);
    auto fill = [&](size_t countAt, size_t listAt, INT32 capacity, const std::vector<WMInfo>& v) {
      // Room for the full capacity is needed because ReplaceSheetWatermarks reuses an existing
      // array and may write that many records into it.
      auto* list = static_cast<WMInfo*>(GlobalAlloc(GPTR, capacity * sizeof(WMInfo)));
      std::copy(v.begin(), v.end(), list);
      Put(ui, listAt, list);
      Put<INT32>(ui, countAt, INT32(v.size()));
    };
    fill(kUiPublicWmkCount, kUiPublicWmkList, kSheetPublicWmCapacity, pub);
    fill(kUiPrivateWmkCount, kUiPrivateWmkList, kSheetPrivateWmCapacity, prv);
    auto* order = static_cast<WMOrderRecord*>(GlobalAlloc(GPTR, kSheetWmOrderCapacity * sizeof(WMOrderRecord)));
    Put(ui, kUiWmkOrderList, order);
    // With no entries given, the order becomes the natural one: the public watermarks in sequence,
    // then the private ones.
    SyncSheetWatermarkOrder(Page(), nullptr, 0);
  }
  // Writes the order as readable text, + for a public and - for a private watermark, so "+Copy",
  // "-Mine" stands for two entries.
  std::vector<std::u16string> SheetOrder() {
    std::vector<std::u16string> out;
    const BYTE* ui = Ui();
    const auto* order = Get<WMOrderRecord*>(ui, kUiWmkOrderList);
    for (INT32 i = 0; i < Get<INT32>(ui, kUiWmkOrderCount); ++i)
      out.push_back((order[i].bPublic ? u"+" : u"-") + Text(order[i].szTitle, 32));
    return out;
  }

  // Sets the category flags whose indexes are given. The settings can come from elsewhere, but the
  // lists are those of the sheet at this moment. The caller owns the record.
  PresetRecord* Make(const char16_t* name, std::initializer_list<int> flags, OEMDEV* from = nullptr) {
    BYTE category[kCategoryFlags] = {};
    for (int f : flags) category[f] = 1;
    return CreatePresetRecord(name, u"A comment", category, 0, 1, 7, printer_, kPrinter, from ? from : S(), Page());
  }

  // Declared first, so it is destroyed after the other members.
  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<OEMDEV> settings_ = std::make_unique<OEMDEV>();
  // Value-initialised to zero, so a list the test does not set reads as a null pointer.
  std::vector<BYTE> block_ = std::vector<BYTE>(kDocBlockBytes);
  OEMUIPSPARAM uips_{};
  OEMCUIPPARAM cuip_{};
  DEVMODEW publicDm_{};
  PROPSHEETPAGEW page_{};
};

using RecordPtr = std::unique_ptr<PresetRecord, void (*)(PresetRecord*)>;
// The deleter is not run for a null pointer, so a failed creation can be wrapped first and checked
// afterwards.
RecordPtr Own(PresetRecord* r) { return RecordPtr(r, FreePresetRecord); }

TEST_F(PresetSheet, CreatedRecordCarriesIdentityAndSettings) {
  S()->nCopies = 4;
  S()->nScale = 150;
  auto r = Own(Make(u"Proofs", {0, 1}));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Header.dwMagic, kPresetMagic);
  EXPECT_EQ(r->Header.dwVersion, 1u);
  EXPECT_EQ(Text(r->Header.szName, 32), u"Proofs");
  EXPECT_EQ(Text(r->Header.szComment, 256), u"A comment");
  // The model in the header is the name of the installed driver, not that of the printer.
  EXPECT_EQ(Text(r->Header.szModel, 32), kDriver);
  EXPECT_EQ(r->Header.Category[0], 1);
  EXPECT_EQ(r->Header.Category[2], 0);
  EXPECT_EQ(r->Header.wIconShown, 1);
  EXPECT_EQ(r->Header.wIconNumber, 7);
  EXPECT_EQ(r->dwDefault, 0u);
  // The body is UTF-16 text, so its byte length is even.
  EXPECT_EQ(r->Header.dwBodyLength % 2, 0u);
  // The sheet's settings and the record agree; one changed setting breaks it.
  EXPECT_TRUE(IsPresetEqualToSettings(Page(), r.get()));
  // One differing field is enough: the comparison covers the whole of the settings.
  S()->nScale = 90;
  EXPECT_FALSE(IsPresetEqualToSettings(Page(), r.get()));
}

// Each category flag decides whether its fields are restored; fields outside
// the categories always are.
TEST_F(PresetSheet, CategoryFlagsFilterWhatIsDecoded) {
  auto saved = std::make_unique<OEMDEV>(*S());
  // The copies depend on flag 1 and the tray's paper type on flag 2, while the scale belongs to no
  // category and must come through in each case.
  saved->nCopies = 9;
  saved->nScale = 175;
  saved->PTInfoEach[0].nPaperType2 = 5;
  struct Case {
    std::initializer_list<int> flags;
    bool copies, tray;
  } cases[] = {
      {{}, false, false},
      {{1}, true, false},
      {{2}, false, true},
      {{0, 1, 2}, true, true},
  };
  for (const Case& c : cases) {
    auto r = Own(Make(u"P", c.flags, saved.get()));
    ASSERT_NE(r, nullptr);
    // The target starts from the defaults and not from the saved settings, so a 9 or a 5 found in
    // it can only have come from the record.
    auto target = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    ASSERT_TRUE(DecodePresetIntoSettings(Page(), r.get(), target.get()));
    EXPECT_EQ(target->nScale, 175);
    EXPECT_EQ(target->nCopies == 9, c.copies);
    EXPECT_EQ(target->PTInfoEach[0].nPaperType2 == 5, c.tray);
  }
}

// A preset made on a sheet carries the sheet's colour profile lists; they
// are read back only where category flag 7 asks (the summary's decoding
// sets every flag), never by applying a preset made with the dialogs.
TEST_F(PresetSheet, PresetsCarryTheSheetsColourProfileLists) {
  BYTE* ui = Ui();
  // Twelve records of 172 bytes. Two texts of 41 units take 82 bytes each, which puts the file
  // name at byte 82 and the number at 164.
  auto* rgb = static_cast<BYTE*>(LocalAlloc(LPTR, 12 * 172));
  std::memcpy(rgb, u"sRGB", 8);
  std::memcpy(rgb + 82, u"SRGB.ICC", 16);
  Put<UINT32>(rgb, 164, 2);
  // The second record, 172 bytes on, has only a file name; its first text stays empty.
  std::memcpy(rgb + 172 + 82, u"WIDE.ICC", 16);
  Put(ui, kUiColourProfileLists, rgb);
  Put<UINT32>(ui, kUiColourProfileLists + 8, 2);
  auto r = Own(Make(u"P", {0, 1, 2}));
  ASSERT_NE(r, nullptr);
  // The list is taken from the sheet before it is freed, so what the decoding finds below must
  // come from the preset's body.
  Put<void*>(ui, kUiColourProfileLists, nullptr);
  Put<UINT32>(ui, kUiColourProfileLists + 8, 0);
  LocalFree(rgb);

  for (bool flag7 : {false, true}) {
    // A shallow copy that shares the body with r. It is not freed itself, or the body would be
    // freed twice.
    PresetRecord copy = *r;
    // Only the header changes: the same body gives the list or not, depending on this flag.
    copy.Header.Category[7] = flag7;
    auto target = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    DecodedPreset* d = DecodePresetRecord(printer_, &copy, target.get());
    ASSERT_NE(d, nullptr);
    if (flag7) {
      ASSERT_NE(d->Profiles[0].pList, nullptr);
      EXPECT_EQ(d->Profiles[0].nSize, 2);
      const BYTE* list = static_cast<const BYTE*>(d->Profiles[0].pList);
      EXPECT_EQ(Text(list + 82, 41), u"SRGB.ICC");
      EXPECT_EQ(Text(list, 41), u"sRGB");
      EXPECT_EQ(Get<UINT32>(list, 164), 2u);
      EXPECT_EQ(Text(list + 172 + 82, 41), u"WIDE.ICC");
      EXPECT_EQ(d->Profiles[1].nSize, 0);  // an empty list travels as empty
    } else {
      EXPECT_EQ(d->Profiles[0].pList, nullptr);
    }
    FreeDecodedPreset(d);
  }
}

// Applying: the state and name, and the lists the flags name; public
// watermarks only with flag 6 and administer access.
TEST_F(PresetSheet, ApplyReplacesTheListsItsFlagsName) {
  // The preset is made over A, B and Own1, and each case then starts from Copy and Mine, so a
  // title shows which side a list came from.
  SetSheetWatermarks({Watermark("WM_A", u"A"), Watermark("WM_B", u"B")}, {Watermark("", u"Own1")});
  auto r = Own(Make(u"Lists", {5, 6}));
  // A new record is not marked as a user's; this makes ApplyPreset set the user state the cases
  // expect.
  r->dwStoreKind = kPresetStoreUser;
  // In "private only" the public list stays Copy and the private one becomes Own1. The preset's
  // order +A, +B, -Own1 then matches only Own1, and the unnamed Copy is placed after it, giving
  // -Own1, +Copy.
  struct Case {
    const char* what;
    std::initializer_list<int> flags;
    bool admin;
    INT32 pub, prv;
    std::vector<std::u16string> order;
  } cases[] = {
      {"no list flags", {}, true, 1, 1, {u"+Copy", u"-Mine"}},
      {"private only", {5}, true, 1, 1, {u"-Own1", u"+Copy"}},
      {"public too", {5, 6}, true, 2, 1, {u"+A", u"+B", u"-Own1"}},
      {"public without access", {5, 6}, false, 1, 1, {u"-Own1", u"+Copy"}},
  };
  for (const Case& c : cases) {
    SetSheetWatermarks({Watermark("WM_Copy", u"Copy")}, {Watermark("", u"Mine")});
    // The flags are changed in the header alone; the body keeps the lists it was made with.
    std::memset(r->Header.Category, 0, kCategoryFlags);
    for (int f : c.flags) r->Header.Category[f] = 1;
    // Access is withdrawn for the call only and restored before the checks.
    plat::settings::SetAdministrator(c.admin);
    // A value the preset does not hold, so a scale still at 33 would show that the settings were
    // not replaced.
    S()->nScale = 33;
    ApplyPreset(r.get(), Page());
    plat::settings::SetAdministrator(true);
    EXPECT_EQ(Get<INT32>(Ui(), kUiPublicWmkCount), c.pub) << c.what;
    EXPECT_EQ(Get<INT32>(Ui(), kUiPrivateWmkCount), c.prv) << c.what;
    EXPECT_EQ(SheetOrder(), c.order) << c.what;
    EXPECT_EQ(S()->nPresetState, kPresetStateUser) << c.what;
    EXPECT_EQ(Text(S()->szPresetName, 32), u"Lists") << c.what;
    EXPECT_NE(S()->nScale, 33) << c.what;
  }
}

// A preset carries the sheet's overlay forms; applying it with flag 3 puts
// them back in the sheet's list, and the overlay chosen from them stays on
// (the forms are counted when the selections are checked).
TEST_F(PresetSheet, ApplyRestoresTheOverlayFormsWithFlagThree) {
  modeltest::TempDir dir;
  std::vector<std::u16string> paths;
  for (const char* name : {"a.lvr", "b.lvr"}) {
    // A file of 96 bytes with these first five set is enough for AddFormListEntry to accept it,
    // which the assertion below checks.
    std::string bytes(96, '\0');
    std::memcpy(bytes.data(), "LVR2", 4);
    bytes[4] = 1;
    const std::filesystem::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    paths.push_back(modeltest::Wide(p));
  }
  OpenFormList* list = OpenFormFileList(u"ORVENTA", kPrinter, kDriver);
  ASSERT_NE(list, nullptr);
  // Closes the list also when an assertion leaves the test early.
  struct Close {
    OpenFormList* l;
    ~Close() { CloseFormList(l); }
  } close{list};
  for (const auto& p : paths) ASSERT_NE(AddFormListEntry(p.c_str(), list), nullptr);
  Put<void*>(Ui(), kUiOverlayFormList, list);
  S()->bOverlay = 1;
  // Position 1 is the second form, so it survives the clamping only if both forms are back in the
  // list by then.
  S()->nFormListPos = 1;
  auto r = Own(Make(u"Forms", {3}));
  ASSERT_NE(r, nullptr);
  // Takes a.lvr out of the sheet after the preset was made, so that both paths in order afterwards
  // prove the list was rebuilt.
  RemoveFormListEntry(list, list->pFirst);
  S()->bOverlay = 0;
  S()->nFormListPos = 0;
  ApplyPreset(r.get(), Page());
  ASSERT_NE(list->pFirst, nullptr);
  EXPECT_EQ(std::u16string(list->pFirst->pszPath), paths[0]);
  EXPECT_EQ(std::u16string(list->pLast->pszPath), paths[1]);
  EXPECT_EQ(S()->bOverlay, 1);
  EXPECT_EQ(S()->nFormListPos, 1);
  // Without flag 3 the sheet's list stays as it is.
  r->Header.Category[3] = 0;
  RemoveFormListEntry(list, list->pFirst);
  ApplyPreset(r.get(), Page());
  // First and last being the same entry means that one form is left: nothing was added back.
  EXPECT_EQ(list->pFirst, list->pLast);
  // Detached before the list is closed, so the block keeps no pointer to a closed list.
  Put<void*>(Ui(), kUiOverlayFormList, nullptr);
}

TEST_F(PresetSheet, ApplyTakesInterSheetListsWithFlagFour) {
  auto* list = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
  std::memcpy(static_cast<void*>(list->szName), u"Tabs", 8);
  // Index 2 of the pointers, 16 bytes from the start, is the third inter-sheet list.
  Put(Ui(), kUiInterSheetLists + 8 * 2, list);
  auto r = Own(Make(u"Tabs", {4}));
  ASSERT_NE(r, nullptr);
  ReleaseInterSheetList(list);
  // With the slot empty, a list found there after applying must be the copy ApplyPreset made;
  // TearDown releases it.
  Put<InterSheetListBlock*>(Ui(), kUiInterSheetLists + 8 * 2, nullptr);
  ApplyPreset(r.get(), Page());
  auto* got = Get<InterSheetListBlock*>(Ui(), kUiInterSheetLists + 8 * 2);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(Text(got->szName, kInterSheetNameUnits), u"Tabs");
}

// A preset whose body lacks a list's section leaves the sheet's list as it
// is, whatever its flags say; the lists it carries are taken.
TEST_F(PresetSheet, ApplyKeepsTheListsAPresetLacks) {
  auto* tabs = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
  std::memcpy(static_cast<void*>(tabs->szName), u"Tabs", 8);
  Put(Ui(), kUiInterSheetLists + 8 * 2, tabs);
  SetSheetWatermarks({Watermark("WM_A", u"A")}, {Watermark("", u"Own1")});
  auto r = Own(Make(u"Lists", {4, 5, 6}));
  ASSERT_NE(r, nullptr);
  // The body without the third inter-sheet list and the private watermarks.
  std::u16string body(reinterpret_cast<const char16_t*>(r->pBody), r->Header.dwBodyLength / 2);
  for (const char16_t* section : {u"[InterSheet3]", u"[Watermark_Private]"}) {
    const size_t at = body.find(section);
    ASSERT_NE(at, std::u16string::npos);
    // Erases from the section's heading up to the next one. With the heading at 10 and the next
    // line break before a bracket at 50, the count is 50 + 2 - 10 = 42, so the text goes on with
    // the bracket at 52.
    body.erase(at, body.find(u"\r\n[", at + 1) + 2 - at);
  }
  // The header is the old one and still has flags 4, 5 and 6 set, so the missing sections are the
  // sole reason for keeping a list.
  auto partial = Own(NewPresetRecord(&r->Header, reinterpret_cast<const BYTE*>(body.data()), DWORD(body.size() * 2)));
  ASSERT_NE(partial, nullptr);

  // The sheet is changed after the preset was made, so a list that was kept and one that was taken
  // look different.
  std::memcpy(static_cast<void*>(tabs->szName), u"Kept", 8);
  SetSheetWatermarks({Watermark("WM_B", u"B")}, {Watermark("", u"Own2"), Watermark("", u"Own3")});
  ApplyPreset(partial.get(), Page());
  // The same pointer, and not just an equal name, shows that the list was neither released nor
  // replaced.
  ASSERT_EQ(Get<InterSheetListBlock*>(Ui(), kUiInterSheetLists + 8 * 2), tabs);
  EXPECT_EQ(Text(tabs->szName, kInterSheetNameUnits), u"Kept");
  EXPECT_EQ(Get<INT32>(Ui(), kUiPrivateWmkCount), 2);
  EXPECT_EQ(Text(Get<WMInfo*>(Ui(), kUiPrivateWmkList)[1].szWmkTitle, 32), u"Own3");
  // The public list and the order the preset carries are taken.
  EXPECT_EQ(Get<INT32>(Ui(), kUiPublicWmkCount), 1);
  EXPECT_EQ(Text(Get<WMInfo*>(Ui(), kUiPublicWmkList)[0].szWmkTitle, 32), u"A");
  // The preset's order names A and Own1. Own1 is not on the sheet and falls away, and Own2 and
  // Own3, named by no entry, follow in list order.
  EXPECT_EQ(SheetOrder(), (std::vector<std::u16string>{u"+A", u"-Own2", u"-Own3"}));
}

// A body that does not decode leaves the sheet as it was.
TEST_F(PresetSheet, DamagedBodyChangesNothing) {
  auto r = Own(Make(u"Broken", {0, 1, 2, 5}));
  ASSERT_NE(r, nullptr);
  // A value that is not a number inside the body's settings.
  std::u16string body(reinterpret_cast<const char16_t*>(r->pBody), r->Header.dwBodyLength / 2);
  const size_t at = body.find(u"\r\nnScale=");
  ASSERT_NE(at, std::u16string::npos);
  // The searched text is 9 units long, a line break of 2 and "nScale=" of 7, so the x lands
  // directly before the number.
  body.insert(at + 9, u"x");
  auto bad = Own(NewPresetRecord(&r->Header, reinterpret_cast<const BYTE*>(body.data()), DWORD(body.size() * 2)));
  // Set after the preset was made, so the settings would differ from it if any of the body were
  // applied.
  S()->nScale = 61;
  const std::vector<BYTE> before(reinterpret_cast<BYTE*>(S()), reinterpret_cast<BYTE*>(S()) + kOemDevSize);
  ApplyPreset(bad.get(), Page());
  EXPECT_EQ(std::memcmp(before.data(), S(), kOemDevSize), 0);
  EXPECT_EQ(SheetOrder(), (std::vector<std::u16string>{u"+Copy", u"-Mine"}));
  // Decoding straight into the settings comes after the comparison, because a failed decode may
  // still change its target.
  EXPECT_EQ(DecodePresetRecord(printer_, bad.get(), S()), nullptr);
}

TEST_F(PresetSheet, SelectCurrentPresetFollowsTheStateAndTheSettings) {
  PresetList list;
  // Adds a preset of the current settings with another scale, so the scale alone tells the presets
  // apart. The list takes over the record.
  auto add = [&](const char16_t* name, DWORD kind, int scale) {
    auto s = std::make_unique<OEMDEV>(*S());
    s->nScale = INT16(scale);
    PresetRecord* r = Make(name, {}, s.get());
    ASSERT_EQ(AppendPresetRecord(&list, r, kind), 1);
  };
  add(DefaultPresetName(), kPresetStoreShared, 100);
  // Set by hand, as LoadAllPresets does for the default preset.
  list.pHead->dwDefault = 1;
  add(u"Same", kPresetStoreShared, 120);
  // The same name in both stores with different scales, so finding the wrong store's preset shows
  // up in the comparison.
  add(u"Same", kPresetStoreUser, 130);
  // In the fourth case the user state finds "Same" with 130 while the settings hold 120. The
  // selection is dropped, and the shared preset that would fit is not tried instead.
  struct Case {
    BYTE state;
    const char16_t* name;
    int scale;
    const char16_t* want;  // nullptr: none selected
    DWORD kind;
  } cases[] = {
      {kPresetStateDefault, u"", 100, DefaultPresetName(), kPresetStoreShared},
      {kPresetStateShared, u"Same", 120, u"Same", kPresetStoreShared},
      {kPresetStateUser, u"Same", 130, u"Same", kPresetStoreUser},
      {kPresetStateUser, u"Same", 120, nullptr, 0},  // named, but the settings differ
      {kPresetStateShared, u"Gone", 120, nullptr, 0},
      {kPresetStateChanged, u"Same", 120, nullptr, 0},
  };
  for (const Case& c : cases) {
    S()->nPresetState = c.state;
    // The field is cleared first, as a shorter or empty name would otherwise keep the tail of the
    // one before.
    std::memset(S()->szPresetName, 0, sizeof(S()->szPresetName));
    std::memcpy(static_cast<void*>(S()->szPresetName), c.name, std::char_traits<char16_t>::length(c.name) * 2);
    S()->nScale = INT16(c.scale);
    SelectCurrentPreset(Page(), &list, TRUE);
    if (!c.want) {
      EXPECT_EQ(list.pSelected, nullptr) << int(c.state);
      continue;
    }
    ASSERT_NE(list.pSelected, nullptr) << int(c.state);
    EXPECT_EQ(Text(list.pSelected->Header.szName, 32), c.want);
    EXPECT_EQ(list.pSelected->dwStoreKind, c.kind);
    // Selecting applies the preset, which writes the state anew; it must come out as it went in.
    EXPECT_EQ(S()->nPresetState, c.state);
  }
  FreePresetList(&list);
}

TEST_F(PresetSheet, LoadAllPresetsKeepsWhatADamagedStoreDoesNotCost) {
  // Shared store: "One", then a record of version 2, then "Three".
  std::vector<BYTE> bytes;
  for (const char16_t* n : {u"One", u"Two", u"Three"}) {
    auto r = Own(Make(n, {}));
    ASSERT_NE(r, nullptr);
    // The second letter singles out "Two"; the version is changed in the header only.
    if (n[1] == u'w') r->Header.dwVersion = 2;
    const BYTE* h = reinterpret_cast<const BYTE*>(&r->Header);
    // The store is a plain sequence of records, each a header followed by as many body bytes as
    // dwBodyLength says.
    bytes.insert(bytes.end(), h, h + sizeof(PresetHeader));
    bytes.insert(bytes.end(), r->pBody, r->pBody + r->Header.dwBodyLength);
  }
  ASSERT_TRUE(WriteSharedPresetStore(printer_, bytes.data(), DWORD(bytes.size())));
  PresetList user;
  ASSERT_EQ(AppendPresetRecord(&user, Make(u"Mine", {}), kPresetStoreUser), 1);
  ASSERT_TRUE(SaveUserPresets(&user, g_szVendorName, kPrinter, kDriver));
  FreePresetList(&user);

  S()->nPresetState = kPresetStateDefault;
  std::unique_ptr<PresetList> list(LoadAllPresets(Page()));
  ASSERT_NE(list, nullptr);
  std::vector<std::u16string> names;
  for (PresetRecord* r = list->pHead; r; r = r->pNext) names.push_back(Text(r->Header.szName, 32));
  // "Two" ends the reading of the shared store, so "Three" behind it is lost as well. The default
  // preset, "One" and the user's own store are unaffected.
  EXPECT_EQ(names, (std::vector<std::u16string>{DefaultPresetName(), u"One", u"Mine"}));
  EXPECT_EQ(list->pHead->dwDefault, 1u);
  EXPECT_EQ(list->pHead->Header.wBuiltIn, 1);
  // The sheet holds the model defaults: the default preset is current.
  EXPECT_EQ(list->pSelected, list->pHead);
  // Frees the records; the list object itself belongs to the unique_ptr.
  FreePresetList(list.get());
}

TEST_F(PresetSheet, PresetFilesAndIdentityRewrite) {
  modeltest::TempDir dir;
  auto r = Own(Make(u"Filed", {1}));
  ASSERT_NE(r, nullptr);
  // A preset file is its body saved as a settings file.
  std::u16string body(reinterpret_cast<const char16_t*>(r->pBody), r->Header.dwBodyLength / 2);
  IniDocument* doc = IniDocument_Parse(body.c_str(), DWORD(body.size()));
  ASSERT_NE(doc, nullptr);
  const std::u16string file = W((dir.path() / "p.xdv").string());
  ASSERT_TRUE(IniDocument_SaveFile(doc, file.c_str()));
  IniDocument_Free(doc);

  auto same = Own(ReadPresetFile(file.c_str(), nullptr, nullptr));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(Text(same->Header.szName, 32), u"Filed");
  EXPECT_EQ(Text(same->Header.szComment, 256), u"A comment");
  // The comment has a line break, which must survive being written into the document and read
  // back.
  auto renamed = Own(ReadPresetFile(file.c_str(), u"Renamed", u"Line 1\r\nLine 2"));
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(Text(renamed->Header.szName, 32), u"Renamed");
  EXPECT_EQ(Text(renamed->Header.szComment, 256), u"Line 1\r\nLine 2");
  EXPECT_EQ(ReadPresetFile(W((dir.path() / "none.xdv").string()).c_str(), nullptr, nullptr), nullptr);

  // The identity of the body follows the header after a rewrite.
  PresetRecord* old = r.release();
  // 14 bytes are the six letters and the zero written out in the literal, which ends the name.
  std::memcpy(static_cast<void*>(old->Header.szName), u"Edited\0", 14);
  old->dwStoreKind = kPresetStoreUser;
  auto edited = Own(RewritePresetIdentity(old));
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->dwStoreKind, kPresetStoreUser);
  EXPECT_EQ(edited->Header.Category[1], 1);
  // The body is parsed again because the header of the new record would show "Edited" even if the
  // body still said "Filed".
  IniDocument* back = IniDocument_Parse(reinterpret_cast<LPCWSTR>(edited->pBody), edited->Header.dwBodyLength / 2);
  ASSERT_NE(back, nullptr);
  PresetHeader h{};
  ASSERT_TRUE(SerializeIdentitySections(0, back, nullptr, &h, nullptr));
  EXPECT_EQ(Text(h.szName, 32), u"Edited");
  IniDocument_Free(back);
}

}  // namespace
