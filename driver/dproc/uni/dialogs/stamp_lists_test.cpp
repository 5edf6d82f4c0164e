// The stamp string, pattern and copy-guard combo boxes over a document
// sheet's settings with the sample model's lists, the device's names for its
// registered stamps, and the stored copy password.
#include "dialogs/stamp_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/cipher.h"
#include "files/credential_store.h"
#include "pages/page_fixture.h"
#include "plat/kernel.h"
#include "store/temp_store.h"
#include "plat/user.h"

namespace {

using page_test::PageSheet;
using namespace stamp_lists;

// One registered stamp of the device's list.
struct DeviceStamp {
  UINT32 number;
  BYTE inUse;
  std::string name;  // at most 39 bytes are kept
};

// Builds the raw record that MergeDeviceStampNames parses. The count is independent of the stamps
// given, so a test can claim more or fewer entries than it writes.
std::vector<BYTE> DeviceList(INT16 count, const std::vector<DeviceStamp>& stamps) {
  std::vector<BYTE> list(kDeviceListBytes, 0);
  for (size_t i = 0; i < stamps.size() && i < kDeviceEntries; ++i) {
    BYTE* e = list.data() + kDeviceEntryBytes * i;
    std::memcpy(e + 4, &stamps[i].number, 4);
    e[8] = stamps[i].inUse;
    // A name of 39 bytes or more fills its field with no end mark, which is how the tests reach
    // the length limit of the reader.
    std::memcpy(e + 9, stamps[i].name.data(), std::min<size_t>(stamps[i].name.size(), 39));
  }
  // The count shares the first four bytes of entry 0, which the loop leaves at zero.
  std::memcpy(list.data(), &count, 2);
  return list;
}

// Gives each test the page settings plus a plain window holding the three combos under the IDs
// that the code looks up. The combos start empty, so a test fills those it needs.
class StampLists : public PageSheet {
 protected:
  HWND window = nullptr;
  PROPSHEETPAGEW psp{};

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    // GetSheetDocSettings finds the settings through the page structure that Ctx passes, so lParam
    // has to point at this fixture's document sheet.
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    window = CreateWindowExW(0, u"STATIC", u"stamp", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(window);
    for (int id : {kStringCombo, kPatternCombo, kCopyGuardCombo})
      CreateWindowExW(0, u"COMBOBOX", nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 200, 200, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  void TearDown() override {
    // The string lists are globals. Merging a null device list undoes the names a test left there,
    // so that the next test starts from the model's texts.
    MergeDeviceStampNames(nullptr, g_CPEStringList, g_CPEStringListCopy);
    MergeDeviceStampNames(nullptr, g_CSEStringList, g_CSEStringListCopy);
    if (window) DestroyWindow(window);
    PageSheet::TearDown();
  }
  // The page parameter the dialogs receive.
  const void* Ctx() const { return &psp; }
  HWND Combo(int id) { return GetDlgItem(window, id); }

  // The texts of a combo's entries with the keys of their rows.
  std::vector<std::pair<std::string, std::u16string>> Entries(int id) {
    // Pairs each text with its row's key, so tests can name a row without depending on its
    // position or wording. Every entry must carry a FeatureOption146 row, so this does not suit
    // the copy-guard combo.
    std::vector<std::pair<std::string, std::u16string>> out;
    HWND c = Combo(id);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i) {
      // Large enough for the longest entry, a star and 47 characters with the end mark.
      WCHAR text[64] = {};
      SendMessageW(c, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(reinterpret_cast<const FeatureOption146*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->szKey,
                       text);
    }
    return out;
  }
  std::u16string TextOf(int id, const std::string& key) {
    for (const auto& [k, text] : Entries(id))
      if (k == key) return text;
    // A marker instead of an empty string, so a row that was left out differs from one shown
    // without text.
    return u"<absent>";
  }
  std::string SelectedKey(int id) {
    const LRESULT sel = SendMessageW(Combo(id), CB_GETCURSEL, 0, 0);
    // Returns an empty key for no selection, which the table of cases uses as its expected value.
    if (sel < 0) return {};
    return reinterpret_cast<const FeatureOption146*>(SendMessageW(Combo(id), CB_GETITEMDATA, WPARAM(sel), 0))->szKey;
  }
  // Entries keeps combo order, so its index is also the combo index. A missing key returns false
  // and leaves the selection alone.
  bool Pick(int id, const std::string& key) {
    const auto entries = Entries(id);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == key) return SendMessageW(Combo(id), CB_SETCURSEL, WPARAM(i), 0) == LRESULT(i);
    return false;
  }
};

TEST_F(StampLists, DeviceNameShowsOnItsSlotAndIsChosenAsARegisteredStamp) {
  FillStampStringCombo(window);
  const std::u16string modelText = TextOf(kStringCombo, "CPE_MachineSetting2");
  ASSERT_NE(modelText, u"<absent>");
  // The list has 17 rows, and the last one only marks the end.
  ASSERT_EQ(Entries(kStringCombo).size(), 16u);

  // Registration number 2 in the first device entry must name the second slot row, which shows
  // that the entry's own position does not matter.
  const std::vector<BYTE> list = DeviceList(1, {{2, 1, "ABC"}});
  MergeDeviceStampNames(list.data(), g_CPEStringList, g_CPEStringListCopy);
  FillStampStringCombo(window);
  EXPECT_EQ(TextOf(kStringCombo, "CPE_MachineSetting2"), u"*ABC");
  EXPECT_NE(TextOf(kStringCombo, "CPE_MachineSetting1")[0], u'*');

  // Begins with a fixed string selected, so the checks show both the switch of type and that
  // nFixedStamp keeps its 5.
  s().nStampType = 0, s().nFixedStamp = 5, s().nRecordStamp = 0;
  ASSERT_TRUE(Pick(kStringCombo, "CPE_MachineSetting2"));
  EXPECT_TRUE(GetStampStringCombo(window, Ctx()));
  EXPECT_EQ(+s().nStampType, 1);
  EXPECT_EQ(+s().nRecordStamp, 2);
  EXPECT_EQ(+s().nFixedStamp, 5);

  // The device no longer answers: the fetch says so and the model's texts
  // come back.
  EXPECT_FALSE(RefreshStampNamesFromDevice(window, Ctx()));
  FillStampStringCombo(window);
  EXPECT_EQ(TextOf(kStringCombo, "CPE_MachineSetting2"), modelText);
}

// Uses the copy-security list because its slot values do not start at 1, so matching by value
// would fail here.
TEST_F(StampLists, CopySecuritySlotsAreMatchedByTheirPosition) {
  const std::vector<BYTE> list = DeviceList(1, {{3, 1, "Secret"}});
  MergeDeviceStampNames(list.data(), g_CSEStringList, g_CSEStringListCopy);
  FillStampCombo(Combo(kStringCombo), g_CSEStringList, std::size(g_CSEStringList));
  EXPECT_EQ(TextOf(kStringCombo, "CSE_MachineSetting3"), u"*Secret");
  for (const auto& o : g_CSEStringList)
    if (std::string(o.szKey) == "CSE_MachineSetting3") {
      // Device number 3 reached a row of value 103, so the match came from counting slot rows.
      EXPECT_EQ(+o.nValue, 103);
    }
}

TEST_F(StampLists, HostileDeviceListsNameOnlyTheirOwnSlots) {
  // A count past the eight entries the record holds, entries out of use or
  // numbered past the slots, a name without its end mark, a long name and
  // an empty one.
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789xyz";  // 39 bytes, no end mark
  // Claims 30000 entries while the record holds eight. The numbers 0, 9 and 0xFFFFFFFF have no
  // slot, and entry 2 has its in-use byte clear.
  std::vector<BYTE> list = DeviceList(
      30000, {{1, 1, longName}, {2, 0, "Unused"}, {0, 1, "Zero"}, {9, 1, "Nine"}, {4, 1, ""},
              {5, 1, "\xC3\xA9t\xC3\xA9"}, {0xFFFFFFFFu, 1, "Minus"}, {6, 1, "Six"}});
  MergeDeviceStampNames(list.data(), g_CPEStringList, g_CPEStringListCopy);
  FillStampStringCombo(window);
  // The 39 ASCII bytes are cut to 31 characters: 26 letters and the digits 0 to 4.
  EXPECT_EQ(TextOf(kStringCombo, "CPE_MachineSetting1"), u"*" + std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"));
  for (const char* untouched :
       {"CPE_MachineSetting2", "CPE_MachineSetting3", "CPE_MachineSetting7", "CPE_MachineSetting8"})
    EXPECT_NE(TextOf(kStringCombo, untouched)[0], u'*') << untouched;
  EXPECT_EQ(TextOf(kStringCombo, "CPE_MachineSetting4"), u"<absent>");  // named, but empty
  // Five UTF-8 bytes become three characters, so the name is decoded and not copied byte by byte.
  EXPECT_EQ(TextOf(kStringCombo, "CPE_MachineSetting5"), u"*\u00e9t\u00e9");
  EXPECT_EQ(TextOf(kStringCombo, "CPE_MachineSetting6"), u"*Six");
  // One fewer than the usual 16, because slot 4 was named with an empty text.
  EXPECT_EQ(Entries(kStringCombo).size(), 15u);
  // The fixed strings keep their texts.
  for (const auto& [key, text] : Entries(kStringCombo))
    if (key.find("MachineSetting") == std::string::npos) {
      EXPECT_NE(text[0], u'*') << key;
    }

  // A negative count names nothing.
  std::vector<BYTE> negative = DeviceList(-1, {{1, 1, "X"}});
  MergeDeviceStampNames(negative.data(), g_CPEStringList, g_CPEStringListCopy);
  // Comparing whole arrays covers the device flag as well as the names. It also shows that the
  // names merged earlier in this test are gone.
  EXPECT_EQ(std::memcmp(g_CPEStringList, g_CPEStringListCopy, sizeof g_CPEStringList), 0);
}

// Runs each case through select and store in turn. The combos keep their state between cases, so a
// stale selection from the case before would show up.
TEST_F(StampLists, SettingsSelectAndStoreTheStringAndPattern) {
  FillStampStringCombo(window);
  FillStampPatternCombo(window);
  struct Case {
    BYTE type, fixed, record, pattern;
    const char* string;
    const char* patternKey;
  };
  // The first two cases share fixed 2 and record 3 and differ in type, so only nStampType decides
  // between CPE_COPY and the third slot.
  for (const Case& c : {Case{0, 2, 3, 3, "CPE_COPY", "CPE_CP_Pattern3"},
                        Case{1, 2, 3, 8, "CPE_MachineSetting3", "CPE_CP_Pattern8"},
                        Case{0, 9, 1, 0, "", ""},  // values no row carries
                        Case{1, 1, 9, 9, "", ""}}) {
    s().nStampType = c.type, s().nFixedStamp = c.fixed, s().nRecordStamp = c.record, s().nBackPattern = c.pattern;
    SetStampStringCombo(window, Ctx());
    SetStampPatternCombo(window, Ctx());
    EXPECT_EQ(SelectedKey(kStringCombo), c.string) << int(c.type) << " " << int(c.fixed) << " " << int(c.record);
    EXPECT_EQ(SelectedKey(kPatternCombo), c.patternKey) << int(c.pattern);
    // With no selection the getters must return FALSE and leave the settings alone, so an unknown
    // stored value survives opening and reading the dialog.
    EXPECT_EQ(GetStampStringCombo(window, Ctx()), c.string[0] ? TRUE : FALSE);
    EXPECT_EQ(GetStampPatternCombo(window, Ctx()), c.patternKey[0] ? TRUE : FALSE);
    EXPECT_EQ(s().nStampType, c.type);
    EXPECT_EQ(s().nFixedStamp, c.fixed);
    EXPECT_EQ(s().nRecordStamp, c.record);
  }
  ASSERT_TRUE(Pick(kStringCombo, "CPE_DRAFT"));
  // Set to registered on purpose: picking a fixed string has to turn the type back to 0, not
  // merely write nFixedStamp.
  s().nStampType = 1;
  EXPECT_TRUE(GetStampStringCombo(window, Ctx()));
  EXPECT_EQ(+s().nStampType, 0);
  EXPECT_EQ(+s().nFixedStamp, 6);
  ASSERT_TRUE(Pick(kPatternCombo, "CPE_CP_Pattern5"));
  EXPECT_TRUE(GetStampPatternCombo(window, Ctx()));
  EXPECT_EQ(+s().nBackPattern, 5);
}

// Models whose copy protection the driver draws offer the driver's own
// strings and patterns.
TEST_F(StampLists, DriverDrawnCopyProtectionOffersItsOwnLists) {
  // The model table is shared, so the value is put back before the first assertion that could end
  // the test early.
  const INT32 saved = g_pModelTable->nCopyProtect;
  g_pModelTable->nCopyProtect = 256;
  FillStampStringCombo(window);
  FillStampPatternCombo(window);
  g_pModelTable->nCopyProtect = saved;
  const auto strings = Entries(kStringCombo), patterns = Entries(kPatternCombo);
  ASSERT_FALSE(strings.empty());
  ASSERT_FALSE(patterns.empty());
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  for (const auto& [key, text] : strings) EXPECT_EQ(key.rfind("CPDE_", 0), 0u) << key;
  for (const auto& [key, text] : patterns) EXPECT_EQ(key.rfind("CPDE_Pattern", 0), 0u) << key;
}

// Covers the three outcomes of the getter: nothing selected, a kind stored, and no combo in the
// window.
TEST_F(StampLists, CopyGuardKindIsReadFromItsCombo) {
  HWND c = Combo(kCopyGuardCombo);
  // Fills the combo by hand with FeatureOption rows, so the getter is tested apart from
  // FillCopyGuardCombo.
  for (const FeatureOption* o = g_CopyGuardList; o->szKey[0]; ++o) {
    const LRESULT at = SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o->szName));
    SendMessageW(c, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(o));
  }
  s().nCSE_CopyProtectOp = 1;
  EXPECT_FALSE(GetCopyGuardCombo(window, Ctx(), 0));  // nothing selected
  EXPECT_EQ(+s().nCSE_CopyProtectOp, 1);
  for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i) {
    SendMessageW(c, CB_SETCURSEL, WPARAM(i), 0);
    // The odd ID shows that the argument has no influence on which combo is read.
    EXPECT_TRUE(GetCopyGuardCombo(window, Ctx(), 1234));
    EXPECT_EQ(+s().nCSE_CopyProtectOp,
              reinterpret_cast<const FeatureOption*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->nValue);
  }
  // Without the combo the call succeeds and must leave the stored 3 untouched.
  DestroyWindow(c);
  s().nCSE_CopyProtectOp = 3;
  EXPECT_TRUE(GetCopyGuardCombo(window, Ctx(), kCopyGuardCombo));
  EXPECT_EQ(+s().nCSE_CopyProtectOp, 3);
}

