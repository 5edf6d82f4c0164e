// The password and stored-text cipher of the user-interface library: the
// library's copy of the model's cipher choice and the encrypt and decrypt
// calls over it, which work in place on 8-bit, zero-terminated buffers. The
// cipher itself is the package's shared one (stored_cipher.h), which takes
// the choice as an argument.
#pragma once

#include "dev_settings.h"
#include "model_data_file.h"
#include "plat/types.h"
#include "stored_cipher.h"

// Cipher modes.
inline constexpr INT32 kCipherNone = cipher::kModeNone;
inline constexpr INT32 kCipherDes = cipher::kModeDes;
inline constexpr INT32 kCipherAes = cipher::kModeAes;

using CipherConfig = cipher::CipherConfig;
// The model's cipher choice, read at attach.
extern CipherConfig g_CipherConfig;

inline constexpr DWORD kInstanceKeyBytes = cipher::kInstanceKeyBytes;
inline constexpr DWORD kDesCipherBytes = cipher::kDesCipherBytes;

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
