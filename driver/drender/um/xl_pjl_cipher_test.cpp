// The fax job header's ciphered values: stored passwords and interim answers
// reach the header only through the value cipher, as hexadecimal text that
// deciphers to the user's text with the command file's key; hard security
// mode leaves passwords out; every header passes the independent PJL
// checker, and answers with quotes and line breaks stay inside their values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "drv_internal.h"
#include "password_cipher.h"
#include "pjl_checker.h"
#include "stored_cipher.h"
#include "test_pdev.h"
#include "testsupport.h"
#include "xl_pjl.h"

namespace {

using pjlcheck::PjlLine;

// The model: the value cipher named by MACHINE, passwords and answers
// stored with the DES settings cipher, device options for the
// authentication groups and the hard security switch.
std::string ModelSource(const std::string& machine) {
  return R"(file model
table FeatureSetting pairs
  pair HardSecurityMode Enable
  pair InterimAuthenticSetting Enable
end
table DevInfo pairs
  pair MachineEncryption )" + machine + R"(
end
table UI_Encryption pairs
  pair Encryption DES
  pair EncKeyID 1
end
table DeviceOption record 28 nochain
  entry OpMachine wide "Machine"
  entry DevUserAuthentication wide "User Authentication"
  entry DevAccountTrack wide "Account Track"
end
table OpMachine
  entry M30F wide "30 ppm"
end
table DevUserAuthentication
  entry DevUserAuthentic_Dis wide "Off"
  entry DevUserAuthentic_Engin wide "Device"
  entry DevUserAuthentic_GeneralSV wide "Server"
  entry DevUserAuthentic_InterSV wide "Intermediate Server"
end
table DevAccountTrack
  entry DevAccountTrack_Dis wide "Off"
  entry DevAccountTrack_On wide "On"
end
)";
}

// The command file: the value cipher's default key id is 2.
const char kCommands[] = R"(file command
table PJL_StartCommand sections
  section NonUI1
    command StartJob "\x1B%-12345X@PJL \r\n"
  section UserAuthentication
    command RecipientUser "@PJL SET USERAUTH=ON\r\n"
    command RecipientUserName "@PJL SET RECIPIENTUSER=\\\"%s{SET(RecipientUserName),80,,}\\\"\r\n"
    command RecipientPassword "@PJL SET USERPASSWORD=\\\"%s{SET(RecipientPassword),72,,DES}\\\"\r\n"
    command UserAuthSVType_None "@PJL SET AUTHSERVER=NONE\r\n"
    command Interim_SelectType_Flex "@PJL SET INTERIM=FLEX\r\n"
    command Interim_ControlCount "@PJL SET CONTROLS=%s{SET(InpControlCount),3,,}\r\n"
    command Interim_ControlID "@PJL SET CONTROL%s{SET(InpControlNumber),3,,}=\\\"%s{SET(InpControlID),32,,}\\\"\r\n"
    command Interim_String "@PJL SET STRING=\\\"%s{SET(InpStringValue),400,UTF8,}\\\"\r\n"
    command Interim_Numeric "@PJL SET NUMBER=%s{SET(InpNumericValue),16,,}\r\n"
    command Interim_Toggle "@PJL SET TOGGLE=%s{SET(InpToggleValue),16,,}\r\n"
    command Interim_Select "@PJL SET SELECT=\\\"%s{SET(InpSelectionID),200,,AES}\\\"\r\n"
    command Interim_Year "@PJL SET YEAR=%s{SET(InpDateTimeYear),4,,}\r\n"
    command Interim_Month "@PJL SET MONTH=%s{SET(InpDateTimeMonth),2,,}\r\n"
    command Interim_Day "@PJL SET DAY=%s{SET(InpDateTimeDay),2,,}\r\n"
    command Interim_Hour "@PJL SET HOUR=%s{SET(InpDateTimeHour),2,,}\r\n"
    command Interim_Minute "@PJL SET MINUTE=%s{SET(InpDateTimeMinute),2,,}\r\n"
    command Interim_TimeZoneHour "@PJL SET TZHOUR=%s{SET(InpDateTimeTZHour),3,,}\r\n"
    command Interim_TimeZoneMinute "@PJL SET TZMINUTE=%s{SET(InpDateTimeTZMinute),3,,}\r\n"
    command Interim_ScreenID "@PJL SET SCREEN=\\\"%s{SET(InterimScreenID),32,,}\\\"\r\n"
  section AccountTrack
    command DepartmentName "@PJL SET DEPARTMENT=ON\r\n"
    command DepartmentPassword "@PJL SET DEPARTMENTPASSWORD=\\\"%s{SET(DepartmentPassword),200,,AES}\\\"\r\n"
  section OutputMethod
    command SecurePrint "@PJL SET SECUREPRINT=ON\r\n"
    command SecurePrintId "@PJL SET SECUREID=\\\"%s{SET(SecurePrintId),16,,}\\\"\r\n"
    command SecPassword "@PJL SET SECUREPASSWORD=\\\"%s{SET(SecPassword),72,,DES}\\\"\r\n"
  section NonUI2
    command EnterLang "@PJL ENTER LANGUAGE=PCLXL\r\n"
