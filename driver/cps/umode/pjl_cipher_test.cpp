// The job header's value cipher: its configuration, the key choice by
// machine family, the hand-off readers and the ciphered values in the
// header. Cipher text is judged by deciphering it: with the openssl tool
// where the cipher is a standard one, with our own decipher otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_file.h"
#include "files/cipher.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "password_cipher.h"
#include "pjl_checker.h"
#include "pjl_cipher.h"
#include "pjl_job.h"
#include "pjl_values.h"
#include "template_expand.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(b, 3, "%02X", p[i]), s += b;
  return s;
}

std::vector<BYTE> Unhex(const std::string& h) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(BYTE(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The DES key of a table row as it enters the key schedule.
std::string DesKeyHex(INT32 keyId, INT32 modelId) {
  const cipher::KeyMaterial& km = cipher::GetKeyMaterial();
  const cipher::DesKeyRow& row = cipher::FindDesKey(keyId, modelId);
  BYTE key[8];
  for (int i = 0; i < 8; ++i) key[i] = row.key[km.desOrder[i]];
  return Hex(key, 8);
}

// Deciphers with the openssl tool: the independent judge of our cipher text.
std::vector<BYTE> OpensslDecrypt(const std::string& args, const std::vector<BYTE>& data, const TempDir& dir) {
  const auto in = modeltest::WriteAll(dir, data, "enc.in");
  const std::string cmd = "openssl enc -d " + args + " -nopad -in '" + in.string() + "' -out '" + (dir.path() / "enc.out").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return modeltest::ReadAll(dir.path() / "enc.out");
}

std::string DesPlain(const std::string& hex, INT32 keyId, INT32 modelId, const TempDir& dir) {
  const std::vector<BYTE> plain =
      OpensslDecrypt("-des-ecb -provider legacy -provider default -K " + DesKeyHex(keyId, modelId), Unhex(hex), dir);
  return std::string(plain.begin(), plain.end());
}

// The sample model (ZEMRAA_D.WRB): its model table, device options and
// settings cipher, as the plug-in reads them at attach.
class PjlValueCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    cipher::ResetKeyMaterial();
    saved_ = g_CipherConfig;
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_D.WRB").c_str());
    ASSERT_NE(f, nullptr);
    mt_ = BuildModelTable(f);
    ASSERT_NE(mt_, nullptr);
    options_ = ReadDeviceOptionTable(f, mt_);
    ReadCipherConfig(f);
    CloseModelDataFile(f);
    model_.kind = mt_->byMachineEncryption;
    model_.deviceKey = mt_->bEncryptionKey != 0;
    model_.model = mt_;
    model_.options = options_;
  }
  void TearDown() override {
    FreeDeviceOptionTable(options_);
    ModelTable* saved = g_pModelTable;
    g_pModelTable = mt_;
    FreeModelTable();
    g_pModelTable = saved == mt_ ? nullptr : saved;
    g_CipherConfig = saved_;
    cipher::ResetKeyMaterial();
  }
  // The device option area with "OpMachine" (the first device option) set
  // to value index sel.
  DevOptionArea Machine(INT32 sel) const {
    DevOptionArea a{};
    a.nDevOptions = 5;
    a.DevOptionSel[0] = sel;
    return a;
  }
  // A password as the settings store it.
  PjlStoredPassword Stored(const std::string& text, DWORD width = 73) const {
    PjlStoredPassword p;
    BYTE buf[81] = {};
    std::memcpy(buf, text.data(), text.size());
    const DWORD n = EncryptPassword(nullptr, buf, width);
    EXPECT_GT(n, 0u);
    std::memcpy(p.bytes, buf, width);
    p.width = width;
    p.length = INT32(n);
    return p;
  }

  CipherConfig saved_{};
  ModelTable* mt_ = nullptr;
  DeviceOptionEntry* options_ = nullptr;
  PjlCipherModel model_;
  TempDir dir_;
};

TEST_F(PjlValueCipher, SampleModelTakesTheDesPathAndTheCommandFileDefaults) {
  EXPECT_EQ(model_.kind, kPjlCipherKindDes);
  EXPECT_TRUE(model_.deviceKey);
  EXPECT_EQ(g_CipherConfig.mode, kCipherAes);
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_M.WRB").c_str());
  ASSERT_NE(f, nullptr);
  ReadPjlEncryptionConfig(f, &model_);
  CloseModelDataFile(f);
  EXPECT_EQ(model_.defaultKeyId, 2);
  EXPECT_EQ(model_.defaultModelId, 0);
}

