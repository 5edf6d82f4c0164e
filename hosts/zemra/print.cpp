// zemra print: prints a PDF or PostScript document on a printer of the
// PostScript driver. The job's DEVMODE is the printer's own, read through
// its driver (DocumentPropertiesW), with the --set values given by the
// settings' own keys merged back through the driver; the job runs through
// the driver host's render side and is spooled.
//   zemra print <printer> <document.pdf|.ps> [--set KEY=VALUE]... [--copies N] [--name TITLE]
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
#include "driver_settings.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/spooler.h"
#include "driver_devmode.h"
#include "render_host.h"

namespace zemra {
namespace {

constexpr CLSID kRenderPluginClsid = {0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};

constexpr char kHelp[] =
    "usage: zemra print <printer> <document.pdf|.ps> [--set KEY=VALUE]... [--copies N] [--name TITLE]\n"
    "  --set KEY=VALUE  a setting by its key in a settings file's OEMDEV section (nNup, bWmk, ...)\n"
    "  --copies N       the number of copies, 1 to 9999\n"
    "  --name TITLE     the job's name (default: the document's file name)\n"
    "example: zemra print p1 report.pdf --set nNup=2 --copies 2\n";

int Usage() { return zemra::Usage("print"); }

int Fail(const std::string& msg) {
  std::fprintf(stderr, "zemra print: %s\n", msg.c_str());
  return 1;
}

// The folder of the printer's driver files (its driver path), else the
// spooler's driver directory; with a trailing separator.
std::u16string DriverFolder(HANDLE printer) {
  std::u16string dir;
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> buf(needed);
    if (GetPrinterDriverW(printer, nullptr, 3, buf.data(), needed, &needed)) {
      const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(buf.data());
      // The folder of the driver's files: its data file, else its first
      // dependent file, else its driver path.
      const WCHAR* file = di->pDataFile && di->pDataFile[0] ? di->pDataFile
                          : di->pDependentFiles && di->pDependentFiles[0] ? di->pDependentFiles
                                                                          : di->pDriverPath;
      if (file) {
        dir = file;
        const size_t cut = dir.find_last_of(u"/\\");
        dir = cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
      }
    }
  }
  if (dir.empty()) {
    needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed + 2);
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), DWORD(buf.size()), &needed))
      dir = reinterpret_cast<const char16_t*>(buf.data());
  }
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'/';
  return dir;
}

// The printer's document settings as its driver gives them
// (DocumentPropertiesW: the stored defaults, through the UI plug-in); false
// when the driver has none of this host's layout.
bool DriverDevmode(HANDLE printer, std::vector<BYTE>* dm) {
  const LONG size = DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0 || size_t(size) < psdriver::DriverDevmodeSize(kOemDevSize)) return false;
  dm->assign(size_t(size), 0);
  auto* d = reinterpret_cast<DEVMODEW*>(dm->data());
  if (DocumentPropertiesW(nullptr, printer, nullptr, d, nullptr, DM_OUT_BUFFER) != IDOK) return false;
  return psdriver::IsHostDevmode(d, dm->size(), kOemDevSize) &&
         oemdev::HasHeader(psdriver::OemPart(d), kOemDevFrame);
}

// The settings model's defaults from the rendering plug-in, for a printer
// whose driver keeps no DEVMODE of this host's layout.
bool DefaultSettings(const std::u16string& plugin, HANDLE printer, OEMDEV* s, DEVMODEW* pub) {
  IPrintOemPS2* p = nullptr;
  HMODULE m = nullptr;
  const HRESULT created = plat::com::CreateInstanceFromLibrary(plugin.c_str(), kRenderPluginClsid, IID_IPrintOemPS2,
                                                              reinterpret_cast<void**>(&p), &m);
  if (FAILED(created) || !p) return false;
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer;
  param.pPublicDMIn = pub;
  param.pOEMDMOut = s;
  param.cbBufSize = kOemDevSize;
  const HRESULT hr = p->DevMode(OEMDM_DEFAULT, &param);
  p->Release();
  FreeLibrary(m);
  return SUCCEEDED(hr);
}

