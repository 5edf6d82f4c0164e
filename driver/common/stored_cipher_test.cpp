// The shared cipher of stored passwords and texts and of PJL values: every
// value stored or sent by the libraries before the cipher was shared must
// come out byte for byte the same, and read back to its text. The expected
// bytes below were written by the user-interface library's and the
// PostScript plug-in's own cipher code before it moved here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "password_cipher.h"
#include "pjl_value_cipher.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "stored_cipher.h"

namespace {

using cipher::CipherConfig;
using cipher::kModeAes;
using cipher::kModeDes;
using cipher::kModeNone;

// Upper-case digits, two to a byte; the expected strings in the tables must be written the same
// way to compare equal.
std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(b, 3, "%02X", p[i]), s += b;
  return s;
}

// The reverse of Hex, used to rebuild the stored bytes from a table row. An odd last digit is
// dropped.
std::vector<BYTE> Unhex(const std::string& h) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(BYTE(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// A printer "A" whose key material gives the instance key
// 2EFCD09BFD651603FAD8 (for models that key per printer, key id 0).
class SharedCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key material and instance keys outlive a single test in this process. As each test names its
    // printer "A", a key cached by an earlier one would otherwise be used here.
    cipher::ResetKeyMaterial();
    cipher::ForgetInstanceKeys();
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string driver = u"Sample Driver", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pName = driver.data();
    di.pDriverPath = path.data();
    // The driver is added first because the printer below refers to it by name.
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"A", port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
    // The first and last ten bytes make the key: 0xCA + 0x64 = 0x12E gives "2E", 0x97 + 0x65 gives
    // "FC", and so on to 0xC2 + 0x16, "D8". The 45 bytes lie above the minimum of 42, so
    // SetAesKeyInfo leaves them alone.
    const BYTE data[45] = {0xCA, 0x97, 0x81, 0x12, 0xCA, 0x1B, 0xBD, 0xCA, 0xFA, 0xC2, 0x31, 0xB3, 0x9A, 0x23, 0xDC,
                           0x4D, 0xA7, 0x86, 0xEF, 0xF8, 0x14, 0x7C, 0x4E, 0x72, 0xB9, 0x80, 0x77, 0x85, 0xAF, 0xEE,
                           0x48, 0xBB, 0x3E, 0x23, 0xE8, 0x16, 0x00, 0x39, 0x59, 0x4A, 0x33, 0x89, 0x4F, 0x65, 0x64};
    ASSERT_EQ(SetPrinterDataW(printer_, u"InitDataBackup", REG_BINARY, data, sizeof data), DWORD(ERROR_SUCCESS));
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads here, possibly before the printer was added, hence
    // the test for null.
    if (printer_) ClosePrinter(printer_);
    cipher::ForgetInstanceKeys();
    cipher::ResetKeyMaterial();
  }
  // As a member it is built before SetUp and destroyed after TearDown, so it is in place for as
  // long as the printer handle is open.
  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
};

