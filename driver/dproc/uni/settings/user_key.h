// The per-user registry home of the driver (HKEY_USERS\<SID of the calling
// token>\Software\<vendor>\<driver>\<printer path>, HKEY_CURRENT_USER as the
// fallback), the inter-sheet lists kept there, the Excel job control switch,
// a few printer facts, and the per-page message slots of the ten lists.
#pragma once

#include <cstddef>
#include <string>

#include "plat/registry.h"
#include "plat/security.h"
#include "plat/types.h"

#include "base/vendor_name.h"


inline constexpr int kInterSheetLists = 10;
inline constexpr DWORD kInterSheetRowBytes = 574;
inline constexpr DWORD kTabSettingBytes = 36;
inline constexpr DWORD kInterSheetNameUnits = 17;

#pragma pack(push, 1)
// A tab and insert-sheet list as the per-page dialog and the renderers use it.
struct InterSheetListBlock {
  WCHAR szName[kInterSheetNameUnits];
  DWORD nRows;
  BYTE* pRows;  // nRows x 574 bytes, global memory
  BYTE TabSetting[kTabSettingBytes];
};
#pragma pack(pop)
static_assert(sizeof(InterSheetListBlock) == 82);
static_assert(offsetof(InterSheetListBlock, nRows) == 34 && offsetof(InterSheetListBlock, pRows) == 38 &&
              offsetof(InterSheetListBlock, TabSetting) == 46);

LONG OpenUserRegistryKey(void*, void*, LPCWSTR subKey, HKEY* out);
DWORD GetTokenUserSidText(HANDLE token, LPWSTR buffer, LPDWORD size);
BOOL ConvertSidToText(PSID sid, LPWSTR* text, LPWSTR scratch);
DWORD GetUserPrinterKeyPath(LPCWSTR printer, LPCWSTR prefix, LPWSTR out, void*);

// The key HKEY_USERS\<SID of the account>\<subKey> of the account USER of
// COMPUTER (looked up as "computer\user" when QUALIFIED), opened or, with
// CREATE, created with full access. A system error code: 0, or
// ERROR_INVALID_PARAMETER without OUT, USER or COMPUTER, or the failing
// call's. The Either form tries the plain name, then the qualified one.
LONG OpenNamedUserKey(LPCWSTR user, LPCWSTR computer, BOOL create, LPCWSTR subKey, HKEY* out, BOOL qualified);
LONG OpenNamedUserKeyEither(LPCWSTR user, LPCWSTR computer, BOOL create, LPCWSTR subKey, HKEY* out);

// The key of an inter-sheet list: the calling user's; the Vista build opens
// the named account's instead when an account and its computer are given.
HKEY OpenInterSheetListKey(LPCWSTR account, LPCWSTR computer, void*, LPCWSTR printer, LPCWSTR driver, int list);
InterSheetListBlock* LoadInterSheetList(void*, void*, void*, LPCWSTR printer, LPCWSTR driver, int list);
BOOL SaveInterSheetList(void*, LPCWSTR printer, LPCWSTR driver, int list, const InterSheetListBlock* block);
InterSheetListBlock* CloneInterSheetList(const InterSheetListBlock* block);
void ReleaseInterSheetList(InterSheetListBlock* block);

INT32 ReadExcelJobCtrl(HANDLE printer, void*);
BOOL WriteExcelJobCtrl(HANDLE printer, DWORD value);

extern "C" void GetCompanyName(LPWSTR buffer, DWORD size);
// The printer's full name (server part included) and its driver's name,
// whole, through the printer's handle: the one way the driver asks the
// spooler for them. False when the spooler gives none.
bool LookUpPrinterName(HANDLE printer, std::u16string* name);
bool LookUpDriverName(HANDLE printer, std::u16string* name);
// The same names cut to a buffer of `size` characters (kept terminated).
BOOL ReadPrinterName(HANDLE printer, LPWSTR buffer, DWORD size);
// The printer's name, or empty.
std::u16string PrinterNameOf(HANDLE printer);
BOOL GetPrinterDriverName(HANDLE printer, LPWSTR buffer, void*);
LPCWSTR GetDriverNameText(HANDLE printer);
// While it lives, the lookups of PRINTER's names on the calling thread
// answer the names they first read: one call of the plug-in, which builds
// the user's key path again and again, asks the spooler once. Scopes nest;
// a failed lookup is asked again.
class PrinterNamesOfCall {
 public:
  explicit PrinterNamesOfCall(HANDLE printer);
  ~PrinterNamesOfCall();
  PrinterNamesOfCall(const PrinterNamesOfCall&) = delete;
  PrinterNamesOfCall& operator=(const PrinterNamesOfCall&) = delete;

  // The scope of the calling thread that keeps PRINTER's names, or null.
  static PrinterNamesOfCall* For(HANDLE printer);
  std::u16string name, driver;  // empty until read

 private:
  HANDLE printer_;
  PrinterNamesOfCall* outer_;
};
BOOL HasPrinterAdminAccess(LPCWSTR printer);
BOOL IsPrinterKeyAbsent(HANDLE printer);

// One slot per row of the per-page list, in each of the ten tables.
struct PerPageMessageSlot {
  INT32 reserved;
  HGLOBAL hRow;       // movable, zero-filled, 574 bytes
  DWORD* pNumbers;    // one message number per constraint rule
  INT32 nCount;
};
extern PerPageMessageSlot* g_pPerPageMessageSlots[kInterSheetLists];
extern INT32 g_nPerPageMessageSlotRows;
// Room for message numbers in each slot's array.
extern INT32 g_nPerPageMessageSlotNumbers;
void AllocPerPageMessageSlots(INT32 numbers);
void FreePerPageMessageSlots();
