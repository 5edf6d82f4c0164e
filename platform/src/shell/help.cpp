// Help and shell requests. Nothing is shown and no program is started: each
// request is recorded so that tests can see what the user would have got.
#include <mutex>

#include "core/text.h"
#include "plat/htmlhelp.h"
#include "plat/shellapi.h"
#include "plat/user.h"

namespace {

std::mutex g_mu;
std::vector<plat::help::Request>& HelpLog() {
  static auto* v = new std::vector<plat::help::Request>;
  return *v;
}
std::vector<plat::shell::ExecuteRecord>& ShellLog() {
  static auto* v = new std::vector<plat::shell::ExecuteRecord>;
  return *v;
}

// A control-to-context table: pairs of DWORDs ended by a zero control id.
// The read stops at a bound so that a table without its end cannot run on.
std::vector<std::pair<DWORD, DWORD>> ReadTable(DWORD_PTR data) {
  std::vector<std::pair<DWORD, DWORD>> t;
  auto* p = reinterpret_cast<const DWORD*>(data);
  if (!p) return t;
  for (size_t i = 0; i < 4096 && p[2 * i] != 0; ++i) t.emplace_back(p[2 * i], p[2 * i + 1]);
  return t;
}

void Record(plat::help::Kind kind, HWND hwnd, LPCWSTR file, UINT command, DWORD_PTR data, bool tableData) {
  plat::help::Request r;
  r.kind = kind;
  r.hwnd = hwnd;
  r.file = std::u16string(plat::WView(file));
  r.command = command;
  r.data = data;
  if (tableData) r.table = ReadTable(data);
  std::lock_guard<std::mutex> lock(g_mu);
  HelpLog().push_back(std::move(r));
}

// The stand-in for the help viewer's window: a constant that is no live window.
HWND const kHelpWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x48480000));

}  // namespace

extern "C" {

HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  bool table = command == HH_TP_HELP_CONTEXTMENU || command == HH_TP_HELP_WM_HELP;
  Record(plat::help::Kind::HtmlHelp, caller, file, command, data, table);
  if (command == HH_CLOSE_ALL) return nullptr;
  if (!file || !*file) return nullptr;
  return kHelpWindow;
}

BOOL WINAPI WinHelpW(HWND hwnd, LPCWSTR file, UINT command, ULONG_PTR data) {
  bool table = command == HELP_CONTEXTMENU || command == HELP_WM_HELP;
  Record(plat::help::Kind::WinHelp, hwnd, file, command, data, table);
  if (command == HELP_QUIT) return TRUE;
  return (file && *file) ? TRUE : FALSE;
}

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
  plat::shell::ExecuteRecord r;
  r.hwnd = hwnd;
  r.verb = std::u16string(plat::WView(verb));
  r.file = std::u16string(plat::WView(file));
  r.params = std::u16string(plat::WView(params));
  r.dir = std::u16string(plat::WView(dir));
  r.show = show;
  bool ok = !r.file.empty();
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ShellLog().push_back(std::move(r));
  }
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ok ? 42 : SE_ERR_FNF));
}

}  // extern "C"

namespace plat::help {
std::vector<Request> Requests() {
  std::lock_guard<std::mutex> lock(g_mu);
  return HelpLog();
}
void ClearRequests() {
  std::lock_guard<std::mutex> lock(g_mu);
  HelpLog().clear();
}
}  // namespace plat::help

namespace plat::shell {
std::vector<ExecuteRecord> Executed() {
  std::lock_guard<std::mutex> lock(g_mu);
  return ShellLog();
}
void ClearExecuted() {
  std::lock_guard<std::mutex> lock(g_mu);
  ShellLog().clear();
}
}  // namespace plat::shell
