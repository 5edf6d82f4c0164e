// The module loader: LoadLibrary and friends on dlopen. Package libraries are
// found by full path or in the caller's folder and the driver directory only;
// system library names give the platform itself. Modules are reference
// counted here (one dlopen each) and get their DllMain calls on first load
// and last free.
#include "kernel/modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "kernel/codepage.h"
#include "plat/kernel.h"
#include "plat/settings.h"

namespace {

struct Module {
  void* dl = nullptr;
  std::string path;  // real path
  int refs = 0;
  bool callsDllMain = false;
  bool pinned = false;
  unsigned long long attached = 0;  // when its process attach completed
};

// Never destroyed: libraries are freed and detach at process exit, after
// the exit-time destructors of what they were loaded after.
std::recursive_mutex& mu() {
  static auto* m = new std::recursive_mutex;
  return *m;
}
std::map<HMODULE, Module>& table() {
  static auto* t = new std::map<HMODULE, Module>;
  return *t;
}

// Library names that belong to the system: the platform stands in for them.
const char* const kSystemNames[] = {
    "ADVAPI32", "KERNEL32", "KERNELBASE", "NTDLL",   "WINSPOOL", "SPOOLSS",  "GDI32",   "GDIPLUS",
    "USER32",   "OLE32",    "OLEAUT32",   "COMBASE", "COMCTL32", "COMDLG32", "SHELL32", "SHLWAPI",
    "UXTHEME",  "VERSION",  "WININET",    "WINHTTP", "COMPSTUI", "NETAPI32", "SETUPAPI", "MSXML6",
    "MSXML3",   "WS2_32",   "WSOCK32",    "IPHLPAPI", "CRYPT32", "BCRYPT",   "SECUR32", "RPCRT4",
    "WINMM",    "IMM32",    "MSVCRT",     "UCRTBASE", "USERENV", "WTSAPI32", "PRNTVPT", "MSCMS",
    "HHCTRL",   "SNMPAPI",  "MGMTAPI",    "XPSSERVICES", "PRINTUI", "LOCALSPL", "WINSPOOL",
};

// The upper-case stem of a system library's file name; empty for any other name.
std::string SystemStem(std::u16string_view file) {
  std::string n = plat::Utf16ToUtf8(file);
  for (char& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  size_t dot = n.rfind('.');
  std::string stem = dot == std::string::npos ? n : n.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
  if (!ext.empty() && ext != "DLL" && ext != "DRV" && ext != "OCX") return {};
  for (const char* s : kSystemNames)
    if (stem == s) return stem;
  return {};
}

// System libraries that a process holds only while it has loaded them
// itself: each gets a handle of its own (an address inside the platform that
// stands for it), so that GetModuleHandle finds it only between LoadLibrary
// and the last FreeLibrary. Its functions are the platform's.
const char* const kOnDemandNames[] = {"NETAPI32"};
const char g_onDemandTags[std::size(kOnDemandNames)] = {};

HMODULE OnDemandHandle(const std::string& stem) {
  for (size_t i = 0; i < std::size(kOnDemandNames); ++i)
    if (stem == kOnDemandNames[i]) return reinterpret_cast<HMODULE>(const_cast<char*>(&g_onDemandTags[i]));
  return nullptr;
}

bool IsOnDemandHandle(HMODULE h) {
  const char* p = reinterpret_cast<const char*>(h);
  return p >= g_onDemandTags && p < g_onDemandTags + std::size(g_onDemandTags);
}

HMODULE BaseOf(const void* addr) {
  Dl_info info{};
  if (!addr || !dladdr(addr, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

struct PlatformSelf {
  HMODULE base = nullptr;
  void* dl = nullptr;
  std::string path;
};

const PlatformSelf& Self() {
  static PlatformSelf* self = [] {
    auto* s = new PlatformSelf;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info)) {
      s->base = static_cast<HMODULE>(info.dli_fbase);
      char* real = info.dli_fname ? realpath(info.dli_fname, nullptr) : nullptr;
      s->path = real ? real : (info.dli_fname ? info.dli_fname : "");
      free(real);
      s->dl = dlopen(s->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    return s;
  }();
  return *self;
}

// Code that dlopens a library itself holds a dlopen handle, which glibc makes
// the object's link map; such a handle is accepted wherever an HMODULE is and
// stands for the object's load address.
HMODULE Canonical(HMODULE h) {
  if (!h) return h;
  static void* const main = dlopen(nullptr, RTLD_NOW);
  struct link_map* lm = nullptr;
  if (main && dlinfo(main, RTLD_DI_LINKMAP, &lm) == 0) {
    while (lm && lm->l_prev) lm = lm->l_prev;
    for (; lm; lm = lm->l_next) {
      if (static_cast<void*>(lm) == static_cast<void*>(h)) {
        HMODULE base = BaseOf(lm->l_ld);
        return base ? base : h;
      }
    }
  }
  return h;
}

HMODULE ExeBase() { return BaseOf(reinterpret_cast<const void*>(getauxval(AT_ENTRY))); }

std::string ExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string DriverDir() {
  if (const char* v = getenv("ZEMRA_PACKAGE_DIR"); v && *v) return v;
  // The build puts the platform in <build>/lib and the package in <build>/package.
  return DirOf(DirOf(Self().path)) + "/package";
}

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the file is a whole shared object of this machine: an ELF header
// of the process's class and machine, and program headers and loaded
// segments that lie inside the file. The loader maps a file as its headers
// say, so a cut file would fault when it is touched; it is refused instead.
bool IsWholeSharedObject(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool whole = false;
  ElfW(Ehdr) eh{};
  if (fstat(fd, &st) == 0 && pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh)) {
    const auto size = static_cast<unsigned long long>(st.st_size);
    const ElfW(Ehdr)* self = reinterpret_cast<const ElfW(Ehdr)*>(getauxval(AT_SYSINFO_EHDR));
    const bool header = std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
                        eh.e_ident[EI_DATA] == ELFDATA2LSB && eh.e_type == ET_DYN &&
                        (!self || eh.e_machine == self->e_machine) && eh.e_phentsize == sizeof(ElfW(Phdr)) &&
                        eh.e_phnum > 0 && eh.e_phnum < 4096 &&
                        eh.e_phoff + static_cast<unsigned long long>(eh.e_phnum) * sizeof(ElfW(Phdr)) <= size;
    whole = header;
    for (unsigned i = 0; whole && i < eh.e_phnum; ++i) {
      ElfW(Phdr) ph{};
      if (pread(fd, &ph, sizeof ph, off_t(eh.e_phoff + i * sizeof ph)) != ssize_t(sizeof ph)) {
        whole = false;
      } else if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) &&
                 (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)) {
        whole = false;
      }
    }
  }
  close(fd);
  return whole;
}

// The process is ending: every library still loaded has had its process
// detach, and FreeLibrary only counts.
bool g_exiting = false;
unsigned long long g_attachClock = 0;

// At process exit every library still loaded gets its process detach, as
// on Windows: the last attached first, with the termination flag, and
// before the exit-time destructors of any of them (the handler is
// registered again after each load, so that it runs first).
void DetachAtExit() {
  std::lock_guard<std::recursive_mutex> lock(mu());
  if (g_exiting) return;
  g_exiting = true;
  std::vector<std::pair<unsigned long long, HMODULE>> order;
  for (const auto& [base, m] : table())
    if (m.callsDllMain && m.refs > 0 && !m.pinned) order.emplace_back(m.attached, base);
  std::sort(order.rbegin(), order.rend());
  for (const auto& [when, base] : order) {
    auto it = table().find(base);
    if (it == table().end()) continue;
    if (auto dllMain = reinterpret_cast<PDLLMAIN>(dlsym(it->second.dl, "DllMain")))
      dllMain(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
  }
}

// Finds the file of a library name; empty when it is nowhere allowed.
std::string Locate(std::u16string_view name, const void* caller) {
  std::u16string n(name);
  bool hasSep = n.find_first_of(u"\\/") != std::u16string::npos;
  std::u16string file = hasSep ? n.substr(n.find_last_of(u"\\/") + 1) : n;
  // Windows appends ".DLL" to a name without an extension (a trailing dot
  // means "no extension").
  if (file.find(u'.') == std::u16string::npos) n += u".DLL";
  else if (!n.empty() && n.back() == u'.') n.pop_back();
  bool absolute = !n.empty() && (n[0] == u'\\' || n[0] == u'/');
  if (absolute) {
    std::string p = plat::ToLinuxPath(n);
    return IsFile(p) ? p : std::string();
  }
  // A bare or relative name: the caller's folder, then the driver directory.
  std::string rel = plat::Utf16ToUtf8(n);
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::string dirs[2];
  Dl_info info{};
  if (caller && dladdr(caller, &info) && info.dli_fname) dirs[0] = DirOf(info.dli_fname);
  dirs[1] = DriverDir();
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    std::string p = plat::ToLinuxPath(plat::Utf8ToUtf16(d + "/" + rel));
    if (IsFile(p)) return p;
  }
  return {};
}

HMODULE Load(std::u16string_view name, DWORD flags, const void* caller) {
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  size_t sep = name.find_last_of(u"\\/");
  std::u16string_view file = sep == std::u16string_view::npos ? name : name.substr(sep + 1);
  std::lock_guard<std::recursive_mutex> lock(mu());
  if (const std::string stem = SystemStem(file); !stem.empty()) {
    const PlatformSelf& self = Self();
    if (HMODULE own = OnDemandHandle(stem)) {
      Module& m = table()[own];
      m.dl = self.dl;
      m.path = self.path;
      ++m.refs;
      return own;
    }
    Module& m = table()[self.base];
    m.dl = self.dl;
    m.path = self.path;
    m.pinned = true;
    ++m.refs;
    return self.base;
  }
  std::string path = Locate(name, caller);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  char* real = realpath(path.c_str(), nullptr);
  std::string realPath = real ? real : path;
  free(real);
  for (auto& [h, m] : table()) {
    if (m.path == realPath) {
      ++m.refs;
      return h;
    }
  }
  if (!IsWholeSharedObject(realPath)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  void* dl = dlopen(realPath.c_str(), RTLD_NOW | RTLD_LOCAL |
                                         (plat::settings::KeepLibrariesMapped() ? RTLD_NODELETE : 0));
  if (!dl) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  struct link_map* lm = nullptr;
  HMODULE base = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 && lm) base = BaseOf(lm->l_ld);
  if (!base) {
    dlclose(dl);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  if (table().count(base)) {  // the same object under another path (a link)
    dlclose(dl);
    ++table()[base].refs;
    return base;
  }
  bool dataOnly = flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                           LOAD_LIBRARY_AS_IMAGE_RESOURCE | DONT_RESOLVE_DLL_REFERENCES);
  Module& m = table()[base];
  m.dl = dl;
  m.path = realPath;
  m.refs = 1;
  auto dllMain = reinterpret_cast<PDLLMAIN>(dlsym(dl, "DllMain"));
  if (dllMain && BaseOf(reinterpret_cast<void*>(dllMain)) != base) dllMain = nullptr;
  if (dllMain && !dataOnly) {
    m.callsDllMain = true;
    if (!dllMain(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr)) {
      dllMain(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
      table().erase(base);
      dlclose(dl);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    table()[base].attached = ++g_attachClock;
    std::atexit(DetachAtExit);
  }
  return base;
}

std::string PathOf(HMODULE h) {
  if (!h) return ExePath();
  h = Canonical(h);
  {
    std::lock_guard<std::recursive_mutex> lock(mu());
    auto it = table().find(h);
    if (it != table().end()) return it->second.path;
  }
  if (h == Self().base) return Self().path;
  if (h == ExeBase()) return ExePath();
  Dl_info info{};
  if (dladdr(h, &info) && info.dli_fbase == h && info.dli_fname) {
    char* real = realpath(info.dli_fname, nullptr);
    std::string p = real ? real : info.dli_fname;
    free(real);
    return p;
  }
  return {};
}

template <class C>
DWORD CopyOut(const std::basic_string<C>& text, C* buf, DWORD cch) {
  if (!buf || cch == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() + 1 > cch) {
    memcpy(buf, text.data(), (cch - 1) * sizeof(C));
    buf[cch - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return cch;
  }
  memcpy(buf, text.c_str(), (text.size() + 1) * sizeof(C));
  return static_cast<DWORD>(text.size());
}

HMODULE Find(std::u16string_view name) {
  size_t sep = name.find_last_of(u"\\/");
  std::u16string_view file = sep == std::u16string_view::npos ? name : name.substr(sep + 1);
  if (const std::string stem = SystemStem(file); !stem.empty()) {
    HMODULE own = OnDemandHandle(stem);
    if (!own) return Self().base;
    std::lock_guard<std::recursive_mutex> lock(mu());
    auto it = table().find(own);
    return it != table().end() && it->second.refs > 0 ? own : nullptr;
  }
  std::u16string want(file);
  if (want.find(u'.') == std::u16string::npos) want += u".DLL";
  std::lock_guard<std::recursive_mutex> lock(mu());
  for (auto& [h, m] : table()) {
    std::string p = m.path;
    std::u16string f = plat::Utf8ToUtf16(p.substr(p.find_last_of('/') + 1));
    if (plat::WEqualNoCase(f, want)) return h;
  }
  return nullptr;
}

}  // namespace

namespace plat {

void* ModuleDlHandle(HMODULE h) {
  if (!h) return dlopen(nullptr, RTLD_NOW);
  h = Canonical(h);
  {
    std::lock_guard<std::recursive_mutex> lock(mu());
    auto it = table().find(h);
    if (it != table().end()) return it->second.dl;
  }
  if (h == Self().base) return Self().dl;
  if (h == ExeBase()) return dlopen(nullptr, RTLD_NOW);
  std::string p = PathOf(h);
  if (p.empty()) return nullptr;
  // Loaded already (by the link); RTLD_NOLOAD only finds it. Keep the handle.
  void* dl = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (dl) {
    std::lock_guard<std::recursive_mutex> lock(mu());
    Module& m = table()[h];
    m.dl = dl;
    m.path = p;
    m.pinned = true;
  }
  return dl;
}

std::string ModulePath(HMODULE h) { return PathOf(h); }

HMODULE PlatformModule() { return Self().base; }

}  // namespace plat

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(plat::WView(name), flags, __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(plat::WView(name), 0, __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(plat::AnsiToWide(name), 0, __builtin_return_address(0));
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name || reinterpret_cast<uintptr_t>(name) >> 16 == 0) {
    // Ordinals do not exist for ELF libraries.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  HMODULE h = module ? Canonical(module) : ExeBase();
  void* dl = plat::ModuleDlHandle(h);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* sym = dlsym(dl, name);
  // dlsym also searches the library's dependencies; only the module's own
  // exports count (an on-demand system library's are the platform's).
  if (!sym || BaseOf(sym) != (IsOnDemandHandle(h) ? Self().base : h)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = table().find(module);
  if (it == table().end() || it->second.refs <= 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  Module& m = it->second;
  if (--m.refs > 0 || m.pinned || g_exiting) {
    if (m.refs < 0) m.refs = 0;
    return TRUE;
  }
  if (IsOnDemandHandle(module)) {  // the platform itself stays
    table().erase(it);
    return TRUE;
  }
  void* dl = m.dl;
  if (m.callsDllMain) {
    auto dllMain = reinterpret_cast<PDLLMAIN>(dlsym(dl, "DllMain"));
    if (dllMain) dllMain(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
  }
  table().erase(it);
  dlclose(dl);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD cch) {
  std::string p = PathOf(module);
  if (p.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyOut(plat::ToWindowsPath(p), buffer, cch);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD cch) {
  std::string p = PathOf(module);
  if (p.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyOut(plat::WideToAnsi(plat::ToWindowsPath(p)), buffer, cch);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  if (!name) return ExeBase();
  HMODULE h = Find(plat::WView(name));
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) return ExeBase();
  return GetModuleHandleW(plat::AnsiToWide(name).c_str());
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  HMODULE h;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    h = BaseOf(name);
  } else {
    h = name ? Find(plat::WView(name)) : ExeBase();
  }
  if (!h) {
    SetLastError(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS ? ERROR_INVALID_ADDRESS : ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
    std::lock_guard<std::recursive_mutex> lock(mu());
    auto it = table().find(h);
    if (it != table().end()) {
      if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) it->second.pinned = true;
      else ++it->second.refs;
    }
  }
  *module = h;
  return TRUE;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }

}  // extern "C"
