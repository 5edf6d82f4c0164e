// The UI side of the PostScript driver host: the loaded UI plug-in of a
// printer and the DEVMODE work the driver's entry points share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver_devmode.h"
#include "plat/printoem.h"

namespace psdriver {

// A printer's UI plug-in, loaded once per process by its path and kept until
// the process ends (the driver's UI is asked often; attaching the plug-in
// reads its whole model data).
struct UiPlugin {
  HMODULE module = nullptr;
  IPrintOemUI2* ui = nullptr;
  DWORD oemSize = 0;  // the plug-in's DevMode(OEMDM_SIZE)
};

// The UI plug-in of the printer; null (with the last error set) when the
// driver names none or it does not load or answer.
std::shared_ptr<UiPlugin> UiPluginFor(HANDLE printer);
// The UI plug-in at a full path (printer may be null).
std::shared_ptr<UiPlugin> UiPluginAt(const std::u16string& path, HANDLE printer);

// The driver's default DEVMODE for the printer: the host's public defaults
// and the plug-in's (DevMode OEMDM_DEFAULT).
bool DriverDefaults(UiPlugin& plugin, HANDLE printer, const std::u16string& name, std::vector<BYTE>* out);

// Takes a caller's DEVMODE (IN, INSIZE bytes readable) into OUT, a DEVMODE
// of this host's layout: one of this driver's layout is merged whole
// (OEMDM_MERGE); any other (another driver, another version, a short or
// damaged one) gives its public fields, and its private part only when the
// plug-in finds it valid (OEMDM_CONVERT). Nothing past INSIZE is read.
bool MergeDevmode(UiPlugin& plugin, HANDLE printer, const DEVMODEW* in, size_t inSize, std::vector<BYTE>* out);

// The printer's current document defaults: the driver defaults with the
// user's stored DEVMODE, else the printer's, merged in.
bool CurrentDevmode(UiPlugin& plugin, HANDLE printer, const std::u16string& name, std::vector<BYTE>* out);

}  // namespace psdriver