end
table PJL_Encryption pairs
  pair EncKeyID 2
  pair ModelID 0
end
)";

constexpr cipher::CipherConfig kSettingsCipher = {cipher::kModeDes, 1, 0};

struct ModelScope {
  explicit ModelScope(const std::filesystem::path& file) { ok = LoadRenderModelDataFile(modeltest::Wide(file).c_str()); }
  ~ModelScope() {
    if (ok) ReleaseRenderModelData();
  }
  bool ok = false;
};

// A job on the model and command file, its state loaded as a job loads it.
void LoadJob(TestPdev& p, const std::filesystem::path& model, const std::filesystem::path& commands) {
  FreeModelCommandFileXL(p.get());
  p->commands = new FaxCommandState;
  LoadFaxCommandsXL(modeltest::Wide(commands).c_str(), p->commands);
  ASSERT_TRUE(p->commands->file.problems.empty());
  ASSERT_TRUE(LoadFaxPjlModel(modeltest::Wide(model).c_str(), &p->commands->model));
}

// A password stored as the settings store it: enciphered with the settings
// cipher, with its length.
void StorePassword(BYTE* o, size_t at, DWORD width, size_t lengthAt, const std::string& clear) {
  std::vector<BYTE> b(width + 1, 0);
  std::memcpy(b.data(), clear.data(), clear.size());
  const DWORD n = cipher::EncryptPassword(kSettingsCipher, nullptr, b.data(), width);
  ASSERT_GT(n, 0u);
  std::memcpy(o + at, b.data(), width);
  StoreField<INT16>(o, lengthAt, INT16(n));
}

// An interim answer stored as the record keeps it: enciphered with the
// stored-text cipher.
void StoreAnswer(BYTE* control, size_t at, DWORD bytes, size_t lengthAt, const std::string& clear) {
  std::vector<BYTE> b(bytes + 1, 0);
  std::memcpy(b.data(), clear.data(), clear.size());
  const DWORD n = cipher::EncryptStoredText(kSettingsCipher, nullptr, b.data(), bytes);
  ASSERT_GT(n, 0u);
  std::memcpy(control + at, b.data(), bytes);
  StoreField<INT16>(control, lengthAt, INT16(n));
}

// A ciphered value of the header read back with the key the command file
// names (key id 2, model id 0): the hexadecimal text to bytes, deciphered
// by the model's value cipher.
std::string Decipher(const std::string& hex, bool aes) {
  std::vector<BYTE> b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
  b.resize(b.size() + 1, 0);
  if (aes) {
    const DWORD n = cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()), nullptr, 2, 0);
    return n ? std::string(reinterpret_cast<const char*>(b.data()), n) : "<undecipherable>";
  }
  if (b.size() - 1 != cipher::kPjlDesResultBytes) return "<not 72 bytes>";
  cipher::DesModeDecrypt(b.data(), cipher::kPjlDesResultBytes, 2, 0);
  std::string text(reinterpret_cast<const char*>(b.data()), cipher::kPjlDesPlainBytes);
  return text.substr(0, text.find('+'));
}

