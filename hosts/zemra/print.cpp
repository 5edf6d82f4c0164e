// zemra print: prints a PDF or PostScript document on a printer of the
// PostScript driver. The job's DEVMODE is the printer's own, read through
// its driver (DocumentPropertiesW), with the --set values given by the
// settings' own keys merged back through the driver; the job runs through
// the driver host's render side, which fires the driver's document events
// as the print system does, and is spooled. A printer of the XPS driver (the
// Vista kit's) prints through XPS instead (print_xps.h).
//   zemra print <printer> <document.pdf|.ps> [--set KEY=VALUE]... [--copies N] [--name TITLE]
//               [--secure-id ID [--password]] [--watermark NAME]
//   zemra print <printer> --watermarks
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
#include "driver_devmode.h"
#include "driver_settings.h"
#include "model_data_file.h"
#include "model_vendor_name.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "plugin_loader.h"
#include "print_popup_fields.h"
#include "print_xps.h"
#include "render_host.h"
#include "sheet_run.h"
#include "value_text.h"
#include "watermark_store.h"

namespace zemra {
namespace {

constexpr CLSID kRenderPluginClsid = {0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};

constexpr char kHelp[] =
    "usage: zemra print <printer> <document.pdf|.ps> [--set KEY=VALUE]... [--copies N] [--name TITLE]\n"
    "                   [--secure-id ID [--password]] [--watermark NAME] [--]\n"
    "       zemra print <printer> --watermarks\n"
    "  --set KEY=VALUE  a setting by its key in a settings file's OEMDEV section (nNup, bWmk, ...); the\n"
    "                   settings a page edits are chosen on the printer's document sheet, whose rules\n"
    "                   refuse a combination it does not allow; nResoH names one of the model's resolutions\n"
    "  --copies N       the number of copies, 1 to 9999\n"
    "  --name TITLE     the job's name (default: the document's file name)\n"
    "  --secure-id ID   the answer to the secure-print prompt at print start\n"
    "  --password       reads the secure-print password from the terminal, without echo\n"
    "  --watermark NAME prints the printer's watermark of that name (case does not matter)\n"
    "  --watermarks     lists the printer's watermarks by name, in the order the sheet shows them\n"
    "  --               the words after it are the printer and the document, whatever they look like\n"
    "example: zemra print p1 report.pdf --set nNup=2 --copies 2\n";

int Usage() { return zemra::Usage("print"); }

int Fail(const std::string& msg) {
  std::fprintf(stderr, "zemra print: %s\n", msg.c_str());
  return 1;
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

// The settings that a page of the document sheet edits, by their settings
// keys: the sheet's feature key, how the value is chosen there (an option of
// the list that carries the value, a switch, a number typed in, or the
// orientation's two buttons), and when: a user first sets up what the other
// choices depend on (the copies, then the paper, sides and binding, then the
// switches), then the rest.
enum class SheetHow { kOption, kSwitch, kText, kOrientation };
struct SheetKey {
  const char* setting;
  const char* sheet;
  SheetHow how;
  int rank;
};
constexpr SheetKey kSheetKeys[] = {
    {"nCopies", "Copies", SheetHow::kText, 0},
    {"nOrientation", "Orientation", SheetHow::kOrientation, 1},
    {"nPaperSize", "PaperSize", SheetHow::kOption, 1},
    {"nOutPaperSize", "OutPaperSize", SheetHow::kOption, 1},
    {"nDefaultSource", "InTray", SheetHow::kOption, 1},
    {"nMediaType", "MediaType", SheetHow::kOption, 1},
    {"nDuplex", "DoubleSides", SheetHow::kOption, 1},
    {"nBinding", "BindingEdge", SheetHow::kOption, 1},
    {"byResolution", "Resolution", SheetHow::kOption, 1},
    {"bCollate", "Collate", SheetHow::kSwitch, 2},
    {"bJobOffset", "JobOffset", SheetHow::kSwitch, 2},
    {"bNup", "Nup", SheetHow::kSwitch, 2},
    {"bStaple", "Staple", SheetHow::kSwitch, 2},
    {"bPunch", "HolePunch", SheetHow::kSwitch, 2},
    {"bFolding", "Folding", SheetHow::kSwitch, 2},
    {"bFrontCover", "FrontCover", SheetHow::kSwitch, 2},
    {"bBackCover", "BackCover", SheetHow::kSwitch, 2},
    {"nNup", "Nup_op", SheetHow::kOption, 3},
    {"nStapleMode", "Staple_op", SheetHow::kOption, 3},
    {"nPunchNum", "HolePunch_op", SheetHow::kOption, 3},
    {"nFoldingMode", "Folding_op", SheetHow::kOption, 3},
    {"nOutBin", "OutputTray", SheetHow::kOption, 3},
    {"nOutputMode", "OutputOrder", SheetHow::kOption, 3},
    {"nFrontCoverTray", "FCoverTray", SheetHow::kOption, 3},
    {"nBackCoverTray", "BCoverTray", SheetHow::kOption, 3},
};
constexpr int kSheetRanks = 4;

// The sheet's choice for a setting, from its value in the settings, and its
// rank; false when no page edits the setting.
bool SheetChoiceOf(const OEMDEV* s, const oemdev::Field& f, SheetChoice* choice, int* rank) {
  for (const SheetKey& k : kSheetKeys) {
    if (std::strcmp(k.setting, f.key) != 0) continue;
    const std::string value = ReadSettingField(s, f);
    choice->key = k.sheet;
    choice->byValue = k.how == SheetHow::kOption;
    choice->value = k.how == SheetHow::kSwitch        ? (value == "0" ? "Off" : "On")
                    : k.how == SheetHow::kOrientation ? (value == "2" ? "Landscape" : "Portrait")
                                                      : value;
    *rank = k.rank;
    return true;
  }
  return false;
}

// A message of the pages on the command's output: its further lines
// indented under its first.
std::string Indented(const std::string& message) {
  std::string out;
  for (const char c : message) {
    if (c == '\r') continue;
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// What the model beside the plug-in says of a feature (its FeatureSetting
// pair), and the model's vendor name; empty when the model cannot be read.
struct ModelFacts {
  std::string bookletPrint;
  std::u16string vendor;
  // The model's resolutions in the order the Quality page lists them: the
  // position is the setting's resolution key (byResolution).
  std::vector<std::pair<int, int>> resolutions;
};
ModelFacts ReadModelFacts(const std::u16string& plugin) {
  ModelFacts facts;
  if (plugin.size() < 6) return facts;
  const std::u16string path = plugin.substr(0, plugin.size() - 6) + u"_D.WRB";
  ModelDataFile* f = OpenModelDataFile(path.c_str());
  if (!f) return facts;
  char text[64] = {};
  if (ReadModelPairText(f, "FeatureSetting", "BookletPrint", text, sizeof text)) facts.bookletPrint = text;
  char16_t vendor[128] = {};
  if (ReadModelVendorName(f, vendor)) facts.vendor = vendor;
  WalkModelTableDisplayOrder(f, "Resolution", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR) {
    BYTE r[36];
    if (!ReadModelDataRecord(f, offset, sizeof r, r)) return false;
    INT32 h = 0, v = 0;
    std::memcpy(&h, r + 20, 4);
    std::memcpy(&v, r + 24, 4);
    facts.resolutions.emplace_back(h, v);
    return true;
  });
  CloseModelDataFile(f);
  return facts;
}

// The user's output method for the printer, as the document sheet stores it
// when the user confirms it: the job's choice, which the driver takes up at
// print start. False when it cannot be stored.
bool StoreOutputMethod(const std::u16string& vendor, const std::u16string& driver, const std::u16string& printer,
                       BYTE method) {
  if (vendor.empty()) return false;
  size_t skip = 0;
  while (skip < printer.size() && printer[skip] == u'\\') ++skip;
  const std::u16string path = u"Software\\" + vendor + u"\\" + driver + u"\\" + printer.substr(skip) + u"\\OutputMethod";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, u"OutputMethodValue", 0, REG_BINARY, &method, 1) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// The printer's watermarks as the document sheet lists them: the printer's
// list, then the user's, in the user's order; a watermark's place is the
// settings' list position (wWmkListPos) that the rendering plug-in looks up
// again when the job starts. The lists are cut as the plug-in cuts them.
struct Watermark {
  std::string name;
  OemDev_WmkInfo record;
};
std::vector<Watermark> ReadWatermarks(HANDLE printer, const std::u16string& vendor, const std::u16string& driver,
                                      const std::u16string& printerName) {
  std::vector<Watermark> out;
  OemDev_WmkInfo* pub = nullptr;
  OemDev_WmkInfo* usr = nullptr;
  WMOrderRecord* order = nullptr;
  const INT32 np = std::min(ReadPrinterWatermarks(printer, &pub), 30);
  size_t skip = 0;
  while (skip < printerName.size() && printerName[skip] == u'\\') ++skip;
  const std::u16string path = u"Software\\" + vendor + u"\\" + driver + u"\\" + printerName.substr(skip);
  HKEY key = nullptr, orderKey = nullptr;
  if (vendor.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
  const INT32 nu = key ? std::min(ReadUserWatermarksFromKey(key, &usr), 20) : 0;
  if (key && RegOpenKeyExW(key, u"WMOrder", 0, KEY_READ, &orderKey) != ERROR_SUCCESS) orderKey = nullptr;
  const INT32 no = std::min(ReadWatermarkOrderFromKey(orderKey, np, pub, nu, usr, &order), 50);
  for (INT32 i = 0; i < no && order; ++i) {
    const OemDev_WmkInfo* list = order[i].bPublic ? pub : usr;
    const INT32 n = order[i].bPublic ? np : nu;
    for (INT32 j = 0; j < n && list; ++j)
      if (IsSameListEntryName(&order[i], &list[j])) {
        Watermark w;
        w.record = list[j];
        WCHAR title[33] = {};
        CopyWideField(title, 33, list[j].szWmkTitle, 32);
        w.name = plat::Utf16ToUtf8(title);
        out.push_back(w);
        break;
      }
    // A place whose watermark is gone keeps its position, unnamed.
    if (out.size() < size_t(i) + 1) out.push_back(Watermark{{}, {}});
  }
  if (orderKey) RegCloseKey(orderKey);
  if (key) RegCloseKey(key);
  if (pub) LocalFree(pub);
  if (usr) LocalFree(usr);
  if (order) LocalFree(order);
  return out;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A password from the terminal without echo, else a line of standard input.
bool ReadPassword(std::string* out) {
  const bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::fprintf(stderr, "secure print password: ");
    std::fflush(stderr);
    if (tcgetattr(STDIN_FILENO, &old) != 0) return false;
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = bool(std::getline(std::cin, *out));
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fprintf(stderr, "\n");
  }
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return read;
}

std::u16string DriverNameOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return pi->pDriverName ? std::u16string(pi->pDriverName) : std::u16string();
}

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> words, sets;
  std::string title, secureId, watermark;
  bool askPassword = false, listWatermarks = false, watermarkGiven = false;
  long copies = 0;  // 0: the settings' own count
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--set" || a == "--copies" || a == "--name" || a == "--secure-id" || a == "--watermark") {
      if (i + 1 >= args.size()) return BadArguments("print", a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--set") sets.push_back(v);
      else if (a == "--watermark") {
        watermark = v;
        watermarkGiven = true;
      }
      else if (a == "--name") title = v;
      else if (a == "--secure-id") secureId = v;
      else {
        char* end = nullptr;
        copies = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || copies < 1 || copies > 9999)
          return BadArguments("print", "--copies takes a number from 1 to 9999, not '" + v + "'");
      }
    } else if (a == "--password") {
      askPassword = true;
    } else if (a == "--watermarks") {
      listWatermarks = true;
    } else if (a == "--") {
      for (++i; i < args.size(); ++i) words.push_back(args[i]);
    } else if (a.rfind("--", 0) == 0) {
      return BadArguments("print", "unknown option '" + a + "'");
    } else {
      words.push_back(a);
    }
  }
  if (askPassword && secureId.empty()) return BadArguments("print", "--password goes with --secure-id");
  if (listWatermarks ? words.size() != 1 || !sets.empty() || copies || watermarkGiven || !secureId.empty()
                     : words.size() != 2)
    return Usage();
  const std::string& printerName = words[0];
  const std::string document = listWatermarks ? std::string() : words[1];
  if (!listWatermarks && !std::filesystem::is_regular_file(document)) return Fail("cannot read " + document);

