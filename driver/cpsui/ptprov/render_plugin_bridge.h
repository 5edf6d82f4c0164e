// The print-ticket provider's bridge to the Vista kit's rendering plug-in
// (ZEMRAW_G in the folder "3" of the printer driver directory). The plug-in
// owns part of the private ticket content: it removes the features it
// writes itself and writes its own (the PJL start commands into a ticket,
// the command file's capability sections into a capabilities document).
//
// The library is loaded for each call and freed before the call returns;
// nothing stays mapped between calls. A missing library or a missing entry
// point skips that step: the conversion goes on without the plug-in's part.
// After the ticket commands the bridge refreshes the watermark record of the
// private settings from the printer's watermark list.
#pragma once

#include <memory>
#include <string>

#include "oemdev.h"
#include "plat/msxml.h"
#include "plat/printoem.h"
#include "plat/types.h"

namespace zemra::ptprov {

static_assert(sizeof(DEVOBJ) == 64, "the device object has the platform's 64-byte layout");

// The size of the rendering plug-in's state record: the bridge hands the
// plug-in that many zero bytes.
inline constexpr size_t kRenderPluginStateSize = 848;
// Where the private settings keep the selected watermark: its 16-bit number
// and the 449-byte watermark record.
inline constexpr size_t kSelectedWatermarkOffset = 2538;
inline constexpr size_t kWatermarkRecordOffset = 2540;

// <driver directory>\3\<name>; empty when the spooler names no driver
// directory or the path would not fit in MAX_PATH characters (never cut).
std::u16string DriverFilePath(const char16_t* name);
// The rendering plug-in: <driver directory>\3\ZEMRAW_G.dll.
std::u16string RenderPluginLibraryPath();

class RenderPluginBridge {
 public:
  // vendor: the model's vendor name, the first part of the per-user key the
  // watermark list is read from (null or empty: the default vendor).
  explicit RenderPluginBridge(std::string vendor = {});
  virtual ~RenderPluginBridge();

  // The plug-in's ticket writers on `ticket`, then the watermark refresh.
  // The preserve-white-space property's result when the library is loaded,
  // S_OK otherwise. The sizes are not read. keyPath: the printer's key path
  // (PrinterKeyPath) when the caller has it, else looked up.
  HRESULT RunTicketCommands(ULONG devmodeSize, DEVMODEW* devmode, ULONG privateSize, OEMDEV* settings,
                            IXMLDOMDocument2* ticket, HANDLE printer,
                            const std::u16string* keyPath = nullptr) const;
  // The plug-in's capability writers on `capabilities`: the result of its
  // OutputPC_StartCommand, 0 when the library or the entry is missing. The
  // ticket is not read.
  int RunCapabilityCommands(IXMLDOMDocument2* ticket, IXMLDOMDocument2* capabilities, HANDLE printer) const;
  // Brings the watermark record of the device object's private settings in
  // line with the printer's watermark list: a selected number past the list
  // becomes 0, and the list's record of the selected number replaces the
  // kept one when their title or text differ (the checksum is then
  // rewritten). S_OK without a printer or settings; otherwise the result of
  // the last read. A record the list does not hold (absent or damaged, read
  // as zero bytes) leaves the kept one alone.
  HRESULT RefreshWatermarkRecord(const DEVOBJ& device, const std::u16string* keyPath = nullptr) const;

 private:
  class PluginLibrary;
  // The plug-in, loaded at the first call and kept until the bridge goes
  // (its model data and command file are read once, not at every call).
  const PluginLibrary& Library() const;
  std::string vendor_;
  mutable std::unique_ptr<PluginLibrary> library_;
};

}  // namespace zemra::ptprov