TEST_F(StampLists, StoredCopyPasswordIsDeciphered) {
  plat::testing::TempStore store;
  ASSERT_NE(AddSamplePrinter(u"Stamp Desk"), nullptr);
  const HANDLE printer = GetSheetPrinterHandle(Ctx());
  ASSERT_EQ(printer, uips.hPrinter);

  // The password as the copy-security dialog stores it: through code page
  // 1252, enciphered with the printer's key into the settings.
  const auto keep = [&](const std::u16string& password) {
    // One byte larger than the 73 given to the conversion and the cipher, so the last byte stays
    // zero.
    BYTE buf[74] = {};
    WideCharToMultiByte(1252, 0, password.c_str(), -1, reinterpret_cast<char*>(buf), 73, nullptr, nullptr);
    const DWORD n = EncryptPassword(printer, buf, 73);
    BYTE* p = reinterpret_cast<BYTE*>(settings.get());
    std::memset(p + credential_offsets::kPassCopyPass, 0, 73);
    std::memcpy(p + credential_offsets::kPassCopyPass, buf, std::min<DWORD>(n, 73));
    const INT16 length = INT16(n);
    // The length is stored next to the field as 16 bits; deciphering needs it because enciphered
    // bytes may contain zeros.
    std::memcpy(p + credential_offsets::kPassCopyPassLength, &length, 2);
    return length;
  };
  const BYTE* field = reinterpret_cast<const BYTE*>(settings.get()) + credential_offsets::kPassCopyPass;
  // The longest password the field holds enciphered is 63 characters.
  for (const std::u16string& password :
       {std::u16string(u"caf\u00e9-1234"), std::u16string(63, u'z'), std::u16string(u"1")}) {
    const INT16 length = keep(password);
    ASSERT_GT(length, 0) << password.size();
    // The clear text must not appear in the stored field. Only the first password contains these
    // digits, so the check has force for that case.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), 73).find("1234"), std::string::npos);
    WCHAR out[73];
    EXPECT_EQ(DecryptCopyPassword(printer, field, length, 73, out), password.size());
    EXPECT_EQ(std::u16string(out), password);
  }
  // A length past the field or none at all reads as no password.
  WCHAR out[73] = {u'x'};
  // 74 is the first length past the 73-byte field; 0 and -5 cover the lower side.
  for (INT32 length : {0, -5, 74, 400}) {
    // Dirties the output before each call, so the zero found afterwards must come from the
    // function clearing it on its early return.
    out[0] = u'x';
    EXPECT_EQ(DecryptCopyPassword(printer, field, length, 73, out), 0u) << length;
    EXPECT_EQ(out[0], 0) << length;
  }
  ClosePrinter(printer);
  // Cleared after closing so the shared state does not keep a closed handle.
  uips.hPrinter = nullptr;
}

}  // namespace
