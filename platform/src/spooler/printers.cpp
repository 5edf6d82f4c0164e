// Printers, drivers, ports and DEVMODEs: opening and closing handles, the
// printer information levels, adding and deleting printers and drivers, the
// driver directory, the port monitor's data interface and DocumentPropertiesW.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "plat/compstui.h"
#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "spooler/driver_ui.h"
#include "spooler/internal.h"
#include "store/store.h"

namespace plat::spooler {
namespace {

// Implements the printer, driver, port and DEVMODE calls on top of registry keys. OpenPrinterW
// turns a name into a handle that records kind, name and granted access; later calls resolve that
// handle, check the access where they write, and read the store again instead of keeping settings
// in the handle. Queries load a PrinterRecord through ReadPrinter and lay it out with a Packer,
// which measures the needed size even when the buffer is too small. Changes check their input
// first, then write as the system inside a transaction that has to be committed.
// DocumentPropertiesW hands its work to the driver's own entry point when there is one.
struct PrinterRecord {
  std::u16string name, driver, port, printProcessor, datatype, share, comment, location;
  DWORD attributes = 0, status = 0, priority = DEF_PRIORITY;
};

// ERROR_SUCCESS, ERROR_INVALID_PRINTER_NAME when there is no such printer,
// or the store's error.
LONG ReadPrinter(const std::u16string& name, PrinterRecord* out) {
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(name), KEY_READ, &k);
  if (IsMissing(rc)) return ERROR_INVALID_PRINTER_NAME;
  if (rc != ERROR_SUCCESS) return rc;
  // Built in a local record and moved to the caller at the end, so a failed read leaves *out
  // untouched.
  PrinterRecord r;
  r.name = k.Text(kValName).value_or(name);
  r.driver = k.Text(kValDriver).value_or(u"");
  r.port = k.Text(kValPort).value_or(u"");
  // Absent values get defaults: "winprint" and "RAW" here, the local attribute and DEF_PRIORITY
  // below. AddPrinterW stores the same defaults for a null print processor or datatype and a zero
  // priority.
  r.printProcessor = k.Text(kValPrintProcessor).value_or(u"winprint");
  r.datatype = k.Text(kValDatatype).value_or(u"RAW");
  r.share = k.Text(kValShareName).value_or(u"");
  r.comment = k.Text(kValComment).value_or(u"");
  r.location = k.Text(kValLocation).value_or(u"");
  r.attributes = k.Dword(kValAttributes).value_or(PRINTER_ATTRIBUTE_LOCAL);
  r.status = k.Dword(kValStatus).value_or(0);
  r.priority = k.Dword(kValPriority).value_or(DEF_PRIORITY);
  // One check after all the reads is enough to tell a store failure from absent values, which
  // value_or has already replaced with defaults.
  if (k.error()) return k.error();
  *out = std::move(r);
  return ERROR_SUCCESS;
}

bool ValidPrinterName(std::u16string_view n) {
  // The name becomes one component of a registry path, so a backslash would split it into two
  // keys. Backslash and comma also start the "\\server\name" and ",XcvPort " forms that
  // OpenPrinterW parses.
  if (n.empty() || n.size() > kMaxPrinterName) return false;
  for (char16_t c : n)
    if (c == u'\\' || c == u',' || c < 0x20) return false;
  return true;
}

// Splits "\\server\name" into the name; answers the whole text otherwise.
std::u16string_view LocalName(std::u16string_view n) {
  if (n.size() >= 2 && n[0] == u'\\' && n[1] == u'\\') {
    // The search starts after the two leading separators. "\\server\Office" gives "Office", while
    // "\\server" has no third separator and gives an empty text, which OpenPrinterW takes for the
    // server itself.
    size_t slash = n.find(u'\\', 2);
    return slash == std::u16string_view::npos ? std::u16string_view() : n.substr(slash + 1);
  }
  return n;
}

// Maps generic and maximum rights onto printer rights.
ACCESS_MASK MapAccess(ACCESS_MASK a, bool server) {
  ACCESS_MASK admin = server ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_ADMINISTER;
  ACCESS_MASK use = server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  // No requested access means plain use, which is also what OpenPrinterW gets when the caller
  // passes no defaults.
  if (a == 0) return use;
  // Specific rights pass through unchanged; the generic bits and MAXIMUM_ALLOWED are taken out
  // here and replaced by concrete rights below.
  ACCESS_MASK out = a & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
  if (a & GENERIC_ALL) out |= admin | use | STANDARD_RIGHTS_REQUIRED;
  if (a & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) out |= use | READ_CONTROL;
  // Administer rights are added here just for administrators, so asking for the maximum does not
  // fail the check in OpenPrinterW. GENERIC_ALL adds them regardless, and that check then refuses
  // other users.
  if (a & MAXIMUM_ALLOWED) out |= use | (plat::settings::IsAdministrator() ? admin | STANDARD_RIGHTS_REQUIRED : 0);
  return out;
}

// The folder of the platform library (build/lib), for the default driver
// directory; looked up once (a driver's calls ask for it many times a job).
std::string LibraryFolder() {
  // A function-local static is initialised once, even with several threads calling. The function's
  // own address is what dladdr maps back to the library file; if that lookup or the path
  // resolution fails, the folder is ".".
  static const std::string folder = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) && info.dli_fname) {
      std::error_code ec;
      auto p = std::filesystem::weakly_canonical(info.dli_fname, ec);
      if (!ec) return p.parent_path().string();
    }
    return std::string(".");
  }();
  return folder;
}

std::string DefaultDriverDirectory() {
  // A non-empty environment variable wins and is read again on each call. Otherwise the directory
  // is a sibling of the library folder: build/lib gives build/package.
  std::string env = EnvOr("ZEMRA_DRIVER_DIR", "");
  if (!env.empty()) return env;
  return (std::filesystem::path(LibraryFolder()).parent_path() / "package").string();
}

LPDEVMODEW PackDevMode(Packer& p, const std::vector<BYTE>& dm) {
  // An absent DEVMODE becomes a null pointer in the structure and takes no room in the buffer.
  if (dm.empty()) return nullptr;
  return reinterpret_cast<LPDEVMODEW>(p.Bytes(dm.data(), dm.size()));
}