// The PJL_Encryption table: later records override earlier ones, other names
// are skipped, a file without the table keeps the defaults, and a count
// beyond the file is read only as far as the records go.
TEST_F(PjlValueCipher, EncryptionConfigOfTheCommandFile) {
  const struct {
    const char* name;
    std::string source;
    INT32 keyId, modelId;
  } cases[] = {
      {"no table", "file command\ntable Version\n  entry V wide \"1\"\nend\n", 1, 0},
      {"empty table", "file command\ntable PJL_Encryption pairs\nend\n", 1, 0},
      {"override, case", "file command\ntable pjl_encryption pairs\n  pair EncKeyID 4\n  pair Other 9\n  pair modelid 2\n  pair ENCKEYID 5\nend\n", 5, 2},
  };
  for (const auto& c : cases) {
    const auto path = modeltest::Compile(dir_, c.source, "C_M.WRB");
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
    ASSERT_NE(f, nullptr) << c.name;
    PjlCipherModel m;
    ReadPjlEncryptionConfig(f, &m);
    CloseModelDataFile(f);
    EXPECT_EQ(m.defaultKeyId, c.keyId) << c.name;
    EXPECT_EQ(m.defaultModelId, c.modelId) << c.name;
  }
  // A damaged count: two million records claimed, one stored.
  const auto path = modeltest::Compile(dir_, "file command\ntable PJL_Encryption pairs\n  pair EncKeyID 6\nend\n", "D_M.WRB");
  std::vector<BYTE> bytes = modeltest::ReadAll(path);
  const DWORD table = 8, array = modeltest::Get32(bytes, table + 44), head = modeltest::Get32(bytes, array);
  modeltest::Put32(bytes, head, 2000000);
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(modeltest::WriteAll(dir_, bytes)).c_str());
  ASSERT_NE(f, nullptr);
  PjlCipherModel m;
  ReadPjlEncryptionConfig(f, &m);
  CloseModelDataFile(f);
  EXPECT_EQ(m.defaultKeyId, 6);
}

// The key ids by machine family: the machine record's "EncryptionKey" item
// names the family (M35C), a machine without it is looked up by its own
// name (M45C), names compare whole.
TEST_F(PjlValueCipher, KeyIdsByMachineFamily) {
  model_.defaultKeyId = 2, model_.defaultModelId = 0;
  const struct {
    const char* name;
    INT32 sel;
    bool options;
    INT32 aesKey, aesModel, desKey, desModel;
  } cases[] = {
      {"M35C: its family", 0, true, 3, 1, 5, 1},
      {"M45C: its own name", 1, true, 4, 2, 6, 2},
      {"selection past the values", 7, true, 2, 0, 2, 0},
      {"negative selection", -1, true, 2, 0, 2, 0},
      {"no device options", 0, false, 2, 0, 2, 0},
  };
  for (const auto& c : cases) {
    PjlCipherModel m = model_;
    if (!c.options) m.options = nullptr;
    INT32 key = -5, id = -5;
    EXPECT_EQ(SelectEncKeyIdMode1(m, Machine(c.sel), &key, &id), c.aesModel) << c.name;
    EXPECT_EQ(key, c.aesKey) << c.name;
    EXPECT_EQ(SelectEncKeyIdMode2(m, Machine(c.sel), &key, &id), c.desModel) << c.name;
    EXPECT_EQ(key, c.desKey) << c.name;
    EXPECT_EQ(id, c.desModel) << c.name;
  }
  // A family that no row names, and a machine name that only begins like a
  // row's name, keep the defaults.
  auto* groups = static_cast<MachineInfoGroup*>(mt_->pMachineInfo);
  ASSERT_GE(mt_->nMachineInfoCount, 3);
  std::strcpy(groups[1].pItems[2].szValue, "FAMILY-3");
  INT32 key = 0, id = 0;
  SelectEncKeyIdMode1(model_, Machine(0), &key, &id);
  EXPECT_EQ(key, 2);
  EXPECT_EQ(id, 0);
  std::strcpy(groups[1].pItems[2].szValue, "");
  std::strcpy(options_[0].pValues[0].szKey, "M45");  // "M45" must not pick the row "M45C"
  std::strcpy(groups[1].szName, "M45");
  SelectEncKeyIdMode2(model_, Machine(0), &key, &id);
  EXPECT_EQ(key, 2);
  EXPECT_EQ(id, 0);
}

