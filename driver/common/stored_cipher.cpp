/*
 * Enciphers and deciphers stored passwords and texts in place, choosing plain, DES or AES by the
 * mode of a CipherConfig. With key id 0 the AES path takes its key from the printer's
 * InitDataBackup value: BuildInstanceKey turns it into digits and keeps them by printer name in a
 * map shared under one lock. Before enciphering, missing material is created if possible; when
 * deciphering, several keys may be tried in turn. Where no printer key can be had, a shared
 * fallback record takes its place.
 */
#include "stored_cipher.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"

namespace cipher {
namespace {

constexpr char16_t kInitDataBackup[] = u"InitDataBackup";
constexpr DWORD kInitDataBytes = 64;
// Shorter material counts as absent on both sides: SetAesKeyInfo replaces it and BuildInstanceKey
// refuses it. The two must share this limit, or a printer could keep material that gives no key.
constexpr DWORD kMinInitDataBytes = 42;

// Guards the map in Keys(). InstanceKeys::Forget does not take it itself, so ForgetInstanceKeys
// locks first.
std::mutex g_keysLock;
// Instance keys by printer name: a process that serves two printers keeps
// each printer's own key. They are wiped when forgotten and when the library
// holding them unloads.
struct InstanceKeys {
  std::map<std::u16string, std::string> byPrinter;
  void Forget() {
    // The characters are overwritten before clear() frees them, as freed memory keeps its content.
    for (auto& [n, k] : byPrinter) Cleanse(k.data(), k.size());
    byPrinter.clear();
  }
  ~InstanceKeys() { Forget(); }
};
InstanceKeys& Keys() {
  static InstanceKeys keys;
  return keys;
}

// The 64-byte entries of "UI_Encryption": name[32], value[32].
struct PairEntry {
  CHAR name[32];
  CHAR value[32];
};

// Reads digits up to the first other character: "12ab" gives 12, and an empty or unsigned-looking
// value such as "-1" gives 0. v stops growing once it reaches 100000000000, so it can't overflow,
// and the result is held to the largest INT32.
INT32 LeadingDecimal(LPCSTR s) {
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v < 100000000000LL ? v * 10 + (*s - '0') : v;
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : INT32(v);
}

// Stops at size when there is no zero, so an unterminated buffer is not read past its end.
size_t TextLength(const BYTE* buffer, DWORD size) {
  size_t n = 0;
  while (n < size && buffer[n]) ++n;
  return n;
}

void Terminate(BYTE* buffer, DWORD result, DWORD size) {
  // A result that fills the buffer leaves no room for a zero, so callers must go by the returned
  // length. A result of 0 leaves the buffer untouched.
  if (result > 0 && result < size) buffer[result] = 0;
}

// The printer's name as its level-1 information gives it.
bool PrinterNameOf(HANDLE printer, std::u16string* name) {
  DWORD needed = 0;
  // Called without a buffer just to learn the size; its failure is expected, and a needed size of
  // 0 is what counts as an error.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (!needed) return false;
  std::string info(needed, '\0');
  if (!GetPrinterW(printer, 1, reinterpret_cast<BYTE*>(info.data()), needed, &needed)) return false;
  const auto* p = reinterpret_cast<const PRINTER_INFO_1W*>(info.data());
  if (!p->pName) return false;
  *name = p->pName;
  return true;
}

// The key record for AES mode: the instance key's 20 characters, or none.
bool InstanceRecord(const CipherConfig& config, HANDLE printer, BYTE record[kAesKeyRecordBytes]) {
  char key[kInstanceKeyBytes];
  if (!BuildInstanceKey(config, printer, key)) return false;
  // Takes the digits without the terminating zero; the key array is one byte longer than the
  // record.
  std::memcpy(record, key, kAesKeyRecordBytes);
  Cleanse(key, sizeof key);
  return true;
}

// Gives a printer of a per-printer model its key material when it has none
// and the caller may write it (through its own handle, else the printer
// opened for change), so that its values are not written under the
// fallback record.
void EnsurePrinterMaterial(const CipherConfig& config, HANDLE printer) {
  // SetAesKeyInfo reports nothing, so success is judged by whether a key can be built afterwards.
  // Only if not is the printer opened again with full access, which fails for a caller without
  // that right and leaves the printer as it was.
  SetAesKeyInfo(config, printer);
  char key[kInstanceKeyBytes];
  if (BuildInstanceKey(config, printer, key)) {
    Cleanse(key, sizeof key);
    return;
  }
  std::u16string name;
  HANDLE all = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!PrinterNameOf(printer, &name) || !OpenPrinterW(name.data(), &all, &d) || !all) return;
  SetAesKeyInfo(config, all);
  ClosePrinter(all);
}

DWORD AesEncryptWithPrinter(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD size) {
  BYTE record[kAesKeyRecordBytes];
  bool have = false;
  if (config.keyId == 0) {
    have = InstanceRecord(config, printer, record);
    // The record is asked for again after the attempt to create material. If there is still none,
    // or no printer was given, null is passed on and AesEncryptText uses the fallback record.
    if (!have && printer) {
      EnsurePrinterMaterial(config, printer);
      have = InstanceRecord(config, printer, record);
    }
  }
  const DWORD r = AesEncryptText(buffer, size, have ? record : nullptr, config.keyId, config.modelId);
  Cleanse(record, sizeof record);
  return r;
}

// A deciphered text as a user types it: no zero and no control character.
bool LooksLikeText(const BYTE* p, DWORD n) {
  // Bytes from 0x80 up pass, so accented characters of an 8-bit code page count as text.
  for (DWORD i = 0; i < n; ++i)
    if (p[i] < 0x20) return false;
  return true;
}

DWORD AesDecryptWithPrinter(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  if (!buffer || length == 0) return 0;
  if (length > size) length = size;
  // The keys a stored value may be under, the current one first: the
  // printer's (or the fallback record without material), the fallback record
  // when the printer has material now, the model's former key id.
  struct Try {
    bool record;  // the printer's instance key
    INT32 keyId;
  };
  Try tries[3];
  int count = 0;
  BYTE record[kAesKeyRecordBytes];
  // With another key id the printer is not asked at all; record then stays unset and must be used
  // only where have is true.
  const bool have = config.keyId == 0 && InstanceRecord(config, printer, record);
  tries[count++] = {have, config.keyId};
  if (have) tries[count++] = {false, 0};
  // A former id of 0 is tried with the fallback record, since the printer's own record goes with
  // the first entry alone.
  if (config.formerKeyId >= 0 && config.formerKeyId != config.keyId) tries[count++] = {false, config.formerKeyId};
  // With a single candidate there is nothing to weigh, so its result stands without the test for
  // typed text.
  if (count == 1) {
    const DWORD r = AesDecryptText(buffer, length, size, have ? record : nullptr, config.keyId, config.modelId);
    Cleanse(record, sizeof record);
    return r;
  }
  // A wrong key now and then leaves a well-formed padding: a text that reads
  // as typed text wins over one that only has the padding right.
  std::vector<BYTE> stored(buffer, buffer + length), work(size), guess;
  DWORD guessLength = 0;
  for (int i = 0; i < count; ++i) {
    std::memcpy(work.data(), stored.data(), length);
    std::memset(work.data() + length, 0, size - length);
    const DWORD r =
        AesDecryptText(work.data(), length, size, tries[i].record ? record : nullptr, tries[i].keyId, config.modelId);
    if (r == 0) continue;
    // The first readable result ends the search, which makes the order of tries matter.
    if (LooksLikeText(work.data(), r)) {
      guess = work;
      guessLength = r;
      break;
    }
    // Keeps the first result with right padding in reserve; later ones of that kind don't replace
    // it.
    if (guess.empty()) guess = work, guessLength = r;
  }
  Cleanse(record, sizeof record);
  Cleanse(stored.data(), stored.size());
  Cleanse(work.data(), work.size());
  // No key fitted: the cipher text is cleared so that the caller can't take it for a deciphered
  // text.
  if (guess.empty()) {
    Cleanse(buffer, length);
    return 0;
  }
  // The whole buffer is replaced, so no cipher bytes remain behind a shorter text.
  std::memcpy(buffer, guess.data(), size);
  Cleanse(guess.data(), guess.size());
  return guessLength;
}

}  // namespace

