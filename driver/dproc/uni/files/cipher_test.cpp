#include "files/cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(b, 3, "%02x", p[i]), s += b;
  return s;
}

std::vector<BYTE> Sha256(const BYTE* p, size_t n, const TempDir& dir) {
  auto in = modeltest::WriteAll(dir, std::vector<BYTE>(p, p + n), "sha.in");
  std::string cmd = "openssl dgst -sha256 -binary '" + in.string() + "' > '" + (dir.path() / "sha.out").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return modeltest::ReadAll(dir.path() / "sha.out");
}

// Runs the openssl command line tool over data; the oracle for our bytes.
std::vector<BYTE> OpensslEnc(const std::string& args, const std::vector<BYTE>& data, const TempDir& dir) {
  auto in = modeltest::WriteAll(dir, data, "enc.in");
  std::string cmd = "openssl enc " + args + " -nopad -in '" + in.string() + "' -out '" + (dir.path() / "enc.out").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return modeltest::ReadAll(dir.path() / "enc.out");
}

class Cipher : public ::testing::Test {
 protected:
  void SetUp() override {
    cipher::ResetKeyMaterial();
    ForgetInstanceKeys();
    saved_ = g_CipherConfig;
  }
  void TearDown() override {
    g_CipherConfig = saved_;
    ForgetInstanceKeys();
    cipher::ResetKeyMaterial();
  }
  CipherConfig saved_;
  TempDir dir_;
};

// AES mode against the openssl tool: key = SHA-256 of record bytes 0..9, IV
// = SHA-256 of bytes 10..19 cut to 16, p padding bytes of value p - 1.
TEST_F(Cipher, AesModeMatchesOpenssl) {
  const BYTE record[20] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  const std::string key = Hex(Sha256(record, 10, dir_).data(), 32);
  const std::string iv = Hex(Sha256(record + 10, 10, dir_).data(), 16);
  for (size_t n : {0, 1, 15, 16, 17, 47}) {
    std::vector<BYTE> buf(80, 0);
    for (size_t i = 0; i < n; ++i) buf[i] = BYTE('a' + i % 26);
    std::vector<BYTE> plain(buf.begin(), buf.begin() + n);
    const size_t total = (n / 16 + 1) * 16;
    plain.resize(total, BYTE(total - n - 1));
    const DWORD got = AesEncryptText(buf.data(), 80, record, 0, 0);
    ASSERT_EQ(got, total) << n;
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + got),
              OpensslEnc("-aes-256-cbc -K " + key + " -iv " + iv, plain, dir_)) << n;
    const DWORD back = AesDecryptText(buf.data(), got, 80, record, 0, 0);
    EXPECT_EQ(back, n == 0 ? 0u : n);  // an empty text deciphers as failure
    if (n) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), std::string(plain.begin(), plain.begin() + n));
    }
  }
}

// DES mode against the openssl tool, with the table key in the key file's
// byte order: 64 characters padded with '+' and a block of 0x08.
TEST_F(Cipher, DesModeMatchesOpenssl) {
  g_CipherConfig = {kCipherDes, 1, 0};
  const auto& km = cipher::GetKeyMaterial();
  const auto& row = cipher::FindDesKey(1, 0);
  BYTE key[8];
  for (int i = 0; i < 8; ++i) key[i] = row.key[km.desOrder[i]];
  const struct {
    std::string text;
    std::string back;
  } cases[] = {{"secret", "secret"}, {std::string(70, 'x'), std::string(64, 'x')}, {"a+b", "a"}, {"", ""}};
  for (const auto& c : cases) {
    std::vector<BYTE> buf(80, 0);
    std::memcpy(buf.data(), c.text.data(), c.text.size());
    std::vector<BYTE> plain(64, '+');
    std::memcpy(plain.data(), c.text.data(), std::min<size_t>(64, c.text.size()));
    plain.resize(72, 8);
    ASSERT_EQ(EncryptPassword(nullptr, buf.data(), 80), 72u);
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + 72),
              OpensslEnc("-des-ecb -provider legacy -provider default -K " + Hex(key, 8), plain, dir_));
    EXPECT_EQ(DecryptPassword(nullptr, buf.data(), 72, 80), c.back.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), c.back);
  }
  std::vector<BYTE> small(71, 'a');
  small[70] = 0;
  EXPECT_EQ(EncryptPassword(nullptr, small.data(), 71), 0u);
  EXPECT_EQ(small[0], 'a');
}

