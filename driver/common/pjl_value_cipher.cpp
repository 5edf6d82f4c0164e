/*
 * Enciphers values for PJL job headers and reads the key data this needs. EncipherPjlValue is the
 * outer call: it checks that the text fits, hands a zero-terminated copy to EncryptPjlValue, which
 * picks key ids by family and runs AES or DES in place, and writes the result as hexadecimal. The
 * other functions supply the input: the command file's default ids, stored passwords, and the
 * device key and option list from the registry, which go into the DevOptionArea. Local buffers
 * that held clear text or keys are wiped before return.
 */
#include "pjl_value_cipher.h"

#include <algorithm>
#include <cstring>

#include "template_expand.h"

namespace cipher {
namespace {

struct PairRecord {
  CHAR name[32];
  CHAR value[32];
};
static_assert(sizeof(PairRecord) == 64);

// Reads an optional minus sign and the digits after it, stops at the first other character and
// limits the size to 2147483647: "12ab" gives 12, "3000000000" gives 2147483647, text without
// digits gives 0.
INT32 LeadingDecimal(const CHAR* s) {
  long long v = 0;
  bool negative = *s == '-';
  if (negative) ++s;
  for (; *s >= '0' && *s <= '9'; ++s) v = v < 100000000000LL ? v * 10 + (*s - '0') : v;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  return INT32(negative ? -v : v);
}

// A value read whole into the buffer (zero-filled first); its size in *got.
bool ReadValue(HKEY key, LPCWSTR name, BYTE* buffer, DWORD size, DWORD* got) {
  std::memset(buffer, 0, size);
  DWORD type = 0, cb = size;
  if (RegQueryValueExW(key, name, nullptr, &type, buffer, &cb) != ERROR_SUCCESS || cb > size) {
    std::memset(buffer, 0, size);
    return false;
  }
  *got = cb;
  return true;
}

// Clearing a string only resets its length, so the characters are overwritten first.
void CleanseText(std::string* s) {
  Cleanse(s->data(), s->size());
  s->clear();
}

}  // namespace

void ReadPjlEncryptionDefaults(ModelDataFile* f, INT32* keyId, INT32* modelId) {
  if (!f || !keyId || !modelId) return;
  DWORD table = 0;
  ForEachModelDataTable(f, true, [&](DWORD at, const ModelTableHeader& h) {
    CHAR name[32] = {};
    std::memcpy(name, h.szName, 31);
    if (!ModelNameEquals(name, "PJL_Encryption")) return true;
    table = at;
    return false;
  });
  if (!table) return;
  // Several hops lead to the records: the table holds the offset of the array, the array's first
  // entry that of the head, and the head the record count and the offset of the first record.
  DWORD array = 0, head = 0, count = 0, first = 0;
  if (!ReadModelDataDword(f, table + kCommandTableCountOffset + 4, &array) || !ReadModelDataDword(f, array, &head) ||
      !ReadModelDataDword(f, head, &count) || !ReadModelDataDword(f, head + 4, &first))
    return;
  // The records lie inside the file: a larger count is read only as far as
  // they do.
  for (DWORD i = 0; i < count && i < f->cbImage / sizeof(PairRecord); ++i) {
    PairRecord r{};
    // An unreadable record ends the loop; ids taken from earlier records stay.
    if (!ReadModelDataRecord(f, first + i * DWORD(sizeof r), sizeof r, &r)) break;
    r.name[31] = r.value[31] = 0;
    if (ModelNameEquals(r.name, "EncKeyID"))
      *keyId = LeadingDecimal(r.value);
    else if (ModelNameEquals(r.name, "ModelID"))
      *modelId = LeadingDecimal(r.value);
  }
}

// The first matching row wins and replaces both ids together; a family missing from the table is
// no error.
INT32 SelectFamilyKeyIds(const std::vector<FamilyKeyRow>& rows, const PjlValueKeys& keys, INT32* keyId,
                         INT32* modelId) {
  INT32 k = keys.defaultKeyId, id = keys.defaultModelId;
  if (!keys.family.empty())
    for (const FamilyKeyRow& row : rows)
      if (ModelNameEquals(row.name.c_str(), keys.family.c_str())) {
        k = row.keyId, id = row.modelId;
        break;
      }
  *keyId = k;
  *modelId = id;
  return id;
}

// The text "1234" is enciphered as those 4 characters and 60 '+'. Text beyond 64 characters is
// dropped here, which is why EncipherPjlValue refuses it beforehand.
DWORD DesEncryptPjlValue(BYTE* buffer, DWORD capacity, INT32 keyId, INT32 modelId) {
  if (!buffer || capacity < kPjlDesResultBytes) return 0;
  const DWORD n = DWORD(strnlen(reinterpret_cast<const char*>(buffer), capacity));
  if (n < kPjlDesPlainBytes) std::memset(buffer + n, '+', kPjlDesPlainBytes - n);
  std::memset(buffer + kPjlDesPlainBytes, 0, std::min(capacity, kPjlDeviceKeyBytes) - kPjlDesPlainBytes);
  // Only the first 64 characters are enciphered: the rest of a longer text
  // must not stay readable behind the cipher bytes.
  Cleanse(buffer + kPjlDesResultBytes, capacity - kPjlDesResultBytes);
  const DWORD r = DesModeEncrypt(buffer, kPjlDesPlainBytes, capacity, keyId, modelId);
  return INT32(r) > 0 ? r : 0;
}

DWORD EncryptPjlValue(HANDLE printer, const PjlValueKeys& keys, const DevOptionArea& area, BYTE* buffer,
                      DWORD capacity) {
  if (!buffer || capacity == 0) return 0;
  DWORD r = 0;
  INT32 keyId = 0, modelId = 0;
  if (keys.kind == kPjlKindAes) {
    SelectFamilyKeyIds(GetKeyMaterial().aesFamilies, keys, &keyId, &modelId);
    // A device key handed over for the printer replaces the family's key.
    BYTE key[kPjlDeviceKeyBytes + 1] = {};
    bool haveKey = false;
    // The family's key stays in use unless the model takes a device key, the area's flag is set
    // and the stored length is 1 to 73.
    if (keys.deviceKey && area.EncryptionKey != 0 && area.EncryptedKeyLength > 0 &&
        DWORD(area.EncryptedKeyLength) <= kPjlDeviceKeyBytes) {
      std::memcpy(key, area.EncryptedKey, kPjlDeviceKeyBytes);
      DecryptPassword(keys.passwords, printer, key, DWORD(area.EncryptedKeyLength), kPjlDeviceKeyBytes);
      // The array has one byte more than the key for this zero. A key that starts with a zero byte
      // counts as none.
      key[kPjlDeviceKeyBytes] = 0;
      haveKey = key[0] != 0;
    }
    r = AesEncryptText(buffer, capacity, haveKey ? key : nullptr, haveKey ? 0 : keyId, modelId);
    Cleanse(key, sizeof key);
  } else if (keys.kind == kPjlKindDes) {
    SelectFamilyKeyIds(GetKeyMaterial().desFamilies, keys, &keyId, &modelId);
    r = DesEncryptPjlValue(buffer, capacity, keyId, modelId);
  } else {
    r = DWORD(strnlen(reinterpret_cast<const char*>(buffer), capacity));
  }
  // A result that fills the buffer leaves no room for the zero, so callers must go by the returned
  // length.
  if (r > 0 && r < capacity) buffer[r] = 0;
  return r;
}

bool EncipherPjlValue(HANDLE printer, const PjlValueKeys* keys, const DevOptionArea& area, bool secret,
                      DWORD maxLength, std::string* value) {
  // This comes before the key test, so an empty secret succeeds even without keys.
  if (value->empty()) return true;
  const BYTE kind = keys ? keys->kind : 0;
  const bool aes = kind == kPjlKindAes, des = kind == kPjlKindDes;
  if (!keys || (!aes && !des && secret)) {
    // No cipher for a secret: it is not sent at all.
    CleanseText(value);
    return false;
  }
  // For AES, a declared length of 80 gives a capacity of 40, so at most 39 characters pass and a
  // terminating zero still fits. A length of 0 or 1 gives capacity 0, which refuses every text.
  const DWORD limit = std::min<DWORD>(maxLength, DWORD(kPjlValueCapacity - 1));
  if (!aes && !des) {
    // The model sends values plain.
    if (value->size() > limit) value->resize(limit);
    return true;
  }
  // The hexadecimal text takes two characters a byte: the AES cipher bytes
  // must fit half the declared length; the DES path always gives 72 bytes.
  const DWORD capacity = des ? kPjlDesResultBytes : limit / 2;
  // A text the cipher would cut is refused (DES takes 64 characters).
  if ((des && value->size() > kPjlDesPlainBytes) || value->size() >= capacity) {
    CleanseText(value);
    return false;
  }
  // Zero-filled and longer than the text, so the copy is zero-terminated, as EncryptPjlValue
  // needs.
  std::vector<BYTE> buffer(std::max(capacity, kPjlDeviceKeyBytes) + 1, 0);
  std::memcpy(buffer.data(), value->data(), value->size());
  // From here on *value is empty, so a failed encryption hands back no clear text.
  CleanseText(value);
  const DWORD n = EncryptPjlValue(printer, *keys, area, buffer.data(), capacity);
  bool ok = n > 0 && n <= capacity;
  if (ok) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    value->reserve(2 * size_t(n));
    for (DWORD i = 0; i < n; ++i) {
      value->push_back(kHex[buffer[i] >> 4]);
      value->push_back(kHex[buffer[i] & 0x0F]);
    }
  }
  Cleanse(buffer.data(), buffer.size());
  return ok;
}