// The value of a SET line of the header (quotes removed); "" when absent.
std::string SetValue(const std::vector<PjlLine>& lines, const std::string& name) {
  for (const PjlLine& l : lines) {
    if (l.command != "SET" || l.rest.compare(0, name.size() + 1, name + "=") != 0) continue;
    std::string v = l.rest.substr(name.size() + 1);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

bool HasSet(const std::vector<PjlLine>& lines, const std::string& name) {
  for (const PjlLine& l : lines)
    if (l.command == "SET" && l.rest.compare(0, name.size() + 1, name + "=") == 0) return true;
  return false;
}

std::string Header(TestPdev& p) {
  OutputPJL_StartCommandXL(p.get());
  const std::vector<BYTE> b = p.Take();
  return std::string(b.begin(), b.end());
}

// Passwords with quotes, line breaks and a pair of backslashes go out only
// enciphered, on both value-cipher paths, and decipher to the user's text
// with the command file's key; with hard security mode on they are left out.
TEST(FaxPjlCipher, PasswordsGoOutOnlyEnciphered) {
  const std::string recipient = "Re\"cip\r\n@PJL EOJ", department = "Dep\\\\art\"ment", secure = "S3cure\"\n";
  modeltest::TempDir dir;
  const std::filesystem::path commands = modeltest::Compile(dir, kCommands, "C_M.WRB");
  for (const char* machine : {"AES", "DES"}) {
    for (bool hard : {false, true}) {
      SCOPED_TRACE(std::string(machine) + (hard ? ", hard security" : ""));
      const bool aes = std::string(machine) == "AES";
      const std::filesystem::path model = modeltest::Compile(dir, ModelSource(machine), std::string(machine) + "_D.WRB");
      ModelScope scope(model);
      ASSERT_TRUE(scope.ok);
      TestPdev p;
      LoadJob(p, model, commands);
      DevOptionArea& area = p->settings.devSettings.DevOption;
      area.DevOptionSel[1] = 1;  // device user authentication
      area.DevOptionSel[2] = 1;  // account track
      if (hard) StoreField<INT16>(reinterpret_cast<BYTE*>(&area), 960, 1);
      BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
      o[7070] = 1;
      o[603] = 3;  // secure print
      StorePassword(o, 7234, 81, 7316, recipient);
      StorePassword(o, 7344, 73, 7418, department);
      StorePassword(o, 638, 73, 712, secure);
      const std::string header = Header(p);
      std::vector<PjlLine> lines;
      ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
      for (const std::string& clear : {std::string("Re\"cip"), std::string("@PJL EOJ"), std::string("Dep"), std::string("S3cure")})
        EXPECT_EQ(header.find(clear), std::string::npos) << clear << " in\n" << header;
      EXPECT_TRUE(HasSet(lines, "SECUREPRINT"));
      if (hard) {
        for (const char* name : {"USERPASSWORD", "DEPARTMENTPASSWORD", "SECUREPASSWORD"})
          EXPECT_FALSE(HasSet(lines, name)) << name;
        continue;
      }
      EXPECT_EQ(Decipher(SetValue(lines, "USERPASSWORD"), aes), recipient);
      EXPECT_EQ(Decipher(SetValue(lines, "DEPARTMENTPASSWORD"), aes), department);
      EXPECT_EQ(Decipher(SetValue(lines, "SECUREPASSWORD"), aes), secure);
      if (!aes) {
        EXPECT_EQ(SetValue(lines, "SECUREPASSWORD").size(), 2 * cipher::kPjlDesResultBytes);
      }
    }
  }
}

// Placeholder by placeholder: a password needs a ciphered placeholder of the
// settings family and a stored length that fits its field; a value the
// cipher cannot take whole is refused; plain keywords are enciphered too when
// their placeholder asks for it.
TEST(FaxPjlCipher, CipheredPlaceholders) {
  modeltest::TempDir dir;
  const std::filesystem::path commands = modeltest::Compile(dir, kCommands, "C_M.WRB");
  const std::filesystem::path model = modeltest::Compile(dir, ModelSource("AES"), "A_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  TestPdev p;
  LoadJob(p, model, commands);
  BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
  p->settings.devmode.oemdev.nCopies = 12;
  StorePassword(o, 3024, 73, 3098, "copy\"guard");
  StorePassword(o, 1290, 73, 1364, "exp\r\nense");
  StorePassword(o, 7344, 73, 7418, "department");
  StoreField<INT16>(o, 7418, 200);  // a damaged stored length
  const struct {
    const char* keyword;
    bool system;
    PjlCipher cipher;
    DWORD length;
    bool ok;
    std::string clear;  // what the value deciphers to
  } cases[] = {
      {"CSE_Password", false, PjlCipher::kAes, 200, true, "copy\"guard"},
      {"ExpenseCodePassword", false, PjlCipher::kDes, 200, true, "exp\r\nense"},
      {"CSE_Password", false, PjlCipher::kNone, 200, false, ""},  // never in the clear
      {"CSE_Password", true, PjlCipher::kAes, 200, false, ""},    // settings family only
      {"CSE_Password", false, PjlCipher::kAes, 31, false, ""},    // its hexadecimal text does not fit
      {"DepartmentPassword", false, PjlCipher::kAes, 200, false, ""},
      {"Copies", false, PjlCipher::kAes, 200, true, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    PjlPlaceholder ph;
    ph.keyword = c.keyword;
    ph.system = c.system;
    ph.cipher = c.cipher;
    ph.maxLength = c.length;
    std::string v = "stale";
    EXPECT_EQ(OutputPJL_ResolveKeywordXL(p.get(), ph, &v), c.ok);
    if (!c.ok) {
      EXPECT_EQ(v, "");
      continue;
    }
    EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos) << v;
    EXPECT_EQ(Decipher(v, true), c.clear);
  }
}

// The key of an AES value: a machine record's "EncryptionKey" item names the
// family whose key the job's machine takes; a device key handed over with
// the job's device options (its switch on, kept enciphered with the model's
// password cipher) replaces it when the model takes device keys.
TEST(FaxPjlCipher, MachineFamilyAndDeviceKey) {
  const char kDeviceKey[] = "K1L2M3N4O5P6Q7R8S9T0";
  const struct {
    const char* name;
    bool modelTakesDeviceKey;
    const char* familyItem;  // the machine record's "EncryptionKey" item; null none
    INT16 keySwitch;         // the device options' key switch
    bool handedOver;         // a device key in the device options
    // The key the value deciphers with: the device key, or a key id and
    // model id of the table.
    bool byDeviceKey;
    INT32 keyId, modelId;
  } cases[] = {
      {"the command file's key", false, nullptr, 0, false, false, 2, 0},
      {"the machine's family", false, "FAMILY-35", 0, false, false, 3, 1},
      {"a family the table lacks", false, "FAMILY-99", 0, false, false, 2, 0},
      {"the device key", true, "FAMILY-35", 1, true, true, 0, 0},
      {"a device key the model does not take", false, "FAMILY-35", 1, true, false, 3, 1},
      {"a device key switched off", true, "FAMILY-35", 0, true, false, 3, 1},
      {"the switch without a key", true, nullptr, 1, false, false, 2, 0},
  };
  modeltest::TempDir dir;
  const std::filesystem::path commands = modeltest::Compile(dir, kCommands, "C_M.WRB");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = ModelSource("AES");
    if (c.modelTakesDeviceKey)
      source.replace(source.find("  pair HardSecurityMode"), 0, "  pair EncryptionKey Enable\n");
    source += "table MachineInfo record 200 nohead\n  entry @0 str8[32] \"M30F\" ";
    source += c.familyItem ? std::string("@32 u32 1 @36 rel32 40 @40 str8[32] \"EncryptionKey\" @72 str8[128] \"") +
                                 c.familyItem + "\"\n"
                           : std::string("@32 u32 0 @36 rel32 40\n");
    source += "end\n";
    const std::filesystem::path model = modeltest::Compile(dir, source, "K" + std::to_string(n++) + "_D.WRB");
    ModelScope scope(model);
    ASSERT_TRUE(scope.ok);
    TestPdev p;
    LoadJob(p, model, commands);
    DevOptionArea& area = p->settings.devSettings.DevOption;
    area.EncryptionKey = c.keySwitch;
    if (c.handedOver) {
      BYTE key[74] = {};
      std::memcpy(key, kDeviceKey, sizeof kDeviceKey - 1);
      const DWORD length = cipher::EncryptPassword(kSettingsCipher, nullptr, key, 73);
      ASSERT_GT(length, 0u);
      std::memcpy(area.EncryptedKey, key, sizeof area.EncryptedKey);
      area.EncryptedKeyLength = INT16(length);
    }
    p->settings.devmode.oemdev.nCopies = 7;
    PjlPlaceholder ph;
    ph.keyword = "Copies";
    ph.cipher = PjlCipher::kAes;
    ph.maxLength = 200;
    std::string v;
    ASSERT_TRUE(OutputPJL_ResolveKeywordXL(p.get(), ph, &v));
    std::vector<BYTE> b;
    for (size_t i = 0; i + 1 < v.size(); i += 2) b.push_back(BYTE(std::stoi(v.substr(i, 2), nullptr, 16)));
    b.resize(b.size() + 1, 0);
    const DWORD got =
        c.byDeviceKey
            ? cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()),
                                     reinterpret_cast<const BYTE*>(kDeviceKey), 0, 0)
            : cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()), nullptr, c.keyId, c.modelId);
    ASSERT_EQ(got, 1u) << v;
    EXPECT_EQ(b[0], '7');
  }
}