std::u16string Description(const PrinterRecord& r) { return r.name + u"," + r.driver + u"," + r.location; }

// Fills the structure of LEVEL for printer R at offset OFF of the packer.
// ERROR_SUCCESS or the store's error.
LONG PackPrinter(Packer& p, size_t off, DWORD level, const PrinterRecord& r) {
  // Strings are packed whether or not they fit, so that the needed size comes out complete; the
  // structure is copied last, once its pointers are filled in and only if everything fits. Levels
  // 8 and 9 are not handled here because GetPrinterW packs them itself.
  switch (level) {
    case 1: {
      PRINTER_INFO_1W pi{};
      pi.Flags = PRINTER_ENUM_ICON8;
      pi.pDescription = p.Str(Description(r));
      pi.pName = p.Str(r.name);
      pi.pComment = p.Str(r.comment);
      if (p.fits()) std::memcpy(p.at(off), &pi, sizeof pi);
      return ERROR_SUCCESS;
    }
    case 2: {
      std::vector<BYTE> dm;
      // The DEVMODE is fetched before anything is packed for this printer, so a store error leaves
      // the packer as it was.
      if (LONG rc = DevModeFor(r.name, &dm)) return rc;
      PRINTER_INFO_2W pi{};
      pi.pServerName = nullptr;
      pi.pPrinterName = p.Str(r.name);
      pi.pShareName = p.Str(r.share);
      pi.pPortName = p.Str(r.port);
      pi.pDriverName = p.Str(r.driver);
      pi.pComment = p.Str(r.comment);
      pi.pLocation = p.Str(r.location);
      pi.pDevMode = PackDevMode(p, dm);
      pi.pSepFile = p.Str(u"");
      pi.pPrintProcessor = p.Str(r.printProcessor);
      pi.pDatatype = p.Str(r.datatype);
      pi.pParameters = p.Str(u"");
      pi.Attributes = r.attributes;
      pi.Priority = r.priority;
      pi.DefaultPriority = 0;
      pi.Status = r.status;
      pi.cJobs = CountJobs(r.name);
      if (p.fits()) std::memcpy(p.at(off), &pi, sizeof pi);
      return ERROR_SUCCESS;
    }
    case 4: {
      PRINTER_INFO_4W pi{};
      pi.pPrinterName = p.Str(r.name);
      pi.pServerName = nullptr;
      pi.Attributes = r.attributes;
      if (p.fits()) std::memcpy(p.at(off), &pi, sizeof pi);
      return ERROR_SUCCESS;
    }
    case 5: {
      PRINTER_INFO_5W pi{};
      pi.pPrinterName = p.Str(r.name);
      pi.pPortName = p.Str(r.port);
      pi.Attributes = r.attributes;
      pi.DeviceNotSelectedTimeout = 15000;
      pi.TransmissionRetryTimeout = 45000;
      if (p.fits()) std::memcpy(p.at(off), &pi, sizeof pi);
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
}

// Gives the fixed part of one entry. Zero stands for an unknown level, and GetPrinterW turns it
// into ERROR_INVALID_LEVEL. A level accepted here must also be handled there or in PackPrinter.
size_t PrinterInfoSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
    case 8: return sizeof(PRINTER_INFO_8W);
    case 9: return sizeof(PRINTER_INFO_9W);
    default: return 0;
  }
}

// The stored names of the printers: ERROR_SUCCESS or the store's error.
LONG PrinterNames(std::vector<std::u16string>* names) {
  // The list is emptied first, so a missing printers key leaves the caller with no names and a
  // success code.
  names->clear();
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ, &k);
  if (IsMissing(rc)) return ERROR_SUCCESS;  // no printer was ever added
  if (rc != ERROR_SUCCESS) return rc;
  *names = k.SubkeyNames();
  return k.error();
}

// The port key of PORT, created when missing; a port named "IP_<address>"
// gets that address.
LONG EnsurePort(const std::u16string& port) {
  Key k;
  std::u16string path = std::u16string(kPortsKey) + u"\\" + port;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, path, KEY_READ, &k);
  // Leaves on success as well as on a real error: an existing port keeps its stored address, and
  // only a missing one goes on to be created.
  if (!IsMissing(rc)) return rc;
  rc = Key::Create(HKEY_LOCAL_MACHINE, path, &k);
  if (rc != ERROR_SUCCESS) return rc;
  // The prefix is three characters long, so a port "IP_host" gets the address "host". Any other
  // port gets an empty address value.
  std::u16string address = port.rfind(u"IP_", 0) == 0 ? port.substr(3) : u"";
  return k.SetText(u"IPAddress", address);
}

std::u16string Join(const std::u16string& dir, const std::u16string& file) {
  // An unset file stays empty. Without this test an optional driver file that was never given
  // would come back as the bare directory with a slash.
  if (file.empty()) return u"";
  if (dir.empty()) return file;
  return dir + u"/" + file;
}