// Passwords and stored texts in every cipher mode, in a 73-byte field as the
// settings keep them: the bytes stored before are made again, and read back.
TEST_F(SharedCipher, StoredValuesAreByteForByteTheSame) {
  const struct {
    // The rows with DES and ids 3 and 2 show where the ids matter: their passwords differ from
    // those under 1 and 0, while their stored texts are the same, being enciphered with a fixed
    // AES key.
    CipherConfig config;
    bool storedText;  // the stored-text cipher, else the password cipher
    std::string text;
    // The result's length in bytes, half the digits of hex. Sixteen characters grow to 32 bytes
    // under AES because padding is added even to a full block; 0 marks a text that must be
    // refused.
    DWORD length;
    const char* hex;
  } cases[] = {
      {{kModeNone, 1, 0}, false, "secret", 6, "736563726574"},
      {{kModeNone, 1, 0}, false, "p\xe4ssw\xf6rd", 8, "70E4737377F67264"},
      {{kModeNone, 1, 0}, true, "p\xe4ssw\xf6rd", 8, "70E4737377F67264"},
      {{kModeNone, 1, 0}, false, "0123456789abcdef", 16, "30313233343536373839616263646566"},
      {{kModeNone, 1, 0}, true, "0123456789abcdef", 16, "30313233343536373839616263646566"},
      {{kModeDes, 1, 0}, false, "secret", 72, "8B2A86CBFE6B29E0BB9CC04F9F3B143D8D3EE6690A2FDF85B0FC788C1CB5307BE19B089C516B00567AC08C85407A6E132DE93053092E46934897E80570A2E022C000E9711149D891"},
      {{kModeDes, 1, 0}, true, "secret", 16, "4629E1A8DDF37FDB6E3F2B22826390CC"},
      {{kModeDes, 1, 0}, false, "p\xe4ssw\xf6rd", 72, "CF47895F81FA68E83E28B8FBD8821E783E28B8FBD8821E783E28B8FBD8821E783E28B8FBD8821E783E28B8FBD8821E783E28B8FBD8821E783E28B8FBD8821E789EDA564EC570697A"},
      {{kModeDes, 1, 0}, true, "p\xe4ssw\xf6rd", 16, "1E31AE94B34040A3A410F7DDD4063C0E"},
      {{kModeDes, 1, 0}, true, "0123456789abcdef", 32, "9F65AFA4E086F6CF126417B1E1E1B23E9D5E475E484BF9701E11ED4DC0CB83D3"},
      {{kModeDes, 1, 0}, false, "" + std::string(70, 'p') + "", 72, "2ADBB97AD3D884122ADBB97AD3D884122ADBB97AD3D884122ADBB97AD3D884122ADBB97AD3D884122ADBB97AD3D884122ADBB97AD3D884122ADBB97AD3D884129EDA564EC570697A"},
      {{kModeDes, 3, 2}, false, "secret", 72, "DCA80FCB4DB3153072A0A615AE74E2302E528D0666413F633C53701C801C23BE528B51BEFFD58F132121624ECF2E86A46C8FEAFD1D4612C937DEBEE4B2E0BFF00879FB696A0727F4"},
      {{kModeDes, 3, 2}, true, "secret", 16, "4629E1A8DDF37FDB6E3F2B22826390CC"},
      {{kModeDes, 3, 2}, false, "p\xe4ssw\xf6rd", 72, "13AF4794FE07F59B2BEC5B3857E380D92BEC5B3857E380D92BEC5B3857E380D92BEC5B3857E380D92BEC5B3857E380D92BEC5B3857E380D92BEC5B3857E380D935462F5ECA98F568"},
      {{kModeDes, 3, 2}, true, "p\xe4ssw\xf6rd", 16, "1E31AE94B34040A3A410F7DDD4063C0E"},
      {{kModeDes, 3, 2}, true, "0123456789abcdef", 32, "9F65AFA4E086F6CF126417B1E1E1B23E9D5E475E484BF9701E11ED4DC0CB83D3"},
      {{kModeAes, 1, 0}, false, "secret", 16, "4629E1A8DDF37FDB6E3F2B22826390CC"},
      {{kModeAes, 1, 0}, true, "secret", 16, "4629E1A8DDF37FDB6E3F2B22826390CC"},
      {{kModeAes, 1, 0}, false, "p\xe4ssw\xf6rd", 16, "1E31AE94B34040A3A410F7DDD4063C0E"},
      {{kModeAes, 1, 0}, true, "p\xe4ssw\xf6rd", 16, "1E31AE94B34040A3A410F7DDD4063C0E"},
      {{kModeAes, 1, 0}, true, "0123456789abcdef", 32, "9F65AFA4E086F6CF126417B1E1E1B23E9D5E475E484BF9701E11ED4DC0CB83D3"},
      {{kModeAes, 1, 0}, false, "" + std::string(70, 'p') + "", 0, ""},
      {{kModeAes, 3, 1}, false, "secret", 16, "2FC9335921B7571BF407C864C8584294"},
      {{kModeAes, 3, 1}, true, "secret", 16, "2FC9335921B7571BF407C864C8584294"},
      {{kModeAes, 3, 1}, false, "p\xe4ssw\xf6rd", 16, "6A338DE563C97CCA7E6C1C1DA2FE3E18"},
      {{kModeAes, 3, 1}, true, "p\xe4ssw\xf6rd", 16, "6A338DE563C97CCA7E6C1C1DA2FE3E18"},
      {{kModeAes, 3, 1}, true, "0123456789abcdef", 32, "68115B12C3B8800924DECC6F5224256BB15C9E7D63F394F64796A9A922DEDB3A"},
      {{kModeAes, 0, 0}, false, "secret", 16, "CDE8A9B57E00CE2D7B8E6FF5D898D28F"},
      {{kModeAes, 0, 0}, true, "secret", 16, "CDE8A9B57E00CE2D7B8E6FF5D898D28F"},
      {{kModeAes, 0, 0}, false, "p\xe4ssw\xf6rd", 16, "1B91F5B6438BD048D6183B067CDEC476"},
      {{kModeAes, 0, 0}, true, "p\xe4ssw\xf6rd", 16, "1B91F5B6438BD048D6183B067CDEC476"},
      {{kModeAes, 0, 0}, true, "0123456789abcdef", 32, "7EE1EB1C4BFEC2CB08C11DA1970E7C357EF647645EF9D4433C9519688BBB2DD3"},
  };
  for (const auto& c : cases) {
    // Names the row by mode, key id, model id, call and text, since the failures of all rows are
    // reported from the same lines.
    const std::string name = std::to_string(c.config.mode) + "/" + std::to_string(c.config.keyId) + "/" +
                             std::to_string(c.config.modelId) + (c.storedText ? " text " : " password ") + c.text;
    // Larger than the 73 bytes handed to the cipher, so the comparison for a refused text also
    // covers eight bytes behind the field.
    BYTE buf[81] = {};
    std::memcpy(buf, c.text.data(), c.text.size());
    const std::vector<BYTE> before(buf, buf + sizeof buf);
    // The field of 73 holds the 72 bytes of a DES password and a zero. Seventy characters under
    // AES would need (70 / 16 + 1) * 16 = 80 bytes and are refused.
    const DWORD n = c.storedText ? cipher::EncryptStoredText(c.config, printer_, buf, 73)
                                 : cipher::EncryptPassword(c.config, printer_, buf, 73);
    // Stops the test on a wrong length, because the lines below use n to read the buffer and to
    // decipher.
    ASSERT_EQ(n, c.length) << name;
    EXPECT_EQ(Hex(buf, n), c.hex) << name;
    if (n == 0) {
      EXPECT_EQ(std::vector<BYTE>(buf, buf + sizeof buf), before) << name;  // refused, nothing changed
      continue;
    }
    // The stored bytes read back to the text (DES passwords keep 64 characters).
    BYTE back[81] = {};
    // Deciphers the bytes from the table, not those just made, so that reading is checked against
    // the stored form on its own.
    const std::vector<BYTE> stored = Unhex(c.hex);
    std::memcpy(back, stored.data(), stored.size());
    // With the cache emptied, the rows with key id 0 must derive the key from the printer's
    // material again.
    cipher::ForgetInstanceKeys();  // as a later process would
    const DWORD m = c.storedText ? cipher::DecryptStoredText(c.config, printer_, back, n, 73)
                                 : cipher::DecryptPassword(c.config, printer_, back, n, 73);
    // A DES password of 70 characters comes back as its first 64; stored texts on a DES model go
    // through AES and are not cut.
    const std::string want = c.config.mode == kModeDes && !c.storedText ? c.text.substr(0, 64) : c.text;
    EXPECT_EQ(m, want.size()) << name;
    // Builds the string up to the first zero, so padding or cipher bytes left directly behind the
    // text would show as a difference.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), want) << name;
  }
}

