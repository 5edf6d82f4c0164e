// What the fax UI core reads of its model at attach: the media defaults and
// media-type lists, the cipher choice, the general messages, the
// applications of "NoCheckCreateDC" and single item texts; and the theme of
// the process it sets when it is attached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_data_file.h"
#include "plat/kernel.h"
#include "plat/uxtheme.h"
#include "store/temp_store.h"
#include "testsupport.h"
#include "uicore.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

namespace {

std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// A model with every table the attach reads besides the switches.
const char kFullModel[] = R"(file model
table PaperSize record 884 nochain
  default Letter
  entry A4 wide "A4" @16 i32 9
  entry Letter wide "Letter" @16 i32 1
end
table MediaType record 156 nochain
  default MediaRecycled
  entry MediaPlain wide "Plain" value 257
  entry MediaRecycled wide "Recycled" value 258
end
table MediaWeight record 148 nochain
  default WeightAuto
  entry WeightAuto wide "Auto" value 0
end
table MediaColor record 148 nochain
  default ColorWhite
  entry ColorWhite wide "White" value 259
end
table MediaPrePunched record 148 nochain
  default PrePunchedOn
  entry PrePunchedOn wide "Pre-punched" value 2
end
table AutoAcquisition record 28 nochain
  default AutoAcquisitionOff
  entry AutoAcquisitionOff wide "Off" value 0
end
table ConfirmFaxNumber record 28 nochain
  default ConfirmOn
  entry ConfirmOn wide "On" value 1
end
table OutPaperSize record 384 nochain
  default UsePaperSize
  entry UsePaperSize wide "Same as Original Size" @16 i32 357
  entry A4 wide "A4" @16 i32 9
  entry OutPaperAuto wide "Auto" @16 i32 356
end
table MediaTypeList_Size
  entry MediaTypeList_Size_Unknown wide "Any Size"
end
table MediaTypeList_Orient
  entry MediaTypeList_Portrait wide "Portrait"
  entry MediaTypeList_Orient_Unknown wide "Any Orientation"
end
table MediaTypeList_Hole
  entry MediaTypeList_Hole_Unknown wide "Any"
end
table UI_Encryption pairs
  pair Encryption DES
  pair EncKeyID 3
end
table MessageStr
  entry Msg007 wide "Warning"
  entry Msg281 wide "Authenticate at the printer."
end
table NoCheckCreateDC record 300 nohead
  entry @0 u32 1 @8 rel32 12 @12 str8[32] "AppFileName" @44 str8[256] " \"My App.exe\",other.exe,,OTHER.EXE"
end
)";

std::vector<std::pair<std::string, INT32>> Items(const uicore::MediaTypeList& l) {
  std::vector<std::pair<std::string, INT32>> out;
  for (const auto& i : l) out.emplace_back(i.key, i.value);
  return out;
}