CipherConfig ReadCipherConfig(ModelDataFile* f) {
  CipherConfig c = kDefaultCipherConfig;
  if (!f) return c;
  const DWORD at = FindModelDataTable(f, "UI_Encryption");
  if (!at) return c;
  ModelTableInfo info{};
  if (!ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count == 0) return c;
  // The table is reached in steps: the info's dwDisplayOrder leads to an offset, which leads to
  // three values, of which head[0] is the number of entries and head[2] the place of the first.
  DWORD first = 0, head[3] = {};
  if (!ReadModelDataDword(f, info.dwDisplayOrder, &first) || !ReadModelDataBlock(f, first, sizeof head, head)) return c;
  // A damaged count can't run the loop further than the number of entries the image could hold.
  const DWORD limit = f->cbImage / sizeof(PairEntry);
  for (DWORD i = 0; i < head[0] && i < limit; ++i) {
    PairEntry e{};
    if (!ReadModelDataBlock(f, head[2] + i * DWORD(sizeof e), sizeof e, &e)) return c;
    // A name or value may fill its 32 bytes; the forced zero gives the comparisons and
    // LeadingDecimal an end.
    e.name[31] = e.value[31] = 0;
    if (ModelNameEquals(e.name, "Encryption"))
      c.mode = ModelNameEquals(e.value, "AES") ? kModeAes : ModelNameEquals(e.value, "DES") ? kModeDes : kModeNone;
    else if (ModelNameEquals(e.name, "EncKeyID"))
      c.keyId = LeadingDecimal(e.value);
    else if (ModelNameEquals(e.name, "ModelID"))
      c.modelId = LeadingDecimal(e.value);
    else if (ModelNameEquals(e.name, "FormerEncKeyID"))
      c.formerKeyId = LeadingDecimal(e.value);
  }
  return c;
}