// True with an empty *out means that nothing was stored or that DecryptPassword returned 0;
// callers that need a password must test the text too.
bool DecipherStoredPassword(const CipherConfig& passwords, HANDLE printer, const BYTE* stored, DWORD width,
                            INT32 length, std::string* out) {
  out->clear();
  if (!stored || length < 0 || DWORD(length) > width) return false;
  if (length == 0) return true;
  std::vector<BYTE> buffer(size_t(width) + 1, 0);
  std::memcpy(buffer.data(), stored, width);
  const DWORD n = DecryptPassword(passwords, printer, buffer.data(), DWORD(length), width);
  if (n > 0)
    out->assign(reinterpret_cast<const char*>(buffer.data()), strnlen(reinterpret_cast<const char*>(buffer.data()), width));
  Cleanse(buffer.data(), buffer.size());
  return true;
}

// Reads into locals and copies out only after all three reads succeed, so a partial hand-off
// leaves the caller's variables alone. Key data shorter than 73 bytes is accepted with zeros
// behind it.
bool ReadEncryptionKeyHandoff(HKEY h, DWORD* check, BYTE key[kPjlDeviceKeyBytes], DWORD* length) {
  if (!h) return false;
  DWORD c = 0, n = 0, got = 0;
  BYTE data[kPjlDeviceKeyBytes];
  bool ok = ReadValue(h, u"EncryptionKeyChk", reinterpret_cast<BYTE*>(&c), sizeof c, &got) && got == sizeof c &&
            ReadValue(h, u"EncryptionKeyData", data, sizeof data, &got) &&
            ReadValue(h, u"EncryptionKeyLen", reinterpret_cast<BYTE*>(&n), sizeof n, &got) && got == sizeof n;
  if (ok) {
    *check = c;
    std::memcpy(key, data, sizeof data);
    *length = n;
  }
  Cleanse(data, sizeof data);
  return ok;
}

