#include "dialog_support.h"

#include <cstring>

#include <string>

#include "ddproc.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/user.h"
#include "sheet_layout.h"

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

void FocusDefaultsControl(HWND dialog) {
  HWND button = GetDlgItem(dialog, 1032);
  if (button && GetFocus() != button) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

void ShowContextHelp(HWND window, UINT command, DWORD_PTR data) {
  WCHAR own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hDDInstance, own, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::u16string file(own, n);
  const size_t cut = file.find_last_of(u"/\\");
  file = (cut == std::u16string::npos ? std::u16string() : file.substr(0, cut + 1)) + ZEMRA_DD_KIT;
  if (plat::settings::OsMajor() > 5) {
    if (command == HELP_CONTEXT) HtmlHelpW(window, (file + u"__.CHM").c_str(), HH_HELP_CONTEXT, data);
    return;
  }
  constexpr LRESULT kHitCaption = 2;
  const DWORD pos = GetMessagePos();
  // The message position packs x and y as the hit test's lParam does.
  if (SendMessageW(window, WM_NCHITTEST, 0, LPARAM(pos)) == kHitCaption) return;
  WinHelpW(window, (file + u"__.HLP").c_str(), command, data);
}

BOOL GetModelItemText(ModelDataFile* f, LPCSTR table, LPCSTR key, LPWSTR text) {
  if (!text) return FALSE;
  std::memset(text, 0, 48 * sizeof(WCHAR));
  if (!f || !table || !key) return FALSE;
  WalkModelTableDisplayOrder(f, table, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR k) {
    if (!ModelNameEquals(k, key)) return true;
    ReadModelDataWideString(f, e.dwValue16, text, 48);
    return false;
  });
  text[47] = 0;
  return text[0] != 0;
}

void MakeFeatureOption(FeatureOption* out, LPCSTR key, INT32 value, LPCWSTR text) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->cbSize = sizeof *out;
  if (key) lstrcpynA(out->szKey, key, 32);
  out->nValue = value;
  out->nIconId = 32515;
  if (text) lstrcpynW(out->szName, text, 48);
}

BOOL IsSettingChangePermitted(const void* context) {
  if (GetSheetKind(context) == SheetKind::None) return TRUE;
  return IsSheetChangeAllowed(context);
}
