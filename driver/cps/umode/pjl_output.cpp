#include "pjl_output.h"

#include <cstdio>
#include <string>

#include "model/model_table.h"
#include "pjl_job.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "render_pdev.h"

namespace {

// Read at attach, read-only afterwards.
CommandFile* g_pCommandFile;

std::string Utf8(const WCHAR* s, size_t n) {
  if (!s || !n) return {};
  std::string out(n * 3 + 1, '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(m > 0 ? static_cast<size_t>(m) : 0);
  return out;
}

PjlJobValues JobValues(PDEVOBJ dev) {
  PjlJobValues job;
  WCHAR name[257] = {};
  DWORD n = 257;
  if (GetUserNameW(name, &n)) job.userName = Utf8(name, std::char_traits<char16_t>::length(name));
  if (const OemPdev* p = PdevOf(dev)) job.jobName = Utf8(p->szDocName, std::char_traits<char16_t>::length(p->szDocName));
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char date[16];
  std::snprintf(date, sizeof date, "%04u%02u%02u", unsigned(t.wYear) % 10000, unsigned(t.wMonth) % 100, unsigned(t.wDay) % 100);
  job.date = date;
  // The host name the printer keeps in its data; a value that is not a
  // whole text of the buffer counts as absent.
  if (dev && dev->hPrinter) {
    WCHAR host[128] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(dev->hPrinter, u"Host", &type, reinterpret_cast<LPBYTE>(host), sizeof host - sizeof(WCHAR),
                        &needed) == ERROR_SUCCESS &&
        type == REG_SZ)
      job.hostName = Utf8(host, std::char_traits<char16_t>::length(host));
  }
  if (const OEMDEV* s = SettingsOf(dev)) job.outputMethod = s->nOutputMethod;
  if (dev && dev->pPublicDM) job.copies = dev->pPublicDM->dmCopies, job.duplex = dev->pPublicDM->dmDuplex;
  return job;
}

void WriteAll(PsOut& out, const std::vector<std::string>& commands) {
  for (const std::string& c : commands) out.Write(c.data(), c.size());
}

}  // namespace

void LoadModelCommandFile(const WCHAR* dir) {
  if (g_pCommandFile) return;
  g_pCommandFile = new CommandFile;
  const std::u16string path = std::u16string(dir) + u"ZEMRAA_M.WRB";
  LoadCommandFile(path.c_str(), g_pCommandFile);
  for (const std::string& problem : g_pCommandFile->problems)
    OutputDebugStringA(("ZEMRAA_G: command file ZEMRAA_M.WRB: " + problem + "\n").c_str());
}

void FreeModelCommandFile() {
  delete g_pCommandFile;
  g_pCommandFile = nullptr;
}

const CommandFile& ModelCommandFile() {
  static const CommandFile empty;
  return g_pCommandFile ? *g_pCommandFile : empty;
}

void WritePjlJobHeader(PsOut& out, PDEVOBJ dev) {
  const DWORD language = g_pModelTable ? DWORD(g_pModelTable->nModelLanguage) : 0;
  WriteAll(out, BuildPjlJobHeader(ModelCommandFile(), JobValues(dev), language));
}

void WritePjlJobTrailer(PsOut& out, PDEVOBJ dev) { WriteAll(out, BuildPjlJobTrailer(ModelCommandFile(), JobValues(dev))); }
