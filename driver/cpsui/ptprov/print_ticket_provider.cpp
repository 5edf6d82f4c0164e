#include "print_ticket_provider.h"

#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <vector>

#include "constraints/record_rules.h"
#include "com_ref.h"
#include "model_capabilities.h"
#include "oemdev.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "print_schema_ns.h"
#include "public_devmode.h"
#include "ticket_items.h"

namespace zemra::ptprov {

LONG g_providerServerLocks = 0;

namespace {

// The mutex every provider in every process shares.
constexpr char16_t kMutexName[] = u"ORVENTA_XPS_MUTEX";

// Holds the named mutex for one document method. Each method is also one
// reading call of the registry (plat::registry::ReadingCall): it reads the
// printer's settings and the user's keys a few hundred times.
class MutexHold {
 public:
  explicit MutexHold(HANDLE mutex) : mutex_(mutex) {
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
  }
  ~MutexHold() {
    if (mutex_) ReleaseMutex(mutex_);
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  HANDLE mutex_;
};

// The executable name of the process that last prepared the record: 16
// UTF-16 characters at byte 7498, up to the first terminator.
constexpr size_t kHostProcessNameOffset = 7498;
constexpr size_t kHostProcessNameChars = 16;
static_assert(kHostProcessNameOffset + kHostProcessNameChars * 2 <= offsetof(OEMDEV, dwChecksum));

std::u16string HostProcessName(const OEMDEV& s) {
  const BYTE* field = reinterpret_cast<const BYTE*>(&s) + kHostProcessNameOffset;
  std::u16string name;
  for (size_t i = 0; i < kHostProcessNameChars; ++i) {
    char16_t c;
    std::memcpy(&c, field + i * 2, 2);
    if (!c) break;
    name += c;
  }
  return name;
}

// Copies of a caller's public DEVMODE (its own fields, no driver part) and
// private record, cleared when they go: the record may hold enciphered
// passwords.
struct RecordCopies {
  RecordCopies(const DEVMODEW& dm, const OEMDEV& s) : publicPart(dm), settings(s) { publicPart.dmDriverExtra = 0; }
  ~RecordCopies() {
    SecureZeroMemory(&publicPart, sizeof publicPart);
    SecureZeroMemory(&settings, sizeof settings);
  }
  RecordCopies(const RecordCopies&) = delete;
  RecordCopies& operator=(const RecordCopies&) = delete;
  DEVMODEW publicPart;
  OEMDEV settings;
};

// The private record of the printer's stored settings (its default
// DEVMODE); false when the spooler gives none or it is not sound.
bool ReadStoredRecord(HANDLE printer, OEMDEV* out) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (!dm) return false;
  const BYTE* area = reinterpret_cast<const BYTE*>(dm) + dm->dmSize;
  const BYTE* end = info.data() + info.size();
  if (area < info.data() || area + dm->dmDriverExtra > end) return false;
  for (size_t at = 0; at + sizeof(OEMDEV) <= dm->dmDriverExtra; ++at) {
    if (!oemdev::HasHeader(area + at, kOemDevFrame)) continue;
    std::memcpy(out, area + at, sizeof *out);
    return DWORD(out->dwSize2) == kOemDevSize && out->dwChecksum == ComputeSettingsChecksum(out);
  }
  return false;
}

// What completed capabilities are made of, besides what the provider and
// the rendering plug-in read once (the model's vocabulary, the command file,
// the screen's fonts): the printer's record, printer data and forms and the
// user's keys, all in the store; the model data file the plug-in reads at
// each call; and the document handed in to be completed. (The ticket handed
// in shapes nothing.)
struct CapabilitiesSources {
  plat::registry::ChangeStamp store;
  std::u16string modelPath;
  plat::FileStamp model;
  std::u16string given;
  bool preserveWhiteSpace = false;
  bool operator==(const CapabilitiesSources&) const = default;
};

// False when a source cannot be read, or may change without a new stamp (a
// model file written in the present clock tick): nothing is kept then.
bool ReadCapabilitiesSources(IXMLDOMDocument2* doc, CapabilitiesSources* out) {
  if (!plat::registry::ReadChangeStamp(&out->store)) return false;
  out->modelPath = DeviceModel::DriverModelPath();
  if (out->modelPath.empty() || !plat::ReadFileStamp(out->modelPath, &out->model) || !out->model.settled)
    return false;
  VARIANT_BOOL white = VARIANT_FALSE;
  if (FAILED(doc->get_preserveWhiteSpace(&white))) return false;
  out->preserveWhiteSpace = white != VARIANT_FALSE;
  Bstr text;
  if (FAILED(doc->get_xml(text.Out())) || !text.Get()) return false;
  out->given = text.Text();
  return true;
}

// The document properties a completion leaves set.
constexpr const char16_t* kSelectionProperties[] = {u"SelectionLanguage", u"SelectionNamespaces"};

}  // namespace

struct PrintTicketProvider::KeptCapabilities {
  CapabilitiesSources sources;
  ComRef<IXMLDOMDocument2> document;
  std::u16string properties[std::size(kSelectionProperties)];