// DES mode keeps the first 64 characters of a text: the rest of a longer
// one is cleared from the caller's buffer, not left behind the cipher text.
TEST_F(Cipher, DesModeClearsTheTextItDoesNotKeep) {
  g_CipherConfig = {kCipherDes, 1, 0};
  for (DWORD size : {73u, 81u, 96u}) {
    std::vector<BYTE> buf(size, 0);
    std::memset(buf.data(), 'p', size - 1);  // a text filling the buffer
    ASSERT_EQ(EncryptPassword(nullptr, buf.data(), size), 72u) << size;
    EXPECT_EQ(std::vector<BYTE>(buf.begin() + 72, buf.end()), std::vector<BYTE>(size - 72, 0)) << size;
    EXPECT_EQ(DecryptPassword(nullptr, buf.data(), 72, size), 64u) << size;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), std::string(64, 'p')) << size;
  }
}

TEST_F(Cipher, BufferLimitsAndModes) {
  struct {
    INT32 mode;
    size_t length;
    DWORD size;
    DWORD result;
  } cases[] = {
      {kCipherNone, 3, 8, 3},  {kCipherAes, 63, 73, 64}, {kCipherAes, 64, 73, 0},  {kCipherAes, 16, 32, 32},
      {kCipherAes, 16, 31, 0}, {kCipherAes, 15, 16, 16}, {kCipherAes, 0, 16, 16},  {kCipherDes, 5, 72, 72},
  };
  for (const auto& c : cases) {
    g_CipherConfig = {c.mode, 1, 0};
    std::vector<BYTE> buf(c.size, 0);
    std::memset(buf.data(), 'p', std::min<size_t>(c.length, c.size));
    const auto before = buf;
    EXPECT_EQ(EncryptPassword(nullptr, buf.data(), c.size), c.result) << c.mode << " " << c.length;
    if (c.result == 0 || c.mode == kCipherNone) {
      EXPECT_EQ(buf, before);
    }
  }
}

TEST_F(Cipher, StoredTextsUseAesRowOneInDesModels) {
  g_CipherConfig = {kCipherDes, 3, 2};
  BYTE a[32] = "stored text", b[32] = "stored text";
  const DWORD n = EncryptStoredText(nullptr, a, 32);
  ASSERT_EQ(n, 16u);
  ASSERT_EQ(AesEncryptText(b, 32, nullptr, 1, 0), 16u);
  EXPECT_EQ(0, std::memcmp(a, b, 16));
  EXPECT_EQ(DecryptStoredText(nullptr, a, n, 32), 11u);
  EXPECT_STREQ(reinterpret_cast<char*>(a), "stored text");
}

// Deciphering with the wrong key or damaged bytes fails instead of handing
// on garbage as a password.
TEST_F(Cipher, DamagedAesTextFails) {
  const BYTE k1[20] = {1}, k2[20] = {2};
  int wrongKeyPassed = 0;
  for (int i = 0; i < 40; ++i) {
    BYTE buf[32] = {};
    std::snprintf(reinterpret_cast<char*>(buf), 32, "password-%d", i);
    ASSERT_EQ(AesEncryptText(buf, 32, k1, 0, 0), 16u);
    if (AesDecryptText(buf, 16, 32, k2, 0, 0) != 0) {
      ++wrongKeyPassed;
    } else {
      EXPECT_EQ(std::vector<BYTE>(buf, buf + 16), std::vector<BYTE>(16, 0));  // no garbage left behind
    }
  }
  EXPECT_LE(wrongKeyPassed, 1);
  BYTE buf[48] = "a text of twenty chars";
  ASSERT_EQ(AesEncryptText(buf, 48, k1, 0, 0), 32u);
  EXPECT_EQ(AesDecryptText(buf, 31, 48, k1, 0, 0), 0u);  // no whole second block
  EXPECT_EQ(AesDecryptText(buf, 0, 48, k1, 0, 0), 0u);
}

