#include "pjl_cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/cipher.h"
#include "files/credential_store.h"
#include "model/option_lists.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/user_key.h"
#include "template_expand.h"

namespace {

// The maker name of the per-user hand-off key, as the job header's other
// hand-offs read it.
constexpr char16_t kHandoffVendor[] = u"ORVENTA";
constexpr DWORD kMaxListRecords = 1024;

struct PairRecord {
  CHAR name[32];
  CHAR value[32];
};
static_assert(sizeof(PairRecord) == 64);

INT32 LeadingDecimal(const CHAR* s) {
  long long v = 0;
  bool negative = *s == '-';
  if (negative) ++s;
  for (; *s >= '0' && *s <= '9'; ++s) v = v < 100000000000LL ? v * 10 + (*s - '0') : v;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  return INT32(negative ? -v : v);
}

HKEY OpenHandoffKey(HANDLE printer) {
  WCHAR path[kUserKeyPathUnits] = {};
  HKEY key = nullptr;
  if (!printer || !BuildPrinterUserKeyPath(printer, kHandoffVendor, path) ||
      OpenUserRegistryKey(nullptr, nullptr, path, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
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

// The name of the value set for the device option "OpMachine"; empty when
// the table has no such option or the selection names no value.
std::string MachineName(const PjlCipherModel& m, const DevOptionArea& area) {
  if (!m.options) return {};
  for (int i = 0; i < kMaxDeviceOptions && i < int(kMaxListRecords) && m.options[i].szKey[0]; ++i) {
    CHAR key[32] = {};
    std::memcpy(key, m.options[i].szKey, 31);
    if (!ModelNameEquals(key, "OpMachine")) continue;
    const INT32 selected = area.DevOptionSel[i];
    const FeatureOption* values = m.options[i].pValues;
    if (!values || selected < 0 || DWORD(selected) >= kMaxListRecords) return {};
    for (INT32 j = 0; j <= selected; ++j)
      if (!values[j].szKey[0]) return {};
    return std::string(values[selected].szKey, strnlen(values[selected].szKey, sizeof values[selected].szKey));
  }
  return {};
}

// The machine record's "EncryptionKey" item, when the record of the machine
// has one: the name of its family.
std::string FamilyOfMachine(const ModelTable* mt, const std::string& machine) {
  if (!mt || !mt->pMachineInfo || machine.empty()) return machine;
  const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
  for (INT32 g = 0; g + 1 < mt->nMachineInfoCount; ++g) {
    CHAR name[32] = {};
    std::memcpy(name, groups[g].szName, 31);
    if (!ModelNameEquals(name, machine.c_str()) || !groups[g].pItems) continue;
    for (INT32 k = 0; k + 1 < groups[g].nItems; ++k) {
      const MachineInfoItem& item = groups[g].pItems[k];
      CHAR key[32] = {};
      std::memcpy(key, item.szKey, 31);
      if (ModelNameEquals(key, "EncryptionKey")) return std::string(item.szValue, strnlen(item.szValue, sizeof item.szValue));
    }
  }
  return machine;
}

INT32 SelectKeyIds(const std::vector<cipher::FamilyKeyRow>& rows, const PjlCipherModel& m, const DevOptionArea& area,
                   INT32* keyId, INT32* modelId) {
  INT32 k = m.defaultKeyId, id = m.defaultModelId;
  const std::string machine = MachineName(m, area);
  if (!machine.empty()) {
    const std::string family = FamilyOfMachine(m.model, machine);
    for (const cipher::FamilyKeyRow& row : rows)
      if (!family.empty() && ModelNameEquals(row.name.c_str(), family.c_str())) {
        k = row.keyId, id = row.modelId;
        break;
      }
  }
  *keyId = k;
  *modelId = id;
  return id;
}

void CleanseText(std::string* s) {
  cipher::Cleanse(s->data(), s->size());
  s->clear();
}

}  // namespace

void ReadPjlEncryptionConfig(ModelDataFile* f, PjlCipherModel* m) {
  if (!f || !m) return;
  DWORD table = 0;
  ForEachModelDataTable(f, true, [&](DWORD at, const ModelTableHeader& h) {
    CHAR name[32] = {};
    std::memcpy(name, h.szName, 31);
    if (!ModelNameEquals(name, "PJL_Encryption")) return true;
    table = at;
    return false;
  });
  if (!table) return;
  DWORD array = 0, head = 0, count = 0, first = 0;
  if (!ReadModelDataDword(f, table + kCommandTableCountOffset + 4, &array) || !ReadModelDataDword(f, array, &head) ||
      !ReadModelDataDword(f, head, &count) || !ReadModelDataDword(f, head + 4, &first))
    return;
  // The records lie inside the file: a larger count is read only as far as
  // they do.
  for (DWORD i = 0; i < count && i < f->cbImage / sizeof(PairRecord); ++i) {
    PairRecord r{};
    if (!ReadModelDataRecord(f, first + i * DWORD(sizeof r), sizeof r, &r)) break;
    r.name[31] = r.value[31] = 0;
    if (ModelNameEquals(r.name, "EncKeyID"))
      m->defaultKeyId = LeadingDecimal(r.value);
    else if (ModelNameEquals(r.name, "ModelID"))
      m->defaultModelId = LeadingDecimal(r.value);
  }
}

bool ReadEncryptionKeyHandoff(HANDLE printer, DWORD* check, BYTE key[kDeviceKeyBytes], DWORD* length) {
  HKEY h = OpenHandoffKey(printer);
  if (!h) return false;
  DWORD c = 0, n = 0, got = 0;
  BYTE data[kDeviceKeyBytes];
  bool ok = ReadValue(h, u"EncryptionKeyChk", reinterpret_cast<BYTE*>(&c), sizeof c, &got) && got == sizeof c &&
            ReadValue(h, u"EncryptionKeyData", data, sizeof data, &got) &&
            ReadValue(h, u"EncryptionKeyLen", reinterpret_cast<BYTE*>(&n), sizeof n, &got) && got == sizeof n;
  RegCloseKey(h);
  if (ok) {
    *check = c;
    std::memcpy(key, data, sizeof data);
    *length = n;
  }
  cipher::Cleanse(data, sizeof data);
  return ok;
}

int LoadEncryptionKeyCheck(HANDLE printer, DevOptionArea* area) {
  DWORD check = 0, length = 0;
  BYTE key[kDeviceKeyBytes];
  if (area && ReadEncryptionKeyHandoff(printer, &check, key, &length)) {
    area->EncryptionKey = INT16(check & 0xFFFF);
    area->EncryptedKeyLength = INT16(length & 0xFFFF);
    std::memcpy(area->EncryptedKey, key, kDeviceKeyBytes);
  }
  cipher::Cleanse(key, sizeof key);
  return 1;
}

bool ApplyOptionIdList(const BYTE* value, DWORD size, DevOptionArea* area) {
  if (!value || !area || size < 4) return false;
  size = std::min(size, kOptionIdListBytes);
  DWORD count = 0;
  std::memcpy(&count, value, 4);
  // Only the indices the value really holds, and no more than the area's.
  count = std::min({count, (size - 4) / 4, DWORD(kMaxDeviceOptions)});
  area->nDevOptions = INT32(count);
  std::memcpy(area->DevOptionSel, value + 4, 4 * size_t(count));
  return true;
}

bool ReadOptionIdList(HANDLE printer, DevOptionArea* area) {
  HKEY h = OpenHandoffKey(printer);
  if (!h) return false;
  BYTE list[kOptionIdListBytes];
  DWORD got = 0;
  const bool ok = ReadValue(h, u"OptionIdList", list, sizeof list, &got) && ApplyOptionIdList(list, got, area);
  RegCloseKey(h);
  return ok;
}

int WideToPjlValueText(const WCHAR* text, bool utf8, char* buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return 0;
  std::memset(buffer, 0, capacity);
  if (!text || !text[0]) return 1;
  const int units = int(std::char_traits<char16_t>::length(text));
  BOOL lossy = FALSE;
  const int n = utf8 ? WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr)
                     : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, units, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy || DWORD(n) >= capacity) return 0;
  const int written = utf8 ? WideCharToMultiByte(CP_UTF8, 0, text, units, buffer, n, nullptr, nullptr)
                           : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, units, buffer, n, nullptr, &lossy);
  if (written != n || lossy) {
    std::memset(buffer, 0, capacity);
    return 0;
  }
  return 1;
}