// Merges the public fields that IN marks in dmFields into OUT.
void MergePublicFields(DEVMODEW* out, const DEVMODEW* in) {
  // One row of the table: the dmFields bit that announces a member, with the member's offset and
  // size in bytes.
  struct Field {
    DWORD bit;
    size_t off, size;
  };
  static const Field fields[] = {
      {DM_ORIENTATION, offsetof(DEVMODEW, dmOrientation), 2}, {DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperSize), 2},
      {DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperLength), 2}, {DM_PAPERWIDTH, offsetof(DEVMODEW, dmPaperWidth), 2},
      {DM_SCALE, offsetof(DEVMODEW, dmScale), 2},             {DM_COPIES, offsetof(DEVMODEW, dmCopies), 2},
      {DM_DEFAULTSOURCE, offsetof(DEVMODEW, dmDefaultSource), 2},
      {DM_PRINTQUALITY, offsetof(DEVMODEW, dmPrintQuality), 2},
      {DM_COLOR, offsetof(DEVMODEW, dmColor), 2},             {DM_DUPLEX, offsetof(DEVMODEW, dmDuplex), 2},
      {DM_YRESOLUTION, offsetof(DEVMODEW, dmYResolution), 2}, {DM_TTOPTION, offsetof(DEVMODEW, dmTTOption), 2},
      {DM_COLLATE, offsetof(DEVMODEW, dmCollate), 2},
      {DM_FORMNAME, offsetof(DEVMODEW, dmFormName), sizeof(WCHAR) * CCHFORMNAME},
      {DM_NUP, offsetof(DEVMODEW, dmNup), 4},                 {DM_ICMMETHOD, offsetof(DEVMODEW, dmICMMethod), 4},
      {DM_ICMINTENT, offsetof(DEVMODEW, dmICMIntent), 4},     {DM_MEDIATYPE, offsetof(DEVMODEW, dmMediaType), 4},
      {DM_DITHERTYPE, offsetof(DEVMODEW, dmDitherType), 4},
  };
  for (const auto& f : fields) {
    // A field is copied only when its bit is set and it lies inside both structures, since dmSize
    // may come from a shorter DEVMODE. With a dmSize of 188, dmICMMethod at offset 188 would end
    // at 192 and is skipped even if its bit is set.
    if (!(in->dmFields & f.bit) || f.off + f.size > in->dmSize || f.off + f.size > out->dmSize) continue;
    std::memcpy(reinterpret_cast<BYTE*>(out) + f.off, reinterpret_cast<const BYTE*>(in) + f.off, f.size);
    out->dmFields |= f.bit;
  }
  // The copied form name may fill all its characters, so the last one is forced to a terminator.
  out->dmFormName[CCHFORMNAME - 1] = 0;
}

}  // namespace
}  // namespace plat::spooler

namespace plat::spooler {
namespace {

// Fires the driver's initialise event for a new printer and, when asked,
// stores the driver's default DEVMODE as the printer's. A driver without a
// user interface is left out; a driver that cannot answer, or a store that
// fails, fails the addition (the caller removes the printer).
LONG InitializeWithDriver(const std::u16string& name, bool storeDefault) {
  LONG rc = ERROR_SUCCESS;
  // The driver entry points take a writable name, so they get a copy and the caller's text stays
  // as it is.
  std::u16string printer = name;
  // DriverUiEntry has two ways to give no function: with an error in rc, which ends the addition,
  // or with rc still at success, which means the driver has no such entry and the step is passed
  // over.
  if (auto event = reinterpret_cast<PFN_DrvPrinterEvent>(DriverUiEntry(name, "DrvPrinterEvent", &rc)))
    event(printer.data(), PRINTER_EVENT_INITIALIZE, 0, 0);
  if (rc != ERROR_SUCCESS || !storeDefault) return rc;
  auto convert = reinterpret_cast<PFN_DrvConvertDevMode>(DriverUiEntry(name, "DrvConvertDevMode", &rc));
  if (!convert) return rc;
  LONG size = 0;
  convert(printer.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT);
  // The first conversion call, made without an output buffer, asks for the size. It must reach at
  // least to the end of dmFields and stay within 0x20000 (131072) bytes, which keeps a bad answer
  // from driving the allocation below.
  if (size < LONG(offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) || size > 0x20000) return ERROR_BAD_DRIVER;
  std::vector<BYTE> dm(size_t(size), 0);
  // The filled buffer is checked as well as the return value, so an unsound DEVMODE from the
  // driver is not stored as the printer's default.
  if (!convert(printer.data(), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size, CDM_DRIVER_DEFAULT) ||
      !IsSoundDevMode(dm.data(), dm.size()))
    return ERROR_BAD_DRIVER;
  plat::registry::AsSystem sys;
  Key k;
  rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(name), KEY_ALL_ACCESS, &k);
  if (rc == ERROR_SUCCESS) rc = k.SetBinary(kValDefaultDevMode, dm.data(), dm.size());
  return rc;
}

}  // namespace
}  // namespace plat::spooler

namespace plat::spooler {
namespace {

// DocumentPropertiesW through the driver: the driver's size, then the work
// without a sheet, or through the common property-sheet UI for
// DM_IN_PROMPT (IDOK when the sheet ended with OK, IDCANCEL otherwise).
LONG DriverDocumentProperties(PFN_DrvDocumentPropertySheets sheets, HWND hWnd, HANDLE hPrinter,
                              std::u16string name, PDEVMODEW out, const DEVMODEW* in, DWORD fMode) {
  HANDLE own = nullptr;
  if (!hPrinter) {
    // Without a handle from the caller one is opened for the time of the call, because the header
    // passed to the driver needs one. It is closed again at the end.
    if (!OpenPrinterW(name.data(), &own, nullptr)) return -1;
    hPrinter = own;
  }
  DOCUMENTPROPERTYHEADER dph{};
  dph.cbSize = sizeof dph;
  dph.hPrinter = hPrinter;
  dph.pszPrinterName = name.data();
  // The header's mode and buffers are still zero here, so this call asks for the size alone. A
  // result of zero or less is returned as it is, and with an fMode of zero the size is the answer.
  LONG result = sheets(nullptr, reinterpret_cast<LPARAM>(&dph));  // the size
  if (result > 0 && fMode != 0) {
    dph.pdmIn = const_cast<PDEVMODEW>(in);
    dph.pdmOut = out;
    // The driver is told the size it asked for itself. The caller's buffer carries no length in
    // this interface, so it must be at least as large as the result of an earlier call with fMode
    // 0.
    dph.cbOut = out ? DWORD(result) : 0;
    dph.fMode = fMode;
    if (fMode & DM_IN_PROMPT) {
      DWORD sheetResult = CPSUI_CANCEL;
      const LONG shown = CommonPropertySheetUIW(hWnd, sheets, reinterpret_cast<LPARAM>(&dph), &sheetResult);
      // The sheet's own outcome decides: OK once its pages' apply round went
      // through, whether or not a sheet function set a result of its own.
      result = shown < 0 ? -1 : (shown == CPSUI_OK ? IDOK : IDCANCEL);
    } else {
      result = sheets(nullptr, reinterpret_cast<LPARAM>(&dph));
    }
  }
  if (own) {
    // ClosePrinter can change the last error, so the value left by the driver is saved and put
    // back for the caller.
    const DWORD err = GetLastError();
    ClosePrinter(own);
    SetLastError(err);
  }
  return result;
}

}  // namespace
}  // namespace plat::spooler

