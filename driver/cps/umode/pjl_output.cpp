#include "pjl_output.h"
#include "kit_files.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dev_settings.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "paper_lookup.h"
#include "base/vendor_name.h"
#include "begin_setup.h"
#include "files/cipher.h"
#include "out_paper_command.h"
#include "password_cipher.h"
#include "pjl_cipher.h"
#include "pjl_interim.h"
#include "pjl_job.h"
#include "pjl_model.h"
#include "pjl_per_page.h"
#include "settings/device_option.h"
#include "settings/sheet_geometry.h"
#include "settings/user_key.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "render_pdev.h"

namespace {

// Read at attach, read-only afterwards.
CommandFile* g_pCommandFile;
PjlModel* g_pPjlModel;
PjlCipherModel* g_pPjlCipherModel;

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
    CopyList(mt->pSelectColorList, 0, &m.selectColors);
    CopyList(mt->pDoubleSidesList, 0, &m.doubleSides);
    CopyList(mt->pStapleList, 0, &m.staples);
    CopyList(mt->pCollateList, 0, &m.collates);
    m.userWidthMin = mt->nUserPaperWidthMin;
    m.userWidthMax = mt->nUserPaperWidthMax;
    m.userLengthMin = mt->nUserPaperLengthMin;
    m.userLengthMax = mt->nUserPaperLengthMax;
    m.longPaper = mt->bUseLongLengthPaper != 0;
    m.longWidthMin = mt->wLongPaperWidthMin;
    m.longWidthMax = mt->wLongPaperWidthMax;
    m.longLengthMin = mt->wLongPaperLengthMin;
    m.longLengthMax = mt->wLongPaperLengthMax;
    m.insertCountingMode = mt->nPPSTabPaperSetting;
    m.punchUnit = mt->bHolePunch != 0;
    m.perPagePunch = mt->bPPSHolePunch != 0;
  }
  for (const PaperSourceRow& row : g_PaperSourceTable) {
    if (!row.szKey[0]) break;
    m.trayNames.push_back({Text8(row.szKey, sizeof row.szKey), row.nValue, Text8(row.szText, sizeof row.szText)});
  }
  const std::u16string path = std::u16string(dir) + ZEMRA_RENDER_KIT_NAME("_D.WRB");
  if (ModelDataFile* f = OpenModelDataFile(path.c_str())) {
    ForEachModelPair(f, "FeatureSetting", [&](LPCSTR k, LPCSTR v) { m.features.emplace_back(k, v); });
    ReadColorSettingCommands(f, &m.colorLists);
    // The settings cipher the stored passwords were enciphered with.
    ReadCipherConfig(f);
    CloseModelDataFile(f);
  }
}

// The job-header value cipher: the model's cipher kind and device-key
// switch, its machine records and device options, and the command file's
// "PJL_Encryption" defaults; the package's key file beside the plug-in.
void LoadPjlCipherModel(const WCHAR* dir) {
  cipher::LoadKeyMaterial(dir);
  g_pPjlCipherModel = new PjlCipherModel;
  PjlCipherModel& c = *g_pPjlCipherModel;
  if (const ModelTable* mt = g_pModelTable) {
    c.kind = mt->byMachineEncryption;
    c.deviceKey = mt->bEncryptionKey != 0;
    c.model = mt;
  }
  c.options = g_pDeviceOptionTable;
  const std::u16string path = std::u16string(dir) + ZEMRA_RENDER_KIT_NAME("_M.WRB");
  if (ModelDataFile* f = OpenModelDataFile(path.c_str())) {
    ReadPjlEncryptionConfig(f, &c);
    CloseModelDataFile(f);
  }
}

// The hand-offs the UI plug-in left under the user's key for this job
// (user authentication, the secure-print record and the device option list
// of the user's session), each read whole or not at all.
struct JobHandoffs {
  bool authLoaded = false, settingLoaded = false;
  BYTE userAuth[kUserAuthRecordBytes] = {};
  BYTE userSetting[kUserSettingRecordBytes] = {};
  MiddleServerAuthRecord interim{};
};

