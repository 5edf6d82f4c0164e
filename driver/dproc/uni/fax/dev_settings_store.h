// The fax kit keeps a printer's device settings record (DevSettings, 1,252
// bytes) in printer data, split into chunks of at most 1,024 bytes:
// "Private DevMode01" holds bytes 0 to 1023, "Private DevMode02" the
// remaining 228. The fax driver's UI core and rendering core read the same
// two values.
#pragma once

#include "dev_settings.h"
#include "plat/types.h"

// Answers of the three calls, as the settings export and import pass them on.
inline constexpr DWORD kDevStoreOk = 0;
inline constexpr DWORD kDevStoreReadFailed = 4;
inline constexpr DWORD kDevStoreWriteFailed = 5;

// Reads the stored record into `out` (zeroed first). A chunk shorter than
// asked is taken as it is: the next chunk follows it directly and the rest of
// the record stays zero. Answers kDevStoreReadFailed with the failing read's
// error in `status` (ERROR_FILE_NOT_FOUND when a value is absent).
DWORD ReadPrivateDevSettings(HANDLE printer, DevSettings* out, DWORD* status);

// The stored record's DevOptionArea; the model's default one when the
// printer has no stored record. kDevStoreReadFailed on any other failure.
DWORD ReadDeviceOptionArea(HANDLE printer, DevOptionArea* out);

// Stores the record in its two chunks; kDevStoreWriteFailed as soon as one
// cannot be written (the first may then already be stored).
DWORD WritePrivateDevSettings(HANDLE printer, const DevSettings* record);
