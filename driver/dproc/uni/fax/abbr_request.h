// The device's abbreviated-dial fax numbers, asked by the phone-book library
// through the running send-to dialog.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// One entry as the phone-book library receives it (texts in the system code
// page, zero-ended inside their fields).
inline constexpr size_t kAbbrDialEntryBytes = 236;

// SENDTO: the running send-to dialog; OWNER owns the waiting window and the
// message box. COUNT holds the capacity of ENTRIES on the way in and the
// number written on the way out (the device's fax entries in its order, at
// most 2,000). 1 also when the device has none; 0 when a pointer or the
// dialog's printer, settings or device options are missing, or when the
// device cannot be asked (a refused login says so).
ZEMRA_EXPORT INT32 FPB_Request_Abbr(HWND sendTo, HWND owner, BYTE* entries, INT32* count);

// One device record (296 bytes: UTF-8 texts at 2, 144 and 210, the type at
// 112) as the phone-book library's entry (236 bytes), texts in the system
// code page cut to their fields.
void ConvertAbbrEntry(const BYTE* device, BYTE* out);
