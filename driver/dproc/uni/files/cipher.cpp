// The cipher of the user-interface library over the package's primitives.
#include "files/cipher.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/user_key.h"

CipherConfig g_CipherConfig = {kCipherNone, 1, 0};

namespace {

constexpr char16_t kInitDataBackup[] = u"InitDataBackup";
constexpr DWORD kPrinterNameUnits = 260;
constexpr DWORD kInitDataBytes = 64;
constexpr DWORD kMinInitDataBytes = 42;

std::mutex g_keysLock;
// Instance keys by printer name: a process that serves two printers keeps
// each printer's own key.
std::map<std::u16string, std::string>* g_instanceKeys = nullptr;

// The 64-byte entries of "UI_Encryption": name[32], value[32].
struct PairEntry {
  CHAR name[32];
  CHAR value[32];
};

INT32 LeadingDecimal(LPCSTR s) {
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v < 100000000000LL ? v * 10 + (*s - '0') : v;
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : INT32(v);
}

size_t TextLength(const BYTE* buffer, DWORD size) {
  size_t n = 0;
  while (n < size && buffer[n]) ++n;
  return n;
}

void Terminate(BYTE* buffer, DWORD result, DWORD size) {
  if (result > 0 && result < size) buffer[result] = 0;
}

// The key record for AES mode: the instance key's 20 characters, or none.
bool InstanceRecord(HANDLE printer, BYTE record[cipher::kAesKeyRecordBytes]) {
  char key[kInstanceKeyBytes];
  if (!BuildInstanceKey(printer, key)) return false;
  std::memcpy(record, key, cipher::kAesKeyRecordBytes);
  cipher::Cleanse(key, sizeof key);
  return true;
}

DWORD AesWithPrinter(HANDLE printer, BYTE* buffer, DWORD length, DWORD size, INT32 keyId, INT32 modelId, bool encrypt,
                     bool useInstance) {
  BYTE record[cipher::kAesKeyRecordBytes];
  const bool have = useInstance && keyId == 0 && InstanceRecord(printer, record);
  DWORD r = encrypt ? AesEncryptText(buffer, size, have ? record : nullptr, keyId, modelId)
                    : AesDecryptText(buffer, length, size, have ? record : nullptr, keyId, modelId);
  cipher::Cleanse(record, sizeof record);
  return r;
}

}  // namespace

void ResetCipherConfig() { g_CipherConfig = {kCipherNone, 1, 0}; }

void ReadCipherConfig(ModelDataFile* f) {
  ResetCipherConfig();
  if (!f) return;
  const DWORD at = FindModelDataTable(f, "UI_Encryption");
  if (!at) return;
  ModelTableInfo info{};
  if (!ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count == 0) return;
  DWORD first = 0, head[3] = {};
  if (!ReadModelDataDword(f, info.dwDisplayOrder, &first) || !ReadModelDataBlock(f, first, sizeof head, head)) return;
  const DWORD limit = f->cbImage / sizeof(PairEntry);
  for (DWORD i = 0; i < head[0] && i < limit; ++i) {
    PairEntry e{};
    if (!ReadModelDataBlock(f, head[2] + i * DWORD(sizeof e), sizeof e, &e)) return;
    e.name[31] = e.value[31] = 0;
    if (ModelNameEquals(e.name, "Encryption"))
      g_CipherConfig.mode = ModelNameEquals(e.value, "AES") ? kCipherAes : ModelNameEquals(e.value, "DES") ? kCipherDes : kCipherNone;
    else if (ModelNameEquals(e.name, "EncKeyID"))
      g_CipherConfig.keyId = LeadingDecimal(e.value);
    else if (ModelNameEquals(e.name, "ModelID"))
      g_CipherConfig.modelId = LeadingDecimal(e.value);
  }
}