// The job header's value cipher: by cipher kind and machine family, with and
// without a device key handed over (kept enciphered with the model's AES
// password cipher), as the plug-in sent them before.
TEST_F(SharedCipher, PjlValuesAreByteForByteTheSame) {
  // With key id 1 the device key is enciphered from the shared key table, which is why a null
  // printer will do here and in the calls below.
  const CipherConfig passwords = {kModeAes, 1, 0};
  BYTE deviceKey[74] = "K1L2M3N4O5P6Q7R8S9T0";
  // Twenty characters need (20 / 16 + 1) * 16 = 32 bytes, the length asserted next and stored in
  // the area for each row with a device key.
  const DWORD keyLength = cipher::EncryptPassword(passwords, nullptr, deviceKey, 73);
  ASSERT_EQ(keyLength, 32u);
  // Kind 0 leaves the value plain, kind 1 gives 16 bytes and kind 2 gives 72. A device key changes
  // the kind 1 bytes alone, and these are then the same for each family tried with one. The family
  // "UNKNOWN" gives the same bytes as an empty family.
  const struct {
    const char* family;
    BYTE kind;
    bool withDeviceKey;
    DWORD length;
    const char* hex;
  } cases[] = {
      {"FAMILY-35", 0, false, 6, "736563726574"},
      {"FAMILY-35", 0, true, 6, "736563726574"},
      {"FAMILY-35", 1, false, 16, "2FC9335921B7571BF407C864C8584294"},
      {"FAMILY-35", 1, true, 16, "7A60DB227AD72B5A442A94836604C863"},
      {"FAMILY-35", 2, false, 72, "5389FB21348647351F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C61B727F1DD26641678"},
      {"FAMILY-35", 2, true, 72, "5389FB21348647351F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C611F39888360BF2C61B727F1DD26641678"},
      {"M45C", 0, false, 6, "736563726574"},
      {"M45C", 0, true, 6, "736563726574"},
      {"M45C", 1, false, 16, "5FAC146A80197C3BE5BEB52AE043B7E9"},
      {"M45C", 1, true, 16, "7A60DB227AD72B5A442A94836604C863"},
      {"M45C", 2, false, 72, "A70DCCBC844BD05E68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263AB9B6FAD25F882FCB"},
      {"M45C", 2, true, 72, "A70DCCBC844BD05E68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263A68A982AC3295263AB9B6FAD25F882FCB"},
      {"", 0, false, 6, "736563726574"},
      {"", 0, true, 6, "736563726574"},
      {"", 1, false, 16, "4629E1A8DDF37FDB6E3F2B22826390CC"},
      {"", 1, true, 16, "7A60DB227AD72B5A442A94836604C863"},
      {"", 2, false, 72, "8B2A86CBFE6B29E0BB9CC04F9F3B143D8D3EE6690A2FDF85B0FC788C1CB5307BE19B089C516B00567AC08C85407A6E132DE93053092E46934897E80570A2E022C000E9711149D891"},
      {"", 2, true, 72, "8B2A86CBFE6B29E0BB9CC04F9F3B143D8D3EE6690A2FDF85B0FC788C1CB5307BE19B089C516B00567AC08C85407A6E132DE93053092E46934897E80570A2E022C000E9711149D891"},
      {"UNKNOWN", 0, false, 6, "736563726574"},
      {"UNKNOWN", 0, true, 6, "736563726574"},
      {"UNKNOWN", 1, false, 16, "4629E1A8DDF37FDB6E3F2B22826390CC"},
      {"UNKNOWN", 2, false, 72, "8B2A86CBFE6B29E0BB9CC04F9F3B143D8D3EE6690A2FDF85B0FC788C1CB5307BE19B089C516B00567AC08C85407A6E132DE93053092E46934897E80570A2E022C000E9711149D891"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.family) + " kind " + std::to_string(c.kind) + (c.withDeviceKey ? " key" : "");
    cipher::PjlValueKeys keys;
    keys.kind = c.kind;
    // Set for each row, so whether a device key takes part depends on the area alone.
    keys.deviceKey = true;
    keys.family = c.family;
    keys.passwords = passwords;
    // Zeroed, so a row without a device key hands over an area with no key marked and a key length
    // of 0.
    DevOptionArea area{};
    if (c.withDeviceKey) {
      area.EncryptionKey = 1;
      area.EncryptedKeyLength = INT16(keyLength);
      // Copies the whole 73-byte field with its terminator; the length set above tells how much of
      // it is cipher text.
      std::memcpy(area.EncryptedKey, deviceKey, 73);
    }
    BYTE buf[96] = "secret";
    // A size of 72 is exactly what kind 2 fills, while the buffer itself is larger.
    const DWORD n = cipher::EncryptPjlValue(nullptr, keys, area, buf, 72);
    ASSERT_EQ(n, c.length) << name;
    EXPECT_EQ(Hex(buf, n), c.hex) << name;
    // The placeholder's text is the same bytes in hexadecimal; a secret on a
    // model that sends values plain is not sent at all.
    std::string value = "secret";
    const bool sent = cipher::EncipherPjlValue(nullptr, &keys, area, true, 200, &value);
    EXPECT_EQ(sent, c.kind != 0) << name;
    // For kind 0 the value must come back empty besides the false answer, so that the plain text
    // is not left in the caller's string.
    EXPECT_EQ(value, c.kind != 0 ? std::string(c.hex) : std::string()) << name;
  }
}

