// Test set-up shared by the engine's test programs: a fax printer of the
// package, a package folder of a program's own, and the fixture of a suite
// whose jobs run from such a folder.
//
// A package folder of a test program's own. The fax rendering core reads its
// model once per process, so a program whose jobs need model settings of
// their own runs the package from a folder that holds the built package's
// files with the fax model data compiled from the sample fax model as the
// program changes it. The folder lies beside the built package (hard links
// need the same file system) and is removed with the object.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "document.h"
#include "pclxl_reader.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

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

// A suite whose jobs run from a package folder of its own, on the fax
// printer kPrinter, which is added to a fresh store for each test and has
// one recipient for every job.
class OwnPackageTest : public ::testing::Test {
 protected:
  static constexpr char16_t kPrinter[] = u"Fax";

  // Makes the program's package (once) and runs the printers from it; for a
  // suite's SetUpTestSuite.
  static void UsePackage(const std::string& name, const std::function<bool(std::string*)>& edit) {
    if (!package_) package_ = std::make_unique<OwnPackage>(name, edit);
    ASSERT_FALSE(package_->path().empty());
    setenv("ZEMRA_PACKAGE_DIR", package_->path().c_str(), 1);
  }

  void SetUp() override {
    ASSERT_TRUE(package_) << "no package";
    plat::settings::SetAdministrator(true);
    ASSERT_TRUE(AddFaxDriver(package_->path().string()));
    std::string error;
    ASSERT_TRUE(AddFaxPrinter(kPrinter, &error)) << error;
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
  }
  void TearDown() override {
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer());
    plat::settings::ResetAll();
  }

  // The printer's spooled job, parsed to its end and checked.
  static pclxl::Stream Parse(DWORD job) {
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, job), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pclxl::Stream s;
    std::string error;
    EXPECT_TRUE(pclxl::ParseJob(bytes.data(), bytes.size(), &s, &error)) << error;
    for (const std::string& p : pclxl::Check(s)) ADD_FAILURE() << p;
    for (const std::string& p : pclxl::CheckStructure(s)) ADD_FAILURE() << p;
    return s;
  }

  plat::testing::TempStore store_;

 private:
  inline static std::unique_ptr<OwnPackage> package_;
};

}  // namespace gdienginetest