bool ReadDword(HKEY key, LPCWSTR name, DWORD* v) {
  DWORD type = 0, cb = sizeof *v;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(v), &cb) == ERROR_SUCCESS && cb == sizeof *v;
}

// A binary value that fits the buffer; the buffer is zero-filled first, so
// a shorter value leaves the rest zero.
bool ReadBinary(HKEY key, LPCWSTR name, BYTE* buf, DWORD size) {
  std::memset(buf, 0, size);
  DWORD type = 0, cb = size;
  if (RegQueryValueExW(key, name, nullptr, &type, buf, &cb) == ERROR_SUCCESS && cb <= size) return true;
  std::memset(buf, 0, size);
  return false;
}

void ReadJobHandoffs(HANDLE printer, JobHandoffs* h) {
  WCHAR path[kUserKeyPathUnits] = {};
  HKEY key = nullptr;
  if (!BuildPrinterUserKeyPath(printer, g_szVendorName, path) || OpenUserRegistryKey(nullptr, nullptr, path, &key) != ERROR_SUCCESS)
    return;
  DWORD set = 0;
  if (ReadDword(key, u"UserAuthSet", &set) && set) {
    h->authLoaded = ReadBinary(key, u"UserAuth", h->userAuth, sizeof h->userAuth);
    h->authLoaded = ReadBinary(key, u"UserAuth_MiddleServer", reinterpret_cast<BYTE*>(&h->interim), sizeof h->interim) || h->authLoaded;
  }
  if (ReadDword(key, u"UserSettingSet", &set) && set)
    h->settingLoaded = ReadBinary(key, u"UserSettingInfo", h->userSetting, sizeof h->userSetting);
  RegCloseKey(key);
}

// The device options the header's sections test, read from the printer's
// "DevOption" data with the user's option list applied; the hardened
// security switch and the fixed secure print with them. The area, with the
// device key hand-off when the model takes one, is the value cipher's.
void ReadJobDevOptions(HANDLE printer, OEMDEV* s, PjlJobValues* job, PjlJobCipher* cipher) {
  DevOptionArea& area = cipher->area;
  DWORD type = 0, got = 0;
  if (GetPrinterDataW(printer, u"DevOption", &type, reinterpret_cast<BYTE*>(&area), sizeof area, &got) != ERROR_SUCCESS || got != sizeof area)
    area = DevOptionArea{};
  ReadOptionIdList(printer, &area);
  if (g_pPjlCipherModel && g_pPjlCipherModel->deviceKey) LoadEncryptionKeyCheck(printer, &area);
  static constexpr const char* kOptions[][2] = {
      {"DevUserAuthentication", "DevUserAuthentic_Dis"},    {"DevUserAuthentication", "DevUserAuthentic_InterSV"},
      {"DevUserAuthentication", "DevUserAuthentic_Engin"},  {"DevUserAuthentication", "DevUserAuthentic_GeneralSV"},
      {"DevAccountTrack", "DevAccountTrack_Dis"},
  };
  for (const auto& o : kOptions)
    if (IsDevOptionSetTo(&area, g_pDeviceOptionTable, o[0], o[1])) job->devOptions.emplace_back(o[0], o[1]);
  job->hardSecurity = g_pModelTable && g_pModelTable->bHardSecurityMode && area.HardSecurityMode == 1;
  job->hardSecuritySwitch = area.HardSecurityMode != 0;
  // Secure print fixed on for the printer: the job is a secure print job,
  // for the header and for every later part of the job.
  if (IsSecurePrintFixedForPrinter(g_pModelTable, &area, g_pDeviceOptionTable, printer)) {
    s->nOutputMethod = 3;
    job->outputMethod = 3;
  }
}

