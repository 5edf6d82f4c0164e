// Test set-up shared by the engine's test programs: a fax printer of the
// package, and a package folder of a program's own.
//
// A package folder of a test program's own. The fax rendering core reads its
// model once per process, so a program whose jobs need model settings of
// their own runs the package from a folder that holds the built package's
// files with the fax model data compiled from the sample fax model as the
// program changes it. The folder lies beside the built package (hard links
// need the same file system) and is removed with the object.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

#include "document.h"
#include "plat/spooler.h"

namespace gdienginetest {

// Adds the fax driver from the package folder `package` to the store.
inline bool AddFaxDriver(const std::string& package) {
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  std::u16string path(package.begin(), package.end());
  di.pDriverPath = path.data();
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)) != FALSE;
}

// Adds a printer of the fax driver with the fax kit's default settings;
// false with a message.
inline bool AddFaxPrinter(const std::u16string& name, std::string* error) {
  PRINTER_INFO_2W pi{};
  std::u16string n = name, port = u"IP_192.0.2.20";
  pi.pPrinterName = n.data();
  pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  pi.pPortName = port.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!h) {
    *error = "AddPrinterW failed";
    return false;
  }
  ClosePrinter(h);
  return gdiengine::InstallFaxDefaults(name, error);
}

class OwnPackage {
 public:
  // `edit` changes the text of the sample fax model and says whether it
  // could; `name` starts the folder's name. path() is empty when the folder
  // could not be made.
  OwnPackage(const std::string& name, const std::function<bool(std::string*)>& edit) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::path(ZEMRA_PACKAGE_DIR).parent_path() / (name + "_XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) return;
    folder_ = tmpl;
    // Hard links (a copy where they cannot be made): the platform loader
    // follows symbolic links back to the package, and the core finds its
    // model beside the file it was loaded from.
    for (const auto& entry : fs::directory_iterator(ZEMRA_PACKAGE_DIR)) {
      if (!entry.is_regular_file() || entry.path().filename() == "ZEMRAS_D.WRB") continue;
      const fs::path to = folder_ / entry.path().filename();
      std::error_code ec;
      fs::create_hard_link(entry.path(), to, ec);
      if (ec) fs::copy_file(entry.path(), to, ec);
      if (ec) return;
    }
    std::ifstream in(fs::path(ZEMRA_SOURCE_DIR) / "data/model/fax/model.txt", std::ios::binary);
    std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (model.empty() || !edit(&model)) return;
    const fs::path source = folder_ / "ZEMRAS_D.txt";
    std::ofstream(source, std::ios::binary) << model;
    const std::string cmd = std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + source.string() + "' '" +
                            (folder_ / "ZEMRAS_D.WRB").string() + "'";
    if (std::system(cmd.c_str()) == 0) path_ = folder_;
  }
  ~OwnPackage() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  OwnPackage(const OwnPackage&) = delete;
  OwnPackage& operator=(const OwnPackage&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path folder_;  // made, removed with the object
  std::filesystem::path path_;    // the folder once the package is complete
};

// Replaces the first `from` in `text` with `to`; false when there is none.
inline bool ReplaceFirst(std::string* text, const std::string& from, const std::string& to) {
  const size_t at = text->find(from);
  if (at == std::string::npos) return false;
  text->replace(at, from.size(), to);
  return true;
}

}  // namespace gdienginetest
