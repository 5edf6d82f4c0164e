// MxdcAdjuster: the imageable-area adjuster the UI plug-in's class factory
// hands the XPS document writer path of the PostScript driver. The area is
// the paper of the private settings less the model's margin on every side,
// in micrometres, for the paper in portrait position. It also answers the
// compression and resolution questions of its interface without changing
// anything.
#pragma once

#include <atomic>
#include <memory>

#include "device_model.h"
#include "plat/com.h"
#include "plat/spooler.h"

namespace zemra::ptprov {

// {7349D725-E2C1-4DCA-AFB5-C13E91BC9306}
inline constexpr IID IID_IImageableAreaAdjuster = {
    0x7349D725, 0xE2C1, 0x4DCA, {0xAF, 0xB5, 0xC1, 0x3E, 0x91, 0xBC, 0x93, 0x06}};

struct IImageableAreaAdjuster : IUnknown {
  // rect: left, top, right, bottom in micrometres from the paper's top left.
  virtual HRESULT STDMETHODCALLTYPE AdjustImageableArea(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                                        DWORD privateSize, const void* privateSettings,
                                                        RECTL* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdjustImageCompression(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                                           DWORD privateSize, const void* privateSettings,
                                                           DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdjustDPI(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                              DWORD privateSize, const void* privateSettings, DWORD* value) = 0;
};

class MxdcAdjuster : public IImageableAreaAdjuster {
 public:
  // Owns the model; null: the model of the driver directory.
  explicit MxdcAdjuster(std::unique_ptr<DeviceModel> model = nullptr);
  virtual ~MxdcAdjuster() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE AdjustImageableArea(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                                DWORD privateSize, const void* privateSettings, RECTL* rect) override;
  HRESULT STDMETHODCALLTYPE AdjustImageCompression(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                                   DWORD privateSize, const void* privateSettings,
                                                   DWORD* value) override;
  HRESULT STDMETHODCALLTYPE AdjustDPI(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode, DWORD privateSize,
                                      const void* privateSettings, DWORD* value) override;

 private:
  std::atomic<ULONG> refs_{1};
  std::unique_ptr<DeviceModel> model_;
};

}  // namespace zemra::ptprov
