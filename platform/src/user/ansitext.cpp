// The 8-bit text calls: the window's UTF-16 text through the ANSI code page.
#include <string>

#include "plat/kernel.h"
#include "plat/user.h"

namespace {

// The length is asked first to size the buffer, with one place more for the terminator. The string
// is then cut to what the second call really copied, which may be less.
std::u16string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return std::u16string();
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return s;
}

// The length is passed explicitly, so no terminator is converted or counted in the result.
std::string ToAnsi(const std::u16string& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Length -1 makes the count include the terminator: "abc" gives 4, cut back to 3. Null and empty
// text both give an empty string.
std::u16string FromAnsi(LPCSTR text) {
  if (!text || !*text) return std::u16string();
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return std::u16string();
  std::u16string w(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

// Copies at most cch-1 bytes and a terminator, never splitting a
// double-byte character.
int CopyAnsi(const std::string& s, LPSTR buf, int cch) {
  // The caller ensures cch is at least 1. With two double-byte characters and cch 4 the limit is
  // 3: the first takes 2 bytes, the second would reach 4, so 2 bytes are copied.
  size_t limit = static_cast<size_t>(cch - 1);
  size_t n = 0;
  while (n < s.size()) {
    size_t step = IsDBCSLeadByte(static_cast<BYTE>(s[n])) && n + 1 < s.size() ? 2 : 1;
    if (n + step > limit) break;
    n += step;
  }
  s.copy(buf, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buf, int cch) {
  if (!buf || cch <= 0) return 0;
  buf[0] = '\0';
  if (!IsWindow(hwnd)) return 0;
  return CopyAnsi(ToAnsi(WindowText(hwnd)), buf, cch);
}

// Counts bytes after conversion, which can exceed the number of UTF-16 units.
int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  return static_cast<int>(ToAnsi(WindowText(hwnd)).size());
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  std::u16string w = FromAnsi(text);
  return SetWindowTextW(hwnd, w.c_str());
}

UINT WINAPI GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int cch) {
  // Emptied before the lookup, so a missing control still leaves a terminated string.
  if (buf && cch > 0) buf[0] = '\0';
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(GetWindowTextA(c, buf, cch)) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

}  // extern "C"
