// Where the PostScript driver host finds its plug-ins: among the driver's
// dependent files (DRIVER_INFO_3), the first whose file name ends with the
// plug-in's suffix ("_C.DLL" for the UI plug-in, "_G.DLL" for the rendering
// plug-in), by full path in the driver directory. Libraries are never loaded
// through a search path.
#pragma once

#include <string>
#include <vector>

#include "plat/com.h"
#include "plat/spooler.h"

namespace psdriver {

inline constexpr char16_t kUiPluginSuffix[] = u"_C.DLL";
inline constexpr char16_t kRenderPluginSuffix[] = u"_G.DLL";

// Full path of the printer's plug-in with that suffix (compared without
// regard to case); empty when the driver names none or cannot be read.
std::u16string PluginPath(HANDLE printer, const char16_t* suffix);

// The dependent files of the driver as full paths (empty on failure).
std::vector<std::u16string> DependentFiles(HANDLE printer);

// An open printer handle by name, closed on destruction.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  ~PrinterHandle() { Close(); }
  bool Open(const std::u16string& name, ACCESS_MASK access);
  void Close();
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// The printer's name through its handle (level 1), empty on failure.
std::u16string PrinterName(HANDLE printer);

}  // namespace psdriver