void SetAesKeyInfo(const CipherConfig& config, HANDLE printer) {
  if (config.keyId != 0) return;
  // Only the size of the material there is asked for: its bytes are never
  // copied here.
  DWORD type = 0, needed = 0;
  const DWORD rc = GetPrinterDataW(printer, kInitDataBackup, &type, nullptr, 0, &needed);
  // Either answer to a call without a buffer can carry the size of existing material.
  if ((rc == ERROR_MORE_DATA || rc == ERROR_SUCCESS) && needed >= kMinInitDataBytes) return;
  BYTE material[kInitDataBytes];
  bool made = true;
  // Four GUIDs of 16 bytes fill the 64. If one can't be made the loop stops and nothing is
  // written, so half-filled material is not stored.
  for (int i = 0; i < 4 && made; ++i) {
    GUID g{};
    made = SUCCEEDED(CoCreateGuid(&g));
    std::memcpy(material + 16 * i, &g, 16);
    Cleanse(&g, sizeof g);
  }
  if (made) SetPrinterDataW(printer, kInitDataBackup, REG_BINARY, material, sizeof material);
  Cleanse(material, sizeof material);
}

bool BuildInstanceKey(const CipherConfig& config, HANDLE printer, char key[kInstanceKeyBytes]) {
  if (config.keyId != 0) return false;
  std::u16string name;
  if (!PrinterNameOf(printer, &name)) return false;
  {
    std::lock_guard<std::mutex> g(g_keysLock);
    auto it = Keys().byPrinter.find(name);
    if (it != Keys().byPrinter.end()) {
      std::memcpy(key, it->second.c_str(), kInstanceKeyBytes);
      return true;
    }
  }
  DWORD type = 0, size = 0;
  GetPrinterDataW(printer, kInitDataBackup, &type, nullptr, 0, &size);
  // Bounds the allocation by what a printer may claim as its size.
  if (size == 0 || size > 0x10000) return false;
  std::string data(size, '\0');
  DWORD got = 0;
  if (GetPrinterDataW(printer, kInitDataBackup, &type, reinterpret_cast<BYTE*>(data.data()), size, &got) != ERROR_SUCCESS ||
      got < kMinInitDataBytes) {
    Cleanse(data.data(), data.size());
    return false;
  }
  char out[kInstanceKeyBytes] = {};
  for (DWORD i = 0; i < 10; ++i) {
    // Adds the byte i from the start to the byte i from the end and keeps the low eight bits: 0xCA
    // and 0x64 give 0x12E, written "2E". The end is counted from got, the bytes really read, not
    // from size.
    const BYTE sum = BYTE(BYTE(data[i]) + BYTE(data[got - 1 - i]));
    std::snprintf(out + 2 * i, 3, "%02X", sum);
  }
  Cleanse(data.data(), data.size());
  std::memcpy(key, out, kInstanceKeyBytes);
  // Two threads may both get here for one printer; from the same material they store the same key,
  // so the second write does no harm.
  std::lock_guard<std::mutex> g(g_keysLock);
  Keys().byPrinter[name] = std::string(out, kInstanceKeyBytes);
  Cleanse(out, sizeof out);
  return true;
}

