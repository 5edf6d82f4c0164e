#include "render_plugin_bridge.h"

#include <cstring>
#include <vector>

#include "devmode_ticket.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "render_plugin_exports.h"
#include "plat/spooler.h"
#include "user_lists.h"

namespace zemra::ptprov {

// The rendering plug-in, mapped while the bridge lives.
class RenderPluginBridge::PluginLibrary {
 public:
  PluginLibrary() {
    const std::u16string path = RenderPluginLibraryPath();
    if (!path.empty()) module_ = LoadLibraryW(path.c_str());
  }
  ~PluginLibrary() {
    if (module_) FreeLibrary(module_);
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  HMODULE Module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

namespace {

// The UTF-16 text of a fixed field, up to its terminator or the field's end.
// (The record is byte-packed: the characters are copied out, not pointed at.)
std::u16string FieldText(const BYTE* field, size_t chars) {
  std::u16string text;
  for (size_t n = 0; n < chars; ++n) {
    char16_t c;
    std::memcpy(&c, field + n * 2, 2);
    if (!c) break;
    text += c;
  }
  return text;
}

// The watermark record's title (32 characters at byte 32) and text (129
// characters at byte 96).
constexpr size_t kTitleOffset = 32, kTitleChars = 32;
constexpr size_t kTextOffset = 96, kTextChars = 129;

bool SameTexts(const BYTE* a, const BYTE* b) {
  for (auto [offset, chars] : {std::pair{kTitleOffset, kTitleChars}, std::pair{kTextOffset, kTextChars}}) {
    if (FieldText(a + offset, chars) != FieldText(b + offset, chars)) return false;
  }
  return true;
}

bool AllZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

std::u16string DriverFilePath(const char16_t* name) {
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed) ||
      needed == 0)
    return {};
  dir[MAX_PATH - 1] = 0;
  std::u16string path(dir);
  path += u"\\3\\";
  path += name;
  if (path.size() >= MAX_PATH) return {};  // never a cut path
  return path;
}

std::u16string RenderPluginLibraryPath() { return DriverFilePath(u"ZEMRAW_G.dll"); }

RenderPluginBridge::RenderPluginBridge(std::string vendor) : vendor_(std::move(vendor)) {}

RenderPluginBridge::~RenderPluginBridge() = default;

const RenderPluginBridge::PluginLibrary& RenderPluginBridge::Library() const {
  if (!library_) library_ = std::make_unique<PluginLibrary>();
  return *library_;
}

HRESULT RenderPluginBridge::RunTicketCommands(ULONG, DEVMODEW* devmode, ULONG, OEMDEV* settings,
                                              IXMLDOMDocument2* ticket, HANDLE printer,
                                              const std::u16string* keyPath) const {
  std::vector<BYTE> state(kRenderPluginStateSize, 0);
  DEVOBJ device{};
  device.pdevOEM = state.data();
  device.hPrinter = printer;
  device.pPublicDM = devmode;
  device.pOEMDM = settings;
  HRESULT hr = S_OK;
  const PluginLibrary& library = Library();
  if (library.Loaded() && ticket) {
    hr = ticket->put_preserveWhiteSpace(VARIANT_TRUE);
    if (auto remove = GET_EXPORT(library.Module(), DeletePrintTicket)) remove(ticket);
    if (auto write = GET_EXPORT(library.Module(), OutputPJL_StartCommand)) write(&device, 0, ticket);
  }
  RefreshWatermarkRecord(device, keyPath);
  return hr;
}

int RenderPluginBridge::RunCapabilityCommands(IXMLDOMDocument2*, IXMLDOMDocument2* capabilities,
                                              HANDLE printer) const {
  const PluginLibrary& library = Library();
  if (!library.Loaded()) return 0;
  if (auto remove = GET_EXPORT(library.Module(), DeleteCapabilities)) remove(capabilities);
  int result = 0;
  if (auto write = GET_EXPORT(library.Module(), OutputPC_StartCommand)) result = write(capabilities, printer);
  return result;
}

HRESULT RenderPluginBridge::RefreshWatermarkRecord(const DEVOBJ& device, const std::u16string* keyPath) const {
  if (!device.hPrinter || !device.pOEMDM) return S_OK;
  BYTE* record = static_cast<BYTE*>(device.pOEMDM);
  const std::u16string path = keyPath ? *keyPath : PrinterKeyPath(device.hPrinter);
  WatermarkListReader reader(vendor_.c_str(), device.hPrinter, path.c_str());
  DWORD complete = 0, count = 0;
  reader.IsOrderComplete(&complete);
  reader.GetCount(&count);

  bool changed = false;
  uint16_t selected = 0;
  std::memcpy(&selected, record + kSelectedWatermarkOffset, sizeof(selected));
  if (selected >= count) {
    if (selected != 0) changed = true;
    selected = 0;
    std::memcpy(record + kSelectedWatermarkOffset, &selected, sizeof(selected));
  }

  // The records 0 to the selected one, in the user's order when it is
  // complete (both readers walk the lists with cursors of their own).
  BYTE read[kWatermarkRecordSize] = {};
  HRESULT hr = S_OK;
  for (DWORD i = 0; i <= selected; ++i) {
    hr = complete ? reader.ReadInOrder(int(i), read) : reader.ReadAt(int(i), read);
    if (FAILED(hr)) break;
  }
  // A record the list lacks reads as zero bytes: it is no watermark, and the
  // kept one stays rather than being wiped.
  if (SUCCEEDED(hr) && !AllZero(read, sizeof(read)) && !SameTexts(read, record + kWatermarkRecordOffset)) {
    std::memcpy(record + kWatermarkRecordOffset, read, kWatermarkRecordSize);
    changed = true;
  }
  if (changed) {
    auto* s = static_cast<OEMDEV*>(device.pOEMDM);
    s->dwChecksum = ComputeSettingsChecksum(s);
  }
  return hr;
}

}  // namespace zemra::ptprov