TEST(UiCoreModel, AttachReadsTheMediaCipherMessagesAndApplications) {
  modeltest::TempDir dir;
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(modeltest::Compile(dir, kFullModel)).c_str());
  ASSERT_NE(f, nullptr);
  uicore::ReadFaxModelData(f);
  CloseModelDataFile(f);
  const uicore::FaxModelData& m = uicore::FaxModel();
  // The defaults that are not 0 go into every tray; a missing table leaves
  // its field.
  for (const TrayMediaRecord& t : m.defaults.Trays) {
    EXPECT_EQ(t.nPaperSize, 1);
    EXPECT_EQ(t.nMediaType, 258);
    EXPECT_EQ(t.nMediaWeight, 0);
    EXPECT_EQ(t.nMediaColor, 259);
    EXPECT_EQ(t.nHoles, 2);
  }
  EXPECT_EQ(m.defaults.AutoAcquisition, 0);
  EXPECT_EQ(m.defaults.ConfirmFaxNumber, 1);
  EXPECT_EQ(m.defaults.EMFSpool, 0);
  // Tray media lists: the sizes that follow the document are left out; each
  // list closes with its unknown item where the model names one.
  using L = std::vector<std::pair<std::string, INT32>>;
  EXPECT_EQ(Items(m.mediaTypes[uicore::kFaxMediaSizes]), (L{{"A4", 9}, {"MediaTypeList_Size_Unknown", -1}}));
  EXPECT_EQ(Text(m.mediaTypes[uicore::kFaxMediaSizes][0].name), u"A4");
  EXPECT_EQ(Items(m.mediaTypes[uicore::kFaxMediaOrientations]),
            (L{{"MediaTypeList_Portrait", 1}, {"MediaTypeList_Orient_Unknown", -1}}));
  EXPECT_EQ(Items(m.mediaTypes[uicore::kFaxMediaTypes]), (L{{"MediaPlain", 257}, {"MediaRecycled", 258}}));
  EXPECT_EQ(Text(m.mediaTypes[uicore::kFaxMediaTypes][1].name), u"Recycled");
  EXPECT_EQ(Items(m.mediaTypes[uicore::kFaxMediaHoles]),
            (L{{"PrePunchedOn", 2}, {"MediaTypeList_Hole_Unknown", 255}}));
  EXPECT_EQ(m.cipher.mode, cipher::kModeDes);
  EXPECT_EQ(m.cipher.keyId, 3);
  EXPECT_EQ(Text(uicore::GeneralMessage(7)), u"Warning");
  EXPECT_EQ(Text(uicore::GeneralMessage(281)), u"Authenticate at the printer.");
  EXPECT_EQ(uicore::GeneralMessage(8), nullptr);
  EXPECT_EQ(m.noCheckCreateDC, (std::vector<std::u16string>{u"My App.exe", u"other.exe"}));

  // A model without those tables: nothing but defaults, and nothing of the
  // first model is left.
  f = OpenModelDataFile(modeltest::Wide(modeltest::Compile(dir, "file model\ntable Other pairs\npair a b\nend\n")).c_str());
  ASSERT_NE(f, nullptr);
  uicore::ReadFaxModelData(f);
  CloseModelDataFile(f);
  EXPECT_EQ(m.defaults.Trays[0].nPaperSize, 0);
  for (const auto& l : m.mediaTypes) EXPECT_TRUE(l.empty());
  EXPECT_EQ(m.cipher.mode, cipher::kModeNone);
  EXPECT_EQ(uicore::GeneralMessage(7), nullptr);
  EXPECT_TRUE(m.noCheckCreateDC.empty());
  uicore::FreeFaxModelData();
}

// An item's text: the first entry of the key along the table's chain,
// without regard to case, cut to 47 characters; 0 for an empty text, a
// missing key or table.
TEST(UiCoreModel, ItemTextOfATable) {
  const std::string long60(60, 'x');
  modeltest::TempDir dir;
  const std::string text = "file model\ntable Texts\n  entry First wide \"one\"\n  entry FIRST wide \"two\"\n"
                           "  entry Long wide \"" + long60 + "\"\nend\n";
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(modeltest::Compile(dir, text)).c_str());
  ASSERT_NE(f, nullptr);
  const struct {
    const char* table;
    const char* key;
    int result;
    std::u16string text;
  } cases[] = {
      {"Texts", "first", 1, u"one"},
      {"Texts", "Long", 1, std::u16string(47, u'x')},
      {"Texts", "Missing", 0, u""},
      {"NoTable", "First", 0, u""},
  };
  for (const auto& c : cases) {
    char16_t out[48];
    std::fill(std::begin(out), std::end(out), u'?');
    EXPECT_EQ(uicore::ReadModelItemText(f, c.table, c.key, out), c.result) << c.key;
    EXPECT_EQ(std::u16string(out), c.text) << c.key;
  }
  CloseModelDataFile(f);
}

// Attached, the library asks for themed windows, controls and web content.
TEST(UiCoreModel, AttachThemesTheProcess) {
  HMODULE theme = LoadLibraryW(u"UxTheme.dll");
  ASSERT_NE(theme, nullptr);
  auto set = reinterpret_cast<void(WINAPI*)(DWORD)>(GetProcAddress(theme, "SetThemeAppProperties"));
  ASSERT_NE(set, nullptr);
  plat::testing::TempStore store;
  HMODULE lib = LoadLibraryW(u"ZEMRAS_C.DLL");
  ASSERT_NE(lib, nullptr);
  set(0);
  ASSERT_TRUE(DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(GetThemeAppProperties(), DWORD(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT));
  DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_DETACH, nullptr);
  FreeLibrary(lib);
  FreeLibrary(theme);
}

}  // namespace