// Writes fresh key material for the printer when it has none it can use.
// Material that is already there is kept: replacing it would make every
// value stored under it undecipherable.
ZEMRA_EXPORT void SetUIAesKeyInfo(HANDLE printer) {
  if (g_CipherConfig.keyId != 0) return;
  // Only the size of the material there is asked for: its bytes are never
  // copied here.
  DWORD type = 0, needed = 0;
  const DWORD rc = GetPrinterDataW(printer, kInitDataBackup, &type, nullptr, 0, &needed);
  if ((rc == ERROR_MORE_DATA || rc == ERROR_SUCCESS) && needed >= kMinInitDataBytes) return;
  BYTE material[kInitDataBytes];
  bool made = true;
  for (int i = 0; i < 4 && made; ++i) {
    GUID g{};
    made = SUCCEEDED(CoCreateGuid(&g));
    std::memcpy(material + 16 * i, &g, 16);
    cipher::Cleanse(&g, sizeof g);
  }
  if (made) SetPrinterDataW(printer, kInitDataBackup, REG_BINARY, material, sizeof material);
  cipher::Cleanse(material, sizeof material);
}

bool BuildInstanceKey(HANDLE printer, char key[kInstanceKeyBytes]) {
  if (g_CipherConfig.keyId != 0) return false;
  WCHAR name[kPrinterNameUnits] = {};
  if (!ReadPrinterName(printer, name, kPrinterNameUnits)) return false;
  {
    std::lock_guard<std::mutex> g(g_keysLock);
    if (g_instanceKeys) {
      auto it = g_instanceKeys->find(name);
      if (it != g_instanceKeys->end()) {
        std::memcpy(key, it->second.c_str(), kInstanceKeyBytes);
        return true;
      }
    }
  }
  DWORD type = 0, size = 0;
  GetPrinterDataW(printer, kInitDataBackup, &type, nullptr, 0, &size);
  if (size == 0 || size > 0x10000) return false;
  std::string data(size, '\0');
  DWORD got = 0;
  if (GetPrinterDataW(printer, kInitDataBackup, &type, reinterpret_cast<BYTE*>(data.data()), size, &got) != ERROR_SUCCESS ||
      got < kMinInitDataBytes) {
    cipher::Cleanse(data.data(), data.size());
    return false;
  }
  char out[kInstanceKeyBytes] = {};
  for (DWORD i = 0; i < 10; ++i) {
    const BYTE sum = BYTE(BYTE(data[i]) + BYTE(data[got - 1 - i]));
    std::snprintf(out + 2 * i, 3, "%02X", sum);
  }
  cipher::Cleanse(data.data(), data.size());
  std::memcpy(key, out, kInstanceKeyBytes);
  std::lock_guard<std::mutex> g(g_keysLock);
  if (!g_instanceKeys) g_instanceKeys = new std::map<std::u16string, std::string>();
  (*g_instanceKeys)[name] = std::string(out, kInstanceKeyBytes);
  cipher::Cleanse(out, sizeof out);
  return true;
}

void ForgetInstanceKeys() {
  std::lock_guard<std::mutex> g(g_keysLock);
  if (g_instanceKeys)
    for (auto& [n, k] : *g_instanceKeys) cipher::Cleanse(k.data(), k.size());
  delete g_instanceKeys;
  g_instanceKeys = nullptr;
}

DWORD EncryptDesModeText(BYTE* buffer, DWORD size) {
  if (!buffer || size < kDesCipherBytes) return 0;
  size_t n = TextLength(buffer, size);
  if (n < 64) std::memset(buffer + n, '+', 64 - n);
  std::memset(buffer + 64, 0, kDesCipherBytes - 64);
  // Only the first 64 characters are kept; the rest of a longer text would
  // stay readable behind the cipher text.
  cipher::Cleanse(buffer + kDesCipherBytes, size - kDesCipherBytes);
  return cipher::DesModeEncrypt(buffer, 64, size, g_CipherConfig.keyId, g_CipherConfig.modelId);
}

