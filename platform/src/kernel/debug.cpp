// OutputDebugString: a sink that tests read, and stderr on request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/text.h"
#include "kernel/codepage.h"
#include "plat/kernel.h"

namespace {

constexpr size_t kMaxKept = 1 << 20;  // older output is dropped beyond this

std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::u16string& sink() {
  static auto* s = new std::u16string;
  return *s;
}

void Emit(std::u16string_view text) {
  const char* env = getenv("ZEMRA_DEBUG_OUTPUT");
  if (env && strcmp(env, "1") == 0) {
    std::string u8 = plat::Utf16ToUtf8(text);
    fwrite(u8.data(), 1, u8.size(), stderr);
  }
  std::lock_guard<std::mutex> lock(mu());
  std::u16string& s = sink();
  s += text;
  if (s.size() > kMaxKept) s.erase(0, s.size() - kMaxKept);
}

}  // namespace

extern "C" {

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text) Emit(plat::WView(text));
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text) Emit(plat::AnsiToWide(text));
}

}  // extern "C"

namespace plat::debug {

std::u16string TakeOutput() {
  std::lock_guard<std::mutex> lock(mu());
  std::u16string out;
  out.swap(sink());
  return out;
}

}  // namespace plat::debug
