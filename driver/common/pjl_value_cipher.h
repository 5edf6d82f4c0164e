// The value cipher of PJL job headers, with no tie to any library's model:
// the caller resolves from its own model data what the cipher needs (the
// model's cipher kind, whether it takes a device key, the command file's
// "PJL_Encryption" defaults, the family of the device's machine and the
// model's password cipher) and passes it in as `PjlValueKeys`. The
// PostScript plug-in and the fax rendering core encipher their ciphered
// placeholders through these calls, so both send the same bytes.
//
// A ciphered value goes out as upper-case hexadecimal text, two characters a
// byte, on both cipher paths: raw cipher bytes could hold a quote, CR, LF or
// zero byte that would end or break the PJL value.
#pragma once

#include <string>
#include <vector>

#include "dev_settings.h"
#include "model_data_file.h"
#include "password_cipher.h"
#include "plat/registry.h"
#include "plat/types.h"
#include "stored_cipher.h"

namespace cipher {

// The model's cipher kind (its "MachineEncryption" value).
inline constexpr BYTE kPjlKindAes = 1;
inline constexpr BYTE kPjlKindDes = 2;

inline constexpr DWORD kPjlDeviceKeyBytes = 73;
inline constexpr DWORD kPjlOptionIdListBytes = 260;
// What the DES path enciphers: the text padded with '+' to 64 characters; its
// result is 72 bytes (the 64 and one whole padding block).
inline constexpr DWORD kPjlDesPlainBytes = 64;
inline constexpr DWORD kPjlDesResultBytes = 72;

// What the value cipher needs of the model and the job's device.
struct PjlValueKeys {
  BYTE kind = 0;           // kPjlKindAes, kPjlKindDes, other: values stay plain
  bool deviceKey = false;  // the model takes a device-specific key
  // The command file's "PJL_Encryption" defaults.
  INT32 defaultKeyId = 1;
  INT32 defaultModelId = 0;
  // The family of the job's machine (the value of the device option
  // "OpMachine", or the "EncryptionKey" item of that machine's record);
  // empty when the device names no machine.
  std::string family;
  // The model's password cipher: a device key handed over is kept
  // enciphered with it.
  CipherConfig passwords = kDefaultCipherConfig;
};

// "EncKeyID" and "ModelID" of the command file's "PJL_Encryption" table
// into *keyId and *modelId (later records override earlier ones). No table,
// or a damaged one: they stay as they are.
void ReadPjlEncryptionDefaults(ModelDataFile* commandFile, INT32* keyId, INT32* modelId);

// The key id and model id of a family in a family table (the key
// material's AES or DES rows): the family's row when the table names it
// (without regard to case), else the defaults. Result: the model id.
INT32 SelectFamilyKeyIds(const std::vector<FamilyKeyRow>& rows, const PjlValueKeys& keys, INT32* keyId,
                         INT32* modelId);

// The DES path: pads the zero-terminated text in buffer with '+' to 64
// characters, zeroes the bytes up to 72 and enciphers the 64 (DES ECB with
// one whole padding block): the result is 72 bytes in place. Capacity below
// 72: 0.
DWORD DesEncryptPjlValue(BYTE* buffer, DWORD capacity, INT32 keyId, INT32 modelId);

// Enciphers the zero-terminated text in buffer in place by the cipher kind:
// AES (the family's key, or the device key of the area when the model takes
// one and the area holds one), DES, or for any other kind the text as it is.
// Result: the length in bytes, 0 on failure; a result below the capacity is
// followed by a zero.
DWORD EncryptPjlValue(HANDLE printer, const PjlValueKeys& keys, const DevOptionArea& area, BYTE* buffer,
                      DWORD capacity);

// A ciphered placeholder's value: the text enciphered and written as
// upper-case hexadecimal. maxLength is the placeholder's declared length
// (DES: the cipher's 72 bytes, whose hexadecimal text is twice that); a text
// that cannot be enciphered whole, or whose hexadecimal text does not fit
// the length, fails, and so does a secret when there are no keys or the
// model sends values plain. An empty value stays empty. The clear text is
// cleared from memory.
bool EncipherPjlValue(HANDLE printer, const PjlValueKeys* keys, const DevOptionArea& area, bool secret,
                      DWORD maxLength, std::string* value);

// A password as the settings store it (enciphered with the model's password
// cipher, width bytes, of which length are used), deciphered for the value
// cipher; false when the stored length does not fit the field. The caller
// clears *out after use.
bool DecipherStoredPassword(const CipherConfig& passwords, HANDLE printer, const BYTE* stored, DWORD width,
                            INT32 length, std::string* out);

// The device key handed over for the printer by the UI side
// ("EncryptionKeyChk", "EncryptionKeyData", "EncryptionKeyLen" of the
// user's key of the printer, opened by the caller): true only when all three
// were read whole.
bool ReadEncryptionKeyHandoff(HKEY userKey, DWORD* check, BYTE key[kPjlDeviceKeyBytes], DWORD* length);
// Copies a hand-off into the job's device option area (key flag, key, key
// length); without a whole hand-off the area stays as it is.
void ApplyEncryptionKeyHandoff(HKEY userKey, DevOptionArea* area);
// The user's device option list ("OptionIdList": a count and that many
// option indices). The count is bounded by the indices the value holds
// and by the area's 64 slots. False (area untouched) when there is no value.
bool ApplyOptionIdList(const BYTE* value, DWORD size, DevOptionArea* area);
bool ReadOptionIdList(HKEY userKey, DevOptionArea* area);

}  // namespace cipher
