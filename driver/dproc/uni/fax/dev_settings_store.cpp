/*
 * Moves one DevSettings record between memory and two printer-data values, treating it as plain
 * bytes with a running offset. Writing cuts at fixed sizes, while reading advances by the length
 * each value really had. The option area is taken from a complete read, so either value being
 * absent leads to the model's default area, and another error is passed on as a failure.
 */
#include "fax/dev_settings_store.h"

#include <algorithm>
#include <cstring>

#include "model/device_options.h"
#include "plat/registry.h"
#include "plat/spooler.h"

namespace {

const WCHAR* const kChunkNames[] = {u"Private DevMode01", u"Private DevMode02"};

}  // namespace

DWORD ReadPrivateDevSettings(HANDLE printer, DevSettings* out, DWORD* status) {
  DWORD ignored = 0;
  if (!status) status = &ignored;
  *status = ERROR_SUCCESS;
  if (!out) {
    *status = ERROR_INVALID_PARAMETER;
    return kDevStoreReadFailed;
  }
  std::memset(out, 0, sizeof *out);
  BYTE* record = reinterpret_cast<BYTE*>(out);
  DWORD at = 0;
  for (const WCHAR* name : kChunkNames) {
    // After a full first chunk this asks for 1252 - 1024 = 228 bytes. After a first chunk of 1000
    // bytes it asks for 252, so the limit of the second value depends on the first.
    const DWORD ask = std::min<DWORD>(sizeof(DevSettings) - at, kDevSettingsChunk1);
    DWORD type = 0, got = 0;
    const DWORD rc = GetPrinterDataW(printer, name, &type, record + at, ask, &got);
    if (rc != ERROR_SUCCESS) {
      *status = rc;
      return kDevStoreReadFailed;
    }
    at += std::min(got, ask);
  }
  return kDevStoreOk;
}

DWORD ReadDeviceOptionArea(HANDLE printer, DevOptionArea* out) {
  if (!out) return kDevStoreReadFailed;
  DevSettings stored;
  DWORD status = 0;
  if (ReadPrivateDevSettings(printer, &stored, &status) == kDevStoreOk) {
    *out = stored.DevOption;
    return kDevStoreOk;
  }
  if (status != ERROR_FILE_NOT_FOUND) return kDevStoreReadFailed;
  *out = g_DefaultDevOption;
  return kDevStoreOk;
}

DWORD WritePrivateDevSettings(HANDLE printer, const DevSettings* record) {
  if (!record) return kDevStoreWriteFailed;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(record);
  const DWORD sizes[] = {kDevSettingsChunk1, kDevSettingsChunk2};
  DWORD at = 0;
  for (int i = 0; i < 2; ++i) {
    if (SetPrinterDataW(printer, kChunkNames[i], REG_BINARY, bytes + at, sizes[i]) != ERROR_SUCCESS)
      return kDevStoreWriteFailed;
    at += sizes[i];
  }
  return kDevStoreOk;
}