// The family tables are key material of the key file: the package's file
// carries the sample rows, and a malformed family line refuses the file.
TEST_F(PjlValueCipher, FamilyRowsOfTheKeyFile) {
  const auto text = modeltest::ReadAll(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRA_CK.TXT");
  const std::string good(text.begin(), text.end());
  cipher::KeyMaterial k;
  ASSERT_TRUE(cipher::ParseKeyMaterial(good, &k));
  ASSERT_EQ(k.aesFamilies.size(), 2u);
  EXPECT_EQ(k.aesFamilies[0].name, "FAMILY-35");
  EXPECT_EQ(k.aesFamilies[0].keyId, 3);
  EXPECT_EQ(k.desFamilies[1].name, "M45C");
  EXPECT_EQ(k.desFamilies[1].modelId, 2);
  for (const char* bad : {"family aes X 1\n", "family rsa X 1 0\n", "family des X -1 0\n", "family des X 1 0 9\n",
                          "family aes 12345678901234567890123456789012 1 0\n"}) {
    cipher::KeyMaterial out;
    EXPECT_FALSE(cipher::ParseKeyMaterial(good + bad, &out)) << bad;
  }
}

// The DES path: the text padded with '+' to 64 characters, 72 cipher bytes;
// the openssl tool deciphers them.
TEST_F(PjlValueCipher, DesValueIsPaddedTo64) {
  BYTE buf[80] = "0123456789";
  EXPECT_EQ(DesEncryptPjlValue(buf, 71, 5, 1), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "0123456789");
  ASSERT_EQ(DesEncryptPjlValue(buf, 72, 5, 1), 72u);
  const std::string plain = DesPlain(Hex(buf, 72), 5, 1, dir_);
  ASSERT_EQ(plain.size(), 72u);
  EXPECT_EQ(plain.substr(0, 64), "0123456789" + std::string(54, '+'));
  EXPECT_EQ(plain.substr(64), std::string(8, '\x08'));
}

TEST_F(PjlValueCipher, EncryptByCipherKind) {
  // Kind 0: the value unchanged, its length.
  PjlCipherModel plain = model_;
  plain.kind = 0;
  BYTE buf[96] = "secret";
  EXPECT_EQ(EncryptPjlValue(nullptr, plain, Machine(1), buf, sizeof buf), 6u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "secret");

  // DES: the family key of M45C (6, 2).
  ASSERT_EQ(EncryptPjlValue(nullptr, model_, Machine(1), buf, 72), 72u);
  EXPECT_EQ(DesPlain(Hex(buf, 72), 6, 2, dir_).substr(0, 8), "secret++");

  // AES: the family key of M35C (3, 1); a device key of length 0 is ignored.
  PjlCipherModel aes = model_;
  aes.kind = kPjlCipherKindAes;
  DevOptionArea area = Machine(0);
  area.EncryptionKey = 1;
  area.EncryptedKeyLength = 0;
  std::memset(buf, 0, sizeof buf);
  std::strcpy(reinterpret_cast<char*>(buf), "secret");
  ASSERT_EQ(EncryptPjlValue(nullptr, aes, area, buf, sizeof buf), 16u);
  EXPECT_EQ(buf[16], 0);
  EXPECT_EQ(AesDecryptText(buf, 16, sizeof buf, nullptr, 3, 1), 6u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "secret");

  // A device key handed over: it is the key record, whatever the family.
  const char deviceKey[] = "K1L2M3N4O5P6Q7R8S9T0";
  BYTE stored[74] = {};
  std::memcpy(stored, deviceKey, 20);
  const DWORD n = EncryptPassword(nullptr, stored, 73);
  ASSERT_GT(n, 0u);
  std::memcpy(area.EncryptedKey, stored, 73);
  area.EncryptedKeyLength = INT16(n);
  std::memset(buf, 0, sizeof buf);
  std::strcpy(reinterpret_cast<char*>(buf), "secret");
  ASSERT_EQ(EncryptPjlValue(nullptr, aes, area, buf, sizeof buf), 16u);
  EXPECT_EQ(AesDecryptText(buf, 16, sizeof buf, reinterpret_cast<const BYTE*>(deviceKey), 0, 0), 6u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "secret");
  // ... unless the model takes no device key.
  aes.deviceKey = false;
  std::memset(buf, 0, sizeof buf);
  std::strcpy(reinterpret_cast<char*>(buf), "secret");
  ASSERT_EQ(EncryptPjlValue(nullptr, aes, area, buf, sizeof buf), 16u);
  EXPECT_EQ(AesDecryptText(buf, 16, sizeof buf, nullptr, 3, 1), 6u);
  // A capacity that cannot take the padded text fails.
  std::strcpy(reinterpret_cast<char*>(buf), "sixteen-chars-xx");
  EXPECT_EQ(EncryptPjlValue(nullptr, aes, area, buf, 31), 0u);
}

// The user's option list: a count of 2 sets two selections; a count the
// value cannot hold is bounded by what it holds and by the area's 64 slots.
TEST_F(PjlValueCipher, OptionIdListIsBoundedByItsValue) {
  auto list = [](DWORD count, std::vector<DWORD> ids) {
    std::vector<BYTE> b(4 + 4 * ids.size());
    std::memcpy(b.data(), &count, 4);
    if (!ids.empty()) std::memcpy(b.data() + 4, ids.data(), 4 * ids.size());
    return b;
  };
  const struct {
    const char* name;
    std::vector<BYTE> value;
    bool ok;
    INT32 count;
  } cases[] = {
      {"count 2", list(2, {1, 3, 9}), true, 2},
      {"count 1000 in a short value", list(1000, {4, 5}), true, 2},
      {"count 1000 in a full value", list(1000, std::vector<DWORD>(64, 1)), true, 64},
      {"shorter than a count", {1, 0}, false, 7},
  };
  for (const auto& c : cases) {
    DevOptionArea a{};
    a.nDevOptions = 7;
    for (int i = 0; i < kMaxDeviceOptions; ++i) a.DevOptionSel[i] = -1;
    EXPECT_EQ(ApplyOptionIdList(c.value.data(), DWORD(c.value.size()), &a), c.ok) << c.name;
    EXPECT_EQ(a.nDevOptions, c.count) << c.name;
    for (int i = 0; i < kMaxDeviceOptions; ++i) {
      const INT32 want = c.ok && i < c.count ? INT32(modeltest::Get32(c.value, 4 + 4 * size_t(i))) : -1;
      EXPECT_EQ(a.DevOptionSel[i], want) << c.name << " " << i;
    }
  }
  // Without a printer there is no hand-off: the area stays as it is.
  DevOptionArea a = Machine(1);
  EXPECT_FALSE(ReadOptionIdList(nullptr, &a));
  EXPECT_EQ(LoadEncryptionKeyCheck(nullptr, &a), 1);
  EXPECT_EQ(a.DevOptionSel[0], 1);
  EXPECT_EQ(a.EncryptionKey, 0);
}

TEST_F(PjlValueCipher, WideValueText) {
  const struct {
    std::u16string text;
    bool utf8;
    DWORD capacity;
    int result;
    std::string out;
  } cases[] = {
      {u"", false, 8, 1, ""},
      {u"abc", false, 8, 1, "abc"},
      {u"caf\u00e9", false, 8, 1, "caf\xe9"},
      {u"caf\u00e9", true, 8, 1, "caf\xc3\xa9"},
      {u"\u4e2d", false, 8, 0, ""},      // not in the ANSI code page: refused
      {u"\u4e2d", true, 8, 1, "\xe4\xb8\xad"},
      {u"abcdefgh", false, 8, 0, ""},    // no room for the terminator: refused, not cut
  };
  for (const auto& c : cases) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(WideToPjlValueText(c.text.c_str(), c.utf8, buf, c.capacity), c.result);
    EXPECT_EQ(std::string(buf, strnlen(buf, sizeof buf)), c.out);
  }
}

