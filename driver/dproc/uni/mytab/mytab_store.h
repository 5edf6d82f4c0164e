// Which My Tab arrangement a sheet shows and who may see and change it: the
// printer's shared arrangement, the user's, or the model data file's
// default; the guide switch; the four management switches of the device
// option area; the user's permission. Where the values are kept (printer
// data, the per-user key, settings files) is files/mytab_files.h.
//
// Buffers handed out are zero-filled global memory that the caller frees
// with GlobalFree.
#pragma once

#include "dev_settings.h"
#include "files/mytab_files.h"
#include "model/model_table.h"
#include "mytab/mytab_context.h"
#include "plat/types.h"
#include "plat/user.h"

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

// The management dialog (template 861), run with the page context; the four
// switches of the sheet's device option area. IDOK or IDCANCEL.
ZEMRA_EXPORT INT_PTR MyTabManagementDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
