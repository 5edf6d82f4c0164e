// What is stored about My Tab and who may see and change it: the
// arrangement (the group ids of the left column, -1, those of the right
// column, 0, as signed 32-bit little-endian values) kept per user in the
// registry or, shared by an administrator, per printer in printer data,
// with a default from the model data file; the guide switch; the four
// management switches of the device option area; the user's permission; and
// the two sections a settings file carries.
//
// Buffers handed out are zero-filled global memory that the caller frees
// with GlobalFree. A stored arrangement is read only up to its last whole
// value and always ends with a 0 the reader adds, so a damaged value (odd
// length, no terminator) reads as the entries it holds, never past its end.
// Store failures are silent, as for every My Tab value: a missing value
// reads as absent, a failed write leaves the old value.
#pragma once

#include "dev_settings.h"
#include "model/model_table.h"
#include "mytab/mytab_context.h"
#include "plat/types.h"
#include "plat/user.h"

// Printer data "MyTabData" of the printer (the shared arrangement), or null.
INT32* ReadPrinterMyTabData(HANDLE printer);
// Sets it; false when an argument is missing or the spooler refuses.
BOOL WritePrinterMyTabData(HANDLE printer, const void* data, DWORD size);
// "Software\<vendor>\<driver>\<printer without leading backslashes>" into
// out (capacity characters); 0 when it does not fit or the printer has no
// name or driver.
BOOL BuildMyTabUserKeyPath(HANDLE printer, LPWSTR out, DWORD capacity);
// The per-user value (selector 1 "MyTabInfo", other "MyTabData") and its
// size in whole values' bytes; null when the key or the value is absent.
inline constexpr int kMyTabInfo = 1, kMyTabData = 0;
void* ReadUserMyTabValue(HANDLE printer, DWORD* size, int selector);
BOOL WriteUserMyTabValue(HANDLE printer, const void* data, DWORD size, int selector);
// The guide-hidden word of "MyTabInfo" into *value; unchanged when absent
// or shorter than a word.
void ReadMyTabGuideHidden(const void* ctx, INT32* value);

// The model data file's default arrangement ("MyTab_LeftNN" and
// "MyTab_RightNN" entries of "FeatureSetting", by position number), or the
// empty one (-1, 0) when the file or table cannot be read.
INT32* BuildDefaultMyTabArrangement(DWORD* size);
void LoadDefaultMyTabArrangement(mytab::Context* context);
// Fills the context's arrangement from the printer's shared one, the
// user's, or the model default, in that order; cut to the buffer.
void LoadMyTabArrangement(const void* ctx);
// Stores the context's arrangement as the user's and publishes it.
void SaveMyTabArrangement(const void* ctx);

// The live open and edit values of the model table follow the management
// switches.
void ApplyMyTabManagement(ModelTable* mt, const DevOptionArea* area);
// apply 0: the printer's shared arrangement (when management is on and
// shared), else null; apply 1: applies the management and brings the guide
// switch in step with the user's "MyTabInfo"; null.
INT32* SyncMyTabManagement(const void* ctx, int apply);
// apply 1: applies the management and writes the user's "MyTabInfo" (not
// shared) or publishes; shared: the user's arrangement (or the model
// default) becomes the printer's.
void PublishMyTabArrangement(const void* ctx, int apply);
// The sheet's permission, built once per context; 0 without a context.
BOOL BuildMyTabPermission(const void* ctx);
// Whether the context's permission (none counts as allowed) lets the user
// edit My Tab.
bool MyTabPermissionAllowsEdit(const mytab::Context* context);
// Management available, shared and editable, administrator, client printer.
BOOL IsSharedMyTabAdmin(const void* ctx);

// The settings file's "MyTab_Management" and "MyTab_Arrangement" sections;
// 0 when the name, path or area is missing, else 1.
BOOL ExportMyTabSettings(HANDLE printer, LPCWSTR printerName, LPCWSTR path, const DevOptionArea* area);
BOOL ImportMyTabSettings(HANDLE printer, LPCWSTR printerName, LPCWSTR path, DevOptionArea* area);

// The management dialog (template 861), run with the page context; the four
// switches of the sheet's device option area. IDOK or IDCANCEL.
ZEMRA_EXPORT INT_PTR MyTabManagementDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
