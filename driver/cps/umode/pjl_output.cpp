#include "pjl_output.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "dev_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "paper_lookup.h"
#include "pjl_job.h"
#include "pjl_model.h"
#include "settings/device_option.h"
#include "settings/sheet_geometry.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "render_pdev.h"

namespace {

// Read at attach, read-only afterwards.
CommandFile* g_pCommandFile;
PjlModel* g_pPjlModel;

std::string Text8(const CHAR* s, size_t n) { return std::string(s, strnlen(s, n)); }

// Key, value and 8-bit text of every record of a model list; textAt is the
// text's offset in the record (0: the list has none).
void CopyList(const void* list, size_t textAt, std::vector<PjlOption>* out) {
  const int n = OptionListCount(list);
  for (int i = 0; i < n; ++i) {
    const FeatureOptionHead* h = OptionListAt(list, i);
    if (!h) break;
    PjlOption o{Text8(h->szKey, sizeof h->szKey), h->nValue, {}};
    if (textAt && static_cast<size_t>(h->cbSize) >= textAt + 128)
      o.text = Text8(reinterpret_cast<const CHAR*>(h) + textAt, 128);
    out->push_back(std::move(o));
  }
}

// What the header reads of the model beside the command file: the
// FeatureSetting items, the option lists, the paper-source rows and the
// colour-setting command lists.
void LoadPjlModel(const WCHAR* dir) {
  g_pPjlModel = new PjlModel;
  PjlModel& m = *g_pPjlModel;
  if (const ModelTable* mt = g_pModelTable) {
    CopyList(mt->pInTrayList, offsetof(InTrayOption, szText), &m.inTrays);
    CopyList(mt->pOutputTrayList, offsetof(TextOption272, szText), &m.outputTrays);
    CopyList(mt->pMediaTypeList, offsetof(TextOption240, szText), &m.mediaTypes);
    CopyList(mt->pMediaWeightList, offsetof(MediaWeightOption, szText), &m.mediaWeights);
    CopyList(mt->pMediaColorList, offsetof(TextOption240, szText), &m.mediaColors);
    CopyList(mt->pResolutionList, 0, &m.resolutions);
    CopyList(mt->pPaperArrangementList, offsetof(TextOption272, szText), &m.paperArrangements);
    m.userWidthMin = mt->nUserPaperWidthMin;
    m.userWidthMax = mt->nUserPaperWidthMax;
    m.userLengthMin = mt->nUserPaperLengthMin;
    m.userLengthMax = mt->nUserPaperLengthMax;
  }
  for (const PaperSourceRow& row : g_PaperSourceTable) {
    if (!row.szKey[0]) break;
    m.trayNames.push_back({Text8(row.szKey, sizeof row.szKey), row.nValue, Text8(row.szText, sizeof row.szText)});
  }
  const std::u16string path = std::u16string(dir) + u"ZEMRAA_D.WRB";
  if (ModelDataFile* f = OpenModelDataFile(path.c_str())) {
    ForEachModelPair(f, "FeatureSetting", [&](LPCSTR k, LPCSTR v) { m.features.emplace_back(k, v); });
    ReadColorSettingCommands(f, &m.colorLists);
    CloseModelDataFile(f);
  }
}

// The device options the header's sections test, read from the printer's
// "DevOption" data; the hardened-security switch with them.
void ReadJobDevOptions(HANDLE printer, PjlJobValues* job) {
  DevOptionArea area{};
  DWORD type = 0, got = 0;
  if (!printer || GetPrinterDataW(printer, u"DevOption", &type, reinterpret_cast<BYTE*>(&area), sizeof area, &got) != ERROR_SUCCESS ||
      got != sizeof area)
    return;
  static constexpr const char* kOptions[][2] = {
      {"DevUserAuthentication", "DevUserAuthentic_Dis"},    {"DevUserAuthentication", "DevUserAuthentic_InterSV"},
      {"DevUserAuthentication", "DevUserAuthentic_Engin"},  {"DevUserAuthentication", "DevUserAuthentic_GeneralSV"},
      {"DevAccountTrack", "DevAccountTrack_Dis"},
  };
  for (const auto& o : kOptions)
    if (IsDevOptionSetTo(&area, g_pDeviceOptionTable, o[0], o[1])) job->devOptions.emplace_back(o[0], o[1]);
  job->hardSecurity = g_pModelTable && g_pModelTable->bHardSecurityMode && area.HardSecurityMode == 1;
}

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
  if (dev && dev->pPublicDM) job.copies = dev->pPublicDM->dmCopies, job.duplex = dev->pPublicDM->dmDuplex;
  const OEMDEV* s = SettingsOf(dev);
  if (!s) return job;
  job.outputMethod = s->nOutputMethod;
  job.settings = s;
  job.model = g_pPjlModel;
  if (dev->hPrinter) ReadJobDevOptions(dev->hPrinter, &job);
  if (const OemPdev* p = PdevOf(dev)) job.driverJobId = std::string(p->szDriverJobId, strnlen(p->szDriverJobId, sizeof p->szDriverJobId));
  if (const ModelTable* mt = g_pModelTable) {
    CHAR name[32] = {};
    INT32 id = 0;
    PageSheetInfo info{};
    BYTE psData[128] = {};
    if (GetPagePaperEntry(mt, s, name, &id, &info, psData)) {
      job.outPaperId = id;
      job.outPaperName = std::string(name, strnlen(name, sizeof name));
    }
    job.bindingEdge = GetBindingEdge(mt, s->nOrientation, s);
  }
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
  LoadPjlModel(dir);
}

void FreeModelCommandFile() {
  delete g_pCommandFile;
  g_pCommandFile = nullptr;
  delete g_pPjlModel;
  g_pPjlModel = nullptr;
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