std::string Utf8(const WCHAR* s, size_t n) {
  if (!s || !n) return {};
  std::string out(n * 3 + 1, '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(m > 0 ? static_cast<size_t>(m) : 0);
  return out;
}

// The interim input record of the job's authentication server: the
// hand-off's when it was loaded, else the user's "InterimUITmp" (the kept
// "InterimUI" for a document event; all zero when that cannot be read), its
// answers deciphered for the printer.
void ReadJobInterim(HANDLE printer, const JobHandoffs& h, bool documentEvent, PjlInterimRecord* out) {
  MiddleServerAuthRecord record{};
  if (h.authLoaded)
    record = h.interim;
  else if (!(documentEvent ? ReadInterimUI(printer, &record) : ReadInterimUITmp(printer, &record)))
    record = MiddleServerAuthRecord{};
  ReadPjlInterimRecord(reinterpret_cast<const BYTE*>(&record),
                       [&](const BYTE* control, size_t at, DWORD bytes, size_t lengthAt) {
                         return ReadAnswerSlotText(printer, control, at, bytes, lengthAt);
                       },
                       out);
  SecureZeroMemory(&record, sizeof record);
}

// The job's values; with `interim`, the interim input record is read into it
// when the printer's authentication goes through an interim server. The
// job's value cipher is set up in `cipher`.
PjlJobValues JobValues(PDEVOBJ dev, PjlJobCipher* cipher, PjlInterimRecord* interim = nullptr, bool documentEvent = false) {
  PjlJobValues job;
  WCHAR name[257] = {};
  DWORD n = 257;
  std::u16string caller;
  if (GetUserNameW(name, &n)) caller = name;
  std::u16string owner;
  if (const OemPdev* p = PdevOf(dev); p && dev->hPrinter && IsSystemAccountName(caller)) {
    // The caller is the system account: the job's owner as the spooler keeps it.
    DWORD needed = 0;
    GetJobW(dev->hPrinter, p->dwJobId, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (needed && GetJobW(dev->hPrinter, p->dwJobId, 2, buf.data(), needed, &needed)) {
      const auto* ji = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
      if (ji->pUserName) owner = ji->pUserName;
    }
  }
  const std::u16string user = PjlUserName(caller, owner);
  job.userName = Utf8(user.data(), user.size());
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
  OEMDEV* s = SettingsOf(dev);
  if (!s) return job;
  // The copies are the private settings' count: a program may leave a
  // different number in the public copies field without naming it in the
  // fields, and the settings merge does not take it then.
  job.copies = s->nCopies;
  job.outputMethod = s->nOutputMethod;
  job.settings = s;
  job.model = g_pPjlModel;
  JobHandoffs handoffs;
  cipher->model = g_pPjlCipherModel;
  cipher->printer = dev->hPrinter;
  job.cipher = cipher;
  if (dev->hPrinter) {
    // A document event works on the settings it is given: the hand-offs
    // are the job header's.
    if (!documentEvent) ReadJobHandoffs(dev->hPrinter, &handoffs);
    ReadJobDevOptions(dev->hPrinter, s, &job, cipher);
  }
  const PjlHandoffs loaded{handoffs.authLoaded ? handoffs.userAuth : nullptr, handoffs.settingLoaded ? handoffs.userSetting : nullptr};
  PjlIdentityFromSettings(*s, loaded, &job);
  PjlPasswordsFromSettings(*s, loaded, &job);
  if (interim && dev->hPrinter) {
    for (const auto& [option, value] : job.devOptions)
      if (value == "DevUserAuthentic_InterSV") {
        ReadJobInterim(dev->hPrinter, handoffs, documentEvent, interim);
        job.interim = interim;
      }
  }
  cipher::Cleanse(&handoffs, sizeof handoffs);
  // The per-page list counts only for a job that uses it: the device inserts
  // no sheet of a list it is not sent, so neither the paper nor the chapter
  // pages follow such a list.
  if (const OemPdev* p = PdevOf(dev); p && p->pInterSheetList && s->CoverMFP.bUsePerPageSet) {
    job.interSheetList = p->pInterSheetList;
    const PerPageList list = ReadPerPageList(p->pInterSheetList);
    job.hasTabEntry = PerPageListHasTabEntry(list);
    job.tabPaperKind = list.tabPaperKind;
  }
  if (const OemPdev* p = PdevOf(dev)) job.driverJobId = std::string(p->szDriverJobId, strnlen(p->szDriverJobId, sizeof p->szDriverJobId));
  if (const ModelTable* mt = g_pModelTable) {
    CHAR name[32] = {};
    INT32 id = 0;
    PageSheetInfo info{};
    BYTE psData[128] = {};
    if (GetPagePaperEntry(mt, s, name, &id, &info, psData)) {
      job.outPaperId = id;
      job.outPaperName = std::string(name, strnlen(name, sizeof name));
      job.outPaperWidth = info.nWidth;
      job.outPaperLength = info.nLength;
    }
    job.bindingEdge = GetBindingEdge(mt, s->nOrientation, s);
  }
  return job;
}

void WriteAll(PsOut& out, const std::vector<std::string>& commands) {
  for (const std::string& c : commands) out.Write(c.data(), c.size());
}

}  // namespace

PjlJobValues RenderJobValues(PDEVOBJ dev, PjlJobCipher* cipher, PjlInterimRecord* interim, bool documentEvent) {
  return JobValues(dev, cipher, interim, documentEvent);
}

void CleanseJobValues(PjlJobValues* job, PjlJobCipher* cipher) {
  cipher::Cleanse(&cipher->area, sizeof cipher->area);
  for (PjlStoredPassword* p : {&job->secPassword, &job->recipientPassword, &job->departmentPassword, &job->csePassword, &job->expenseCodePassword})
    cipher::Cleanse(p, sizeof *p);
}

const PjlModel* LoadedPjlModel() { return g_pPjlModel; }

void LoadModelCommandFile(const WCHAR* dir) {
  if (g_pCommandFile) return;
  g_pCommandFile = new CommandFile;
  const std::u16string path = std::u16string(dir) + ZEMRA_RENDER_KIT_NAME("_M.WRB");
  LoadCommandFile(path.c_str(), g_pCommandFile);
  for (const std::string& problem : g_pCommandFile->problems)
    OutputDebugStringA((std::string(ZEMRA_RENDER_KIT_TAG ": command file " ZEMRA_RENDER_KIT_COMMAND_FILE ": ") + problem + "\n").c_str());
  LoadPjlModel(dir);
  LoadPjlCipherModel(dir);
}

void FreeModelCommandFile() {
  delete g_pCommandFile;
  g_pCommandFile = nullptr;
  delete g_pPjlModel;
  g_pPjlModel = nullptr;
  delete g_pPjlCipherModel;
  g_pPjlCipherModel = nullptr;
}

const CommandFile& ModelCommandFile() {
  static const CommandFile empty;
  return g_pCommandFile ? *g_pCommandFile : empty;
}

void WritePjlJobHeader(PsOut& out, PDEVOBJ dev) {
  const DWORD language = g_pModelTable ? DWORD(g_pModelTable->nModelLanguage) : 0;
  PjlInterimRecord interim;
  PjlJobCipher cipher;
  PjlJobValues job = JobValues(dev, &cipher, &interim);
  WriteAll(out, BuildPjlJobHeader(ModelCommandFile(), job, language));
  // The job's copies of the enciphered passwords and of the device key.
  cipher::Cleanse(&cipher.area, sizeof cipher.area);
  for (PjlStoredPassword* p : {&job.secPassword, &job.recipientPassword, &job.departmentPassword, &job.csePassword, &job.expenseCodePassword})
    cipher::Cleanse(p, sizeof *p);
}

void WritePjlJobTrailer(PsOut& out, PDEVOBJ dev) {
  PjlJobCipher cipher;
  WriteAll(out, BuildPjlJobTrailer(ModelCommandFile(), JobValues(dev, &cipher)));
  cipher::Cleanse(&cipher.area, sizeof cipher.area);
}

namespace {

// What the begin-page commands of the job read: its settings, the public
// collation and copies, the model, the sheet and the paper key.
BeginSetupJob BeginSetupJobOf(PDEVOBJ dev) {
  const OEMDEV* s = SettingsOf(dev);
  BeginSetupJob job;
  job.settings = s;
  job.model = g_pPjlModel;
  if (dev->pPublicDM) job.dmCollate = dev->pPublicDM->dmCollate, job.dmCopies = dev->pPublicDM->dmCopies;
  if (const ModelTable* mt = g_pModelTable) {
    CHAR name[32] = {};
    INT32 id = 0;
    PageSheetInfo info{};
    BYTE psData[128] = {};
    // A user size has no paper key of its own.
    if (GetPagePaperEntry(mt, s, name, &id, &info, psData) && !(id & 0x1000)) job.paperKey = std::string(name, strnlen(name, sizeof name));
    job.bindingEdge = GetBindingEdge(mt, s->nOrientation, s);
    job.sheetOrientation = GetSheetOrientation(mt, s->nOrientation, s) == 2 ? 2 : 1;
  }
  job.landscapeSheet = IsSheetLandscape(s) != 0;
  return job;
}

// Writes the command of that name from the BeginPage sections of that name.
void WriteSectionCommand(PsOut& out, PDEVOBJ dev, std::string_view section, std::string_view command) {
  if (!SettingsOf(dev) || command.empty()) return;
  const BeginSetupJob job = BeginSetupJobOf(dev);
  const auto values = [&](std::string_view k, std::string* v) { return BeginPageKeyword(job, k, v); };
  WriteAll(out, BuildSectionCommand(ModelCommandFile(), section, command, values));
}

}  // namespace

void WriteBeginSetupCommands(PsOut& out, PDEVOBJ dev) {
  if (!SettingsOf(dev)) return;
  const BeginSetupJob job = BeginSetupJobOf(dev);
  const auto values = [&](std::string_view k, std::string* v) { return BeginPageKeyword(job, k, v); };
  WriteAll(out, BuildBeginSetup(ModelCommandFile(), job, values));
}

void WriteInTrayCommand(PsOut& out, PDEVOBJ dev, int trayId) {
  if (!g_pPjlModel) return;
  for (const PjlOption& o : g_pPjlModel->inTrays)
    if (o.value == trayId) {
      WriteSectionCommand(out, dev, "BP_InTray", o.key);
      return;
    }
}

void EmitPrinterOverlayCommand(PsOut& out, PDEVOBJ dev) {
  const OEMDEV* s = SettingsOf(dev);
  if (!s || !g_pModelTable || g_pModelTable->nOverlayDlgType != 0 || !s->bOverlay || !s->szOvlFname_PS[0]) return;
  WriteSectionCommand(out, dev, "BP_Overlay", "PrinterOverlay");
}

void WriteOutPaperBeginPageCommand(PsOut& out, PDEVOBJ dev, int point, int pass) {
  const OEMDEV* s = SettingsOf(dev);
  OemPdev* p = PdevOf(dev);
  if (!s || !p || !s->CoverMFP.bUsePerPageSet) return;
  const CommandFile& file = ModelCommandFile();
  const CommandSection* section = FindSection(file.Table(CommandTableKind::kBeginPage), "BP_OutPaperSize");
  if (!section) return;
  OutPaperSheet sheet;
  sheet.point = point;
  sheet.pass = pass;
  sheet.pageCounter = p->nPageCounter;
  sheet.pageNumber = p->nDocPages;
  sheet.pagesPerSheet = PagesPerSheet(p->nNupCode);
  BeginSetupJob job;
  job.settings = s;
  job.model = g_pPjlModel;
  if (const ModelTable* mt = g_pModelTable) {
    CHAR name[32] = {};
    INT32 id = 0;
    PageSheetInfo info{};
    BYTE psData[128] = {};
    if (GetPagePaperEntry(mt, s, name, &id, &info, psData)) {
      sheet.paperKey = std::string(name, strnlen(name, sizeof name));
      sheet.paperId = INT16(id);
    }
  }
  const CommandEntry* e = ChooseOutPaperCommand(section, s->CoverMFP.bUsePerPageSet != 0, ReadPerPageList(p->pInterSheetList), sheet,
                                                &p->nLastTrayCommand);
  if (!e) return;
  const auto values = [&](std::string_view k, std::string* v) { return BeginPageKeyword(job, k, v); };
  std::vector<std::string> texts;
  if (e->text.compare(0, 5, "Macro") == 0) {
    ExpandMacro(file, e->text, values, &texts);
  } else {
    std::string text;
    if (ExpandBeginPageCommand(e->text, values, &text) == ExpandResult::kWritten) texts.push_back(std::move(text));
  }
  WriteAll(out, texts);
}