INT32 SelectEncKeyIdMode1(const PjlCipherModel& m, const DevOptionArea& area, INT32* keyId, INT32* modelId) {
  return SelectKeyIds(cipher::GetKeyMaterial().aesFamilies, m, area, keyId, modelId);
}

INT32 SelectEncKeyIdMode2(const PjlCipherModel& m, const DevOptionArea& area, INT32* keyId, INT32* modelId) {
  return SelectKeyIds(cipher::GetKeyMaterial().desFamilies, m, area, keyId, modelId);
}

DWORD DesEncryptPjlValue(BYTE* buffer, DWORD capacity, INT32 keyId, INT32 modelId) {
  if (!buffer || capacity < kDesResultBytes) return 0;
  const DWORD n = DWORD(strnlen(reinterpret_cast<const char*>(buffer), capacity));
  if (n < kDesPlainBytes) std::memset(buffer + n, '+', kDesPlainBytes - n);
  std::memset(buffer + kDesPlainBytes, 0, std::min(capacity, kDeviceKeyBytes) - kDesPlainBytes);
  // Only the first 64 characters are enciphered: the rest of a longer text
  // must not stay readable behind the cipher bytes.
  cipher::Cleanse(buffer + kDesResultBytes, capacity - kDesResultBytes);
  const DWORD r = cipher::DesModeEncrypt(buffer, kDesPlainBytes, capacity, keyId, modelId);
  return INT32(r) > 0 ? r : 0;
}