// A per-printer model's key material is written once and kept: the values
// stored under it stay readable.
TEST_F(SharedCipher, PrinterKeyMaterialIsKept) {
  const CipherConfig perPrinter = {kModeAes, 0, 0}, shared = {kModeAes, 1, 0};
  // Both start as zeros and the material has 45 bytes, so comparing all 64 below also shows that
  // nothing was added behind it.
  BYTE before[64] = {}, after[64] = {};
  DWORD type = 0, got = 0;
  ASSERT_EQ(GetPrinterDataW(printer_, u"InitDataBackup", &type, before, sizeof before, &got), DWORD(ERROR_SUCCESS));
  // Must find the 45 bytes sufficient and return without writing; newly made material would be 64
  // bytes long and fail the length check.
  cipher::SetAesKeyInfo(perPrinter, printer_);
  ASSERT_EQ(GetPrinterDataW(printer_, u"InitDataBackup", &type, after, sizeof after, &got), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(got, 45u);
  EXPECT_EQ(0, std::memcmp(before, after, sizeof before));
  char key[cipher::kInstanceKeyBytes] = {};
  ASSERT_TRUE(cipher::BuildInstanceKey(perPrinter, printer_, key));
  // The digits follow from the bytes set in SetUp, so this also guards the derivation: another way
  // of combining the bytes would lose each value stored under such a key.
  EXPECT_STREQ(key, "2EFCD09BFD651603FAD8");
  // Key id 1 is refused before the printer is asked, although this printer has usable material and
  // its key was cached by the call above.
  EXPECT_FALSE(cipher::BuildInstanceKey(shared, printer_, key));  // a model with table keys has no instance key
}

// The stored password a job header deciphers: only a length that fits the
// field is taken.
TEST_F(SharedCipher, StoredPasswordOfTheHeader) {
  const CipherConfig des = {kModeDes, 1, 0};
  BYTE stored[73] = "1234";
  // The DES path doesn't use the printer, so null is enough. The four digits are padded to 64
  // characters and always give 72 bytes.
  const DWORD n = cipher::EncryptPassword(des, nullptr, stored, 73);
  ASSERT_EQ(n, 72u);
  std::string out;
  EXPECT_TRUE(cipher::DecipherStoredPassword(des, nullptr, stored, 73, INT32(n), &out));
  EXPECT_EQ(out, "1234");
  // One negative length and one just past the 73-byte field.
  for (INT32 bad : {-1, 74}) {
    EXPECT_FALSE(cipher::DecipherStoredPassword(des, nullptr, stored, 73, bad, &out)) << bad;
    // out still holds "1234" from the call above on the first pass, so this proves that a refusal
    // empties it and not merely that it leaves it alone.
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