TEST_F(Cipher, KeyFileParsing) {
  const std::string good =
      "desorder 0 1 2 3 4 5 6 7\naesperm 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\n"
      "fallback ABCDEFGHIJKLMNOPQRST\ndes 1 0 0011223344556677\ndes -1 0 8899AABBCCDDEEFF\n"
      "aes 1 0 000102030405060708090A0B0C0D0E0F10111213\naes 1 5 FF0102030405060708090A0B0C0D0E0F10111213\n"
      "aes -1 0 101112131415161718191A1B1C1D1E1F20212223\n";
  cipher::KeyMaterial k{};
  ASSERT_TRUE(cipher::ParseKeyMaterial(good, &k));
  EXPECT_EQ(k.aes.size(), 3u);
  const char* bad[] = {
      "desorder 0 1 2 3 4 5 6 6\n",                 // not a permutation
      "fallback SHORT\n",                           // not 20 characters
      "des 1 0 00112233\n",                         // key too short
      "aes 1 0 ZZ0102030405060708090A0B0C0D0E0F10111213\n",
      "unknown 1\n",
  };
  for (const char* b : bad) {
    cipher::KeyMaterial out{};
    out.fallback[0] = 'k';
    EXPECT_FALSE(cipher::ParseKeyMaterial(good + b, &out)) << b;
    EXPECT_EQ(out.fallback[0], 'k');
  }
  std::string noClose = good.substr(0, good.find("aes -1"));
  EXPECT_FALSE(cipher::ParseKeyMaterial(noClose, &k));

  // The file in the package folder is the built-in copy.
  std::u16string pkg = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  ASSERT_TRUE(cipher::LoadKeyMaterial(pkg.c_str()));
  const std::string loaded = cipher::GetKeyMaterial().fallback;
  cipher::ResetKeyMaterial();
  const auto& builtIn = cipher::GetKeyMaterial();
  EXPECT_EQ(loaded, std::string(builtIn.fallback));

  // A deployment's own file replaces the built-in keys.
  modeltest::WriteAll(dir_, std::vector<BYTE>(good.begin(), good.end()), cipher::kKeyFileName);
  ASSERT_TRUE(cipher::LoadKeyMaterial(modeltest::Wide(dir_.path()).c_str()));
  EXPECT_STREQ(cipher::GetKeyMaterial().fallback, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(cipher::FindAesKey(1, 5).key[0], 0xFF);
  EXPECT_EQ(cipher::FindAesKey(1, 0).key[0], 0x00);
  EXPECT_EQ(cipher::FindAesKey(1, 9).key[0], 0x10);  // no such model: the closing row
  EXPECT_EQ(cipher::FindAesKey(7, 0).key[0], 0x10);
  EXPECT_EQ(cipher::FindDesKey(1, 0).key[0], 0x00);
}

TEST_F(Cipher, ReadCipherConfigFromModelData) {
  struct {
    std::string table;
    CipherConfig want;
  } cases[] = {
      {"", {kCipherNone, 1, 0}},
      {"pair Encryption aes\n", {kCipherAes, 1, 0}},
      {"pair Encryption DES\npair EncKeyID 0\npair ModelID 3x\n", {kCipherDes, 0, 3}},
      {"pair Encryption AES\npair Encryption RC4\npair EncKeyID x\n", {kCipherNone, 0, 0}},
      {"pair Encryption AES\npair EncKeyID 0\npair FormerEncKeyID 1\n", {kCipherAes, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    std::string text = "file model\n";
    if (!c.table.empty()) text += "table UI_Encryption pairs\n" + c.table + "end\n";
    else text += "table Other pairs\npair a b\nend\n";
    auto path = modeltest::Compile(dir_, text);
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
    ASSERT_NE(f, nullptr);
    ReadCipherConfig(f);
    CloseModelDataFile(f);
    EXPECT_EQ(g_CipherConfig.mode, c.want.mode) << c.table;
    EXPECT_EQ(g_CipherConfig.keyId, c.want.keyId) << c.table;
    EXPECT_EQ(g_CipherConfig.modelId, c.want.modelId) << c.table;
    EXPECT_EQ(g_CipherConfig.formerKeyId, c.want.formerKeyId) << c.table;
  }
}

// Printers with their own key material (key id 0).
class PrinterCipher : public Cipher {
 protected:
  void SetUp() override {
    Cipher::SetUp();
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string driver = u"Sample Driver", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    for (std::u16string name : {u"A", u"B"}) {
      PRINTER_INFO_2W pi{};
      std::u16string port = u"LPT1:";
      pi.pPrinterName = name.data();
      pi.pDriverName = driver.data();
      pi.pPortName = port.data();
      HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
      ASSERT_NE(h, nullptr);
      ClosePrinter(h);
    }
    g_CipherConfig = {kCipherAes, 0, 0};
  }
  HANDLE Open(const char16_t* name) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &pd));
    return h;
  }
  static std::vector<BYTE> InitData(HANDLE h) {
    std::vector<BYTE> b(64);
    DWORD type = 0, got = 0;
    if (GetPrinterDataW(h, u"InitDataBackup", &type, b.data(), 64, &got) != ERROR_SUCCESS) return {};
    b.resize(got);
    return b;
  }
  plat::testing::TempStore store_;
};