using namespace plat::spooler;
using plat::WEqualNoCase;

extern "C" {

BOOL WINAPI OpenPrinterW(LPCWSTR pPrinterName, LPHANDLE phPrinter, const PRINTER_DEFAULTSW* pDefault) {
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  // The handle object is filled in step by step and becomes a real handle only at the end, so the
  // error returns in between have nothing to close and leave *phPrinter null.
  auto ph = std::make_shared<PrinterHandle>();
  std::u16string_view name = plat::WView(pPrinterName);
  bool server = false;
  if (name.empty()) {
    server = true;
  } else {
    std::u16string_view local = LocalName(name);
    // A server name without a printer part, such as "\\server", leaves an empty local name and
    // opens the server, just like an empty printer name.
    if (local.empty() && name.size() >= 2 && name[0] == u'\\') server = true;
    constexpr std::u16string_view xcv = u",XcvPort ";
    if (!server && local.substr(0, xcv.size()) == xcv) {
      // What follows the prefix is the port name: ",XcvPort IP_host" asks for the port "IP_host".
      // The key is opened only to prove that the port exists; XcvDataW opens it again by the name
      // kept in the handle.
      std::u16string port(local.substr(xcv.size()));
      Key k;
      LONG rc = port.empty() || port.size() > kMaxPrinterName
                    ? LONG(ERROR_FILE_NOT_FOUND)
                    : Key::Open(HKEY_LOCAL_MACHINE, std::u16string(kPortsKey) + u"\\" + port, KEY_READ, &k);
      if (rc != ERROR_SUCCESS) {
        SetLastError(IsMissing(rc) ? DWORD(ERROR_INVALID_PRINTER_NAME) : DWORD(rc));
        return FALSE;
      }
      ph->kind = HandleKind::XcvPort;
      ph->name = port;
    } else if (!server) {
      // FindPrinter fills in the name the handle keeps. Later calls build registry paths from it,
      // not from the text the caller passed.
      if (LONG rc = FindPrinter(local, &ph->name)) {
        SetLastError(DWORD(rc));
        return FALSE;
      }
      ph->kind = HandleKind::Printer;
    }
  }
  if (server) ph->kind = HandleKind::Server;
  ACCESS_MASK access = MapAccess(pDefault ? pDefault->DesiredAccess : 0, server);
  ACCESS_MASK admin = server ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_ADMINISTER;
  // Administer access is decided once, at opening. SetPrinterW, DeletePrinter and the printer data
  // functions then trust the access kept in the handle and do not ask again who is calling.
  if ((access & admin) && !plat::settings::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ph->access = access;
  if (pDefault && pDefault->pDatatype) ph->datatype = pDefault->pDatatype;
  if (pDefault && pDefault->pDevMode) {
    const auto* dm = reinterpret_cast<const BYTE*>(pDefault->pDevMode);
    size_t size = DevModeSize(pDefault->pDevMode);
    // An unsound DEVMODE in the defaults is left out without failing the call; the handle then
    // simply carries none.
    if (IsSoundDevMode(dm, size)) ph->devmode.assign(dm, dm + size);
  }
  *phPrinter = NewPrinterHandle(std::move(ph));
  return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  // The handle is taken first and the job ended afterwards through the object that came with it,
  // so the local reference keeps the object alive while EndOpenJob works.
  auto ph = TakePrinterHandle(hPrinter);
  if (!ph) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A document left open is ended, as the spooler does when a handle closes.
  EndOpenJob(*ph);
  return TRUE;
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  plat::store::CallScope call;  // one check of the store's change counter file
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Checked before the printer is read, so an unknown level is reported even if the printer has
  // been deleted meanwhile.
  size_t fixed = PrinterInfoSize(Level);
  if (!fixed) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  PrinterRecord rec;
  LONG rc = ReadPrinter(ph->name, &rec);  // ERROR_INVALID_PRINTER_NAME: deleted by another process
  Packer p(pPrinter, cbBuf, fixed);
  if (rc == ERROR_SUCCESS && (Level == 8 || Level == 9)) {
    std::vector<BYTE> dm;
    if (Level == 8) {
      rc = GlobalDevMode(rec.name, &dm);
    } else {
      std::optional<std::vector<BYTE>> user;
      rc = UserDevMode(rec.name, &user);
      // A user without a default of their own leaves dm empty, and the caller gets a null pDevMode
      // with success.
      if (user) dm = std::move(*user);
    }
    // Levels 8 and 9 both consist of a single DEVMODE pointer, so one structure serves for the
    // two.
    PRINTER_INFO_8W pi{};
    pi.pDevMode = PackDevMode(p, dm);
    if (p.fits()) std::memcpy(p.at(0), &pi, sizeof pi);
  } else if (rc == ERROR_SUCCESS) {
    rc = PackPrinter(p, 0, Level, rec);
  }
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  return FinishPack(p, pcbNeeded);
}

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (Level != 2 && Level != 8 && Level != 9) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The per-user default needs only use access; the rest is the administrator's.
  if (Level != 9 && !(ph->access & PRINTER_ACCESS_ADMINISTER)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The handle's rights were checked at open and above; the store is
  // written as the system, all values of one call in one transaction.
  plat::registry::AsSystem sys;
  // Locals are destroyed in reverse order: on an early return the keys declared further down close
  // first, then the transaction ends, and the system rights are dropped last. Keep the
  // declarations in this order.
  plat::registry::Transaction txn;
  LONG rc = LONG(txn.Begin());
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  Key k;
  // Opened for level 9 too, although that level writes elsewhere: a per-user default for a deleted
  // printer is refused here.
  rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(ph->name), KEY_ALL_ACCESS, &k);
  if (rc != ERROR_SUCCESS) {
    SetLastError(IsMissing(rc) ? DWORD(ERROR_INVALID_PRINTER_NAME) : DWORD(rc));
    return FALSE;
  }
  LPDEVMODEW dm = reinterpret_cast<PRINTER_INFO_8W*>(pPrinter)->pDevMode;
  if (Level == 2) dm = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter)->pDevMode;
  // Checked for the three levels alike before the first write. A null DEVMODE passes, and its
  // meaning then depends on the level.
  if (dm && !IsSoundDevMode(reinterpret_cast<const BYTE*>(dm), DevModeSize(dm))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level == 9) {
    Key user;
    rc = Key::Create(HKEY_CURRENT_USER, kPerUserDevModeKey, &user);
    if (rc == ERROR_SUCCESS)
      rc = dm ? user.SetBinary(ph->name.c_str(), dm, DevModeSize(dm)) : RegDeleteValueW(user.get(), ph->name.c_str());
    // For level 9 a null DEVMODE removes the user's own default. If there was none, the wished
    // state already holds, so the missing value counts as success.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  } else if (Level == 8) {
    // A null DEVMODE at level 8 changes nothing and still succeeds.
    rc = dm ? k.SetBinary(kValDefaultDevMode, dm, DevModeSize(dm)) : ERROR_SUCCESS;
  } else {
    const auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    if (pi->pDriverName && *pi->pDriverName) {
      Key drv;
      // The driver must already be registered, otherwise the printer would be left pointing to a
      // driver key that does not exist.
      rc = Key::Open(HKEY_LOCAL_MACHINE, DriverPath(pi->pDriverName), KEY_READ, &drv);
      if (rc != ERROR_SUCCESS) {
        SetLastError(IsMissing(rc) ? DWORD(ERROR_UNKNOWN_PRINTER_DRIVER) : DWORD(rc));
        return FALSE;
      }
    }
    // New values are written one by one over the old ones; none is removed first.
    struct {
      LPCWSTR name;
      LPWSTR value;
    } texts[] = {{kValDriver, pi->pDriverName},   {kValPort, pi->pPortName},
                 {kValShareName, pi->pShareName}, {kValComment, pi->pComment},
                 {kValLocation, pi->pLocation},   {kValPrintProcessor, pi->pPrintProcessor},
                 {kValDatatype, pi->pDatatype}};
    for (const auto& t : texts) {
      if (rc != ERROR_SUCCESS) break;
      // A null text keeps the stored value, whereas an empty one is written. The printer's name is
      // not in the table, so a call at level 2 does not rename the printer.
      if (t.value) {
        // This compares pointers, not texts, so it matches only while the table holds that very
        // constant. The port key is made before the printer refers to it.
        if (t.name == kValPort) rc = EnsurePort(t.value);
        if (rc == ERROR_SUCCESS) rc = k.SetText(t.name, t.value);
      }
    }
    if (rc == ERROR_SUCCESS) rc = k.SetDword(kValAttributes, pi->Attributes);
    // Attributes are written on every level 2 call, even when zero, but a priority of zero means
    // that the old one stays.
    if (rc == ERROR_SUCCESS && pi->Priority) rc = k.SetDword(kValPriority, pi->Priority);
    if (rc == ERROR_SUCCESS && dm) rc = k.SetBinary(kValDefaultDevMode, dm, DevModeSize(dm));
  }
  // The key is closed before the commit, and the commit runs only if the writes succeeded.
  // Returning without it gives up the whole call's changes.
  k.Close();
  if (rc == ERROR_SUCCESS) rc = LONG(txn.Commit());
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
  plat::store::CallScope call;  // one check of the store's change counter file
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  // Levels 8 and 9 have a size in PrinterInfoSize but no case in PackPrinter, so they are turned
  // away here.
  if (Level != 1 && Level != 2 && Level != 4 && Level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<PrinterRecord> recs;
  LONG rc = ERROR_SUCCESS;
  // Only local printers exist here; connections and other servers have none.
  if ((Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) && LocalName(plat::WView(Name)).empty()) {
    std::vector<std::u16string> names;
    // Names and records are read at different moments. A printer that vanishes in between is left
    // out of the list, while any other error ends the call.
    rc = PrinterNames(&names);
    for (size_t i = 0; rc == ERROR_SUCCESS && i < names.size(); ++i) {
      PrinterRecord r;
      rc = ReadPrinter(names[i], &r);
      if (rc == ERROR_SUCCESS) recs.push_back(std::move(r));
      if (rc == ERROR_INVALID_PRINTER_NAME) rc = ERROR_SUCCESS;  // deleted meanwhile
    }
  }
  size_t each = PrinterInfoSize(Level);
  // The fixed structures stand in a row at the front, entry i at i * each. With 8-byte pointers a
  // level 4 entry takes 24 bytes, so three printers start at 0, 24 and 48 and the fixed part is 72
  // bytes.
  Packer p(pPrinterEnum, cbBuf, each * recs.size());
  for (size_t i = 0; rc == ERROR_SUCCESS && i < recs.size(); ++i) rc = PackPrinter(p, i * each, Level, recs[i]);
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  // *pcReturned is still 0 when the buffer is too small, so the caller gets a count only together
  // with entries it can read.
  if (!FinishPack(p, pcbNeeded)) return FALSE;
  *pcReturned = DWORD(recs.size());
  return TRUE;
}

HANDLE WINAPI AddPrinterW(LPCWSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter);
  if (!pi || !pi->pDriverName || !pi->pPortName || !*pi->pPortName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!plat::settings::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::u16string name(plat::WView(pi->pPrinterName));
  if (!ValidPrinterName(name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  std::u16string existing;
  LONG found = FindPrinter(name, &existing);
  // Here ERROR_INVALID_PRINTER_NAME is the wanted answer, as it means that the name is free.
  // Success means a printer of that name exists, and any other code is a store error to pass on.
  if (found != ERROR_INVALID_PRINTER_NAME) {
    SetLastError(found == ERROR_SUCCESS ? DWORD(ERROR_PRINTER_ALREADY_EXISTS) : DWORD(found));
    return nullptr;
  }
  Key drv;
  found = Key::Open(HKEY_LOCAL_MACHINE, DriverPath(pi->pDriverName), KEY_READ, &drv);
  if (found != ERROR_SUCCESS) {
    SetLastError(IsMissing(found) ? DWORD(ERROR_UNKNOWN_PRINTER_DRIVER) : DWORD(found));
    return nullptr;
  }
  LPDEVMODEW dm = pi->pDevMode;
  if (dm && !IsSoundDevMode(reinterpret_cast<const BYTE*>(dm), DevModeSize(dm))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  plat::registry::AsSystem sys;
  plat::registry::Transaction txn;
  Key k, data;
  LONG rc = LONG(txn.Begin());
  if (rc == ERROR_SUCCESS) rc = EnsurePort(pi->pPortName);
  if (rc == ERROR_SUCCESS) rc = Key::Create(HKEY_LOCAL_MACHINE, PrinterPath(name), &k);
  // The empty data key is made together with the printer, so GetData finds a key to open before
  // any value was set.
  if (rc == ERROR_SUCCESS) rc = Key::Create(k.get(), kPrinterDataKey, &data);
  if (rc == ERROR_SUCCESS) rc = k.SetText(kValDriver, pi->pDriverName);
  if (rc == ERROR_SUCCESS) rc = k.SetText(kValPort, pi->pPortName);
  if (rc == ERROR_SUCCESS) rc = k.SetDword(kValAttributes, pi->Attributes | PRINTER_ATTRIBUTE_LOCAL);
  if (rc == ERROR_SUCCESS) rc = k.SetDword(kValStatus, 0);
  if (rc == ERROR_SUCCESS) rc = k.SetDword(kValPriority, pi->Priority ? pi->Priority : DEF_PRIORITY);
  if (rc == ERROR_SUCCESS) rc = k.SetText(kValPrintProcessor, pi->pPrintProcessor ? pi->pPrintProcessor : u"winprint");
  if (rc == ERROR_SUCCESS) rc = k.SetText(kValDatatype, pi->pDatatype ? pi->pDatatype : u"RAW");
  if (rc == ERROR_SUCCESS && pi->pShareName) rc = k.SetText(kValShareName, pi->pShareName);
  if (rc == ERROR_SUCCESS && pi->pComment) rc = k.SetText(kValComment, pi->pComment);
  if (rc == ERROR_SUCCESS && pi->pLocation) rc = k.SetText(kValLocation, pi->pLocation);
  if (rc == ERROR_SUCCESS && dm) rc = k.SetBinary(kValDefaultDevMode, dm, DevModeSize(dm));
  // The steps above run as a chain: the first failure is kept in rc and the rest are passed over,
  // so the commit sees the first error.
  if (rc == ERROR_SUCCESS) rc = k.SetText(kValName, name);
  k.Close();
  data.Close();
  // All or nothing: a failed write leaves no half-added printer.
  if (rc == ERROR_SUCCESS) rc = LONG(txn.Commit());
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return nullptr;
  }
  // The driver's part of a new printer: its initialise event and, unless
  // the caller gave one, the driver's default DEVMODE as the printer's.
  if (LONG drc = InitializeWithDriver(name, dm == nullptr); drc != ERROR_SUCCESS) {
    plat::registry::AsSystem again;
    plat::registry::DeleteTree(HKEY_LOCAL_MACHINE, PrinterPath(name).c_str());
    SetLastError(DWORD(drc));
    return nullptr;
  }
  auto ph = std::make_shared<PrinterHandle>();
  ph->kind = HandleKind::Printer;
  ph->name = name;
  // Full access needs no further check, because the caller was found to be an administrator at the
  // start.
  ph->access = PRINTER_ALL_ACCESS;
  return NewPrinterHandle(std::move(ph));
}

BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!(ph->access & PRINTER_ACCESS_ADMINISTER)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  plat::registry::AsSystem sys;
  // The printer's tree goes first. If that fails, the user's default and the jobs are still
  // untouched and the call can be repeated.
  LONG rc = plat::registry::DeleteTree(HKEY_LOCAL_MACHINE, PrinterPath(ph->name).c_str());
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME : DWORD(rc));
    return FALSE;
  }
  Key user;
  // Only the current user's default is removed, and a failure here does not fail the deletion. The
  // handle stays open and must still be closed; GetPrinterW on it now reports
  // ERROR_INVALID_PRINTER_NAME.
  if (Key::Open(HKEY_CURRENT_USER, kPerUserDevModeKey, KEY_ALL_ACCESS, &user) == ERROR_SUCCESS)
    RegDeleteValueW(user.get(), ph->name.c_str());
  DeleteAllJobs(ph->name);
  return TRUE;
}

