#include "dialog_support.h"

#include <cstring>

#include "ddproc.h"
#include "plat/kernel.h"

INT32 ToHundredthsOfInch(INT32 v) { return (v * 100 + 127) / 254; }

INT32 ToThousandthsOfInch(INT32 v) { return (v * 1000 + 127) / 254; }

BOOL GetUiLibraryPath(LPWSTR path, void*, void*) {
  if (!path) return FALSE;
  WCHAR own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hDDInstance, own, MAX_PATH);
  constexpr DWORD kNameLength = 12;  // "ZEMRAW_D.DLL"
  if (n < kNameLength || n >= MAX_PATH) return FALSE;
  static const char16_t kUi[] = ZEMRA_DD_KIT u"_U.DLL";
  static_assert(sizeof kUi == (kNameLength + 1) * sizeof(WCHAR));
  std::memcpy(own + n - kNameLength, kUi, kNameLength * sizeof(WCHAR));
  // Copied without a terminator: the caller's zero-filled buffer ends it.
  std::memcpy(path, own, n * sizeof(WCHAR));
  return TRUE;
}
