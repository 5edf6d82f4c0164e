/*
 * Connects the shared value cipher to this plug-in's model, option area and registry key. For a
 * key choice or an encryption, PjlValueKeysOf follows the selected "OpMachine" value to a machine
 * name and on to its family, and the shared code does the rest. The hand-off readers open the
 * user's printer key, let the shared code read it and close it again. g_CipherConfig and
 * g_szVendorName are read at call time, so they must be set up before these functions are used,
 * and the model's tables must outlive the calls.
 */
#include "pjl_cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/vendor_name.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/user_key.h"

namespace {

// Bounds how far a table is followed when its end mark is missing.
constexpr DWORD kMaxListRecords = 1024;

// The per-user hand-off key, under the maker name the UI plug-in writes it
// with: the model's own.
HKEY OpenHandoffKey(HANDLE printer) {
  // Null stands for no printer, no path or no such key, which callers treat alike as no hand-off.
  // A key that is returned belongs to the caller, who must close it.
  WCHAR path[kUserKeyPathUnits] = {};
  HKEY key = nullptr;
  if (!printer || !BuildPrinterUserKeyPath(printer, g_szVendorName, path) ||
      OpenUserRegistryKey(nullptr, nullptr, path, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// The name of the value set for the device option "OpMachine"; empty when
// the table has no such option or the selection names no value.
std::string MachineName(const PjlCipherModel& m, const DevOptionArea& area) {
  if (!m.options) return {};
  for (int i = 0; i < kMaxDeviceOptions && i < int(kMaxListRecords) && m.options[i].szKey[0]; ++i) {
    CHAR key[32] = {};
    // Copying 31 bytes into a zeroed 32 ends the name even when the table's field is full.
    std::memcpy(key, m.options[i].szKey, 31);
    if (!ModelNameEquals(key, "OpMachine")) continue;
    // The selection array runs parallel to the option table: slot i belongs to option i.
    const INT32 selected = area.DevOptionSel[i];
    const FeatureOption* values = m.options[i].pValues;
    if (!values || selected < 0 || DWORD(selected) >= kMaxListRecords) return {};
    // The value list carries no count and ends at an empty key, so each entry up to the selection
    // is checked before it is used. A selection of 7 in a shorter list meets the end mark and
    // gives an empty name.
    for (INT32 j = 0; j <= selected; ++j)
      if (!values[j].szKey[0]) return {};
    return std::string(values[selected].szKey, strnlen(values[selected].szKey, sizeof values[selected].szKey));
  }
  return {};
}

// The machine record's "EncryptionKey" item, when the record of the machine
// has one: the name of its family.
std::string FamilyOfMachine(const ModelTable* mt, const std::string& machine) {
  // The fallback is the machine's own name, so a family row can name a machine directly, as for
  // M45C.
  if (!mt || !mt->pMachineInfo || machine.empty()) return machine;
  const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
  // Both loops stop one short of the stored count, so the last entry is not compared: a count of 3
  // visits 0 and 1.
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

}  // namespace

// The family is worked out anew on each call, so a changed selection in the area takes effect with
// the next value.
cipher::PjlValueKeys PjlValueKeysOf(const PjlCipherModel& m, const DevOptionArea& area) {
  cipher::PjlValueKeys k;
  k.kind = m.kind;
  k.deviceKey = m.deviceKey;
  k.defaultKeyId = m.defaultKeyId;
  k.defaultModelId = m.defaultModelId;
  k.family = FamilyOfMachine(m.model, MachineName(m, area));
  k.passwords = g_CipherConfig;
  return k;
}

void ReadPjlEncryptionConfig(ModelDataFile* f, PjlCipherModel* m) {
  if (m) cipher::ReadPjlEncryptionDefaults(f, &m->defaultKeyId, &m->defaultModelId);
}

bool ReadEncryptionKeyHandoff(HANDLE printer, DWORD* check, BYTE key[kDeviceKeyBytes], DWORD* length) {
  HKEY h = OpenHandoffKey(printer);
  if (!h) return false;
  const bool ok = cipher::ReadEncryptionKeyHandoff(h, check, key, length);
  RegCloseKey(h);
  return ok;
}

// The outcome of applying the hand-off is dropped on purpose: a printer without a device key is a
// normal case.
int LoadEncryptionKeyCheck(HANDLE printer, DevOptionArea* area) {
  HKEY h = OpenHandoffKey(printer);
  if (!h) return 1;
  cipher::ApplyEncryptionKeyHandoff(h, area);
  RegCloseKey(h);
  return 1;
}

bool ApplyOptionIdList(const BYTE* value, DWORD size, DevOptionArea* area) {
  return cipher::ApplyOptionIdList(value, size, area);
}

bool ReadOptionIdList(HANDLE printer, DevOptionArea* area) {
  HKEY h = OpenHandoffKey(printer);
  if (!h) return false;
  const bool ok = cipher::ReadOptionIdList(h, area);
  RegCloseKey(h);
  return ok;
}

int WideToPjlValueText(const WCHAR* text, bool utf8, char* buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return 0;
  std::memset(buffer, 0, capacity);
  if (!text || !text[0]) return 1;
  // The length leaves out the terminator, so n does too. The test against capacity therefore needs
  // one spare byte: in a buffer of 8, seven ANSI characters fit and eight are refused.
  const int units = int(std::char_traits<char16_t>::length(text));
  BOOL lossy = FALSE;
  // For UTF-8 the default-character arguments have to be null, so loss is tracked for the ANSI
  // page alone. WC_NO_BEST_FIT_CHARS stops look-alike substitutes, which would change a value
  // without setting lossy.
  const int n = utf8 ? WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr)
                     : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, units, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy || DWORD(n) >= capacity) return 0;
  const int written = utf8 ? WideCharToMultiByte(CP_UTF8, 0, text, units, buffer, n, nullptr, nullptr)
                           : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, units, buffer, n, nullptr, &lossy);
  // Clears a partly written text so that a failure never leaves a fragment. On success the zero
  // fill above serves as the terminator.
  if (written != n || lossy) {
    std::memset(buffer, 0, capacity);
    return 0;
  }
  return 1;
}

// Differs from mode 2 only in the family table searched, so one machine can get different ids:
// M35C gives key 3 here and key 5 there.
INT32 SelectEncKeyIdMode1(const PjlCipherModel& m, const DevOptionArea& area, INT32* keyId, INT32* modelId) {
  return cipher::SelectFamilyKeyIds(cipher::GetKeyMaterial().aesFamilies, PjlValueKeysOf(m, area), keyId, modelId);
}

INT32 SelectEncKeyIdMode2(const PjlCipherModel& m, const DevOptionArea& area, INT32* keyId, INT32* modelId) {
  return cipher::SelectFamilyKeyIds(cipher::GetKeyMaterial().desFamilies, PjlValueKeysOf(m, area), keyId, modelId);
}

// Takes the ids as given and looks up no machine, so the caller has to choose them first.
DWORD DesEncryptPjlValue(BYTE* buffer, DWORD capacity, INT32 keyId, INT32 modelId) {
  return cipher::DesEncryptPjlValue(buffer, capacity, keyId, modelId);
}

DWORD EncryptPjlValue(HANDLE printer, const PjlCipherModel& m, const DevOptionArea& area, BYTE* buffer, DWORD capacity) {
  return cipher::EncryptPjlValue(printer, PjlValueKeysOf(m, area), area, buffer, capacity);
}

bool EncipherPjlValue(const PjlJobCipher& job, bool secret, DWORD maxLength, std::string* value) {
  // Null keys tell the shared cipher that the job has no model configuration.
  if (!job.model) return cipher::EncipherPjlValue(job.printer, nullptr, job.area, secret, maxLength, value);
  const cipher::PjlValueKeys keys = PjlValueKeysOf(*job.model, job.area);
  return cipher::EncipherPjlValue(job.printer, &keys, job.area, secret, maxLength, value);
}

// Uses the settings' password cipher, not the PJL keys: a stored password is deciphered here
// before it can be enciphered for the device.
bool DecipherStoredPassword(HANDLE printer, const BYTE* stored, DWORD width, INT32 length, std::string* out) {
  return cipher::DecipherStoredPassword(g_CipherConfig, printer, stored, width, length, out);
}