  // Keeps a copy of `done`, completed from `sources`; null when it cannot.
  static std::unique_ptr<KeptCapabilities> Of(CapabilitiesSources sources, IXMLDOMDocument2* done) {
    auto kept = std::make_unique<KeptCapabilities>();
    kept->sources = std::move(sources);
    if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(kept->document.Out()))) ||
        !kept->document || FAILED(plat::xml::CopyDocument(done, kept->document.Get())))
      return nullptr;
    for (size_t i = 0; i < std::size(kSelectionProperties); ++i) {
      Bstr name(kSelectionProperties[i]);
      VARIANT v;
      VariantInit(&v);
      const bool read = SUCCEEDED(done->getProperty(name.Get(), &v)) && v.vt == VT_BSTR;
      if (read) kept->properties[i].assign(v.bstrVal, SysStringLen(v.bstrVal));
      VariantClear(&v);
      if (!read) return nullptr;
    }
    return kept;
  }

  // Makes `doc` what the completion made of it.
  HRESULT HandOut(IXMLDOMDocument2* doc) const {
    HRESULT hr = plat::xml::CopyDocument(document.Get(), doc);
    for (size_t i = 0; SUCCEEDED(hr) && i < std::size(kSelectionProperties); ++i) {
      Bstr name(kSelectionProperties[i]);
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(properties[i].data(), UINT(properties[i].size()));
      hr = v.bstrVal ? doc->setProperty(name.Get(), v) : E_OUTOFMEMORY;
      VariantClear(&v);
    }
    return hr;
  }
};

PrintTicketProvider::PrintTicketProvider(std::unique_ptr<DeviceModel> model, std::u16string commandFile)
    : model_(std::move(model)) {
  mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!model_) model_ = std::make_unique<DeviceModel>();
  if (model_->HasModelFile()) {
    vocabulary_.Load(model_.get());
    publicMap_.Load(commandFile.empty() ? ModelCommandFilePath() : commandFile, model_.get());
  }
  ticketBridge_ = std::make_unique<RenderPluginBridge>(model_->VendorName());
  capabilitiesBridge_ = std::make_unique<RenderPluginBridge>(model_->VendorName());
}

PrintTicketProvider::~PrintTicketProvider() {
  if (helper_) helper_->Release();
  if (uiLibrary_) FreeLibrary(uiLibrary_);
  if (mutex_) CloseHandle(mutex_);
}