// Key material whose instance key is 2EFCD09BFD651603FAD8.
const BYTE kInitData[45] = {0xCA, 0x97, 0x81, 0x12, 0xCA, 0x1B, 0xBD, 0xCA, 0xFA, 0xC2, 0x31, 0xB3, 0x9A, 0x23, 0xDC,
                            0x4D, 0xA7, 0x86, 0xEF, 0xF8, 0x14, 0x7C, 0x4E, 0x72, 0xB9, 0x80, 0x77, 0x85, 0xAF, 0xEE,
                            0x48, 0xBB, 0x3E, 0x23, 0xE8, 0x16, 0x00, 0x39, 0x59, 0x4A, 0x33, 0x89, 0x4F, 0x65, 0x64};

TEST_F(PrinterCipher, InstanceKeyFromInitData) {
  HANDLE a = Open(u"A");
  char key[kInstanceKeyBytes];
  EXPECT_FALSE(BuildInstanceKey(a, key));  // no material yet
  const BYTE* data = kInitData;
  ASSERT_EQ(SetPrinterDataW(a, u"InitDataBackup", REG_BINARY, data, 41), DWORD(ERROR_SUCCESS));
  EXPECT_FALSE(BuildInstanceKey(a, key));  // fewer than 42 bytes
  ASSERT_EQ(SetPrinterDataW(a, u"InitDataBackup", REG_BINARY, data, 45), DWORD(ERROR_SUCCESS));
  ASSERT_TRUE(BuildInstanceKey(a, key));
  EXPECT_STREQ(key, "2EFCD09BFD651603FAD8");
  // Encrypting with key id 0 uses the instance key as the key record.
  BYTE viaPrinter[32] = "pw", direct[32] = "pw";
  ASSERT_EQ(EncryptPassword(a, viaPrinter, 32), 16u);
  ASSERT_EQ(AesEncryptText(direct, 32, reinterpret_cast<const BYTE*>("2EFCD09BFD651603FAD8"), 0, 0), 16u);
  EXPECT_EQ(0, std::memcmp(viaPrinter, direct, 16));
  ClosePrinter(a);
}

// Key material is made once per printer and then kept, and each printer
// in one process uses its own.
TEST_F(PrinterCipher, KeyMaterialIsPerPrinterAndKept) {
  HANDLE a = Open(u"A"), b = Open(u"B");
  SetUIAesKeyInfo(a);
  SetUIAesKeyInfo(b);
  const auto ma = InitData(a), mb = InitData(b);
  ASSERT_EQ(ma.size(), 64u);
  ASSERT_EQ(mb.size(), 64u);
  EXPECT_NE(ma, mb);
  SetUIAesKeyInfo(a);
  EXPECT_EQ(InitData(a), ma);

  BYTE ca[32] = "same", cb[32] = "same";
  const DWORD na = EncryptPassword(a, ca, 32), nb = EncryptPassword(b, cb, 32);
  ASSERT_EQ(na, 16u);
  ASSERT_EQ(nb, 16u);
  EXPECT_NE(0, std::memcmp(ca, cb, 16));
  ForgetInstanceKeys();  // as a new process would
  EXPECT_EQ(DecryptPassword(b, cb, nb, 32), 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(cb), "same");
  EXPECT_EQ(DecryptPassword(a, ca, na, 32), 4u);
  ClosePrinter(a);
  ClosePrinter(b);
}