// The interim server's answers, kept enciphered in the job's record: each
// written by its kind, a text with a quote and a line break kept inside its
// value, the selection enciphered by its placeholder.
TEST(FaxPjlCipher, InterimAnswersAreDeciphered) {
  modeltest::TempDir dir;
  const std::filesystem::path commands = modeltest::Compile(dir, kCommands, "C_M.WRB");
  const std::filesystem::path model = modeltest::Compile(dir, ModelSource("AES"), "A_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  TestPdev p;
  LoadJob(p, model, commands);
  p->settings.devSettings.DevOption.DevOptionSel[1] = 3;  // intermediate server
  reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev)[7070] = 1;
  BYTE* r = p->middleServerAuth;
  StoreField<INT16>(r, 36, 5);
  auto control = [&](int k, const char* id, BYTE kind) {
    BYTE* c = r + 40 + 440 * size_t(k);
    std::memcpy(c, id, std::strlen(id));
    c[32] = kind;
    return c;
  };
  StoreAnswer(control(0, "name", 1), 36, 401, 438, "an\"swer\r\n@PJL EOJ");
  StoreAnswer(control(1, "count", 2), 36, 17, 54, " -42");
  StoreAnswer(control(2, "flag", 3), 36, 17, 54, "1");
  StoreAnswer(control(3, "choice", 6), 36, 33, 70, "opt\"2");
  BYTE* when = control(4, "when", 4);
  when[36] = 4;
  StoreAnswer(when, 37, 17, 54, "2026");
  StoreAnswer(when, 56, 17, 74, "7");
  StoreAnswer(when, 76, 17, 94, "3");
  StoreAnswer(when, 96, 17, 114, "9");
  StoreAnswer(when, 116, 17, 134, "5");
  StoreAnswer(when, 136, 17, 154, "-5");
  StoreAnswer(when, 156, 17, 174, "30");
  const std::string header = Header(p);
  std::vector<PjlLine> lines;
  ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
  EXPECT_EQ(SetValue(lines, "CONTROLS"), "5");
  EXPECT_EQ(SetValue(lines, "STRING"), "answer@PJL EOJ");
  EXPECT_EQ(SetValue(lines, "NUMBER"), "-42");
  EXPECT_EQ(SetValue(lines, "TOGGLE"), "true");
  // The user-text rule drops the quote before the value is enciphered.
  EXPECT_EQ(Decipher(SetValue(lines, "SELECT"), true), "opt2");
  EXPECT_EQ(header.find("opt"), std::string::npos);
  const std::vector<std::pair<std::string, std::string>> date = {
      {"YEAR", "2026"}, {"MONTH", "07"}, {"DAY", "03"}, {"HOUR", "09"}, {"MINUTE", "05"}, {"TZHOUR", "-05"}, {"TZMINUTE", "-30"}};
  for (const auto& [name, value] : date) EXPECT_EQ(SetValue(lines, name), value) << name;
}

}  // namespace