DWORD AesEncryptText(BYTE* buffer, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  if (!buffer) return 0;
  const BYTE* record = keyRecord ? keyRecord : reinterpret_cast<const BYTE*>(cipher::GetKeyMaterial().fallback);
  const DWORD n = DWORD(TextLength(buffer, size));
  if (size < (n / 16 + 1) * 16) return 0;
  return cipher::AesModeEncrypt(buffer, n, size, record, keyId, modelId);
}

DWORD AesDecryptText(BYTE* buffer, DWORD length, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  if (!buffer || length == 0) return 0;
  if (length > size) length = size;  // never read past the caller's buffer
  const BYTE* record = keyRecord ? keyRecord : reinterpret_cast<const BYTE*>(cipher::GetKeyMaterial().fallback);
  const DWORD l = cipher::AesModeDecrypt(buffer, length, record, keyId, modelId);
  if (l < 1) return 0;
  Terminate(buffer, l, size);
  return l;
}

DWORD EncryptPassword(HANDLE printer, BYTE* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  switch (g_CipherConfig.mode) {
    case kCipherDes: r = EncryptDesModeText(buffer, size); break;
    case kCipherAes:
      r = AesWithPrinter(printer, buffer, 0, size, g_CipherConfig.keyId, g_CipherConfig.modelId, true, true);
      break;
    default: r = DWORD(TextLength(buffer, size));
  }
  Terminate(buffer, r, size);
  return r;
}

DWORD DecryptPassword(HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  switch (g_CipherConfig.mode) {
    case kCipherAes:
      r = AesWithPrinter(printer, buffer, length, size, g_CipherConfig.keyId, g_CipherConfig.modelId, false, true);
      break;
    case kCipherDes: {
      if (length == 0) return 0;
      if (length > size) length = size;
      cipher::DesModeDecrypt(buffer, length, g_CipherConfig.keyId, g_CipherConfig.modelId);
      BYTE* plus = static_cast<BYTE*>(std::memchr(buffer, '+', size));
      if (plus) std::memset(plus, 0, size_t(buffer + size - plus));
      r = DWORD(TextLength(buffer, size));
      break;
    }
    default: r = DWORD(TextLength(buffer, size));
  }
  Terminate(buffer, r, size);
  return r;
}

DWORD EncryptStoredText(HANDLE printer, BYTE* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  if (g_CipherConfig.mode == kCipherAes)
    r = AesWithPrinter(printer, buffer, 0, size, g_CipherConfig.keyId, g_CipherConfig.modelId, true, true);
  else if (g_CipherConfig.mode == kCipherDes)
    r = AesEncryptText(buffer, size, nullptr, 1, 0);
  else
    r = DWORD(TextLength(buffer, size));
  Terminate(buffer, r, size);
  return r;
}

DWORD DecryptStoredText(HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  if (g_CipherConfig.mode == kCipherAes)
    r = AesWithPrinter(printer, buffer, length, size, g_CipherConfig.keyId, g_CipherConfig.modelId, false, true);
  else if (g_CipherConfig.mode == kCipherDes)
    r = AesDecryptText(buffer, length, size, nullptr, 1, 0);
  else
    r = DWORD(TextLength(buffer, size));
  Terminate(buffer, r, size);
  return r;
}

INT32 StoreEncryptedDeviceKey(HANDLE printer, LPCSTR key, DWORD length, INT32 type, DevOptionArea* area) {
  if (!area) return 0;
  BYTE buffer[73] = {};
  if (key) std::memcpy(buffer, key, std::min<DWORD>(length, 20));
  const DWORD n = EncryptPassword(printer, buffer, sizeof buffer);
  if (n != 0) {
    std::memcpy(area->EncryptedKey, buffer, std::min<DWORD>(n, sizeof area->EncryptedKey));
    area->EncryptedKeyLength = INT16(n);
  }
  area->EncryptionKey = (type == 2 && n > 0) ? 1 : 0;
  cipher::Cleanse(buffer, sizeof buffer);
  return 0;
}