HRESULT PrintTicketProvider::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintTicketProvider)) {
    *object = static_cast<IPrintTicketProvider*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PrintTicketProvider::AddRef() { return ++refs_; }

ULONG PrintTicketProvider::Release() {
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT PrintTicketProvider::GetSupportedVersions(HANDLE, INT** versions, INT* count) {
  if (!versions || !count) return E_POINTER;
  *count = 0;
  *versions = static_cast<INT*>(CoTaskMemAlloc(sizeof(INT)));
  if (!*versions) return E_OUTOFMEMORY;
  (*versions)[0] = 1;
  *count = 1;
  return S_OK;
}

HRESULT PrintTicketProvider::BindPrinter(HANDLE printer, INT version, DWORD* options, INT* namespaceCount,
                                         BSTR** namespaces) {
  if (!options || !namespaceCount || !namespaces) return E_POINTER;
  if (!printer) return E_HANDLE;
  *namespaces = nullptr;
  *namespaceCount = 0;
  if (version != 1) return E_VERSION_NOT_SUPPORTED;
  printer_ = printer;
  keptCapabilities_.reset();
  *options = 1;
  auto* list = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
  if (!list) return E_OUTOFMEMORY;
  list[0] = SysAllocString(kDevmodeNamespace);
  if (!list[0]) {
    CoTaskMemFree(list);
    return E_OUTOFMEMORY;
  }
  *namespaces = list;
  *namespaceCount = 1;
  return S_OK;
}

HRESULT PrintTicketProvider::PublishPrintTicketHelper(IUnknown* helper) {
  if (!helper) return E_POINTER;
  if (helper_) return S_OK;  // the first helper is kept
  void* kept = nullptr;
  const HRESULT hr = helper->QueryInterface(IID_IPrintCoreHelper, &kept);
  if (hr == E_NOINTERFACE) return S_OK;
  if (FAILED(hr)) return hr;
  helper_ = static_cast<IUnknown*>(kept);
  return S_OK;
}

HRESULT PrintTicketProvider::QueryDeviceDefaultNamespace(BSTR* uri) {
  if (!uri) return E_POINTER;
  *uri = SysAllocString(kDevmodeNamespace);
  return *uri ? S_OK : E_OUTOFMEMORY;
}

OEMDEV* PrintTicketProvider::CheckedRecord(ULONG devmodeSize, DEVMODEW* devmode, ULONG privateSize,
                                           void* privateSettings, IXMLDOMDocument2* ticket) const {
  if (!ticket || !devmode || !privateSettings) return nullptr;
  if (devmodeSize < kMinPublicDevmodeSize || privateSize < sizeof(OEMDEV)) return nullptr;
  if (!IsValidPublicDevmode(devmode)) return nullptr;
  auto* s = static_cast<OEMDEV*>(privateSettings);
  if (!oemdev::HasHeader(s, kOemDevFrame) || DWORD(s->dwSize2) != kOemDevSize) return nullptr;
  if (s->dwChecksum != ComputeSettingsChecksum(s)) return nullptr;
  return s;
}

std::set<std::string> PrintTicketProvider::ApplyModelRules(const OEMDEV& before, OEMDEV* after) {
  if (!uiLibraryTried_) {
    uiLibraryTried_ = true;
    const std::u16string path = DriverFilePath(u"ZEMRAW_U.DLL");
    if (!path.empty()) uiLibrary_ = LoadLibraryW(path.c_str());
  }
  std::set<std::string> changed;
  const auto apply = uiLibrary_ ? GET_EXPORT(uiLibrary_, Prc_ApplyConstraintRules) : nullptr;
  if (!apply) return changed;
  auto taken = std::make_unique<OEMDEV>(*after);
  if (apply(printer_, &before, after) > 0) {
    const BYTE* was = reinterpret_cast<const BYTE*>(taken.get());
    const BYTE* now = reinterpret_cast<const BYTE*>(after);
    for (const TicketVocabulary::Entry& e : vocabulary_.Entries())
      if (e.size && e.offset + e.size <= sizeof(OEMDEV) && std::memcmp(was + e.offset, now + e.offset, e.size) != 0)
        changed.insert(e.name);
  }
  SecureZeroMemory(taken.get(), sizeof *taken);
  return changed;
}

HRESULT PrintTicketProvider::ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeSize,
                                                         DEVMODEW* devmode, ULONG privateSize,
                                                         void* privateSettings) {
  MutexHold hold(mutex_);
  const plat::registry::ReadingCall call;
  try {
    OEMDEV* s = CheckedRecord(devmodeSize, devmode, privateSize, privateSettings, ticket);
    if (!s) return S_OK;
    TicketMergeResult result;
    const RecordCopies before(*devmode, *s);
    // A ticket the settings cannot take leaves them as they were; an item
    // they cannot take keeps its setting. The model's rules then judge what
    // the ticket changed, as the property sheet does.
    MergeTicketDocument(vocabulary_, ticket, s, &result, &publicMap_, devmode);
    ApplyModelRules(before.settings, s);
    s->dwChecksum = ComputeSettingsChecksum(s);
  } catch (...) {
    // The conversion reports no failure to the host.
  }
  return S_OK;
}

HRESULT PrintTicketProvider::ConvertDevModeToPrintTicket(ULONG devmodeSize, DEVMODEW* devmode, ULONG privateSize,
                                                         void* privateSettings, IXMLDOMDocument2* ticket) {
  MutexHold hold(mutex_);
  const plat::registry::ReadingCall call;
  try {
    const OEMDEV* given = CheckedRecord(devmodeSize, devmode, privateSize, privateSettings, ticket);
    if (!given) return S_OK;
    // The caller's records (an application's DEVMODE) are only read: the
    // rendering plug-in and the watermark refresh work on copies, which the
    // ticket is then written from. The copy of the public part stops at
    // its own fields.
    RecordCopies copies(*devmode, *given);
    DEVMODEW* dm = &copies.publicPart;
    OEMDEV* s = &copies.settings;
    // The rendering plug-in writes under the prefixes the ticket declares.
    HRESULT hr = DeclarePrintSchemaNamespaces(ticket);
    if (FAILED(hr)) return S_OK;
    const std::u16string keyPath = printer_ ? PrinterKeyPath(printer_) : std::u16string();
    hr = ticketBridge_->RunTicketCommands(sizeof *dm, dm, sizeof *s, s, ticket, printer_, printer_ ? &keyPath : nullptr);
    if (SUCCEEDED(hr)) {
      PrintTicketDocument document(ticket);
      document.SetParentProcessName(HostProcessName(*s).c_str());
      document.SetParentProcessVersion();
      if (printer_) hr = document.SetPrinterName(printer_);
      if (SUCCEEDED(hr)) hr = model_->AddFilterControlProperties(&document);
    }
    if (SUCCEEDED(hr)) {
      const TicketPrinter printer{printer_, keyPath};
      WriteSettingsIntoTicket(vocabulary_, *s, ticket, &printer, dm, true);
    }
  } catch (...) {
    // The conversion reports no failure to the host.
  }
  return S_OK;
}

HRESULT PrintTicketProvider::CompletePrintCapabilities(IXMLDOMDocument2* ticket, IXMLDOMDocument2* capabilities) {
  if (!capabilities) return E_POINTER;
  MutexHold hold(mutex_);
  const plat::registry::ReadingCall call;
  try {
    // Read before the completion: a change while it runs gives the next
    // call other sources.
    CapabilitiesSources sources;
    const bool known = ReadCapabilitiesSources(capabilities, &sources);
    if (known && keptCapabilities_ && keptCapabilities_->sources == sources)
      return keptCapabilities_->HandOut(capabilities);
    keptCapabilities_.reset();
    HRESULT hr = DeclarePrintSchemaNamespaces(capabilities);
    if (FAILED(hr)) return hr;
    capabilitiesBridge_->RunCapabilityCommands(ticket, capabilities, printer_);
    const TicketPrinter printer{printer_, printer_ ? PrinterKeyPath(printer_) : std::u16string()};
    hr = AddTicketCapabilities(vocabulary_, capabilities, &printer);
    if (hr == S_OK && known) keptCapabilities_ = KeptCapabilities::Of(std::move(sources), capabilities);
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PrintTicketProvider::ExpandIntentOptions(IXMLDOMDocument2*) { return S_OK; }

HRESULT PrintTicketProvider::ValidatePrintTicket(IXMLDOMDocument2* ticket) {
  if (!ticket) return E_POINTER;
  MutexHold hold(mutex_);
  const plat::registry::ReadingCall call;
  try {
    // The ticket is weighed against the printer's stored settings.
    std::unique_ptr<OEMDEV> stored = std::make_unique<OEMDEV>();
    if (!printer_ || !ReadStoredRecord(printer_, stored.get())) stored.reset();
    TicketMergeResult result;
    HRESULT hr = AlignTicketWithPublicFeatures(vocabulary_, publicMap_, ticket, &result, stored.get());
    if (hr == E_INVALIDARG) return E_PRINTTICKET_FORMAT;
    if (FAILED(hr)) return hr;
    std::set<std::string> names;
    for (const auto& [name, why] : result.resolved) names.insert(name);
    if (stored) {
      // An item the printer's settings could not take, and a value the
      // model's rules change once the ticket is taken, now hold the
      // settings' own value in the ticket; the rest of the ticket stays.
      auto merged = std::make_unique<OEMDEV>(*stored);
      TicketMergeResult taken;
      MergeTicketDocument(vocabulary_, ticket, merged.get(), &taken, &publicMap_);
      names.merge(ApplyModelRules(*stored, merged.get()));
      if (!names.empty()) {
        const TicketPrinter printer{printer_, PrinterKeyPath(printer_)};
        hr = RewriteTicketFeatures(vocabulary_, *merged, ticket, &printer, names);
      }
      SecureZeroMemory(merged.get(), sizeof *merged);
      if (FAILED(hr)) return hr;
    } else if (!names.empty()) {
      if (FAILED(hr = RemoveTicketItems(ticket, [&](TicketItem::Kind, std::string_view name) {
            return names.count(std::string(name)) > 0;
          })))
        return hr;
    }
    if (names.empty() && result.conflicts.empty() && result.unmapped.empty()) return S_PT_NO_CONFLICT;
    return S_PT_CONFLICT_RESOLVED;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CreatePrintTicketProvider(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  PrintTicketProvider* provider = nullptr;
  try {
    provider = new PrintTicketProvider();
  } catch (const CXDException& e) {
    return e.hr;
  } catch (...) {
    return E_FAIL;
  }
  const HRESULT hr = provider->QueryInterface(riid, object);
  provider->Release();
  return hr;
}

}  // namespace zemra::ptprov
