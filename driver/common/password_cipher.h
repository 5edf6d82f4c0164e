// The cipher of passwords and stored texts, shared by every library of the
// package that enciphers or deciphers so that all produce the same bytes:
// DES (ECB, one block at a time) and AES-256-CBC with key and IV from
// SHA-256, on libcrypto. Key tables, their byte order and permutation and the
// fallback key record are key material read from the package's key file
// (ZEMRA_CK.TXT), with the built-in copy of that file as the default.
//
// Stored formats are fixed: DES texts are 64 characters padded with '+' and
// a whole PKCS #5 block (72 bytes); AES texts carry p = 16 - n mod 16 padding
// bytes of value p - 1.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

namespace cipher {

inline constexpr DWORD kAesKeyRecordBytes = 20;
inline constexpr DWORD kDesKeyBytes = 8;
inline constexpr char kKeyFileName[] = "ZEMRA_CK.TXT";

struct DesKeyRow {
  INT32 keyId;
  INT32 modelId;
  BYTE key[kDesKeyBytes];
};
struct AesKeyRow {
  INT32 keyId;
  INT32 modelId;
  BYTE key[kAesKeyRecordBytes];
};

// A machine-family row of the job-header value cipher: the devices of the
// family (named by their "OpMachine" option) use this key id and model id.
struct FamilyKeyRow {
  std::string name;  // at most 31 characters
  INT32 keyId;
  INT32 modelId;
};

struct KeyMaterial {
  BYTE desOrder[kDesKeyBytes];
  BYTE aesPerm[kAesKeyRecordBytes];
  char fallback[kAesKeyRecordBytes + 1];
  std::vector<DesKeyRow> des;  // the closing row (key id -1) last
  std::vector<AesKeyRow> aes;
  // The family tables of the AES and the DES value cipher, in file order
  // (may be empty: the defaults of the command file then decide).
  std::vector<FamilyKeyRow> aesFamilies, desFamilies;
};

// Parses the text of a key file; false (and *out untouched) when any line is
// malformed or a part is missing, so a damaged file is never half used.
bool ParseKeyMaterial(const std::string& text, KeyMaterial* out);
// The key material in use: the file read by LoadKeyMaterial, else the
// built-in copy.
const KeyMaterial& GetKeyMaterial();
// Reads <dir>/ZEMRA_CK.TXT; when it is missing or damaged the built-in
// material stays in use. Answers whether the file was taken. Once a file's
// material is in use it stays for the process (what was handed out stays
// valid): a later load reads nothing and answers true.
bool LoadKeyMaterial(LPCWSTR dir);
void ResetKeyMaterial();

// Table lookups: the first row of the key id; for a non-zero model id, the
// row of that key id and model id that follows it; else the closing row.
const DesKeyRow& FindDesKey(INT32 keyId, INT32 modelId);
const AesKeyRow& FindAesKey(INT32 keyId, INT32 modelId);

// DES in ECB over the whole 8-byte blocks of length bytes, then one PKCS #5
// block; capacity must hold the result. Answers the new length, 0 when it
// does not fit.
DWORD DesModeEncrypt(BYTE* data, DWORD length, DWORD capacity, INT32 keyId, INT32 modelId);
// Deciphers the whole blocks (at least one) and cuts at the PKCS #5 padding
// by writing a zero where it begins.
void DesModeDecrypt(BYTE* data, DWORD length, INT32 keyId, INT32 modelId);

// AES-256-CBC. keyRecord (20 bytes) is used when keyId is 0, else the table
// row of keyId and modelId. Encrypt pads n bytes to ((n div 16) + 1) x 16
// (capacity must hold them) and answers that length, 0 when it does not
// fit. Decrypt answers the text length, 0 on failure (damaged padding or
// wrong key); it clears the padding.
DWORD AesModeEncrypt(BYTE* data, DWORD length, DWORD capacity, const BYTE* keyRecord, INT32 keyId, INT32 modelId);
DWORD AesModeDecrypt(BYTE* data, DWORD length, const BYTE* keyRecord, INT32 keyId, INT32 modelId);

// Clears a buffer that held a secret in a way the compiler keeps.
void Cleanse(void* p, size_t n);

}  // namespace cipher
