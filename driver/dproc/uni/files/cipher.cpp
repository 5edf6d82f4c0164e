// The cipher of the user-interface library over the package's shared one,
// with the library's copy of the model's cipher choice.
#include "files/cipher.h"

#include <algorithm>
#include <cstring>

#include "password_cipher.h"

CipherConfig g_CipherConfig = cipher::kDefaultCipherConfig;

void ResetCipherConfig() { g_CipherConfig = cipher::kDefaultCipherConfig; }

void ReadCipherConfig(ModelDataFile* f) { g_CipherConfig = cipher::ReadCipherConfig(f); }

ZEMRA_EXPORT void SetUIAesKeyInfo(HANDLE printer) { cipher::SetAesKeyInfo(g_CipherConfig, printer); }

bool BuildInstanceKey(HANDLE printer, char key[kInstanceKeyBytes]) {
  return cipher::BuildInstanceKey(g_CipherConfig, printer, key);
}

void ForgetInstanceKeys() { cipher::ForgetInstanceKeys(); }

DWORD EncryptDesModeText(BYTE* buffer, DWORD size) { return cipher::EncryptDesModeText(g_CipherConfig, buffer, size); }

DWORD AesEncryptText(BYTE* buffer, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  return cipher::AesEncryptText(buffer, size, keyRecord, keyId, modelId);
}

DWORD AesDecryptText(BYTE* buffer, DWORD length, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  return cipher::AesDecryptText(buffer, length, size, keyRecord, keyId, modelId);
}

DWORD EncryptPassword(HANDLE printer, BYTE* buffer, DWORD size) {
  return cipher::EncryptPassword(g_CipherConfig, printer, buffer, size);
}

DWORD DecryptPassword(HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  return cipher::DecryptPassword(g_CipherConfig, printer, buffer, length, size);
}

DWORD EncryptStoredText(HANDLE printer, BYTE* buffer, DWORD size) {
  return cipher::EncryptStoredText(g_CipherConfig, printer, buffer, size);
}

DWORD DecryptStoredText(HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  return cipher::DecryptStoredText(g_CipherConfig, printer, buffer, length, size);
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
