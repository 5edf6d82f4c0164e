// zemra user: the calling user's values. A key that names a printer is that
// printer's per-user key, HKEY_CURRENT_USER\Software\ORVENTA\<driver>\<printer>;
// any other key is a path below HKEY_CURRENT_USER.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "user";

constexpr char kHelp[] =
    "usage: zemra user get <key> <value>\n"
    "       zemra user set <key> <value> <data> [--type sz|dword|binary]\n"
    "       zemra user list <key>\n"
    "<key> is a printer name (its per-user key) or a key path below HKEY_CURRENT_USER\n"
    "  --type TYPE  the value's type: sz (text, the default), dword (a number) or binary (hex)\n"
    "example: zemra user set p1 AuthType 1 --type dword\n";

// Hides zemra::Usage inside this unnamed namespace, so the actions below can return Usage()
// without naming the group.
int Usage() { return zemra::Usage(kGroup); }

// The key path below HKEY_CURRENT_USER that KEY stands for.
std::u16string KeyPath(const std::string& key) {
  std::u16string w = Wide(key);
  HANDLE h = nullptr;
  if (OpenPrinterW(w.c_str(), &h, nullptr)) {
    DWORD needed = 0;
    std::vector<BYTE> buf(4096);
    std::u16string path;
    // 4096 bytes is a first guess. Only an insufficient-buffer failure grows the buffer to the
    // size reported in needed; the call below then does the read that counts.
    if (!GetPrinterW(h, 2, buf.data(), DWORD(buf.size()), &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      buf.resize(needed);
    }
    if (GetPrinterW(h, 2, buf.data(), DWORD(buf.size()), &needed)) {
      const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
      // The names come from the spooler's record, not from KEY as typed. They point into buf, so
      // they are copied into path while buf is still alive.
      path = u"Software\\ORVENTA\\" + std::u16string(pi->pDriverName) + u"\\" + std::u16string(pi->pPrinterName);
    }
    ClosePrinter(h);
    if (!path.empty()) return path;
  }
  // Cuts one leading root name, matched with exact case, since callers open the path below
  // HKEY_CURRENT_USER anyway: HKCU\Software becomes Software. A bare prefix with nothing after it
  // is left whole.
  for (const std::u16string prefix : {u"HKEY_CURRENT_USER\\", u"HKCU\\"})
    if (w.size() > prefix.size() && w.compare(0, prefix.size(), prefix) == 0) return w.substr(prefix.size());
  return w;
}

// Closes the key on every return path of the actions; h stays null when nothing was opened.
struct OpenKey {
  HKEY h = nullptr;
  ~OpenKey() {
    if (h) RegCloseKey(h);
  }
};

int Get(const std::vector<std::string>& args) {
  // args[0] is the action word itself, so three arguments mean get, the key and the value name.
  if (args.size() != 3) return Usage();
  OpenKey k;
  std::u16string path = KeyPath(args[1]), value = Wide(args[2]);
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k.h);
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(kGroup, "no key \"" + Narrow(path) + "\"");
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot open \"" + Narrow(path) + "\": " + ErrorText(DWORD(rc)));
  DWORD type = 0, cb = 0;
  std::vector<BYTE> data;
  rc = ERROR_MORE_DATA;
  // The first pass has no buffer and only learns the size; later passes read. A 4-byte value gives
  // cb = 4 against 0 bytes held, so the buffer grows to 4 and the second pass succeeds. A value
  // that grows in between causes another pass, four at most, after which the error is reported. An
  // empty value ends on the first pass.
  for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
    cb = DWORD(data.size());
    rc = RegQueryValueExW(k.h, value.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &cb);
    if (rc == ERROR_SUCCESS && data.size() < cb) rc = ERROR_MORE_DATA;  // the size query
    if (rc == ERROR_MORE_DATA) data.resize(cb);
  }
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(kGroup, "\"" + Narrow(path) + "\" has no value \"" + args[2] + "\"");
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot read \"" + args[2] + "\": " + ErrorText(DWORD(rc)));
  // The value may have shrunk since it was sized, so only the bytes the last read returned are
  // kept.
  data.resize(cb);
  std::printf("%s\n", FormatValue(type, data).c_str());
  return 0;
}

int Set(const std::vector<std::string>& args) {
  std::string type = "sz";
  std::vector<std::string> words;
  // Options may stand anywhere after the action, and the last --type wins. Data such as -5 counts
  // as a word, because only a leading double dash marks an option.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--type") {
      if (i + 1 >= args.size()) return BadArguments(kGroup, "--type needs sz, dword or binary");
      type = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return BadArguments(kGroup, "unknown option '" + args[i] + "'");
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.size() != 3) return Usage();
  DWORD regType = 0;
  std::vector<BYTE> data;
  std::string error;
  // Parsing comes before the key is created, so data that does not parse leaves the registry
  // untouched.
  if (!ParseValue(type, words[2], &regType, &data, &error)) return Fail(kGroup, error);
  OpenKey k;
  std::u16string path = KeyPath(words[0]), value = Wide(words[1]);
  // Opens the key or creates it when missing, where Get and List report a missing key instead.
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &k.h, nullptr);
  if (rc == ERROR_SUCCESS) rc = RegSetValueExW(k.h, value.c_str(), 0, regType, data.data(), DWORD(data.size()));
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot write \"" + words[1] + "\": " + ErrorText(DWORD(rc)));
  // Prints the value from the encoded bytes rather than the typed text, so dword data given as
  // 0x10 is shown as 16.
  std::printf("HKEY_CURRENT_USER\\%s: %s = %s (%s)\n", Narrow(path).c_str(), words[1].c_str(),
              FormatValue(regType, data).c_str(), TypeName(regType).c_str());
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  OpenKey k;
  std::u16string path = KeyPath(args[1]);
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k.h);
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(kGroup, "no key \"" + Narrow(path) + "\"");
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot open \"" + Narrow(path) + "\": " + ErrorText(DWORD(rc)));
  std::printf("HKEY_CURRENT_USER\\%s\n", Narrow(path).c_str());
  // The index runs until the enumeration fails, normally at the end of the values; the bound keeps
  // the loop finite.
  for (DWORD i = 0; i < 100000; ++i) {
    WCHAR name[16384];
    DWORD cch = 16384, type = 0, cb = 0;
    rc = RegEnumValueW(k.h, i, name, &cch, nullptr, &type, nullptr, &cb);
    if (rc != ERROR_SUCCESS) break;
    std::vector<BYTE> data(cb);
    // The size query replaced cch with the name's length, so the full capacity is restored before
    // the same index is read again with its data.
    cch = 16384;
    if (RegEnumValueW(k.h, i, name, &cch, nullptr, &type, data.data(), &cb) != ERROR_SUCCESS) break;
    data.resize(cb);
    std::printf("  %-22s %-12s %s\n", Narrow(std::u16string(name, cch)).c_str(), TypeName(type).c_str(),
                FormatValue(type, data).c_str());
  }
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  if (args[0] == "get") return Get(args);
  if (args[0] == "set") return Set(args);
  if (args[0] == "list") return List(args);
  return BadArguments(kGroup, "unknown action '" + args[0] + "' (get, set or list)");
}

}  // namespace

// The first argument repeats the text of kGroup, which the usage and error calls pass; change both
// together.
static Command cmd("user", "get, set and list the calling user's values (per printer or by key path)", kHelp, Run);

}  // namespace zemra
