// The device overlay table of a sheet: one entry per overlay number (1 to
// 100) of a device that keeps overlays of its own, with the texts that the
// Stamp/Composition page and the device overlay dialog show. Entries start
// with default names; once the device's overlay list has been fetched the
// overlays it reported take their name and details from it.
#pragma once

#include <cstddef>

#include "plat/types.h"
#include "plat/user.h"

#pragma pack(push, 1)
struct DeviceOverlayEntry {
  INT32 bReported;  // 1 when the device reported this overlay
  WCHAR szName[48];
  WCHAR szPaper[48];
  WCHAR szOrientation[48];
  WCHAR szColor[48];
  WCHAR szDate[48];
  WCHAR szResolution[48];
};
// One overlay as the device web-service client fetched it.
struct DeviceOverlayRecord {
  INT32 nNumber;  // 1 to 100
  BYTE bValid;
  CHAR szName[32];  // UTF-8
  CHAR szPaper[32];
  CHAR szOrientation[32];
  CHAR szColor[32];
  BYTE reserved;
  INT16 nDateYear;
  CHAR szDateMonth[8];
  CHAR szDateDay[8];
  CHAR szResolution[32];
};
#pragma pack(pop)
static_assert(sizeof(DeviceOverlayEntry) == 580 && offsetof(DeviceOverlayEntry, szResolution) == 484);
static_assert(sizeof(DeviceOverlayRecord) == 184 && offsetof(DeviceOverlayRecord, nDateYear) == 134 &&
              offsetof(DeviceOverlayRecord, szDateMonth) == 136 && offsetof(DeviceOverlayRecord, szResolution) == 152);

namespace sheet {
// SheetUiState (PostScript layouts): the table, entry k for overlay k + 1.
inline constexpr size_t kUiDeviceOverlayTable = 46788;
inline constexpr int kDeviceOverlays = 100;
}  // namespace sheet

// The sheet's table; null without a PostScript sheet's UI state.
DeviceOverlayEntry* GetDeviceOverlayTable(const void* page);
// The text of a key of the device overlay dialog's display strings (keys
// compared without regard to case); empty when none. capacity counts the
// terminator.
void GetDevOvlText(LPCSTR key, LPWSTR out, int capacity);
// Every entry back to its default name with "DevOvl_Unknown" details.
void ResetDeviceOverlayTable(HWND page, const void* ctx);
// The fetched records into their entries; the overlays the device did not
// report keep their default names and show "DevOvl_OFF".
void FillDeviceOverlayTable(HWND page, const void* ctx);
// Fetches the device's list again (with the device's messages when notify
// is set) and refills the table; 0 when the fetch failed.
ZEMRA_EXPORT INT32 RefreshDeviceOverlayList(HWND dialog, const void* ctx, INT32 notify);