void ForgetInstanceKeys() {
  std::lock_guard<std::mutex> g(g_keysLock);
  Keys().Forget();
}

DWORD EncryptDesModeText(const CipherConfig& config, BYTE* buffer, DWORD size) {
  if (!buffer || size < kDesCipherBytes) return 0;
  size_t n = TextLength(buffer, size);
  // The cipher works on a fixed 64 characters: "secret" gets 58 plus signs, which DecryptPassword
  // cuts off again.
  if (n < 64) std::memset(buffer + n, '+', 64 - n);
  std::memset(buffer + 64, 0, kDesCipherBytes - 64);
  // Only the first 64 characters are kept; the rest of a longer text would
  // stay readable behind the cipher text.
  Cleanse(buffer + kDesCipherBytes, size - kDesCipherBytes);
  return DesModeEncrypt(buffer, 64, size, config.keyId, config.modelId);
}

DWORD AesEncryptText(BYTE* buffer, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  if (!buffer) return 0;
  const BYTE* record = keyRecord ? keyRecord : reinterpret_cast<const BYTE*>(GetKeyMaterial().fallback);
  const DWORD n = DWORD(TextLength(buffer, size));
  // Padding adds at least one byte, so the result is the next multiple of 16 above the length: 6
  // characters need 16 bytes, 16 need 32. A buffer that is too small is refused before it is
  // changed.
  if (size < (n / 16 + 1) * 16) return 0;
  return AesModeEncrypt(buffer, n, size, record, keyId, modelId);
}

DWORD AesDecryptText(BYTE* buffer, DWORD length, DWORD size, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  if (!buffer || length == 0) return 0;
  if (length > size) length = size;  // never read past the caller's buffer
  const BYTE* record = keyRecord ? keyRecord : reinterpret_cast<const BYTE*>(GetKeyMaterial().fallback);
  const DWORD l = AesModeDecrypt(buffer, length, record, keyId, modelId);
  // A failed decipherment returns before Terminate, so callers see 0 and no terminator is set.
  if (l < 1) return 0;
  Terminate(buffer, l, size);
  return l;
}

DWORD EncryptPassword(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  switch (config.mode) {
    case kModeDes: r = EncryptDesModeText(config, buffer, size); break;
    case kModeAes: r = AesEncryptWithPrinter(config, printer, buffer, size); break;
    // Plain mode changes no byte and reports just the text's length.
    default: r = DWORD(TextLength(buffer, size));
  }
  Terminate(buffer, r, size);
  return r;
}

DWORD DecryptPassword(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  switch (config.mode) {
    case kModeAes: r = AesDecryptWithPrinter(config, printer, buffer, length, size); break;
    case kModeDes: {
      if (length == 0) return 0;
      if (length > size) length = size;
      DesModeDecrypt(buffer, length, config.keyId, config.modelId);
      // The first plus sign is taken as the start of the padding, and all from there to the
      // buffer's end is zeroed so that TextLength stops at the text.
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

DWORD EncryptStoredText(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  if (config.mode == kModeAes)
    r = AesEncryptWithPrinter(config, printer, buffer, size);
  else if (config.mode == kModeDes)
    r = AesEncryptText(buffer, size, nullptr, 1, 0);
  else
    r = DWORD(TextLength(buffer, size));
  Terminate(buffer, r, size);
  return r;
}

DWORD DecryptStoredText(const CipherConfig& config, HANDLE printer, BYTE* buffer, DWORD length, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD r = 0;
  if (config.mode == kModeAes)
    r = AesDecryptWithPrinter(config, printer, buffer, length, size);
  else if (config.mode == kModeDes)
    r = AesDecryptText(buffer, length, size, nullptr, 1, 0);
  else
    r = DWORD(TextLength(buffer, size));
  Terminate(buffer, r, size);
  return r;
}

}  // namespace cipher
