// The model lookups of the rendering core read from small model files
// compiled for the test: device option selections by key and the escape
// that takes a job from another computer off the device's print-time
// authentication.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_internal.h"
#include "test_pdev.h"
#include "testsupport.h"

namespace {

using modeltest::Compile;
using modeltest::TempDir;

// The device options of the test models: the machine, user authentication
// and account track, each with its own option table.
constexpr char kDeviceOptions[] = R"(
table DeviceOption record 28 nochain
  entry OpMachine wide "Machine Type"
  entry DevUserAuthentication wide "User Authentication"
  entry DevAccountTrack wide "Account Track"
end
table OpMachine
  entry M30F wide "30 ppm"
end
table DevUserAuthentication
  entry DevUserAuthentic_Engin wide "On the device"
  entry DevUserAuthentic_InterSV wide "Server"
  entry DevUserAuthentic_Dis wide "Off"
end
table DevAccountTrack
  entry DevAccountTrack_On wide "On"
  entry DevAccountTrack_Dis wide "Off"
end
)";

// Holds the process-wide model data read from a model text while it lives.
class ModelScope {
 public:
  explicit ModelScope(const std::string& text) {
    EXPECT_EQ(RenderModelPath(), nullptr) << "no model data is loaded before the test";
    path_ = Compile(dir_, text);
    loaded_ = LoadRenderModelDataFile(modeltest::Wide(path_).c_str());
    EXPECT_TRUE(loaded_);
  }
  ~ModelScope() {
    if (loaded_) ReleaseRenderModelData();
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  bool loaded_ = false;
};

WORD Word(const DevOptionArea& area, size_t at) {
  WORD v;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(&area) + at, 2);
  return v;
}

void SetWord(DevOptionArea& area, size_t at, WORD v) { std::memcpy(reinterpret_cast<BYTE*>(&area) + at, &v, 2); }

TEST(RenderModel, DeviceOptionsAreSelectedAndFoundByKey) {
  ModelScope model(std::string("file model\n") + kDeviceOptions);
  DevOptionArea area{};
  struct Case {
    const char *feature, *option;
    bool found;
    INT32 position;  // the selection of the device option (index 1 or 2) after the call
    size_t index;
  } cases[] = {
      {"DevUserAuthentication", "DevUserAuthentic_Dis", true, 2, 1},
      {"devuserauthentication", "devuserauthentic_intersv", true, 1, 1},
      {"DevAccountTrack", "DevAccountTrack_Dis", true, 1, 2},
      {"DevAccountTrack", "DevUserAuthentic_Dis", false, 1, 2},  // an option of another device option
      {"NoSuchOption", "DevAccountTrack_Dis", false, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectDevOptionByKey(&area, c.feature, c.option), c.found) << c.feature << " " << c.option;
    EXPECT_EQ(area.DevOptionSel[c.index], c.position) << c.feature << " " << c.option;
    EXPECT_EQ(IsFeatureOptionSelected(area, c.feature, c.option), c.found) << c.feature << " " << c.option;
  }
  EXPECT_EQ(area.DevOptionSel[0], 0) << "the machine option is left alone";
  // A selection outside the option list selects nothing.
  area.DevOptionSel[1] = 7;
  EXPECT_FALSE(IsFeatureOptionSelected(area, "DevUserAuthentication", "DevUserAuthentic_Dis"));
  area.DevOptionSel[1] = -1;
  EXPECT_FALSE(IsFeatureOptionSelected(area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
}

// Escape 0x30014 for a job from another computer: only with the model's and
// the device options' spooling switches; each part as far as the model has
// it. Offsets in the device options: 952 spooling, 962 verify before print,
// 964 prompt at print, 970 user-settings prompt.
TEST(RenderModel, RemoteJobLeavesThePrintTimeAuthentication) {
  struct Case {
    const char* name;
    const char* switches;  // FeatureSetting pairs
    WORD spooling;
    bool userAuthOff, accountOff;
    WORD verify, prompt, userSettings;  // after the escape, all set before
  } cases[] = {
      {"every switch", "EMFSpool Enable\nUserAuthentication Enable\nAccountTrack Enable\nVerifyAuthentic Enable\n"
                       "PopupUserSettingDlg Enable\n",
       1, true, true, 0, 0, 0},
      {"authentication only", "EMFSpool Enable\nUserAuthentication Enable\n", 1, true, false, 1, 0, 1},
      {"not spooled by the device options", "EMFSpool Enable\nUserAuthentication Enable\nAccountTrack Enable\n", 0,
       false, false, 1, 1, 1},
      {"a model without spooling", "UserAuthentication Enable\nAccountTrack Enable\n", 1, false, false, 1, 1, 1},
  };
  for (const Case& c : cases) {
    std::string pairs;
    for (const char* p = c.switches; *p;) {
      const char* e = std::strchr(p, '\n');
      pairs += "  pair " + std::string(p, e) + "\n";
      p = e + 1;
    }
    ModelScope model("file model\ntable FeatureSetting pairs\n" + pairs + "end\n" + kDeviceOptions);
    TestPdev p;
    DevOptionArea& area = p->settings.devSettings.DevOption;
    area.DevOptionSel[1] = 0;  // authentication on the device
    area.DevOptionSel[2] = 0;  // account track on
    SetWord(area, 952, c.spooling);
    for (size_t at : {962, 964, 970}) SetWord(area, at, 1);
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
    EXPECT_EQ(DrvEscape(&so, 0x30014, 0, nullptr, 0, nullptr), 1u) << c.name;
    EXPECT_EQ(area.DevOptionSel[1], c.userAuthOff ? 2 : 0) << c.name;
    EXPECT_EQ(area.DevOptionSel[2], c.accountOff ? 1 : 0) << c.name;
    EXPECT_EQ(Word(area, 962), c.verify) << c.name;
    EXPECT_EQ(Word(area, 964), c.prompt) << c.name;
    EXPECT_EQ(Word(area, 970), c.userSettings) << c.name;
    EXPECT_EQ(Word(area, 952), c.spooling) << c.name;
  }
}

}  // namespace
