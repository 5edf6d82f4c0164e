// The printer driver's user interface as the spooler reaches it: the
// driver's configuration file (its "Configuration File" in the driver
// directory), loaded by full path once per process and kept, and its Drv*
// entry points found by name.
#include "spooler/driver_ui.h"

#include <map>
#include <mutex>

#include "plat/kernel.h"

namespace plat::spooler {
namespace {

std::mutex g_mu;
std::map<std::u16string, HMODULE>& Modules() {
  static auto* m = new std::map<std::u16string, HMODULE>();
  return *m;
}

}  // namespace

LONG DriverUiPath(const std::u16string& printer, std::u16string* path) {
  path->clear();
  Key p;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(printer), KEY_READ, &p);
  if (rc != ERROR_SUCCESS) return IsMissing(rc) ? LONG(ERROR_INVALID_PRINTER_NAME) : rc;
  const std::u16string driver = p.Text(kValDriver).value_or(u"");
  if (p.error()) return p.error();
  Key d;
  rc = Key::Open(HKEY_LOCAL_MACHINE, DriverPath(driver), KEY_READ, &d);
  if (IsMissing(rc)) return ERROR_SUCCESS;  // a driver that is gone has no UI
  if (rc != ERROR_SUCCESS) return rc;
  const std::u16string config = d.Text(u"Configuration File").value_or(u"");
  const std::u16string dir = d.Text(u"Driver Directory").value_or(u"");
  if (d.error()) return d.error();
  if (config.empty() || dir.empty()) return ERROR_SUCCESS;
  *path = dir;
  if (path->back() != u'/' && path->back() != u'\\') path->push_back(u'/');
  *path += config;
  return ERROR_SUCCESS;
}

void* DriverUiEntry(const std::u16string& printer, const char* name, LONG* rc) {
  std::u16string path;
  *rc = DriverUiPath(printer, &path);
  if (*rc != ERROR_SUCCESS || path.empty()) return nullptr;
  HMODULE module = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = Modules().find(path);
    if (it != Modules().end()) {
      module = it->second;
    } else {
      // A driver whose configuration file is not in its directory (a driver
      // record without its files) has no user interface here: the spooler
      // then does the DEVMODE work itself, as for a driver without one.
      if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
      module = LoadLibraryW(path.c_str());
      if (!module) {
        *rc = ERROR_BAD_DRIVER;
        return nullptr;
      }
      Modules()[path] = module;
    }
  }
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

}  // namespace plat::spooler
