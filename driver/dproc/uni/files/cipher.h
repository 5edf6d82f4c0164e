// The password and stored-text cipher of the user-interface library: the
// model's cipher choice, the per-printer key material and the encrypt and
// decrypt calls that work in place on 8-bit, zero-terminated buffers. The
// primitives and key tables are the package's shared ones (password_cipher.h).
#pragma once

#include "dev_settings.h"
#include "model_data_file.h"
#include "plat/types.h"

// Cipher modes.
inline constexpr INT32 kCipherNone = 0;
inline constexpr INT32 kCipherDes = 1;
inline constexpr INT32 kCipherAes = 2;

struct CipherConfig {
  INT32 mode;     // kCipherNone, kCipherDes or kCipherAes
  INT32 keyId;    // 1 unless the model names another
  INT32 modelId;
};
extern CipherConfig g_CipherConfig;

inline constexpr DWORD kInstanceKeyBytes = 21;  // 20 hexadecimal digits and a zero
inline constexpr DWORD kDesCipherBytes = 72;

void ReadCipherConfig(ModelDataFile* f);
void ResetCipherConfig();
extern "C" void SetUIAesKeyInfo(HANDLE printer);
// The instance key of the printer (20 upper-case hexadecimal digits), kept
// per printer for the life of the process; false when it has none.
bool BuildInstanceKey(HANDLE printer, char key[kInstanceKeyBytes]);
void ForgetInstanceKeys();

DWORD EncryptPassword(HANDLE printer, BYTE* buffer, DWORD size);
DWORD DecryptPassword(HANDLE printer, BYTE* buffer, DWORD length, DWORD size);
DWORD EncryptStoredText(HANDLE printer, BYTE* buffer, DWORD size);
DWORD DecryptStoredText(HANDLE printer, BYTE* buffer, DWORD length, DWORD size);
DWORD EncryptDesModeText(BYTE* buffer, DWORD size);
DWORD AesEncryptText(BYTE* buffer, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId);
DWORD AesDecryptText(BYTE* buffer, DWORD length, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId);
INT32 StoreEncryptedDeviceKey(HANDLE printer, LPCSTR key, DWORD length, INT32 type, DevOptionArea* area);