// The password keywords: deciphered from the settings, enciphered for the
// device and written as hexadecimal text; never in the clear.
TEST_F(PjlValueCipher, PasswordKeywords) {
  OEMDEV s{};
  PjlJobCipher cipher;
  cipher.model = &model_;
  cipher.area = Machine(1);  // M45C: DES key (6, 2)
  PjlJobValues job;
  job.settings = &s;
  job.cipher = &cipher;
  job.secPassword = Stored("Sec\"ret\\\\1");
  job.recipientPassword = Stored("recipient-password", 81);
  job.departmentPassword = Stored("");
  job.csePassword = Stored("copy");
  job.expenseCodePassword = Stored("x");
  job.expenseCodePassword.length = 200;  // more than the field holds

  const struct {
    const char* keyword;
    bool system;
    PjlCipher placeholderCipher;
    bool ok;
    std::string plain;  // what the device deciphers ("" for an empty value)
  } cases[] = {
      {"SecPassword", false, PjlCipher::kDes, true, "Sec\"ret\\\\1"},
      {"RecipientPassword", false, PjlCipher::kDes, true, "recipient-password"},
      {"CSE_Password", false, PjlCipher::kAes, true, "copy"},
      {"DepartmentPassword", false, PjlCipher::kDes, true, ""},
      {"ExpenseCodePassword", false, PjlCipher::kDes, false, ""},
      {"SecPassword", false, PjlCipher::kNone, false, ""},  // never in the clear
      {"SecPassword", true, PjlCipher::kDes, false, ""},    // settings family
      {"PublicUserPassword", false, PjlCipher::kDes, true, ""},
  };
  for (const auto& c : cases) {
    PjlPlaceholder p;
    p.keyword = c.keyword;
    p.system = c.system;
    p.cipher = c.placeholderCipher;
    p.maxLength = 72;
    std::string v = "stale";
    ASSERT_EQ(ResolvePjlKeyword(job, p, &v), c.ok) << c.keyword;
    if (!c.ok || c.plain.empty()) {
      EXPECT_EQ(v, c.ok ? "" : v) << c.keyword;
      continue;
    }
    ASSERT_EQ(v.size(), 144u) << c.keyword;
    EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos) << v;
    EXPECT_EQ(DesPlain(v, 6, 2, dir_), c.plain + std::string(64 - c.plain.size(), '+') + std::string(8, '\x08')) << c.keyword;
  }

  // The AES path, judged by the openssl tool: key and IV from SHA-256 of the
  // table row's record.
  model_.kind = kPjlCipherKindAes;
  cipher.area = Machine(0);  // M35C: AES key (3, 1)
  PjlPlaceholder p;
  p.keyword = "SecPassword";
  p.cipher = PjlCipher::kAes;
  p.maxLength = 64;
  std::string v;
  ASSERT_TRUE(ResolvePjlKeyword(job, p, &v));
  ASSERT_EQ(v.size(), 32u);
  std::vector<BYTE> back = Unhex(v);
  ASSERT_EQ(AesDecryptText(back.data(), 16, 16, nullptr, 3, 1), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), 10), "Sec\"ret\\\\1");
  // The cipher text must fit the declared length whole: a value whose
  // hexadecimal text would be cut fails instead.
  p.maxLength = 31;
  EXPECT_FALSE(ResolvePjlKeyword(job, p, &v));
  // A model without a value cipher never sends a password.
  model_.kind = 0;
  p.maxLength = 64;
  EXPECT_FALSE(ResolvePjlKeyword(job, p, &v));
  // ... but sends other ciphered values plain, as the model asks.
  job.hostName = "host-1";
  p.keyword = "HostName";
  ASSERT_TRUE(ResolvePjlKeyword(job, p, &v));
  EXPECT_EQ(v, "host-1");
  // No value cipher for the job: nothing ciphered is written.
  job.cipher = nullptr;
  EXPECT_FALSE(ResolvePjlKeyword(job, p, &v));
}

