// Test fixture: a fresh store with the sample driver and one printer,
// "Office", and writers of its per-user lists (values under the user's key,
// counts, watermark records in printer data or the user's key).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "user_lists.h"

namespace zemra::ptprov::fixture {

// Gives each test its own store with the driver installed, one printer and an open handle to it.
// The writers of shared values go through that handle, so SetUp must have succeeded; the writers
// of user values go to a registry key that ends in the same driver and printer names. A flag picks
// the place while the value name stays the same, so a test can set both against each other.
inline constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
inline constexpr char16_t kPrinter[] = u"Office";
inline constexpr char16_t kPath[] = u"ORVENTA Sample Color PS\\Office";
inline constexpr char16_t kKey[] = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office";

inline std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class PrinterWithLists : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string dir = W(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = dir.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    // Opened anew to ask for full access explicitly, since the tests write printer data through
    // this handle.
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &pd));
  }
  void TearDown() override { ClosePrinter(printer_); }

  // An empty subkey writes to the printer's own key. A failed assertion ends only this helper, not
  // the test that called it.
  void SetUser(const std::u16string& subkey, const std::u16string& name, DWORD type, const void* data, DWORD size) {
    std::u16string path = kKey;
    if (!subkey.empty()) path += u"\\" + subkey;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetCount(const std::u16string& name, DWORD n, bool shared) {
    if (shared) {
      ASSERT_EQ(SetPrinterDataW(printer_, name.c_str(), REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);
    } else {
      SetUser(u"", name, REG_DWORD, &n, 4);
    }
  }
  // A watermark record whose first byte tells it apart: 'S' or 'U' and its number.
  void SetWatermark(bool shared, int number, DWORD size = kWatermarkRecordSize) {
    // Number 3 for the user gives "U3" under "WaterMark3". One digit must hold the number, so it
    // runs from 0 to 9, and size must be at least 2.
    std::string record(size, '\0');
    record[0] = shared ? 'S' : 'U';
    record[1] = char('0' + number);
    std::u16string name = u"WaterMark" + W(std::to_string(number));
    if (shared) {
      ASSERT_EQ(SetPrinterDataW(printer_, name.c_str(), REG_BINARY, reinterpret_cast<BYTE*>(record.data()), size),
                ERROR_SUCCESS);
    } else {
      SetUser(u"", name, REG_BINARY, record.data(), size);
    }
  }
  // A watermark record with a title (at byte 32) and a text (at byte 96);
  // `fill` goes into the bytes that are neither.
  void SetWatermarkTexts(bool shared, int number, const std::u16string& title, const std::u16string& text,
                         char fill = 0) {
    std::string record(kWatermarkRecordSize, fill);
    // The title has 64 bytes, up to 96, and the text 258, up to 354. Clearing them after the fill
    // ends short strings with a zero, which leaves room for 31 and 128 UTF-16 units.
    std::memset(record.data() + 32, 0, 64 + 258);
    std::memcpy(record.data() + 32, title.data(), title.size() * 2);
    std::memcpy(record.data() + 96, text.data(), text.size() * 2);
    const std::u16string name = u"WaterMark" + W(std::to_string(number));
    if (shared) {
      ASSERT_EQ(SetPrinterDataW(printer_, name.c_str(), REG_BINARY, reinterpret_cast<BYTE*>(record.data()),
                                kWatermarkRecordSize),
                ERROR_SUCCESS);
    } else {
      SetUser(u"", name, REG_BINARY, record.data(), kWatermarkRecordSize);
    }
  }
  // A first byte of zero counts as no record and gives "-".
  static std::string Tag(const BYTE* record) { return record[0] ? std::string(reinterpret_cast<const char*>(record), 2) : "-"; }

  // Constructed before SetUp and destroyed after TearDown, so the printer handle is closed while
  // the store still exists.
  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
};

}  // namespace zemra::ptprov::fixture
