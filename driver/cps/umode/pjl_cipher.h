// The value cipher of the PJL job header, as the PostScript plug-in uses it:
// what it reads of its model (the cipher kind, the machine family of the
// device's "OpMachine" option through the model's machine records) and the
// hand-offs of the UI plug-in under the user's key of the printer. The
// cipher itself is the package's shared one (pjl_value_cipher.h), which
// takes what it needs as arguments.
//
// A ciphered value goes out as upper-case hexadecimal text, two characters a
// byte, on both cipher paths: raw cipher bytes could hold a quote, CR, LF or
// zero byte that would end or break the PJL value.
#pragma once

#include <string>

#include "dev_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "pjl_value_cipher.h"
#include "plat/types.h"

// The model's cipher kind (the model table's "MachineEncryption" value).
inline constexpr BYTE kPjlCipherKindAes = cipher::kPjlKindAes;
inline constexpr BYTE kPjlCipherKindDes = cipher::kPjlKindDes;

inline constexpr DWORD kDeviceKeyBytes = cipher::kPjlDeviceKeyBytes;
inline constexpr DWORD kOptionIdListBytes = cipher::kPjlOptionIdListBytes;
// What the DES path enciphers: the text padded with '+' to 64 characters; its
// result is 72 bytes (the 64 and one whole padding block).
inline constexpr DWORD kDesPlainBytes = cipher::kPjlDesPlainBytes;
inline constexpr DWORD kDesResultBytes = cipher::kPjlDesResultBytes;

// What the value cipher reads of the model, fixed at attach.
struct PjlCipherModel {
  BYTE kind = 0;           // kPjlCipherKindAes, kPjlCipherKindDes, other: values stay plain
  bool deviceKey = false;  // the model takes a device-specific key
  // The command file's "PJL_Encryption" defaults.
  INT32 defaultKeyId = 1;
  INT32 defaultModelId = 0;
  // The model table (machine records) and its device option table; either
  // may be null.
  const ModelTable* model = nullptr;
  const DeviceOptionEntry* options = nullptr;
};

// What the shared value cipher needs for a job on this model and device: the
// model's kind and defaults, the family of the area's machine and the
// plug-in's password cipher choice.
cipher::PjlValueKeys PjlValueKeysOf(const PjlCipherModel& model, const DevOptionArea& area);

// Reads "EncKeyID" and "ModelID" of the command file's "PJL_Encryption"
// table into the defaults (later records override earlier ones). No table,
// or a damaged one: the defaults stay as they are.
void ReadPjlEncryptionConfig(ModelDataFile* commandFile, PjlCipherModel* model);

// The device key the UI plug-in handed over for the printer
// ("EncryptionKeyChk", "EncryptionKeyData", "EncryptionKeyLen" under the
// user's key of the printer): true only when all three were read whole.
bool ReadEncryptionKeyHandoff(HANDLE printer, DWORD* check, BYTE key[kDeviceKeyBytes], DWORD* length);
// Copies the hand-off into the job's device option area (key flag, key,
// key length); without a whole hand-off the area stays as it is. Always 1.
int LoadEncryptionKeyCheck(HANDLE printer, DevOptionArea* area);

// The user's device option list ("OptionIdList": a count and that many
// option indices). The count is bounded by the indices the value holds
// and by the area's 64 slots. False (area untouched) when there is no value.
bool ApplyOptionIdList(const BYTE* value, DWORD size, DevOptionArea* area);
bool ReadOptionIdList(HANDLE printer, DevOptionArea* area);

// A wide text as 8-bit PJL value text: UTF-8, or the ANSI code page. An
// empty text gives a zero-filled buffer and 1. A text that does not fit the
// buffer whole with its terminator, or that the code page cannot represent,
// gives 0 (the buffer zero-filled): it is refused rather than cut or changed.
int WideToPjlValueText(const WCHAR* text, bool utf8, char* buffer, DWORD capacity);

// The key id and model id of the job: the defaults, replaced by the row of
// the machine family table (AES path: mode 1, DES path: mode 2) that names the
// device's machine. The machine is the value set for the device option
// "OpMachine"; its machine record's "EncryptionKey" item, when it has one,
// names the family instead. Names compare whole, without regard to case.
// Result: the model id.
INT32 SelectEncKeyIdMode1(const PjlCipherModel& model, const DevOptionArea& area, INT32* keyId, INT32* modelId);
INT32 SelectEncKeyIdMode2(const PjlCipherModel& model, const DevOptionArea& area, INT32* keyId, INT32* modelId);

// The DES path: pads the zero-terminated text in buffer with '+' to 64
// characters, zeroes the bytes up to 72 and enciphers the 64 (DES ECB with
// one whole padding block): the result is 72 bytes in place. Capacity below
// 72: 0.
DWORD DesEncryptPjlValue(BYTE* buffer, DWORD capacity, INT32 keyId, INT32 modelId);

// Enciphers the zero-terminated text in buffer in place by the model's
// cipher kind: AES (the family's key, or the device key of the area when the
// model takes one and the area holds one), DES, or for any other kind the
// text as it is. Result: the length in bytes, 0 on failure; a result below
// the capacity is followed by a zero.
DWORD EncryptPjlValue(HANDLE printer, const PjlCipherModel& model, const DevOptionArea& area, BYTE* buffer, DWORD capacity);

// The job's side of the value cipher: the model's configuration, the job's
// device option area (the printer's "DevOption" with the user's option list
// and the device key hand-off applied) and the printer the stored passwords
// belong to.
struct PjlJobCipher {
  const PjlCipherModel* model = nullptr;
  DevOptionArea area{};
  HANDLE printer = nullptr;
};

// A ciphered placeholder's value: the text enciphered and written as
// upper-case hexadecimal. maxLength is the placeholder's declared length
// (DES: the cipher's 72 bytes, whose hexadecimal text is twice that); a text
// that cannot be enciphered whole, or whose hexadecimal text does not fit
// the length, fails, and so does a secret on a model whose values stay plain.
// An empty value stays empty. The clear text is cleared from memory.
bool EncipherPjlValue(const PjlJobCipher& job, bool secret, DWORD maxLength, std::string* value);

// A password as the settings store it (enciphered, width bytes, of which
// length are used), deciphered for the value cipher; false when the stored
// length does not fit the field or the text cannot be deciphered.
bool DecipherStoredPassword(HANDLE printer, const BYTE* stored, DWORD width, INT32 length, std::string* out);
