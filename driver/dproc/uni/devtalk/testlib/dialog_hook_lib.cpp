// Test double of a device-dependent library that exports only its dialog
// hook: it takes the Help button of every dialog it is offered and shows the
// dialog's template number in its caption ("hooked 2171"), so a test sees
// that the hook came first and with which number.
#include <string>

#include "device_library_exports.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR DDProc_DlgProc(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM,
                                    INT32* handled) {
  if (message != WM_COMMAND || LOWORD(wParam) != 9 || HIWORD(wParam) != BN_CLICKED) return 0;
  std::u16string caption = u"hooked ";
  for (char c : std::to_string(templateId)) caption += char16_t(c);
  SetWindowTextW(window, caption.c_str());
  *handled = 1;
  return TRUE;
}