void ApplyEncryptionKeyHandoff(HKEY h, DevOptionArea* area) {
  DWORD check = 0, length = 0;
  BYTE key[kPjlDeviceKeyBytes];
  if (area && ReadEncryptionKeyHandoff(h, &check, key, &length)) {
    // EncryptPjlValue reads these fields back: a zero flag, or a length outside 1 to 73, means no
    // device key there.
    area->EncryptionKey = INT16(check & 0xFFFF);
    area->EncryptedKeyLength = INT16(length & 0xFFFF);
    std::memcpy(area->EncryptedKey, key, kPjlDeviceKeyBytes);
  }
  Cleanse(key, sizeof key);
}

bool ApplyOptionIdList(const BYTE* value, DWORD size, DevOptionArea* area) {
  if (!value || !area || size < 4) return false;
  size = std::min(size, kPjlOptionIdListBytes);
  DWORD count = 0;
  std::memcpy(&count, value, 4);
  // Only the indices the value really holds, and no more than the area's.
  count = std::min({count, (size - 4) / 4, DWORD(kMaxDeviceOptions)});
  // A 12-byte value that claims 5 options holds only (12 - 4) / 4 = 2, so 2 are taken; slots after
  // them keep their old contents.
  area->nDevOptions = INT32(count);
  std::memcpy(area->DevOptionSel, value + 4, 4 * size_t(count));
  return true;
}

// A value longer than 260 bytes fails the read and leaves the area untouched; it is not shortened.
bool ReadOptionIdList(HKEY h, DevOptionArea* area) {
  if (!h) return false;
  BYTE list[kPjlOptionIdListBytes];
  DWORD got = 0;
  return ReadValue(h, u"OptionIdList", list, sizeof list, &got) && ApplyOptionIdList(list, got, area);
}

}  // namespace cipher