  const std::u16string wname = plat::Utf8ToUtf16(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(wname.c_str(), &printer, nullptr)) return Fail(OpenPrinterFailure(printerName, GetLastError()));
  struct Closer {
    HANDLE h;
    ~Closer() {
      if (h) ClosePrinter(h);
    }
  } closer{printer};

  // Only a PostScript driver's printer: its rendering plug-in is among the
  // driver's files.
  // The Vista kit's driver prints through XPS.
  const std::u16string plugin = psdriver::PluginPath(printer, psdriver::kRenderPluginSuffix);
  const std::u16string uiPlugin = psdriver::PluginPath(printer, psdriver::kUiPluginSuffix);
  const bool viaXps = plugin.empty() && IsVistaKitPlugin(uiPlugin);
  if (plugin.empty() && !viaXps)
    return Fail("'" + printerName + "' is not a printer of a PostScript driver" +
                (DriverNameOf(printer).find(u"Fax") != std::u16string::npos ? " (it is a fax printer: use zemra fax)"
                                                                            : ""));
  // The secure-print prompt of print start, answered with the ID (and the
  // password) given; without them nobody answers it and the job is refused.
  // The password is read before anything else can ask the user.
  std::u16string id16 = plat::Utf8ToUtf16(secureId), password16;
  struct SecretWipe {
    std::u16string* secret;
    ~SecretWipe() {
      plat::ui::OnModal(nullptr);
      std::fill(secret->begin(), secret->end(), u'\0');
    }
  } secretWipe{&password16};
  if (askPassword) {
    std::string password;
    if (!ReadPassword(&password)) return Fail("no password was given");
    password16 = plat::Utf8ToUtf16(password);
    std::fill(password.begin(), password.end(), '\0');
  }
  auto answerSecurePrint = [&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || m.templateId != kUserSettingTemplate || !m.hwnd) return;
    plat::ui::Type(GetDlgItem(m.hwnd, kUserSettingIdBox), id16);
    if (HWND box = GetDlgItem(m.hwnd, kUserSettingPasswordBox); box && IsWindowEnabled(box))
      plat::ui::Type(box, password16);
    plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
  };
  const ModelFacts model = ReadModelFacts(viaXps ? uiPlugin : plugin);
  const std::u16string driverName = DriverNameOf(printer);
  const std::vector<Watermark> watermarks = ReadWatermarks(printer, model.vendor, driverName, wname);
  if (listWatermarks) {
    if (watermarks.empty()) std::fprintf(stderr, "zemra print: '%s' has no watermarks\n", printerName.c_str());
    for (const Watermark& w : watermarks) std::printf("%s\n", w.name.c_str());
    return 0;
  }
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
  } else if (viaXps) {
    return Fail("the printer's driver keeps no settings of this model");
  } else if (!DefaultSettings(plugin, printer, s, &pub)) {
    return Fail("cannot load the rendering plug-in");
  }
  // The settings given, by their fields, in the order given, all of them
  // in REQUESTED; those no page edits go into the job's settings at once,
  // those a page edits are chosen on the document sheet below.
  OEMDEV requested = *s;
  std::vector<const oemdev::Field*> given;
  auto give = [&](const char* key) {
    const oemdev::Field* f = FindSettingKey(key);
    if (std::find(given.begin(), given.end(), f) == given.end()) given.push_back(f);
  };
  bool resoH = false, resoV = false;
  for (const std::string& kv : sets) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) return Fail("--set takes KEY=VALUE, not '" + kv + "'");
    std::string why;
    if (!SetField(&requested, kv.substr(0, eq), kv.substr(eq + 1), &why)) return Fail(why);
    const oemdev::Field* f = FindSettingKey(kv.substr(0, eq));
    resoH |= std::strcmp(f->key, "nResoH") == 0;
    resoV |= std::strcmp(f->key, "nResoV") == 0;
    give(f->key);
  }
  // A watermark chosen by name: switched on, its place in the sheet's list
  // and its record, as the sheet's list leaves them when a user picks it.
  if (watermarkGiven) {
    auto w = std::find_if(watermarks.begin(), watermarks.end(),
                          [&](const Watermark& m) { return !m.name.empty() && SameName(m.name, watermark); });
    if (w == watermarks.end()) {
      std::string offered;
      for (const Watermark& m : watermarks)
        if (!m.name.empty()) offered += (offered.empty() ? "" : ", ") + m.name;
      return Fail("the printer has no watermark named '" + watermark + "' (" +
                  (offered.empty() ? "it has none" : "it has " + offered) + ")");
    }
    requested.bWmk = 1;
    requested.wWmkListPos = WORD(w - watermarks.begin());
    requested.WmkInfo = w->record;
    give("bWmk");
    give("wWmkListPos");
    for (const oemdev::Field& f : kOemDevFields)
      if (f.key && std::strncmp(f.key, "WmkInfo.", 8) == 0) give(f.key);
  }
  // A resolution is one of the model's: the one asked for by its dots is
  // chosen by its position in the model's list, which the header and the
  // device setup read; the model's resolutions are square, so one axis asked
  // for names both.
  if (resoH || resoV) {
    if (resoH != resoV) {
      if (resoH) requested.nResoV = requested.nResoH;
      else requested.nResoH = requested.nResoV;
      give(resoH ? "nResoV" : "nResoH");
    }
    int position = -1;
    std::string offered;
    for (size_t i = 0; i < model.resolutions.size(); ++i) {
      const auto [h, v] = model.resolutions[i];
      if (h == requested.nResoH && v == requested.nResoV) position = int(i);
      offered += (offered.empty() ? "" : ", ") + std::to_string(h) + (h == v ? "" : "x" + std::to_string(v));
    }
    if (position < 0 || position > 255)
      return Fail("the printer offers no resolution of " + std::to_string(requested.nResoH) +
                  (requested.nResoH == requested.nResoV ? "" : "x" + std::to_string(requested.nResoV)) +
                  " dpi (it offers " + offered + ")");
    requested.byResolution = BYTE(position);
    give("byResolution");
  }
  // The copies asked for are the job's: the settings' count, and the
  // DEVMODE names them as a program's does, so the merge keeps them.
  if (copies) {
    requested.nCopies = WORD(copies);
    give("nCopies");
  }
  // Where each setting given goes: chosen on the sheet's pages, by their
  // ranks and each rank as given; into the job's settings before the sheet
  // opens; or, for the output method that print start settles with its own
  // prompts, into the job after the sheet.
  enum class Road { kBefore, kSheet, kAfter };
  std::vector<SheetChoice> choices;
  std::vector<Road> road(given.size(), Road::kBefore);
  for (int pass = 0; pass < kSheetRanks; ++pass)
    for (size_t i = 0; i < given.size(); ++i) {
      SheetChoice c;
      int rank = 0;
      if (!SheetChoiceOf(&requested, *given[i], &c, &rank)) continue;
      road[i] = Road::kSheet;
      if (rank == pass) choices.push_back(c);
    }
  for (size_t i = 0; i < given.size(); ++i)
    if (std::strcmp(given[i]->key, "nOutputMethod") == 0) road[i] = Road::kAfter;
  // Writes the settings given of one road (all of them without a road) into
  // a record; false with the reason when one does not fit.
  std::string unfit;
  auto write = [&](OEMDEV* into, const Road* only) {
    for (size_t i = 0; i < given.size(); ++i) {
      std::string why;
      if ((!only || road[i] == *only) && !WriteSettingField(into, *given[i], ReadSettingField(&requested, *given[i]), &why)) {
        unfit = std::string(given[i]->key) + " " + why;
        return false;
      }
    }
    into->dwChecksum = ComputeSettingsChecksum(into);
    return true;
  };
  const Road before = Road::kBefore, after = Road::kAfter;
  // Without the driver's sheet the settings are taken as given.
  if (!write(s, throughDriver ? &before : nullptr)) return Fail(unfit);
  std::vector<std::string> notes;
  if (throughDriver) {
    // Every public field that mirrors a private setting says what the
    // settings say, so the driver's merge keeps what was set.
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    MirrorPublicFields(d, s);
    std::vector<BYTE> merged(dm.size(), 0);
    if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(merged.data()), d,
                            DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
      return Fail("the driver refused the settings");
    dm = std::move(merged);
    // The settings a page edits are chosen on the document sheet's pages, as
    // a user chooses them, so the model's rules judge the combination: a
    // choice the pages refuse or a setting given that their rules change
    // refuses the job, with the pages' messages.
    if (!given.empty()) {
      std::vector<BYTE> before = dm;
      SheetOutcome sheet;
      const bool closed = RunDocumentSheet(printer, wname, &dm, choices, &sheet);
      const auto* mergedSettings =
          reinterpret_cast<const OEMDEV*>(psdriver::OemPart(reinterpret_cast<DEVMODEW*>(before.data())));
      const auto* changedBy = reinterpret_cast<const OEMDEV*>(psdriver::OemPart(reinterpret_cast<DEVMODEW*>(dm.data())));
      // A setting the pages choose keeps the value asked for; any other keeps
      // what the driver's merge made of it.
      std::vector<std::string> changed;
      for (size_t i = 0; i < given.size(); ++i) {
        if (road[i] == Road::kAfter) continue;
        const std::string want = ReadSettingField(road[i] == Road::kSheet ? &requested : mergedSettings, *given[i]),
                          got = ReadSettingField(changedBy, *given[i]);
        if (closed && want != got)
          changed.push_back(std::string(given[i]->key) + "=" + want + " was changed to " + got);
      }
      if (!closed || sheet.conflict || !sheet.refused.empty() || !changed.empty()) {
        std::string why = !sheet.shown ? "the printer's driver showed no document sheet to check the settings"
                          : !closed    ? "the document sheet refused the settings"
                                       : "the printer's settings rules refuse this combination";
        for (const std::string& r : sheet.refused) why += "\n  " + r;
        for (const std::string& c : changed) why += "\n  " + c;
        for (const std::string& m : sheet.messages) why += "\n  " + Indented(m);
        return Fail(why);
      }
      // Changes the rules made to settings not given, which a user accepts
      // on the pages, are told after the job.
      notes = sheet.messages;
    }
    auto* m = reinterpret_cast<DEVMODEW*>(dm.data());
    if (!write(reinterpret_cast<OEMDEV*>(psdriver::OemPart(m)), &after)) return Fail(unfit);
    std::memcpy(&pub, m, sizeof pub);
    std::memcpy(settings.data(), psdriver::OemPart(m), kOemDevSize);
    s = reinterpret_cast<OEMDEV*>(settings.data());
  }
  pub.dmSize = sizeof pub;
  pub.dmDriverExtra = 0;
  pub.dmFields |= DM_ORIENTATION | DM_COPIES | DM_PAPERSIZE | DM_COLLATE;
  pub.dmOrientation = s->nOrientation == 2 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  pub.dmCopies = SHORT(s->nCopies);
  pub.dmPaperSize = s->nPaperSize;
  if (!throughDriver) pub.dmCollate = s->bCollate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;

  // The output method the job asks for is the user's, as the sheet leaves
  // it: print start and the job header take it from there.
  if (!StoreOutputMethod(model.vendor, driverName, wname, s->nOutputMethod))
    return Fail("cannot store the job's output method for the user");

  // The job's printer handle carries the job's DEVMODE, as a program's
  // device context does.
  HANDLE jobPrinter = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, throughDriver ? reinterpret_cast<DEVMODEW*>(dm.data()) : nullptr,
                             PRINTER_ACCESS_USE};
  if (!OpenPrinterW(wname.c_str(), &jobPrinter, &defaults)) return Fail("no printer '" + printerName + "'");
  Closer jobCloser{jobPrinter};

  if (!secureId.empty()) plat::ui::OnModal(answerSecurePrint);

  const std::u16string documentName =
      plat::Utf8ToUtf16(title.empty() ? std::filesystem::path(document).filename().string() : title);
  auto told = [&](DWORD jobId, const std::vector<std::string>& more) {
    std::printf("%u\n", unsigned(jobId));
    std::fflush(stdout);
    for (const std::string& note : notes)
      std::fprintf(stderr, "zemra print: the settings were adjusted: %s\n", Indented(note).c_str());
    for (const std::string& note : more) std::fprintf(stderr, "zemra print: %s\n", note.c_str());
    return 0;
  };
  if (viaXps) {
    XpsPrintJob x;
    x.printer = jobPrinter;
    x.uiPlugin = uiPlugin;
    x.devmode = dm;
    x.document = document;
    x.documentName = documentName;
    const XpsPrintResult r = PrintThroughXps(x);
    if (!r.ok) return Fail(document + ": " + r.error);
    return told(r.jobId, r.notes);
  }

  psdriver::RenderJob job;
  job.printer = jobPrinter;
  job.pluginPath = plugin;
  job.publicDevmode = &pub;
  job.privateDevmode = s;
  job.driverDevmode = throughDriver ? reinterpret_cast<DEVMODEW*>(dm.data()) : nullptr;
  job.document = document;
  job.documentName = documentName;
  job.bookletByDriver = model.bookletPrint == "Driver";
  const psdriver::RenderResult r = psdriver::RunRenderJob(job);
  if (!r.ok) return Fail(document + ": " + r.error);
  return told(r.jobId, {});
}

}  // namespace

static Command cmd("print", "print a PDF or PostScript document (PostScript driver)", kHelp, Run);

}  // namespace zemra
