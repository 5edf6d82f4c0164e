// The exports of the device-dependent library (the _D library of a kit) that
// the user-interface library calls by name through its binding: the
// capability and address answers, the dialogs' hook and the finishing
// checks. Both libraries and the test doubles of the device library take
// these declarations.
#pragma once

#include "dev_settings.h"
#include "plat/types.h"

struct ModelTable;
struct DeviceOptionEntry;
// The acquisition's records, laid out alike by both sides under names of
// their own: an option record (64 bytes: the option's key in, the device's
// value out) and a tray record (228 bytes: the tray's key in, six answers
// and a value out); and the printer status the library reads from a USB
// printer and keeps until it is deleted.
struct MibOptionItem;
struct TrayMediaItem;
struct PrinterStatusBlock;
// The supplies: the library's list of the supplies it knows (ended by kind
// 999) and a supply request record (the key in, the level or state out),
// likewise laid out alike under names of each side's own.
struct MrkSupItem;
struct MrkSupRequestItem;

// Answers a capability index that depends on the installed options: TRUE
// when it answered, with the answer in *count.
ZEMRA_EXPORT BOOL DDProc_DeviceCapabilities(const ModelTable* mt, const void* optionList, void* unused,
                                            const DevOptionArea* area, WORD capability, void* output, INT32* count);
ZEMRA_EXPORT BOOL DDProc_GetPrinterIPAddress(LPCWSTR printerName, const DevOptionArea* area, LPSTR out, DWORD size,
                                             DWORD* needed);
// Sees a dialog's message first: *handled set when it answered the message.
ZEMRA_EXPORT INT_PTR DDProc_DlgProc(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);
// The finishing checks: non-zero lets the setting stay (and its message
// show).
ZEMRA_EXPORT INT DDProc_Chk_AvailableStaple(const void* page, UINT controlId, INT32 previousPaper,
                                            INT32 previousOutPaper);
ZEMRA_EXPORT INT DDProc_Chk_ChangeMessage_Staple(const void* page, UINT controlId, INT32 previousPaper,
                                                 INT32 previousOutPaper);
ZEMRA_EXPORT INT DDProc_Chk_ChangeMessage_Punch(const void* page, UINT controlId, INT32 previousPaper,
                                                INT32 previousOutPaper);
ZEMRA_EXPORT INT DDProc_Chk_AvailablePunch(INT32 edge, const void* page, UINT controlId, INT32 previousPaper,
                                           INT32 previousOutPaper, const DeviceOptionEntry* options);
// The acquisition: the device-communication library is usable; the options
// and trays of a network device (MIB2: by MASK, the model check skipped with
// skipModelCheck; *supported 0 for a device of another family) or of a USB
// printer's status; a host that answers.
ZEMRA_EXPORT BOOL DDProc_IsEnableBdcLib();
ZEMRA_EXPORT BOOL DDProc_GetPrinterInfo_MIB2(INT32 mask, INT32 skipModelCheck, LPCSTR host, INT32* supported,
                                             DWORD optionCount, MibOptionItem* options, DWORD trayCount,
                                             TrayMediaItem* trays);
ZEMRA_EXPORT PrinterStatusBlock* DDProc_GetPrinterStatus_USB(HANDLE printer);
ZEMRA_EXPORT void DDProc_DeletePrinterStatus_USB(PrinterStatusBlock* block);
ZEMRA_EXPORT BOOL DDProc_IsSupportModel_USB(void* unused, const PrinterStatusBlock* block);
ZEMRA_EXPORT BOOL DDProc_OptionRequest_USB(void* unused, const PrinterStatusBlock* block, DWORD count,
                                           MibOptionItem* items);
ZEMRA_EXPORT BOOL DDProc_InputTrayStatus_USB(void* unused, const PrinterStatusBlock* block, DWORD count,
                                             TrayMediaItem* items);
ZEMRA_EXPORT BOOL MIB_IsAccessOK(LPCSTR host);
ZEMRA_EXPORT BOOL MIB_IsModelOK(void* model);
ZEMRA_EXPORT BOOL MIB_MrkSupRequest(LPCSTR host, DWORD count, MrkSupRequestItem* items);
ZEMRA_EXPORT MrkSupItem* GET_MrkSupItemList();
// The printer view of the preview pane into RECT: REQUEST is the 177-byte
// printer view record (the selection flag, the device options and their
// area, the input tray's key, the output destinations and the finishing
// flags), which each side lays out under a name of its own.
ZEMRA_EXPORT void DrawPrinterView(HDC hdc, const RECT* rect, const void* request);
// The maker's logo on a document page (PAGEKIND) and on the version tab.
ZEMRA_EXPORT BOOL DrawLogoImage(HDC hdc, HWND dialog, const RECT* unused, INT pageKind);
ZEMRA_EXPORT BOOL DrawLogoVersionTab(HDC hdc, void* unused, INT cx, INT cy);
