// The cipher of stored passwords and stored texts, with no tie to any
// library's model or settings: the model's cipher choice is passed in
// (`CipherConfig`, read from the model data's "UI_Encryption" table), the
// printer whose key material keys the AES path is passed as a handle, and
// the primitives and key tables are the package's shared ones
// (password_cipher.h). Every library that stores, reads or sends a
// password (the user-interface library, the fax UI core, the rendering
// cores and the PostScript plug-in) enciphers through these calls, so all
// of them produce and read the same bytes.
//
// Buffers are 8-bit and zero-terminated; the calls work in place and answer
// the length of their result (0 on failure). A result shorter than the
// buffer is followed by a zero.
#pragma once

#include "model_data_file.h"
#include "plat/types.h"

namespace cipher {

// Cipher modes of the model's "UI_Encryption" table.
inline constexpr INT32 kModeNone = 0;
inline constexpr INT32 kModeDes = 1;
inline constexpr INT32 kModeAes = 2;

struct CipherConfig {
  INT32 mode;     // kModeNone, kModeDes or kModeAes
  INT32 keyId;    // 1 unless the model names another; 0: the printer's own key material
  INT32 modelId;
  // The key id of the model's earlier releases (-1: none): values stored
  // under it are still read in AES mode, and written again under keyId.
  INT32 formerKeyId = -1;
};
inline constexpr CipherConfig kDefaultCipherConfig = {kModeNone, 1, 0};

inline constexpr DWORD kInstanceKeyBytes = 21;  // 20 hexadecimal digits and a zero
inline constexpr DWORD kDesCipherBytes = 72;

// The model's cipher choice: "Encryption" ("AES" or "DES", without regard to
// case; anything else none), "EncKeyID", "ModelID" and "FormerEncKeyID"
// (leading decimal digits). Without the table, or with a damaged one, what was read so far
// stands over the defaults.
CipherConfig ReadCipherConfig(ModelDataFile* f);

// Writes fresh key material ("InitDataBackup", 64 random bytes) for a
// printer of a model that keys its texts per printer (key id 0), when the
// printer has none it can use. Material already there is kept: replacing it
// would make every value stored under it undecipherable.
void SetAesKeyInfo(const CipherConfig& config, HANDLE printer);
// The printer's instance key (20 upper-case hexadecimal digits from its key
// material), kept per printer name for the life of the process; false when
// the model does not key per printer or the printer has no usable material.
bool BuildInstanceKey(const CipherConfig& config, HANDLE printer, char key[kInstanceKeyBytes]);
void ForgetInstanceKeys();

// The password cipher of the model. On an AES model keyed per printer, a
// printer without key material gets it when the caller may write it; a value
// that does not read under the printer's key is tried under the fallback
// record (stored before the printer had material) and under the model's
// former key id (stored by an earlier release), so that nothing stored is
// lost; it is written under the printer's key when next stored.
DWORD EncryptPassword(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD size);
DWORD DecryptPassword(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD length, DWORD size);
// The stored-text cipher: the printer's key on an AES model, the first AES
// table key on a DES model, plain otherwise.
DWORD EncryptStoredText(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD size);
DWORD DecryptStoredText(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD length, DWORD size);
// The DES path: the text padded with '+' to 64 characters and enciphered
// into 72 bytes; the text past 64 characters is cleared. Size below 72: 0.
DWORD EncryptDesModeText(const CipherConfig& config, BYTE* buffer, DWORD size);
// AES with a key record (20 bytes; null: the fallback record) used when keyId
// is 0, else the table row of keyId and modelId.
DWORD AesEncryptText(BYTE* buffer, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId);
DWORD AesDecryptText(BYTE* buffer, DWORD length, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId);

}  // namespace cipher
