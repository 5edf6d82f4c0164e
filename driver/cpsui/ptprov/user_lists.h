// The per-user lists the print-ticket provider offers as options: the
// watermarks (the printer's shared list in printer data, the user's own list
// and the user's order of the two), the per-page setting lists, the overlay
// form files and the three colour profile lists. The readers sit on a
// read-only view of HKEY_CURRENT_USER\Software\<vendor>\<driver>\<printer>,
// opened for one read and closed right after it.
//
// Missing keys and values are no errors: the reads answer S_OK and leave the
// caller's (zero-filled) buffer as it was. A stored record whose size is not
// the record's reads as missing, so a damaged record is never taken for one
// of leftover bytes; counts past what the lists can hold read as 0.
#pragma once

#include <cstdint>

#include "plat/registry.h"
#include "plat/types.h"

namespace zemra::ptprov {

// Sizes of the stored records.
inline constexpr DWORD kWatermarkRecordSize = 449;    // WMInfo
inline constexpr DWORD kWatermarkOrderSize = 100;     // order record; u32 shared flag at 32
inline constexpr DWORD kPageEntrySize = 574;          // inter-sheet page entry
inline constexpr DWORD kProfileRecordSize = 172;      // ColorProfileRecord
inline constexpr DWORD kFormPathSize = 520;           // "Form%d" and the form-creation values
inline constexpr DWORD kFormHeaderSize = 224;         // overlay form file header
// The most watermarks the lists hold: 30 shared, 20 of the user's own, and
// the order records numbered in two digits, at most 50 of them.
inline constexpr DWORD kMaxSharedWatermarks = 30;
inline constexpr DWORD kMaxUserWatermarks = 20;
inline constexpr DWORD kMaxWatermarkOrder = 50;

class RegistryKey {
 public:
  // vendor: the model's vendor name (8-bit, ANSI; null or empty: "ORVENTA");
  // printerPath: the driver name, a backslash and the printer name.
  RegistryKey(const char* vendor, HANDLE printer, const WCHAR* printerPath)
      : vendor_(vendor), printer_(printer), printerPath_(printerPath) {}
  virtual ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // S_OK when the key is open or does not exist; E_INVALIDARG for an empty
  // printer path; E_FAIL when the registry refuses.
  HRESULT Open(const WCHAR* printerPath, const WCHAR* subkey);
  // One value of the open key: read when buffer holds at least the value's
  // size; size and type become the value's. A missing value or no open key:
  // S_OK with the outputs untouched.
  HRESULT QueryValue(const WCHAR* name, void* buffer, DWORD* size, DWORD* type);
  HRESULT Close();

  HANDLE Printer() const { return printer_; }
  const WCHAR* PrinterPath() const { return printerPath_; }

 protected:
  // Reads a value of exactly `size` bytes into buffer (zero-filled first)
  // from the key (and subkey): another size reads as missing.
  HRESULT ReadRecord(const WCHAR* subkey, const WCHAR* name, void* buffer, DWORD size);

 private:
  HKEY key_ = nullptr;
  const char* vendor_;
  HANDLE printer_;
  const WCHAR* printerPath_;
};

class WatermarkListReader : public RegistryKey {
 public:
  using RegistryKey::RegistryKey;
  ~WatermarkListReader() override { sharedCursor_ = userCursor_ = 0; }

  HRESULT GetCount(DWORD* count);
  HRESULT ReadOrderRecord(int position, BYTE* buffer);
  HRESULT GetOrderFlag(int position, DWORD* flag);
  HRESULT CountOrderRecords(DWORD* count);
  HRESULT IsOrderComplete(DWORD* complete);
  HRESULT ReadInOrder(int position, BYTE* buffer);
  HRESULT ReadAt(int index, BYTE* buffer);

 private:
  // The printer data "WaterMark<n>", exactly one record, into buffer.
  HRESULT ReadShared(DWORD number, BYTE* buffer, bool* found);
  DWORD sharedCursor_ = 0;
  DWORD userCursor_ = 0;
  DWORD total_ = 0;
  bool sharedCountKnown_ = false;
};

class UserSettingsReader : public RegistryKey {
 public:
  using RegistryKey::RegistryKey;

  HRESULT ReadInterSheetListName(int list, WCHAR* buffer, DWORD* size);
  HRESULT ReadInterSheetPageCount(int list, DWORD* count, DWORD* size);
  HRESULT ReadInterSheetPageEntry(int list, int entry, BYTE* buffer, DWORD* size);
  HRESULT ReadInterSheetTabSetting(int list, BYTE* buffer, DWORD* size);
  HRESULT ReadFormPath(int index, WCHAR* buffer, DWORD* size);
  HRESULT ReadCreateFormPath(WCHAR* buffer, DWORD* size);
  HRESULT ReadCreateFormName(WCHAR* buffer, DWORD* size);
  // "file.ext (form name)" or "file.ext"; a form on a network path is not
  // opened (its file name alone is shown).
  HRESULT GetFormDisplayName(int index, char* out, DWORD outSize);
  HRESULT ReadDestinationProfile(int index, BYTE* buffer);
  HRESULT ReadRGBSourceProfile(int index, BYTE* buffer);
  HRESULT ReadSimulationProfile(int index, BYTE* buffer);

 private:
  HRESULT ReadText(const WCHAR* subkey, const WCHAR* name, WCHAR* buffer, DWORD* size, DWORD capacity);
  HRESULT ReadProfile(const WCHAR* subkey, const WCHAR* prefix, int index, BYTE* buffer);
};

}  // namespace zemra::ptprov