// A model that moved to per-printer keys: what was stored before (by an
// earlier release under its key id, or on a printer without key material
// under the fallback record) still reads, and is stored again under the
// printer's own key, which the printer gets at the first write.
TEST_F(PrinterCipher, ValuesStoredBeforeThePrintersKeyStillRead) {
  HANDLE a = Open(u"A");
  ASSERT_TRUE(InitData(a).empty());
  // The earlier keys: the package's key id 1, and the fallback record (key
  // id 0 without a key record).
  const INT32 earlierKeys[] = {1, 0};
  struct Stored {
    std::string text;
    INT32 keyId;
    std::vector<BYTE> bytes;
  };
  std::vector<Stored> stored;
  for (const char* text : {"s3cret", "exactly sixteen!", "a pass phrase of some forty-two characters", "\xe9t\xe9"})
    for (INT32 keyId : earlierKeys) {
      BYTE buf[81] = {};
      std::memcpy(buf, text, std::strlen(text));
      const DWORD n = AesEncryptText(buf, sizeof buf, nullptr, keyId, 0);
      ASSERT_GT(n, 0u) << text;
      stored.push_back({text, keyId, std::vector<BYTE>(buf, buf + n)});
    }

  // A printer without material gets it at the first write.
  g_CipherConfig = {kCipherAes, 0, 0, 1};
  HANDLE b = Open(u"B");
  BYTE first[81] = "first";
  ASSERT_EQ(EncryptPassword(b, first, sizeof first), 16u);
  EXPECT_EQ(InitData(b).size(), 64u);
  EXPECT_EQ(DecryptPassword(b, first, 16, sizeof first), 5u);
  ClosePrinter(b);

  ASSERT_EQ(SetPrinterDataW(a, u"InitDataBackup", REG_BINARY, kInitData, sizeof kInitData), DWORD(ERROR_SUCCESS));
  ForgetInstanceKeys();  // as a new process would
  for (const Stored& v : stored) {
    SCOPED_TRACE(v.text + (v.keyId ? " (key id 1)" : " (fallback record)"));
    BYTE buf[81] = {};
    std::memcpy(buf, v.bytes.data(), v.bytes.size());
    EXPECT_EQ(DecryptPassword(a, buf, DWORD(v.bytes.size()), sizeof buf), v.text.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), v.text);
    // Stored again: under the printer's key, which neither earlier key opens.
    const DWORD n = EncryptPassword(a, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    for (INT32 keyId : earlierKeys) {
      BYTE copy[81] = {};
      std::memcpy(copy, buf, n);
      const DWORD r = AesDecryptText(copy, n, sizeof copy, nullptr, keyId, 0);
      EXPECT_FALSE(r == v.text.size() && v.text == reinterpret_cast<char*>(copy)) << keyId;
    }
    g_CipherConfig = {kCipherAes, 0, 0};  // the printer's key alone
    EXPECT_EQ(DecryptPassword(a, buf, n, sizeof buf), v.text.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), v.text);
    g_CipherConfig = {kCipherAes, 0, 0, 1};
  }
  ClosePrinter(a);
}

TEST_F(PrinterCipher, DeviceKeyFields) {
  const struct {
    INT32 mode;
    INT32 type;
    INT16 length;
    INT16 flag;
  } cases[] = {{kCipherAes, 2, 32, 1}, {kCipherDes, 2, 72, 1}, {kCipherAes, 1, 32, 0}, {kCipherNone, 2, 20, 1}};
  for (const auto& c : cases) {
    g_CipherConfig = {c.mode, 1, 0};
    DevOptionArea area{};
    EXPECT_EQ(StoreEncryptedDeviceKey(nullptr, "0123456789ABCDEFGHIJ", 20, c.type, &area), 0);
    EXPECT_EQ(area.EncryptedKeyLength, c.length);
    EXPECT_EQ(area.EncryptionKey, c.flag);
    BYTE back[73] = {};
    std::memcpy(back, area.EncryptedKey, std::min<size_t>(73, sizeof area.EncryptedKey));
    EXPECT_EQ(DecryptPassword(nullptr, back, DWORD(area.EncryptedKeyLength), 73), 20u);
    EXPECT_STREQ(reinterpret_cast<char*>(back), "0123456789ABCDEFGHIJ");
  }
}

}  // namespace