BOOL WINAPI AddPrinterDriverW(LPCWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  if (Level != 2 && Level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // The level 3 structure begins with the same members as level 2, so one pointer serves both.
  // Members beyond pConfigFile may be read only when Level is 3.
  const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(pDriverInfo);
  // The name becomes a single registry key below the drivers, hence the length limit and the ban
  // on backslashes.
  if (!di || !di->pName || !*di->pName || plat::WLen(di->pName) > 250 ||
      plat::WView(di->pName).find(u'\\') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!plat::settings::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  namespace fs = std::filesystem;
  std::u16string path(plat::WView(di->pDriverPath));
  std::string dir;
  std::u16string driverFile;
  if (path.empty()) {
    dir = DefaultDriverDirectory();
  } else {
    fs::path p(plat::Utf16ToUtf8(path));
    std::error_code ec;
    // The driver path may be a directory or a file. "/opt/drv/a.so" is split into directory
    // "/opt/drv" and file "a.so", a bare "a.so" goes with the default directory, and a directory
    // leaves the driver file empty.
    if (fs::is_directory(p, ec)) {
      dir = p.string();
    } else {
      dir = p.has_parent_path() ? p.parent_path().string() : DefaultDriverDirectory();
      driverFile = plat::Utf8ToUtf16(p.filename().string());
    }
  }
  // Keeps what follows the last slash of either kind, so "x\y\data.bin" is stored as "data.bin".
  // GetPrinterDriverW joins these bare names with the stored driver directory again.
  auto file = [](LPWSTR f) {
    std::u16string s(plat::WView(f));
    auto slash = s.find_last_of(u"/\\");
    return slash == std::u16string::npos ? s : s.substr(slash + 1);
  };
  plat::registry::AsSystem sys;
  plat::registry::Transaction txn;
  Key k;
  LONG rc = LONG(txn.Begin());
  if (rc == ERROR_SUCCESS) rc = Key::Create(HKEY_LOCAL_MACHINE, DriverPath(di->pName), &k);
  if (rc == ERROR_SUCCESS) rc = k.SetDword(u"Version", di->cVersion ? di->cVersion : 3);
  if (rc == ERROR_SUCCESS) rc = k.SetText(u"Driver", driverFile);
  if (rc == ERROR_SUCCESS) rc = k.SetText(u"Data File", file(di->pDataFile));
  if (rc == ERROR_SUCCESS) rc = k.SetText(u"Configuration File", file(di->pConfigFile));
  if (rc == ERROR_SUCCESS) rc = k.SetText(u"Driver Directory", plat::Utf8ToUtf16(dir));
  if (Level == 3) {
    if (rc == ERROR_SUCCESS) rc = k.SetText(u"Help File", file(di->pHelpFile));
    if (rc == ERROR_SUCCESS) rc = k.SetText(u"Monitor", plat::WView(di->pMonitorName));
    if (rc == ERROR_SUCCESS) rc = k.SetText(u"Datatype", plat::WView(di->pDefaultDataType));
    // The dependent files: a list of texts ending with an empty one (bounded).
    std::u16string deps;
    if (const WCHAR* d = di->pDependentFiles) {
      // Each text is copied with its terminator, and one more closes the list: "a" and "b" are
      // stored as a, 0, b, 0, 0, which is 10 bytes. A null or empty list is stored as a lone
      // terminator.
      for (int i = 0; *d && i < 1000; ++i) {
        size_t n = plat::WLen(d);
        deps.append(d, n);
        deps.push_back(u'\0');
        d += n + 1;
      }
    }
    deps.push_back(u'\0');
    if (rc == ERROR_SUCCESS) rc = k.SetBinary(u"Dependent Files", deps.data(), deps.size() * sizeof(WCHAR), REG_MULTI_SZ);
  }
  k.Close();
  if (rc == ERROR_SUCCESS) rc = LONG(txn.Commit());
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  plat::store::CallScope call;  // one check of the store's change counter file
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level < 1 || Level > 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  PrinterRecord rec;
  Key k;
  LONG rc = ReadPrinter(ph->name, &rec);
  if (rc == ERROR_SUCCESS) rc = Key::Open(HKEY_LOCAL_MACHINE, DriverPath(rec.driver), KEY_READ, &k);
  if (rc != ERROR_SUCCESS) {
    // A driver key that is gone and a printer that is gone are reported alike, as an unknown
    // driver.
    bool missing = IsMissing(rc) || rc == ERROR_INVALID_PRINTER_NAME;
    SetLastError(missing ? DWORD(ERROR_UNKNOWN_PRINTER_DRIVER) : DWORD(rc));
    return FALSE;
  }
  std::u16string dir = k.Text(u"Driver Directory").value_or(plat::Utf8ToUtf16(DefaultDriverDirectory()));
  auto path = [&](LPCWSTR v) { return Join(dir, k.Text(v).value_or(u"")); };
  // Level 2 is a leading part of level 3, so the larger structure is filled for both and the final
  // copy takes just the bytes of the level asked for.
  size_t fixed = Level == 1 ? sizeof(DRIVER_INFO_1W) : Level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
  Packer p(pDriverInfo, cbBuf, fixed);
  DRIVER_INFO_3W di{};
  if (Level == 1) {
    LPWSTR name = p.Str(rec.driver);
    if (p.fits()) std::memcpy(p.at(0), &name, sizeof name);
    return FinishPack(p, pcbNeeded);
  }
  di.cVersion = k.Dword(u"Version").value_or(3);
  di.pName = p.Str(rec.driver);
  di.pEnvironment = p.Str(kEnvironment);
  di.pDriverPath = p.Str(path(u"Driver"));
  di.pDataFile = p.Str(path(u"Data File"));
  di.pConfigFile = p.Str(path(u"Configuration File"));
  if (Level == 3) {
    di.pHelpFile = p.Str(path(u"Help File"));
    // Dependent files as full paths, each ending with a terminator, the list
    // with an empty text.
    std::u16string deps;
    DWORD type = 0;
    if (auto raw = k.Binary(u"Dependent Files", &type); raw && type == REG_MULTI_SZ) {
      // The size is halved because the value is held in bytes; an odd last byte is dropped.
      // Copying into a text also avoids reading characters straight out of a byte buffer.
      std::u16string all(raw->size() / sizeof(WCHAR), u'\0');
      if (!all.empty()) std::memcpy(all.data(), raw->data(), all.size() * sizeof(WCHAR));
      size_t pos = 0;
      // Stops at the first empty text or at the end of the data. If the last name has no
      // terminator, end is set to the size, the name is still taken, and pos moves past the end.
      while (pos < all.size() && all[pos]) {
        size_t end = all.find(u'\0', pos);
        if (end == std::u16string::npos) end = all.size();
        deps += Join(dir, all.substr(pos, end - pos));
        deps.push_back(u'\0');
        pos = end + 1;
      }
    }
    di.pDependentFiles = p.Str(deps);  // Str adds the list's closing terminator
    di.pMonitorName = p.Str(k.Text(u"Monitor").value_or(u""));
    di.pDefaultDataType = p.Str(k.Text(u"Datatype").value_or(u""));
  }
  // Checked once for the reads of this key at levels 2 and 3, before the structure is copied.
  // Absent values have become empty texts by now, but a store failure must not pass for them.
  if (k.error()) {
    SetLastError(DWORD(k.error()));
    return FALSE;
  }
  if (p.fits()) std::memcpy(p.at(0), &di, fixed);
  return FinishPack(p, pcbNeeded);
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPCWSTR pName, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string dir = plat::Utf8ToUtf16(DefaultDriverDirectory());
  // In bytes with the terminator: "build/package" has 13 characters and needs 28. It is stored
  // before the buffer check, so a first call without a buffer can serve to ask for the size.
  DWORD need = DWORD((dir.size() + 1) * sizeof(WCHAR));
  *pcbNeeded = need;
  if (!pDriverDirectory || cbBuf < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pDriverDirectory, dir.c_str(), need);
  return TRUE;
}

BOOL WINAPI XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                     DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
  auto ph = LookupPrinterHandle(hXcv);
  if (!ph || ph->kind != HandleKind::XcvPort) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!pszDataName || !pcbOutputNeeded || !pdwStatus) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Two kinds of failure are kept apart. A wrong handle or a null argument returns FALSE with the
  // last error set; from here on the function returns TRUE and the outcome of the request is in
  // *pdwStatus.
  std::u16string_view what = plat::WView(pszDataName);
  LPCWSTR value = nullptr;
  // The match ignores case, but the registry is then asked with the fixed spelling, so callers
  // cannot read other values of the port key by name.
  if (WEqualNoCase(what, u"IPAddress")) value = u"IPAddress";
  else if (WEqualNoCase(what, u"DeviceID")) value = u"DeviceID";
  if (!value) {
    *pcbOutputNeeded = 0;
    *pdwStatus = ERROR_INVALID_PARAMETER;
    return TRUE;
  }
  Key k;
  std::u16string text;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, std::u16string(kPortsKey) + u"\\" + ph->name, KEY_READ, &k);
  if (rc == ERROR_SUCCESS) {
    text = k.Text(value).value_or(u"");
    rc = k.error();
  }
  if (rc != ERROR_SUCCESS && !IsMissing(rc)) {
    // The port monitor could not read its port's settings.
    *pcbOutputNeeded = 0;
    *pdwStatus = DWORD(rc);
    return TRUE;
  }
  // A missing port key, a missing value and an empty text all end as a needed size of zero with
  // success. The text "abc" needs 8 bytes, terminator included.
  DWORD need = text.empty() ? 0 : DWORD((text.size() + 1) * sizeof(WCHAR));
  *pcbOutputNeeded = need;
  if (need > cbOutputData || (need && !pOutputData)) {
    *pdwStatus = ERROR_INSUFFICIENT_BUFFER;
    return TRUE;
  }
  if (need) std::memcpy(pOutputData, text.c_str(), need);
  *pdwStatus = ERROR_SUCCESS;
  return TRUE;
}

LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPCWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                const DEVMODEW* pDevModeInput, DWORD fMode) {
  std::u16string name;
  if (hPrinter) {
    // A handle takes precedence over the device name, which is then not looked at.
    auto ph = PrinterOf(hPrinter);
    if (!ph) return -1;
    name = ph->name;
  } else if (LONG rc = FindPrinter(LocalName(plat::WView(pDeviceName)), &name)) {
    SetLastError(DWORD(rc));
    return -1;
  }
  // A driver with a user interface does the work itself.
  LONG urc = ERROR_SUCCESS;
  if (auto sheets = reinterpret_cast<PFN_DrvDocumentPropertySheets>(
          DriverUiEntry(name, "DrvDocumentPropertySheets", &urc)))
    return DriverDocumentProperties(sheets, hWnd, hPrinter, name, pDevModeOutput, pDevModeInput, fMode);
  // No entry point and no error means a driver without a user interface, which the code below
  // serves from the stored DEVMODE. An error from the lookup must not be taken for that case.
  if (urc != ERROR_SUCCESS) {
    SetLastError(DWORD(urc));
    return -1;
  }
  std::vector<BYTE> base;
  if (LONG rc = DevModeFor(name, &base)) {
    SetLastError(DWORD(rc));
    return -1;
  }
  // The size returned here is what the caller must allocate for pDevModeOutput, since the output
  // copy at the end writes that many bytes without being told the buffer's length.
  if (fMode == 0) return LONG(base.size());
  if (fMode & DM_OUT_BUFFER) {
    if (!pDevModeOutput) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    auto* out = reinterpret_cast<DEVMODEW*>(base.data());
    // Changes are made in the local copy and reach the caller's buffer in one piece at the end, so
    // a refused input leaves the output untouched.
    if ((fMode & DM_IN_BUFFER) && pDevModeInput) {
      const BYTE* in = reinterpret_cast<const BYTE*>(pDevModeInput);
      if (!IsSoundDevMode(in, DevModeSize(pDevModeInput))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      if (pDevModeInput->dmSize == out->dmSize && pDevModeInput->dmDriverExtra == out->dmDriverExtra &&
          pDevModeInput->dmDriverVersion == out->dmDriverVersion) {
        // The same driver's DEVMODE: taken whole, private part included.
        std::memcpy(base.data(), in, base.size());
      } else {
        // With another driver's DEVMODE, or another version of it, the private part has a layout
        // that cannot be relied on. Only marked public fields are carried over, and the rest keeps
        // this printer's settings.
        MergePublicFields(out, pDevModeInput);
      }
    }
    out = reinterpret_cast<DEVMODEW*>(base.data());
    // The whole device name is cleared before writing, because an input taken whole may carry
    // another printer's name. At most CCHDEVICENAME - 1 characters, that is 31, are copied, so a
    // longer name is cut and still ends with a terminator.
    std::memset(out->dmDeviceName, 0, sizeof out->dmDeviceName);
    std::memcpy(out->dmDeviceName, name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1) * sizeof(WCHAR));
    std::memcpy(pDevModeOutput, base.data(), base.size());
  }
  // Without DM_OUT_BUFFER nothing is written and the answer is still IDOK. DM_IN_PROMPT shows no
  // dialog on this path, as there is no driver sheet to show.
  return IDOK;
}

}  // extern "C"