// The sample command file's secure-print header: the checker accepts it, the
// password line holds hexadecimal text only, and it deciphers to the
// password, quote, backslashes and line break included.
TEST_F(PjlValueCipher, SecurePrintHeaderCarriesTheCipheredPassword) {
  CommandFile file;
  ASSERT_TRUE(LoadCommandFile(modeltest::Wide(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_M.WRB").c_str(), &file));
  OEMDEV s{};
  s.nOrientation = 1, s.nDuplex = 1, s.nDefaultSource = 7;
  PjlJobCipher cipher;
  cipher.model = &model_;
  cipher.area = Machine(1);
  PjlJobValues job;
  job.userName = "alice", job.jobName = "report.pdf", job.date = "20261217";
  job.settings = &s;
  job.outputMethod = 3;
  job.securePrintId = "1234";
  job.cipher = &cipher;
  const std::string password = "a\"b\\\\c\r\n@PJL X";
  job.secPassword = Stored(password);
  std::string header;
  for (const std::string& c : BuildPjlJobHeader(file, job, 9)) header += c;
  std::vector<pjlcheck::PjlLine> lines;
  ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
  const std::string key = "@PJL SET SECUREPASSWORD=\"";
  const size_t at = header.find(key);
  ASSERT_NE(at, std::string::npos) << header;
  const size_t end = header.find("\"\r\n", at + key.size());
  ASSERT_NE(end, std::string::npos);
  const std::string hex = header.substr(at + key.size(), end - at - key.size());
  ASSERT_EQ(hex.size(), 144u);
  EXPECT_EQ(DesPlain(hex, 6, 2, dir_).substr(0, 64), password + std::string(64 - password.size(), '+'));
  EXPECT_EQ(header.find("@PJL X"), std::string::npos);

  // A cipher failure drops the password command and writes no secret.
  PjlCipherModel broken = model_;
  broken.kind = 0;
  cipher.model = &broken;
  header.clear();
  for (const std::string& c : BuildPjlJobHeader(file, job, 9)) header += c;
  EXPECT_EQ(header.find("SECUREPASSWORD"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET OUTPUTMETHOD=SECURE"), std::string::npos) << header;
}

}  // namespace
