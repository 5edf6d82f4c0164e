// Test fixture: a fresh, empty store in a private temporary folder for the
// lifetime of the object. Services' tests include it as "store/temp_store.h"
// (their test target needs platform/src on its include path).
//
//   plat::testing::TempStore store;   // StorePath() now points into it
//   ... RegCreateKeyExW, OpenPrinterW ...
//
// On destruction the connection is closed, the settings are put back to
// their environment values (ResetAll) and the folder is removed.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "plat/settings.h"
#include "store/store.h"

namespace plat::testing {

class TempStore {
 public:
  TempStore() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zemra-store-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir_ = tmpl;
    plat::store::Close();
    plat::settings::SetStorePath(path());
  }
  ~TempStore() {
    plat::store::Close();
    plat::settings::ResetAll();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path() const { return dir_ + "/store.db"; }

 private:
  std::string dir_;
};

}  // namespace plat::testing