// Sets one field of the settings by its key; false with the reason when the
// key is unknown or the value does not fit the field whole.
bool SetField(OEMDEV* s, const std::string& key, const std::string& value, std::string* why) {
  const oemdev::Field* f = zemra::FindSettingKey(key);
  if (!f) {
    *why = "no setting named " + key;
    return false;
  }
  std::string reason;
  if (zemra::WriteSettingField(s, *f, value, &reason)) return true;
  *why = key + "=" + value + " " + reason;
  return false;
}

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> words, sets;
  std::string title;
  long copies = 0;  // 0: the settings' own count
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--set" || a == "--copies" || a == "--name") {
      if (i + 1 >= args.size()) return BadArguments("print", a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--set") sets.push_back(v);
      else if (a == "--name") title = v;
      else {
        char* end = nullptr;
        copies = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || copies < 1 || copies > 9999)
          return BadArguments("print", "--copies takes a number from 1 to 9999, not '" + v + "'");
      }
    } else if (a.rfind("--", 0) == 0) {
      return BadArguments("print", "unknown option '" + a + "'");
    } else {
      words.push_back(a);
    }
  }
  if (words.size() != 2) return Usage();
  const std::string& printerName = words[0];
  const std::string& document = words[1];
  if (!std::filesystem::is_regular_file(document)) return Fail("cannot read " + document);

  const std::u16string wname = plat::Utf8ToUtf16(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(wname.c_str(), &printer, nullptr)) return Fail("no printer '" + printerName + "'");
  struct Closer {
    HANDLE h;
    ~Closer() { ClosePrinter(h); }
  } closer{printer};

  const std::u16string plugin = DriverFolder(printer) + u"ZEMRAA_G.DLL";
  // The job's DEVMODE: the printer's own through its driver, the --set values
  // applied and merged back through the driver; without a driver DEVMODE,
  // the rendering plug-in's defaults.
  std::vector<BYTE> dm;
  const bool throughDriver = DriverDevmode(printer, &dm);
  std::vector<BYTE> settings(kOemDevSize);
  DEVMODEW pub{};
  pub.dmSize = sizeof pub;
  OEMDEV* s = reinterpret_cast<OEMDEV*>(settings.data());
  if (throughDriver) {
    s = reinterpret_cast<OEMDEV*>(psdriver::OemPart(reinterpret_cast<DEVMODEW*>(dm.data())));
  } else if (!DefaultSettings(plugin, printer, s, &pub)) {
    return Fail("cannot load the rendering plug-in");
  }
  for (const std::string& kv : sets) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) return Fail("--set takes KEY=VALUE, not '" + kv + "'");
    std::string why;
    if (!SetField(s, kv.substr(0, eq), kv.substr(eq + 1), &why)) return Fail(why);
  }
  // The copies asked for are the job's: the settings' count, and the
  // DEVMODE names them as a program's does, so the merge keeps them.
  if (copies) s->nCopies = WORD(copies);
  s->dwChecksum = ComputeSettingsChecksum(s);
  if (throughDriver) {
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmCopies = SHORT(s->nCopies);
    d->dmFields |= DM_COPIES;
    d->dmOrientation = s->nOrientation == 2 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    d->dmPaperSize = s->nPaperSize;
    d->dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
    std::vector<BYTE> merged(dm.size(), 0);
    if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(merged.data()), d,
                            DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
      return Fail("the driver refused the settings");
    dm = std::move(merged);
    auto* m = reinterpret_cast<DEVMODEW*>(dm.data());
    std::memcpy(&pub, m, sizeof pub);
    std::memcpy(settings.data(), psdriver::OemPart(m), kOemDevSize);
    s = reinterpret_cast<OEMDEV*>(settings.data());
  }
  pub.dmSize = sizeof pub;
  pub.dmDriverExtra = 0;
  pub.dmFields |= DM_ORIENTATION | DM_COPIES | DM_PAPERSIZE;
  pub.dmOrientation = s->nOrientation == 2 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  pub.dmCopies = SHORT(s->nCopies);
  pub.dmPaperSize = s->nPaperSize;

  psdriver::RenderJob job;
  job.pluginPath = plugin;
  job.publicDevmode = &pub;
  job.privateDevmode = s;
  job.document = document;
  job.documentName = plat::Utf8ToUtf16(title.empty() ? std::filesystem::path(document).filename().string() : title);
  bool started = false;
  DWORD jobId = 0;
  job.startJob = [&](psdriver::RenderJob* j) {
    std::u16string type = u"RAW";
    DOC_INFO_1W di{j->documentName.data(), nullptr, type.data()};
    const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&di));
    if (!id) return false;
    started = true;
    j->printer = printer;
    j->jobId = id;
    jobId = id;
    return true;
  };
  const psdriver::RenderResult r = psdriver::RunRenderJob(job);
  if (!r.ok) {
    if (started) AbortPrinter(printer);
    return Fail(document + ": " + r.error);
  }
  if (!EndDocPrinter(printer)) return Fail("the spooler did not take the job");
  std::printf("%u\n", unsigned(jobId));
  return 0;
}

}  // namespace

static Command cmd("print", "print a PDF or PostScript document (PostScript driver)", kHelp, Run);

}  // namespace zemra
