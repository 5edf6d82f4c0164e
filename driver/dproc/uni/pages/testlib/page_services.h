// Test helper: while it lives, the library's exports are looked up in the
// test double of the page-dialog services (stub) or in a library of the
// package that does not export them, the image resource library (the
// fallback).
#pragma once

#include <gtest/gtest.h>

#include "model/library_state.h"
#include "plat/kernel.h"

namespace page_test {

class PageServices {
 public:
  struct Calls {
    int font = 0, relabel = 0;
    void* lastPage = nullptr;
  };

  explicit PageServices(bool stub)
      : saved_(g_hInstance),
        library_(LoadLibraryW(stub ? ZEMRA_PAGE_SERVICES_STUB_U16 : (std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_R.DLL").c_str())) {
    EXPECT_NE(library_, nullptr);
    g_hInstance = library_;
    if (auto reset = reinterpret_cast<void (*)()>(GetProcAddress(library_, "PageServicesStubReset"))) reset();
  }
  ~PageServices() {
    g_hInstance = saved_;
    FreeLibrary(library_);
  }
  PageServices(const PageServices&) = delete;
  PageServices& operator=(const PageServices&) = delete;

  // What the stub saw; nothing for the library itself.
  Calls Seen() const {
    Calls c;
    using Fn = void (*)(int*, int*, void**);
    if (auto calls = reinterpret_cast<Fn>(GetProcAddress(library_, "PageServicesStubCalls")))
      calls(&c.font, &c.relabel, &c.lastPage);
    return c;
  }

 private:
  HINSTANCE saved_;
  HMODULE library_;
};

}  // namespace page_test