DWORD EncryptPjlValue(HANDLE printer, const PjlCipherModel& m, const DevOptionArea& area, BYTE* buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return 0;
  DWORD r = 0;
  INT32 keyId = 0, modelId = 0;
  if (m.kind == kPjlCipherKindAes) {
    SelectEncKeyIdMode1(m, area, &keyId, &modelId);
    // A device key handed over for the printer replaces the family's key.
    BYTE key[kDeviceKeyBytes + 1] = {};
    bool haveKey = false;
    if (m.deviceKey && area.EncryptionKey != 0 && area.EncryptedKeyLength > 0 &&
        DWORD(area.EncryptedKeyLength) <= kDeviceKeyBytes) {
      std::memcpy(key, area.EncryptedKey, kDeviceKeyBytes);
      DecryptPassword(printer, key, DWORD(area.EncryptedKeyLength), kDeviceKeyBytes);
      key[kDeviceKeyBytes] = 0;
      haveKey = key[0] != 0;
    }
    r = AesEncryptText(buffer, capacity, haveKey ? key : nullptr, haveKey ? 0 : keyId, modelId);
    cipher::Cleanse(key, sizeof key);
  } else if (m.kind == kPjlCipherKindDes) {
    SelectEncKeyIdMode2(m, area, &keyId, &modelId);
    r = DesEncryptPjlValue(buffer, capacity, keyId, modelId);
  } else {
    r = DWORD(strnlen(reinterpret_cast<const char*>(buffer), capacity));
  }
  if (r > 0 && r < capacity) buffer[r] = 0;
  return r;
}

bool EncipherPjlValue(const PjlJobCipher& job, bool secret, DWORD maxLength, std::string* value) {
  if (value->empty()) return true;
  const BYTE kind = job.model ? job.model->kind : 0;
  const bool aes = kind == kPjlCipherKindAes, des = kind == kPjlCipherKindDes;
  if (!job.model || (!aes && !des && secret)) {
    // No cipher for a secret: it is not sent at all.
    CleanseText(value);
    return false;
  }
  const DWORD limit = std::min<DWORD>(maxLength, DWORD(kPjlValueCapacity - 1));
  if (!aes && !des) {
    // The model sends values plain.
    if (value->size() > limit) value->resize(limit);
    return true;
  }
  // The hexadecimal text takes two characters a byte: the AES cipher bytes
  // must fit half the declared length; the DES path always gives 72 bytes.
  const DWORD capacity = des ? kDesResultBytes : limit / 2;
  // A text the cipher would cut is refused (DES takes 64 characters).
  if ((des && value->size() > kDesPlainBytes) || value->size() >= capacity) {
    CleanseText(value);
    return false;
  }
  std::vector<BYTE> buffer(std::max(capacity, kDeviceKeyBytes) + 1, 0);
  std::memcpy(buffer.data(), value->data(), value->size());
  CleanseText(value);
  const DWORD n = EncryptPjlValue(job.printer, *job.model, job.area, buffer.data(), capacity);
  bool ok = n > 0 && n <= capacity;
  if (ok) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    value->reserve(2 * size_t(n));
    for (DWORD i = 0; i < n; ++i) {
      value->push_back(kHex[buffer[i] >> 4]);
      value->push_back(kHex[buffer[i] & 0x0F]);
    }
  }
  cipher::Cleanse(buffer.data(), buffer.size());
  return ok;
}

bool DecipherStoredPassword(HANDLE printer, const BYTE* stored, DWORD width, INT32 length, std::string* out) {
  out->clear();
  if (!stored || length < 0 || DWORD(length) > width) return false;
  if (length == 0) return true;
  std::vector<BYTE> buffer(size_t(width) + 1, 0);
  std::memcpy(buffer.data(), stored, width);
  const DWORD n = DecryptPassword(printer, buffer.data(), DWORD(length), width);
  if (n > 0) out->assign(reinterpret_cast<const char*>(buffer.data()), strnlen(reinterpret_cast<const char*>(buffer.data()), width));
  cipher::Cleanse(buffer.data(), buffer.size());
  return true;
}
